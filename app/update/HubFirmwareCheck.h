#pragma once

#include "IfFirmwareDownloader.h"
#include "IniSettings.h"

#include <QObject>
#include <QPointer>

class UiCamera;
class UiFirmwareUpdateDialog;

// The hub's firmware check at start-up: downloads the update configuration
// without waiting and, once it is there, compares it with the default
// camera (and the expansion speakerphones of the models that have them)
// and offers the update through the hub's dialog.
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

public slots:
    void onSaveFileToDisk(bool status, int phase);

private:
    QPointer<UiCamera> hub;
    QPointer<UiFirmwareUpdateDialog> dialog;
    IfFirmwareDownloader downloader;
    IniSettings ini;
    int offerDelayMs = 1000;
};
