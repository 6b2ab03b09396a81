#pragma once

#include <QString>
#include <QStringList>

// One source entry of the smart director ("address:user:password"), as the
// default camera object and the preview's composition take it.
struct SmartDirectorSource
{
    // "uvc://<UVC id>", "rtsp://..." or "NONE".
    QString address;
    // The channel's source key: the UVC id, the RTSP address, or empty.
    QString key;

    bool isRtsp() const { return address.startsWith(QLatin1String("rtsp://")); }

    // An entry without an empty user is a USB camera by its UVC id; with a
    // user, a network camera, with its credentials when a password is given.
    // Other than three fields, or an address that cannot be a host: "NONE".
    static SmartDirectorSource fromEntry(const QString &entry);

    // The entries with their password fields left out, for log lines.
    static QStringList withoutPasswords(const QStringList &entries);
};
