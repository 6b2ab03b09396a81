#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Gathers the raw material of the diagnostic bundle and a few status values
// of the diagnostics page: the video and audio device lists, the
// application's log files, the lens and battery records, the serial number,
// the device's own firmware log and whether a DisplayLink adapter is in use.
// Device reads go to the default camera object (index 255) unless an index
// is given. Results are 0 on success and -1 on failure. Runs on the caller's
// thread (GUI or the executor's worker); no state of its own.
class IfDiagnostic : public QObject
{
    Q_OBJECT
public:
    IfDiagnostic();

    // The lens record: 38 bytes of extension-unit kind 2, selector 22.
    static constexpr int kLensSelector = 22;
    static constexpr int kLensKind = 2;
    static constexpr int kLensBytes = 38;
    // The battery record: charging status (2 charging), level (0 none).
    static constexpr int kBatterySelector = 5;
    static constexpr int kBatteryKind = 3;
    static constexpr int kBatteryBytes = 2;
    // The troubleshooting log's HID tag and the exchanges allowed beyond the
    // packet count (replies of another tag, restarts).
    static constexpr int kLogTag = 19;
    static constexpr int kLogSpareExchanges = 16;

    // "<display name> (<unique id>)" per device of the camera back end.
    QStringList getVideoDeviceList();
    // The display name of each device name, in list order (numbered from the
    // second device of a model on).
    static QStringList displayNames(const QStringList &deviceNames);
    // 0: inputs, 1: outputs.
    QStringList getAudioDeviceList(int mode);
    // No process listing is taken here.
    QString getProcessList();
    // Copies TevoLog_0..3.txt and agentLog_0..3.txt of the log folder; an
    // existing target is left as it is. Any thread.
    static void copyLogFiles(const QString &targetDir);
    // The folder copyLogFiles reads.
    static QString logFolder();

    int getFocusCount(int *count);
    int getOperationDuration(int *seconds);
    int getLensInfo(int *fValue, int *backlash, quint16 sevenPoints[7], int *piZoom, int *piFocus,
                    int *barcodePiZoom, int *barcodePiFocus);
    int getSerialNumber(QString *serial);
    int getChargingStatus(int *status);
    int getBatteryLevel(int *level);
    int isDisplayLinkConnected();
    // Writes "fwLog.tar.gz" into folder for the models that keep a firmware
    // log; always 0.
    int pullFirmwareLog(const QString &folder, int cameraIndex);

private:
    int readRecord(int selector, int kind, unsigned char *buffer, int length);
};
