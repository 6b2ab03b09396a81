#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

// Downloads update configurations and firmware packages into the common data
// folder, with resume, retries and progress; and carries the device-side
// firmware requests of one camera (cameraIndex). An instance lives on its
// owner's thread and is used only there.
class IfFirmwareDownloader : public QObject
{
    Q_OBJECT
public:
    explicit IfFirmwareDownloader(QObject *parent = nullptr);
    ~IfFirmwareDownloader() override;

    // ---- downloads ----

    // Starts a GET of url into the data folder; with waitForFinish it returns
    // once the download has ended, its retries included.
    void startDownload(const QUrl &url, bool waitForFinish, bool resume);
    // A started download has not ended yet: downloadEnded follows.
    bool isDownloadRunning() const { return downloadRunning; }
    void setPackageDownload(bool on) { packageDownload = on; }
    void setPackageReport(bool on) { packageReport = on; }
    // The URL's last path segment, or "download".
    static QString saveFileName(const QUrl &url);
    // The target file of url in the data folder, or empty when its name is
    // hidden or belongs to the application's own files there.
    static QString targetPath(const QUrl &url);
    static bool isNetworkConnected();
    // Tests answer the network check themselves; null restores the interface scan.
    using NetworkCheck = bool (*)();
    static void setNetworkCheck(NetworkCheck check);
    // The common data folder, with its trailing "/".
    static QString dataFolder();
    // The download host setting, without a trailing "/"; empty when unset.
    static QString downloadHost();

    // ---- device firmware requests (camera cameraIndex) ----

    int getFirmwareVersion(char version[32], int cameraIndex);
    int getCameraVersion(char text[6]);
    int getSpeakerVersion(char text[6]);
    int getExpansionVersions(QString &first, QString &second, QString &third);
    QString getSerialNumber();
    int getProductId();
    int getHidDeviceType();
    int reOpenHid(unsigned type);
    void flushHidReports();
    bool checkAudioHidAvailable();
    bool isVideoInUse();
    bool isDeviceConnected();
    int countDevices(const QString &names);
    bool supportsLargeIspBlocks();

    int setIspStatus(int command);
    int getIspStatus(int &status, char text[58], int &value);
    int setIspFileStart(const char name[52], int size, int second);
    int getIspFileStart(char text[52], int &first, int &second);
    int setIspFileData(const char *block);
    int getIspFileData(char *block);
    int setIspFileEnd(const char name[51], int size, int second);
    int getIspFileEnd(char text[51], int &first, int &second);
    int setIspReprogram(const char record[60]);
    int getIspReprogram();
    int setIspAbort(const char record[60]);
    int getIspAbort();

    int setIspPrepare(int type, int size);
    int setIspData(int type, char report[1024]);
    int setIspVerify(int type, char report[1024]);
    int setIspDone(int type, int first, int second);
    int setIspChecksum(int type, int checksum, int value);
    int rebootDevice();
    int setIspReboot(bool restart);

    int enterMcuBoot(int first, int second);
    int sendMcuCommand(char report[1024], int length, int code, int delayMs);
    int sendMcuData(char report[1024], int length, int offset);

    int switchToSerialPort();

    int cameraIndex = 255;
    int firmwareVersionNumber = 0;

    // Waits of the MCU exchange; tests replace it so nothing sleeps.
    using Sleeper = void (*)(int ms);
    static void setSleeper(Sleeper sleeper);
    static void sleepMs(int ms);

signals:
    void saveFileToDisk(bool status, int phase);
    void sendPercentage(int percentage);
    void networkNoResponding();
    void cancelDownload();
    void networkIdle();
    // A waiting startDownload ends its local loop on this.
    void downloadEnded();

public slots:
    void downloadFinished(QNetworkReply *reply);
    void updateDownloadProgress(qint64 bytesRead, qint64 totalBytes);
    void sslErrors(QList<QSslError> errors);
    void onCancelDownloading();
    void onCheckNetworkTimerTimeout();
    void onCheckNetworkIdleTimerTimeout();

public:
    // Intervals of the two timers; tests scale them.
    void setTimerIntervals(int networkCheckMs, int idleMs);

private:
    bool completeDownload(const QString &fileName);
    void removeDownloadFiles(const QString &path);
    void writeReceived(QNetworkReply *reply);
    void endReply(QNetworkReply *reply);
    int sendHid(const unsigned char *report, int length);
    bool shiftedImageCodes();

    QNetworkAccessManager networkManager;
    QList<QNetworkReply *> currentDownloads;
    QTimer checkNetworkTimer;
    QTimer idleTimer;
    bool packageDownload = false;
    bool packageReport = true;
    bool cancelled = false;
    int retryCount = 0;
    int lastPercentage = 0;
    int phase = 0;
    QUrl url;
    QString targetFile;   // where the current download is written; empty: refused
    bool restarted = false; // the current reply's data replaces the file
    bool downloadRunning = false;
};

// Standard CRC-32 of the whole file, compared without case with expectedCrc.
bool calcCRC32(const QString &filePath, const QString &expectedCrc);
