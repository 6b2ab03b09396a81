// Every connection the hub makes between its own parts, the pages, the
// executor, the link engine and the firmware dialog, in one place and in the
// order the constructor builds those parts. Connections that come and go at
// run time (web video, remote streams' end of file) stay with their code.

#include "UiCamera.h"
#include "Ui_UiCamera.h"

#include "AudioInput.h"
#include "DBTool.h"
#include "IfCamera.h"
#include "IfIpDeviceScanner.h"
#include "IfStream.h"
#include "PTZLink.h"
#include "Server.h"
#include "UiCMSManager.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticHaloForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiOrdinaryToolBar.h"
#include "UiPtzForm.h"
#include "UiSettingDongleForm.h"
#include "UiSettingForm.h"
#include "UiSettingHaloForm.h"
#include "UiSettingListForm.h"
#include "UiTestToolBar.h"
#include "UiToolButton.h"
#include "UVCZirRegistry.h"
#include "XPCQtWrapper.h"
#include "ZirAgent.h"
#include "zoltQUIC.h"

#include <QGuiApplication>
#include <QScreen>

// Runs once, after the parts exist: several groups call through their pointers with no check, and
// connect() does not weed out duplicates, so a second run would make each slot fire twice per
// signal. The order of the groups matters where two of them tie slots to one signal, since Qt
// calls slots in the order they were connected.
void UiCamera::connectParts()
{
    connectAudioBridge();
    // Signal to signal: an address change is emitted again as the hub's own
    // NotifyVideoChangeEvent, which connectExecutor ties to the executor. Without a network watch
    // the hub's signal still works for its other emitters.
    if (networkWatch)
        connect(networkWatch.get(), &IfIpDeviceScanner::changeIPNotify, this, &UiCamera::NotifyVideoChangeEvent);
    connectToolBar();
    connectTestToolBar();
    connectPages();
    connectDeviceEvents();
    // Frames emitted on a capture thread are queued to the GUI thread.
    connect(this, &UiCamera::updateImageCB, this, &UiCamera::onUpdateImageCB);
    // Has to follow connectDeviceEvents: both tie a slot to the stream's deviceChange, and this
    // order lets the hub handle the change before the executor does.
    connectExecutor();
    connectTimers();
    connectLink();
}

// Captured audio fans out from audioInput to the audio server and to the QUIC side, while audio
// coming back from the QUIC side goes to the virtual microphone. The hub makes the links but does
// not handle the samples itself.
void UiCamera::connectAudioBridge()
{
    connect(audioInput, &AudioInput::dataReady, audioServer, &Server::writeData);
    // One signal fills both the server and the client sender buffer, so the input need not know
    // which role the QUIC side is playing.
    connect(audioInput, &AudioInput::dataReadyQBAry, quicClient, &zoltQUIC::updateServerSenderBuffer);
    connect(audioInput, &AudioInput::dataReadyQBAry, quicClient, &zoltQUIC::updateClientSenderBuffer);
    // The speakerphone's microphone reaches the virtual microphone through
    // the audio relay; the player is not fed here. Queued: the relay call
    // runs on the GUI thread whichever thread emits.
    connect(
        quicClient, &zoltQUIC::updateVMicRawData, quicClient,
        [](const QByteArray &pcm) {
            // The queued call carries its own QByteArray, which shares or keeps the bytes, so
            // constData() is still valid when the lambda runs later. An empty block is dropped
            // here and the relay is not called.
            if (!pcm.isEmpty())
                XPCQtWrapper::instance().notifyMicrophoneData(pcm.constData(), pcm.size());
        },
        Qt::QueuedConnection);
    connect(this, &UiCamera::startWASAPI, audioInput, &AudioInput::onStartWASAPI);
    // The hub listens to its own signal, so code on another thread can emit startVirtualSpeaker
    // and the slot still runs on the hub's thread.
    connect(this, &UiCamera::startVirtualSpeaker, this, &UiCamera::onstartVirtualSpeaker);
    connect(quicClient, &zoltQUIC::retryConn, this, &UiCamera::onQuicRetry);
    // QThread emits finished from the thread that is ending. Queued, onQuicRunEnded runs from the
    // hub's event loop instead and not on that dying thread.
    connect(quicClient, &QThread::finished, this, &UiCamera::onQuicRunEnded, Qt::QueuedConnection);
}

