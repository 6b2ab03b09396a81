/*
 * Smart director entries, colon-separated text, are turned into camera addresses with their source
 * keys, or shortened for logging. Both functions split at every colon without any escaping, so a
 * colon inside a field counts as a separator.
 */
#include "SmartDirectorSource.h"

#include "RtspAddress.h"

SmartDirectorSource SmartDirectorSource::fromEntry(const QString &entry)
{
    const QStringList f = entry.split(QLatin1Char(':'));
    if (f.size() != 3)
        return {QStringLiteral("NONE"), QString()};
    const QString &address = f.at(0);
    const QString &user = f.at(1);
    const QString &password = f.at(2);
    // A UVC id or host with a "/" or "@" would land in another part of the
    // address the camera object parses.
    if (!RtspAddress::isPlainHost(address))
        return {QStringLiteral("NONE"), QString()};
    // The user field alone decides between USB and network; a password without a user is ignored.
    if (user.isEmpty())
        return {QStringLiteral("uvc://") + address, address};
    // With an empty password the user name is not passed on either, and the address is composed
    // from the host alone.
    const QString rtsp = password.isEmpty() ? RtspAddress::compose(address, QString(), QString())
                                            : RtspAddress::composeWithCredentials(address, user, password);
    return {rtsp, rtsp};
}

QStringList SmartDirectorSource::withoutPasswords(const QStringList &entries)
{
    QStringList out;
    out.reserve(entries.size());
    for (const QString &entry : entries) {
        QStringList f = entry.split(QLatin1Char(':'));
        // Everything after the second colon goes, so "host:bob:a:b" becomes "host:bob" even though
        // fromEntry would refuse it. Entries with fewer fields pass unchanged.
        if (f.size() >= 3)
            f = f.mid(0, 2);
        out << f.join(QLatin1Char(':'));
    }
    return out;
}
