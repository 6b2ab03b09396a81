#pragma once

#include "IfFirmwareDownloader.h"
#include "IniSettings.h"
#include "LibraryHelper.h"

#include <QFutureWatcher>
#include <QObject>
#include <QUrl>
#include <QPointer>

class UiCamera;
class UiFirmwareUpdateDialog;

// What an application package's install on the pool thread ended with.
struct AppInstallOutcome
{
    bool ok = false;
    QString unpackCommand;
    QString error;
};

// The hub's downloads: the firmware check at start-up downloads the update
// configuration without waiting and, once it is there, compares it with the
// default camera (and the expansion speakerphones of the models that have
// them) and offers the update through the hub's dialog; the executor's
// package updates download through the same downloader, each package with
// its signature "<URL>.sig", checked against the installation's key before
// anything is unpacked. A keystone package is installed into the package
// folder with its progress sent as the hub's UpdateKSCPercentage; an
// application package replaces the installation, which then starts again.
// GUI thread.
class HubFirmwareCheck : public QObject
{
    Q_OBJECT
public:
    HubFirmwareCheck(UiCamera *hub, UiFirmwareUpdateDialog *dialog, QObject *parent = nullptr);

    // No download host set: nothing is fetched.
    void start();
    // The pause between the check result and the dialog of a later offer.
    void setOfferDelay(int ms) { offerDelayMs = ms; }
    IfFirmwareDownloader &configDownloader() { return downloader; }

    // The update kinds of the executor's package updates.
    enum UpdateKind { NoPackage = 0, ApplicationPackage = 2, KeystonePackage = 3 };
    int updateKind() const { return kind; }
    QString downloadPath() const { return packagePath; }
    // Polls of a keystone install (tests shorten them).
    void setInstallPolls(int maxPolls, int pollMs)
    {
        installPolls = maxPolls;
        installPollMs = pollMs;
    }

    // The installation an application package replaces and whose key checks
    // the packages; the running one unless set (tests).
    void setInstallPrefix(const QString &prefix) { installPrefixOverride = prefix; }
    QString installPrefix() const;
    QString signingKeyPath() const;
    bool isInstalling() const;

public slots:
    void onSaveFileToDisk(bool status, int phase);
    // Starts the download of a package; an empty address does nothing.
    void onAppUpdate(const QString &url, int ISPType);
    // Stops the package download; its completion is no package any more.
    void onCancelUpdate();

private:
    void packageArrived(bool status);
    bool signatureHolds();
    void packageFailed();
    void installKeystonePackage();
    void installApplicationPackage();
    void applicationInstalled(bool ok, const QString &unpackCommand, const QString &error);
    void removePackageFiles();
    void firmwareReminder(bool status, int phase);

private:
    QPointer<UiCamera> hub;
    QPointer<UiFirmwareUpdateDialog> dialog;
    IfFirmwareDownloader downloader;
    IniSettings ini;
    LibraryHelper libraryHelper;
    int offerDelayMs = 1000;
    int kind = NoPackage;
    // The package's address and where it and its signature are saved; the
    // signature is fetched once the package is there.
    QUrl packageUrl;
    QString packagePath;
    QString signaturePath;
    bool awaitingSignature = false;
    QString installPrefixOverride;
    QFutureWatcher<AppInstallOutcome> *appInstall = nullptr;
    int installPolls = 500;
    int installPollMs = 500;
};