void UiCamera::connectToolBar()
{
    connect(ordinaryToolBar->ptzButton(), &UiToolButton::clicked, this, &UiCamera::openPtzPanel);
    connect(ordinaryToolBar->settingsButton(), &UiToolButton::clicked, this, &UiCamera::openSettingPanel);
    connect(ordinaryToolBar->diagnosisButton(), &UiToolButton::clicked, this, &UiCamera::openDiagnosisPanel);
}

void UiCamera::connectTestToolBar()
{
    connect(testToolBar, &UiTestToolBar::switchToSettings, this, &UiCamera::onSwitchToSettings);
    connect(testToolBar, &UiTestToolBar::switchToPtz, this, &UiCamera::onSwitchToPtz);
    // Goes straight to the PTZ page without passing through the hub. The hub has an
    // abortDiagnostic signal of its own, tied to the same slot in connectPages, so an abort can
    // arrive by either way.
    connect(testToolBar, &UiTestToolBar::abortDiagnostic, ptzForm, &UiPtzForm::onAbortDiagnostic);
    connect(this, &UiCamera::resetStyleSheet, testToolBar, &UiTestToolBar::onResetStyleSheet);
    connect(this, &UiCamera::signalLanguage, testToolBar, &UiTestToolBar::onSignalLanguage);
}

