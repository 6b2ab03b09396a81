#pragma once

#include "IfFirmwareDownloader.h"

#include <QString>
#include <QThread>

#include <atomic>

// Writes firmware files into a device of the maker from a thread of its own.
// The constructor starts the thread and moves the object there, so
// onFirmwareUpload (reached through a queued connection) runs in it; every
// upload ends in exactly one uploadFinish. Its members belong to the
// worker's thread, except stopRequested, which the GUI thread sets.
class UiFwUpdateProcess : public QThread
{
    Q_OBJECT
public:
    enum UploadResult {
        CODE_SUCCESS = 0,
        CODE_ISP_FILE_ERR = 1,
        CODE_USB_NOT_FOUND = 2,
        CODE_DEVICE_NO_POWER = 3,
        CODE_FILE_NOT_CORRECT = 4,
        CODE_FAIL = 5,
    };

    explicit UiFwUpdateProcess(QObject *parent = nullptr);
    ~UiFwUpdateProcess() override;

    void requestStop() { stopRequested.store(true); }

signals:
    void uploadFinish(int state);
    void sendPercentage(int percentage);

public slots:
    void onFirmwareUpload(QString deviceName, QString fwFileName, QString fwFilePath, QString SN, int zirId);

protected:
    void run() override;

private:
    void ispUpload(const QString &fwFileName, const QString &fwFilePath);
    void fwUploadReprogram(const QString &fwFileName, const QString &fwFilePath);
    int uploadImage(int type, const QString &path, int maxSize, int fromPercent, int toPercent);
    int uploadMcuProgram(const QString &folder, int maxSize, int fromPercent, int toPercent);
    bool extractArchive(const QString &path, bool fresh);
    // The result of an image or program upload as an upload result; true when it succeeded.
    bool imageSucceeded(int result);
    static QString joinPath(const QString &fwFilePath, const QString &fwFileName);

    IfFirmwareDownloader downloader;
    std::atomic<bool> stopRequested{false};
    int cameraIndex = 255;
    QString deviceName;
    QString serialNumber;
};
