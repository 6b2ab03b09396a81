#pragma once

#include "IfFirmwareDownloader.h"
#include "IniSettings.h"
#include "LibraryHelper.h"

#include <QObject>
#include <QPointer>

class UiCamera;
class UiFirmwareUpdateDialog;

// The hub's downloads: the firmware check at start-up downloads the update
// configuration without waiting and, once it is there, compares it with the
// default camera (and the expansion speakerphones of the models that have
// them) and offers the update through the hub's dialog; the executor's
// package updates download through the same downloader, and a keystone
// package is installed into the package folder with its progress sent as
// the hub's UpdateKSCPercentage. GUI thread.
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

public slots:
    void onSaveFileToDisk(bool status, int phase);
    // Starts the download of a package; an empty address does nothing.
    void onAppUpdate(const QString &url, int ISPType);

private:
    void installKeystonePackage(bool status);
    void firmwareReminder(bool status, int phase);

private:
    QPointer<UiCamera> hub;
    QPointer<UiFirmwareUpdateDialog> dialog;
    IfFirmwareDownloader downloader;
    IniSettings ini;
    LibraryHelper libraryHelper;
    int offerDelayMs = 1000;
    int kind = NoPackage;
    QString packagePath;
    int installPolls = 500;
    int installPollMs = 500;
};