// The settings page's slots are its own; the hub reaches them by name.
void UiCamera::connectPages()
{
    // Only the two diagnostic pages may be absent, hence the checks on them below. The other pages
    // must exist: ptz is dereferenced at the end, and connect() given a null end only prints a
    // warning and links nothing.
    UiPtzForm *ptz = ptzForm;
    UiSettingForm *setting = settingForm;
    UiSettingHaloForm *settingHalo = settingHaloForm;
    UiDiagnosticForm *diagnostic = diagnosticForm;
    UiDiagnosticHaloForm *diagnosticHalo = diagnosticHaloForm;
    UiSettingDongleForm *dongle = settingDongleForm;
    UiSettingListForm *list = settingListForm;

    if (diagnostic) {
        // Direct: the page reads the state and the picture right after.
        connect(diagnostic, &UiDiagnosticForm::changeCameraState, this, &UiCamera::onChangeCameraState,
                Qt::DirectConnection);
        // The bundle's picture waits for frames on timer rounds, not in a loop of its own.
        connect(diagnostic, &UiDiagnosticForm::pictureWanted, this, &UiCamera::whenPictureReady, Qt::DirectConnection);
        // A direct slot runs inside the emit, on the emitter's thread, so onCaptureCamera has
        // returned by the time the page goes on to its next statement.
        connect(diagnostic, &UiDiagnosticForm::captureCamera, this, &UiCamera::onCaptureCamera, Qt::DirectConnection);
        connect(diagnostic, &UiDiagnosticForm::ispReboot, this, &UiCamera::onIspReboot);
        // SIGNAL and SLOT strings are looked up at run time. A name or argument list that does not
        // match the page's declaration still compiles and only prints a warning, so a slot renamed
        // there must be renamed here by hand.
        connect(diagnostic, SIGNAL(ispReboot(bool)), setting, SLOT(onIspReboot(bool)));
        connect(this, &UiCamera::updateDiagnosticForm, diagnostic, &UiDiagnosticForm::onUpdateUiContent);
        connect(this, SIGNAL(removeDevice()), setting, SLOT(onRemoveDevie()));
    }
    if (diagnosticHalo) {
        connect(diagnosticHalo, &UiDiagnosticHaloForm::pictureWanted, this, &UiCamera::whenPictureReady,
                Qt::DirectConnection);
        connect(diagnosticHalo, &UiDiagnosticHaloForm::captureCamera, this, &UiCamera::onCaptureCamera,
                Qt::DirectConnection);
        connect(this, &UiCamera::updateDiagnosticHaloForm, diagnosticHalo, &UiDiagnosticHaloForm::onUpdateUiContent);
        // Reboots are reported to onIspReboot from several places: both diagnostic pages, the
        // settings page's setRebooting and the firmware dialog. A change in that slot affects them
        // all.
        connect(diagnosticHalo, &UiDiagnosticHaloForm::ispReboot, this, &UiCamera::onIspReboot);
        connect(this, &UiCamera::updateExpansionHaloDiagnostic, diagnosticHalo,
                &UiDiagnosticHaloForm::onUpdateExpansionHaloDiagnostic);
    }

    // Both the hub and the PTZ page act on testCamera. The hub is connected first, so its slot
    // runs before the page's.
    if (diagnostic) {
        connect(diagnostic, &UiDiagnosticForm::testCamera, this, &UiCamera::onTestCamera);
        connect(diagnostic, &UiDiagnosticForm::testCamera, ptz, &UiPtzForm::onTestCamera);
    }
    connect(this, &UiCamera::abortDiagnostic, ptz, &UiPtzForm::onAbortDiagnostic);
    connect(ptz, &UiPtzForm::finishDiagnostic, this, &UiCamera::onFinishDiagnostic);
    // Either settings page can ask for factory defaults, and both requests end in the same PTZ
    // slot.
    connect(setting, &UiSettingForm::setFactoryDefault, ptz, &UiPtzForm::onSetFactoryDefault);
    connect(settingHalo, &UiSettingHaloForm::setFactoryDefault, ptz, &UiPtzForm::onSetFactoryDefault);
    // The diagnostic pages follow device changes in a background launch too, unlike the pages in
    // the block below.
    if (diagnostic)
        connect(this, &UiCamera::changeDevice, diagnostic, &UiDiagnosticForm::onChangeDevice);
    if (diagnosticHalo)
        connect(this, &UiCamera::changeDevice, diagnosticHalo, &UiDiagnosticHaloForm::onChangeDevice);
    // Hidden at launch in the background, these pages keep their first layout.
    if (!backgroundMode && !UVCZirRegistry::instance()->backgroundMode) {
        // The slot takes one QString while the signal carries two. Qt hands over the first, the
        // name, and drops the second.
        connect(this, SIGNAL(changeDevice(QString, QString)), setting, SLOT(onChangeDevice(QString)));
        // settingHalo is both the captured pointer and the context object, so the connection ends
        // with the page and the lambda cannot run on a deleted one.
        connect(this, &UiCamera::changeDevice, settingHalo,
                [settingHalo](const QString &name, const QString &) { settingHalo->onChangeDevice(name); });
        connect(this, &UiCamera::changeDevice, ptz, &UiPtzForm::onChangeDevice);
        connect(this, &UiCamera::changeDevice, dongle, &UiSettingDongleForm::onChangeDevice);
        // A second slot on the same signal. Being connected later, onDeviceAdd runs after
        // onChangeDevice, when the page has already been given the new device's name. The halo
        // page's pair is connected in the same order.
        connect(this, SIGNAL(changeDevice(QString, QString)), setting, SLOT(onDeviceAdd()));
        connect(this, &UiCamera::changeDevice, settingHalo, &UiSettingHaloForm::onDeviceAdd);
    }
    // From here on the links are made in background mode as well, so hidden pages still receive
    // style, language and position changes.
    connect(this, &UiCamera::resetStyleSheet, ptz, &UiPtzForm::onResetStyleSheet);
    connect(this, SIGNAL(resetStyleSheet()), setting, SLOT(onResetStyleSheet()));
    connect(this, &UiCamera::resetStyleSheet, settingHalo, &UiSettingHaloForm::onResetStyleSheet);
    if (diagnosticHalo)
        connect(this, &UiCamera::resetStyleSheet, diagnosticHalo, &UiDiagnosticHaloForm::onResetStyleSheet);
    if (diagnostic)
        connect(this, &UiCamera::resetStyleSheet, diagnostic, &UiDiagnosticForm::onResetStyleSheet);
    connect(this, &UiCamera::signalLanguage, ptz, &UiPtzForm::onSignalLanguage);
    if (diagnosticHalo)
        connect(this, &UiCamera::signalLanguage, diagnosticHalo, &UiDiagnosticHaloForm::onSignalLanguage);
    if (diagnostic)
        connect(this, &UiCamera::signalLanguage, diagnostic, &UiDiagnosticForm::onSignalLanguage);
    connect(this, &UiCamera::changePosition, ptz, &UiPtzForm::onChangePosition);
    if (diagnostic)
        connect(this, &UiCamera::changePosition, diagnostic, &UiDiagnosticForm::onChangePosition);
    connect(this, &UiCamera::enableCameraSelect, ptz, &UiPtzForm::onEnableCameraSelect);
    connect(this, SIGNAL(getOpenGLEnable(bool)), setting, SLOT(onGetOpenGLEnable(bool)));
    // Not forced direct as on the diagnostic page: the default type calls the slot at once when
    // emitter and hub share a thread, and queues it otherwise.
    connect(setting, &UiSettingForm::changeCameraState, this, &UiCamera::onChangeCameraState);
    if (diagnostic)
        connect(setting, &UiSettingForm::setRebooting, diagnostic, &UiDiagnosticForm::onSetRebooting);
    connect(setting, &UiSettingForm::setRebooting, this, &UiCamera::onIspReboot);
    connect(ptz, &UiPtzForm::openRemoteControl, this, &UiCamera::onOpenRemoteControl);
    connect(ptz, &UiPtzForm::closeRemotecontrol, this, &UiCamera::onCloseRemoteControl);
    connect(ptz, &UiPtzForm::pressRemoteControl, this, &UiCamera::onPressRemoteControl);
    connect(setting, &UiSettingForm::switchToDiagnostic, this, &UiCamera::onSwitchToDiagnostic);
    if (diagnostic) {
        connect(diagnostic, &UiDiagnosticForm::switchToSettings, this, &UiCamera::onSwitchToSettings);
        connect(diagnostic, SIGNAL(saveSettings(QString)), setting, SLOT(onSaveSettings(QString)));
    }
    connect(ptz, SIGNAL(switchWDR()), setting, SLOT(onSwitchWDR()));
    connect(dongle, &UiSettingDongleForm::switchToDeviceList, this, &UiCamera::onSwitchToDeviceList);
    // The hub's slot is connected before the dongle page's, so onSwitchToDongleForm has run by the
    // time the page is told to go to its unscanned state. The hub can ask for that state alone
    // through switchToUnScanStatus.
    connect(list, &UiSettingListForm::switchToUnpairedStatus, this, &UiCamera::onSwitchToDongleForm);
    connect(list, &UiSettingListForm::switchToUnpairedStatus, dongle, &UiSettingDongleForm::onSwitchToUnScanStatus);
    connect(this, &UiCamera::switchToUnScanStatus, dongle, &UiSettingDongleForm::onSwitchToUnScanStatus);
    // pairDevice passes directly from the list to the dongle page. The dongle page's
    // switchToPairingStatus comes back through onSwitchToDongleForm, the same hub slot that the
    // list's switchToUnpairedStatus uses.
    connect(list, &UiSettingListForm::pairDevice, dongle, &UiSettingDongleForm::onPairDevice);
    connect(dongle, &UiSettingDongleForm::switchToPairingStatus, this, &UiCamera::onSwitchToDongleForm);
    connect(dongle, &UiSettingDongleForm::updateDeviceSuffix, this, &UiCamera::onUpdateDeviceSuffix);
    if (diagnostic)
        connect(dongle, &UiSettingDongleForm::updateDeviceSuffix, diagnostic, &UiDiagnosticForm::onUpdateDeviceSuffix);
    // The dongle page drives the list directly: it sends it what a scan found and tells it when to
    // clear.
    connect(dongle, &UiSettingDongleForm::sendScanDevice, list, &UiSettingListForm::onSendScanDevice);
    connect(dongle, &UiSettingDongleForm::clearBtDeviceList, list, &UiSettingListForm::onClearBtDeviceList);
    if (diagnostic)
        connect(diagnostic, SIGNAL(ispCompleted()), setting, SLOT(onIspCompleted()));

    // The remote-control binding panel shows only for a camera whose
    // firmware version can be read; the facts are read at each use, since
    // the firmware side replaces them after construction.
    ptz->setFirmwareVersionReader([this](int cameraIndex) {
        char version[32] = {};
        // Missing facts and a non-zero result both give a null QString, which stands for a version
        // that cannot be read. The pointer is tested on each call because it may still be unset
        // when this function runs.
        if (!firmwareFacts || firmwareFacts->firmwareVersion(version, cameraIndex) != 0)
            return QString();
        // Ends the text whatever was written: a version filling all 32 bytes loses its last one,
        // and fromLatin1 stops after 31 characters instead of reading past the array.
        version[sizeof version - 1] = '\0';
        return QString::fromLatin1(version);
    });
}

