#pragma once

#include "OtaFirmwareInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The application's link to the maker's download host: is there a newer
// application, a newer AI package for the installed one, which firmware the
// maker offers for the cameras; and, when asked, downloads the application
// package, installs it over the running installation and relaunches it.
// Configurations and packages land in the private updater folder under the
// file name of their URL.
//
// The operations are synchronous (a download runs a local event loop until
// its reply ends) but for the ones named "Later", which end through the
// reply's signals. An instance is used only by the thread that made it and
// runs one download at a time.
class Updater : public QObject
{
    Q_OBJECT
public:
    explicit Updater(int type, QObject *parent = nullptr);
    ~Updater() override;

    int updaterType() const { return type; }
    QString configFileName() const { return configName; }

    // Blocking download of url into the updater folder; true when the reply
    // ended without an error. The file appears under its name only then.
    bool downloadFile(const QUrl &url);
    // The same without waiting: done(ok) runs on this thread when the reply
    // ends, at once when the download cannot start (one is under way).
    void downloadFileLater(const QUrl &url, std::function<void(bool)> done);
    // The value of key in the updater folder's file configName: the first
    // line that begins with the key gives the text between its two double
    // quotes, the whole line without quotes, an empty text with more; "EOF"
    // when no line begins with it or the file cannot be read.
    QString readConfigValue(const QString &configName, const QString &key);
    QString getInstalledVersion();
    QString getInstalledAIPackageVersion();
    // 0 a newer application is listed, 1 the installed one is current, 2 the
    // check failed (no configuration, or no version in it).
    int checkAppUpdate(QString &latestVersion, QString &packagePath);
    // The same without waiting: done gets the result and the out-values.
    using AppCheckDone = std::function<void(int result, const QString &latestVersion, const QString &packagePath)>;
    void checkAppUpdateLater(AppCheckDone done);
    // 1 the configuration was read (the outcome in the out-values), 2 its
    // download failed ("GET_NEW_VERSION_FAIL").
    int checkAIPackageUpdate(QString &version, QString &path, int &number);
    // The same without waiting: path and number are the values kept when the
    // check fails; done gets the result and the out-values.
    using AIPackageCheckDone = std::function<void(int result, const QString &version, const QString &path, int number)>;
    void checkAIPackageUpdateLater(const QString &path, int number, AIPackageCheckDone done);
    QString findAIPackage(const QString &configName, const QString &appVersion, const QString &aiVersion);
    // 0 the list was refilled, 2 the last configuration download failed.
    int getOtaFirmwareList(QList<OtaFirmwareInfo> &list);
    // The same without waiting: done gets the result and list, refilled or
    // as given.
    using OtaListDone = std::function<void(int result, const QList<OtaFirmwareInfo> &list)>;
    void getOtaFirmwareListLater(const QList<OtaFirmwareInfo> &list, OtaListDone done);
    // The package named by MacInstallerPath, with its signature "<URL>.sig".
    bool downloadInstaller();
    // Checks the package's signature, installs it over the installation and
    // relaunches the application, which then quits. False, with the
    // installation untouched, when the package is refused.
    bool installUpdate(const QString &packagePath);

    // The updater folder, with its trailing "/".
    static QString updaterFolder();
    // "<Documents>/Zolt/Zolt_Tevo/OTA_TEST_ENABLE": the checks use the
    // download host's test folders while it exists.
    static QString testMarkerPath();
    // The installation whose version is read and which an update replaces;
    // the running one unless set (tests).
    void setInstallPrefix(const QString &prefix) { installPrefixOverride = prefix; }
    QString installPrefix() const;
    // The maker's public key that packages are checked against:
    // Resources/etc/update-signing.pub of the installation.
    QString signingKeyPath() const;

    // Process-wide waits, for tests: the download watchdog (10000 ms) and
    // the pause before an install (3000 ms).
    static void setTimings(int watchdogMs, int installDelayMs);
    static int watchdogInterval();

signals:
    void swUpdateProgress(int progress);

public slots:
    void httpReadyRead();
    void abortDownloading();
    void tempProgress(qint64 bytesRead, qint64 totalBytes);

private:
    QString checkFolder() const;
    QString executableFolder() const;
    QString downloadBase() const;
    void appendReceived();
    bool beginDownload(const QUrl &url);
    bool endDownload();
    int readAIPackageCheck(bool downloaded, QString &version, QString &path, int &number);
    int readAppCheck(bool downloaded, QString &latestVersion, QString &packagePath);
    QList<QUrl> otaListUrls() const;
    void downloadOtaLists(const QList<QUrl> &urls, int index, const QList<OtaFirmwareInfo> &list, OtaListDone done);
    int readOtaLists(bool downloaded, QList<OtaFirmwareInfo> &list);

    int type;
    QNetworkAccessManager *networkManager;
    QNetworkReply *reply = nullptr;
    std::unique_ptr<QFile> file;
    QString target;
    QTimer *watchdog;
    QString configName;
    QString installPrefixOverride;
};
