#pragma once

#include "Link.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <mutex>

// The link store: microphone-to-camera links and user-given camera names in
// "CameraLink.db" of the product's Documents folder. Every operation opens
// the file, runs its statements in one transaction and closes it again, under
// one process-wide lock, so the GUI thread and the web API's connection
// threads can both call it and no connection outlives a call.
class DBTool : public QObject
{
    Q_OBJECT
public:
    static DBTool *instance();

    // The Link table's columns in table order: the only names a statement uses.
    static const QStringList &linkColumns();
    static QString databasePath();

signals:
    void DatabaseModified(QString CameraID);

public slots:
    bool DBOpen();
    // The writes answer false, after one warning, when the file or a
    // statement failed; a failed statement stops none after it.
    bool DBInsertLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType, QString LinkType,
                      QString CameraIP, QString CameraAccount, QString CameraPassword, QString MicrophoneIP,
                      int PresetTriggerTime, int ReturnToPreset0Time, QList<int> Presets, int Enable);
    QList<Link> DBGetLinks(QString UVCID = QString());
    bool DBUpdateLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType, QString LinkType,
                      QString CameraIP, QString CameraAccount, QString CameraPassword, QString MicrophoneIP,
                      int PresetTriggerTime, int ReturnToPreset0Time, QList<int> Presets, int Enable);
    bool DBUpdateLinkOneField(QString ID, QString CameraID, QString Field, QString Value);
    bool DBResetLink(QString CameraID);
    bool DBDeleteLink(QString ID);
    bool DBInsertCameraName(QString ID, QString CameraName);
    QString DBGetCameraName(QString ID);

private:
    explicit DBTool(QObject *parent = nullptr);
    // The stored form of a password; false when a password could not be protected.
    static bool protectPassword(const QString &clear, QString *stored);

    class Bracket;
    friend class Bracket;

    std::mutex lock;
    QSqlDatabase db; // open only while an operation runs
};