void UiCamera::connectDeviceEvents()
{
    // Without a default stream the hub gets none of these device events; connectExecutor makes the
    // same check before its own deviceChange link.
    if (!defaultStream)
        return;
    connect(defaultStream, &IfStream::notifyVideoUsed, this, &UiCamera::onCheckNotify);
    connect(defaultStream, &IfStream::deviceAdd, this, &UiCamera::onDeviceAdd);
    connect(defaultStream, &IfStream::deviceRemove, this, &UiCamera::onDeviceRemove);
    connect(defaultStream, &IfStream::deviceChange, this, &UiCamera::onDeviceChange);
}

void UiCamera::connectExecutor()
{
    UiCMSManager *cms = cmsManager;
    // With no executor the links from the hub to the settings and diagnostic forms below are left
    // out too, so emitting those request signals then reaches no slot from this function.
    if (!cms)
        return;
    // The request goes to the hub because the firmware dialog does not exist yet. The hub's own
    // silentUpdate signal is tied to the dialog later, in setFirmwareDialog.
    connect(cms, &UiCMSManager::silentUpdate, this, &UiCamera::onSilentUpdate);
    connect(this, &UiCamera::UpdateKSCPercentage, cms, &UiCMSManager::onUpdateKSCPercentage);
    // The executor hears of a reboot from the camera, from the settings page and, once it is set,
    // from the firmware dialog.
    connect(camera, &IfCamera::setRebooting, cms, &UiCMSManager::onIspReboot);
    connect(settingForm, &UiSettingForm::setRebooting, cms, &UiCMSManager::onIspReboot);
    // The answer comes back through the QString pointer. It is there after the emit only if the
    // slot ran directly, so the signal has to be emitted on the form's own thread; getMicMute
    // works the same way.
    connect(this, SIGNAL(genSettings(QString *)), settingForm, SLOT(onGenerateSettingHtml(QString *)));
    connect(this, SIGNAL(importSettings(QString)), settingForm, SLOT(onImportSettings(QString)));
    connect(this, SIGNAL(factoryDefault(int, int, int)), settingForm, SLOT(onFactoryDefault(int, int, int)));
    connect(this, SIGNAL(setMicMute(int)), settingForm, SLOT(onSetMicMute(int)));
    connect(this, SIGNAL(getMicMute(QString *)), settingForm, SLOT(onGetMicMute(QString *)));
    if (diagnosticForm) {
        connect(this, &UiCamera::getDeviceStatus, diagnosticForm, &UiDiagnosticForm::onGetDeviceStatus);
        connect(this, &UiCamera::getDeviceCount, diagnosticForm, &UiDiagnosticForm::onGetDeviceCount);
    }
    connect(cms, &UiCMSManager::switchToSettings, this, &UiCamera::onSwitchToSettings);
    // The diagnostic page is connected to remoteISP ahead of the hub, so its slot is called first.
    if (diagnosticForm)
        connect(cms, &UiCMSManager::remoteISP, diagnosticForm, &UiDiagnosticForm::onRemoteISP);
    connect(cms, &UiCMSManager::remoteISP, this, &UiCamera::onRemoteIsp);
    // Direct: the calibration answer that follows names the picture taken here.
    connect(cms, &UiCMSManager::captureCamera, this, &UiCamera::onCaptureCamera, Qt::DirectConnection);
    connect(cms, &UiCMSManager::closeOtherWindow, this, &UiCamera::onCloseOtherWindow);
    if (defaultStream)
        connect(defaultStream, &IfStream::deviceChange, cms, &UiCMSManager::onDeviceChange);
    if (diagnosticForm) {
        // Handed over before saveLog is connected, so the page already holds the executor when the
        // first bundle is asked for. The slot runs on the emitting thread and cannot count on
        // being on the GUI thread.
        diagnosticForm->setCmsManager(cms);
        // Direct: the worker that asked for the bundle waits for it.
        connect(cms, &UiCMSManager::saveLog, diagnosticForm, &UiDiagnosticForm::onSaveLog, Qt::DirectConnection);
    }
    connect(this, &UiCamera::NotifyVideoChangeEvent, cms, &UiCMSManager::onNotifyVideoChangeEvent);
    connect(this, &UiCamera::sendVideoStop, cms, &UiCMSManager::onVideoStop);
    // sendVideoFrame reaches the executor only while a web video runs (runVideo).
    cms->connectToAgent(ZirAgent::instance());
    // Shares its slot with the database's DatabaseModified signal in connectLink, so a reload can
    // come from either side.
    connect(cms, &UiCMSManager::ReloadPTZLink, this, &UiCamera::onReloadPTZLink);
}

void UiCamera::connectTimers()
{
    // Only the links are made here; none of these timers is started by this function.
    connect(&waitTimer, &QTimer::timeout, this, &UiCamera::onWaitTimerTick);
    connect(&statusTimer, &QTimer::timeout, this, &UiCamera::onStatusTimeout);
    // The screen's index is looked up when the resize happens and not captured, since it shifts as
    // screens come and go: with A, B and C attached, removing B moves C from 2 to 1. The
    // connection ends with its screen, so the captured pointer is not used after that.
    const auto watchScreen = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this,
                [this, screen] { onScreenResized(QGuiApplication::screens().indexOf(screen)); });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    // watchScreen is captured by copy because the local one is gone once this function returns. A
    // new screen has to be watched as well as counted, or its later size changes would go
    // unnoticed.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
        watchScreen(screen);
        onScreenCountChanged(QGuiApplication::screens().size());
    });
    connect(qApp, &QGuiApplication::screenRemoved, this,
            [this] { onScreenCountChanged(QGuiApplication::screens().size()); });
    connect(sendImgTimer, &QTimer::timeout, this, &UiCamera::sendImg);
    connect(smartGalleryTimer, &QTimer::timeout, this, &UiCamera::onStartGetSmartGallary);
}

// The link engine's triggers and position updates all land in hub slots, so the hub is the one
// place that turns them into camera moves or notices.
void UiCamera::connectLink()
{
    connect(ptzLink, &PTZLink::PTZLinkTriggerGoPreset, this, &UiCamera::onPTZLinkTriggerGoPreset);
    connect(ptzLink, &PTZLink::PTZLinkTriggerGoPTZ, this, &UiCamera::onPTZLinkTriggerGoPTZ);
    connect(ptzLink, &PTZLink::updateAudioXYZ, this, &UiCamera::setCoordinate);
    connect(ptzLink, &PTZLink::updatePTZNotify, this, &UiCamera::setPTZNotify);
    connect(dbTool, &DBTool::DatabaseModified, this, &UiCamera::onReloadPTZLink);
    connect(&goPtzCheckTimer, &QTimer::timeout, this, &UiCamera::onGoPTZCheck);
}

// The firmware dialog is made by the firmware side once the hub stands.
void UiCamera::setFirmwareDialog(UiFirmwareUpdateDialog *dialog)
{
    // Stored before the null test, so passing null clears the hub's pointer. Each call with a
    // dialog adds a full set of connections; call it once per dialog.
    firmwareDialog = dialog;
    if (!dialog)
        return;
    // The dialog's ispReboot goes to the hub, then to the executor if there is one, then to the
    // settings page, and the slots are called in that order.
    connect(dialog, &UiFirmwareUpdateDialog::ispReboot, this, &UiCamera::onIspReboot);
    if (UiCMSManager *cms = cmsManager) {
        connect(dialog, &UiFirmwareUpdateDialog::updateMsg, cms, &UiCMSManager::onUpdateMsg);
        connect(dialog, &UiFirmwareUpdateDialog::updateFWing, cms, &UiCMSManager::onUpdateFWing);
        connect(dialog, &UiFirmwareUpdateDialog::ispReboot, cms, &UiCMSManager::onIspReboot);
        connect(dialog, &UiFirmwareUpdateDialog::NotifyVideoChangeEvent, cms, &UiCMSManager::onNotifyVideoChangeEvent);
    }
    if (settingForm)
        connect(dialog, SIGNAL(ispReboot(bool)), settingForm, SLOT(onIspReboot(bool)));
    connect(this, &UiCamera::silentUpdate, dialog, &UiFirmwareUpdateDialog::onSilentUpdate);
}
