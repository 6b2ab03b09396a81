#include "UiCamera.h"

#include "IfBridgeRemoteKey.h"
#include "UiSettingForm.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticHaloForm.h"
#include "UiSettingHaloForm.h"
#include "UiSpeakerphoneDialog.h"
#include "IfPhone.h"
#include "IfSpeakerPhone.h"

#include "IfCamera.h"
#include "IfIpDeviceScanner.h"
#include "IfStream.h"
#include "HubFrameCallbacks.h"
#include "IfStreamWide.h"
#include "IfRemoteStream.h"
#include "UVCZir.h"
#include "FormResources.h"
#include "UiCMSManager.h"
#include "UiPtzForm.h"
#include "UiMsgForm.h"
#include "UiOrdinaryToolBar.h"
#include "UiTestToolBar.h"
#include "UiToolButton.h"
#include "Ui_UiCamera.h"
#include "ZirAgent.h"

#include "LogCategories.h"
#include "system/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QComboBox>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UiCamera::UiCamera(QWidget *parent, bool backgroundModeFlag)
    : QWidget(parent)
    , parentWidget(parent)
    , backgroundMode(backgroundModeFlag)
    , firmwareFacts(new CameraFirmwareFacts)
{
    ini.setFolderName(QStringLiteral("Zolt_Tevo"));
    createForm();
    createCameraSide();
    createAudioBridge();
    createTimers();
    createToolBars();
    createPages();
    connectToolBar();
    connectTestToolBar();
    connectDeviceEvents();
    createMessageForm();
    createExecutor();
    createNetworkWatch();
    connectDiagnosticExecutor();
    createLink();
    connect(this, &UiCamera::startVirtualSpeaker, this, &UiCamera::onstartVirtualSpeaker);
    onUpdateDeviceList(false, QString());
    connectScreens();
    startTime = QTime::currentTime();
}

UiCamera::~UiCamera()
{
    setRecording(0, QString());
    // No frame reaches a hub that is being taken down.
    HubFrameState::instance().hub = nullptr;
    if (sendImgTimer)
        sendImgTimer->stop();
    if (smartGalleryTimer)
        smartGalleryTimer->stop();
    cameraViewOn = false;
    multiStreamOn = false;
    sgMode = 0;
    // The executor is a child; delete it first so no command reaches a hub
    // that is half taken down.
    delete cmsManager;
    cmsManager = nullptr;
    // Its polls use the camera objects the rest of the teardown releases.
    delete keyBridge;
    keyBridge = nullptr;
    // The QUIC client waits for its thread; the relay's buffers stop with
    // the capture object, a child of the hub.
    deleteAudioBridge();
    for (int i = 0; i < 8; ++i)
        dropStream(i);
    // Each joins its pull loop before it goes.
    for (IfRemoteStream *&remote : remoteStreams) {
        delete remote;
        remote = nullptr;
    }
    removeStreamChannels(1);
    // Stops the wide-view thread and waits for it.
    delete wideStream;
    wideStream = nullptr;
    delete defaultStream;
    defaultStream = nullptr;
    delete camera;
    camera = nullptr;
    audioTestObject.reset();
    delete phone;
    phone = nullptr;
    delete ordinaryToolBar;
    ordinaryToolBar = nullptr;
    delete testToolBar;
    testToolBar = nullptr;
    delete ui;
    ui = nullptr;
    HubFrameState::instance().reset();
}

// The form, with the preview's labels and the full-screen button hidden
// until they are needed; the button floats as a frameless tool window over
// the preview, so it can sit above a full-screen view.
void UiCamera::createForm()
{
    FormResources::load();
    pointerPixmap.load(QStringLiteral(":/images/bin/images/pointer.png"));
    pointerCursor = QCursor(pointerPixmap, -1, -1);
    ui = new Ui_UiCamera;
    ui->setupUi(this);
    comboDevice = ui->comboDevice;
    // The combo keeps the platform style.
    comboDevice->setStyleSheet(QString());
    ui->fullScreenButton->setMouseTracking(true);
    ui->fullScreenButton->installEventFilter(this);
    ui->labelNoVideo->hide();
    ui->labelNoVideoText->hide();
    ui->labelMessage->hide();
    ui->fullScreenButton->hide();
    ui->widgetLive->setMouseTracking(true);
    ui->widgetLive->installEventFilter(this);
    setMouseTracking(true);
    installEventFilter(this);
    ui->fullScreenButton->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    ui->fullScreenButton->setAttribute(Qt::WA_TranslucentBackground);
}

void UiCamera::createToolBars()
{
    ordinaryToolBar = new UiOrdinaryToolBar(ui->widgetToolbar);
    testToolBar = new UiTestToolBar(ui->widgetToolbar);
    ui->widgetToolbarLayout->addWidget(ordinaryToolBar);
    ui->widgetToolbarLayout->addWidget(testToolBar);
    testToolBar->hide();
}

// The pages join here as they are built; a slot left empty is skipped by
// the switching and gets no connections.
void UiCamera::createPages()
{
    ptzForm = new UiPtzForm(ui->widgetSetting);
    setPage(Page::Ptz, ptzForm);
    connect(testToolBar, &UiTestToolBar::abortDiagnostic, ptzForm, &UiPtzForm::onAbortDiagnostic);
    connect(this, &UiCamera::abortDiagnostic, ptzForm, &UiPtzForm::onAbortDiagnostic);
    connect(ptzForm, &UiPtzForm::finishDiagnostic, this, &UiCamera::onFinishDiagnostic);
    // Hidden at launch, the page keeps its first layout.
    if (!UVCZirRegistry::instance()->backgroundMode)
        connect(this, &UiCamera::changeDevice, ptzForm, &UiPtzForm::onChangeDevice);
    connect(this, &UiCamera::resetStyleSheet, ptzForm, &UiPtzForm::onResetStyleSheet);
    connect(this, &UiCamera::signalLanguage, ptzForm, &UiPtzForm::onSignalLanguage);
    connect(this, &UiCamera::changePosition, ptzForm, &UiPtzForm::onChangePosition);
    connect(this, &UiCamera::enableCameraSelect, ptzForm, &UiPtzForm::onEnableCameraSelect);
    connect(ptzForm, &UiPtzForm::openRemoteControl, this, &UiCamera::onOpenRemoteControl);
    connect(ptzForm, &UiPtzForm::closeRemotecontrol, this, &UiCamera::onCloseRemoteControl);
    connect(ptzForm, &UiPtzForm::pressRemoteControl, this, &UiCamera::onPressRemoteControl);
    settingForm = new UiSettingForm(ui->widgetSetting, this);
    setPage(Page::Setting, settingForm);
    connectSettingPage();
    createSettingHaloPage();
    createDiagnosticPage();
    createDiagnosticHaloPage();
    createDonglePages();
}

void UiCamera::createSettingHaloPage()
{
    settingHaloForm = new UiSettingHaloForm(ui->widgetSetting);
    setPage(Page::SettingHalo, settingHaloForm);
    if (!UVCZirRegistry::instance()->backgroundMode) {
        connect(this, &UiCamera::changeDevice, settingHaloForm, [this](const QString &name, const QString &) {
            settingHaloForm->onChangeDevice(name);
        });
        connect(this, &UiCamera::changeDevice, settingHaloForm, &UiSettingHaloForm::onDeviceAdd);
    }
    connect(this, &UiCamera::resetStyleSheet, settingHaloForm, &UiSettingHaloForm::onResetStyleSheet);
    connect(settingHaloForm, &UiSettingHaloForm::setFactoryDefault, ptzForm, &UiPtzForm::onSetFactoryDefault);
}

void UiCamera::createDiagnosticHaloPage()
{
    UiDiagnosticHaloForm *d = new UiDiagnosticHaloForm(ui->widgetSetting);
    diagnosticHaloForm = d;
    setPage(Page::DiagnosticHalo, d);
    connect(this, &UiCamera::changeDevice, d, &UiDiagnosticHaloForm::onChangeDevice);
    connect(this, &UiCamera::updateDiagnosticHaloForm, d, &UiDiagnosticHaloForm::onUpdateUiContent);
    connect(this, &UiCamera::updateExpansionHaloDiagnostic, d, &UiDiagnosticHaloForm::onUpdateExpansionHaloDiagnostic);
    connect(this, &UiCamera::resetStyleSheet, d, &UiDiagnosticHaloForm::onResetStyleSheet);
    connect(this, &UiCamera::signalLanguage, d, &UiDiagnosticHaloForm::onSignalLanguage);
    connect(d, &UiDiagnosticHaloForm::captureCamera, this, &UiCamera::onCaptureCamera, Qt::DirectConnection);
    connect(d, &UiDiagnosticHaloForm::ispReboot, this, &UiCamera::onIspReboot);
}

QString UiCamera::speakerDumpPath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/AudioDump/SpeakerDump.dat");
}

// A web request never opens a window: the dump goes to one fixed file, one
// dump at a time, and the answer names the file. Queued: the command's reply
// does not wait for the dump.
QString UiCamera::requestSpeakerDump(const QString &uvcId)
{
    const int index = findCameraIndex(uvcId);
    if (index < 0)
        return QString();
    if (!speakerDumper) {
        speakerDumper = new IfSpeakerPhone(QString(), QString(), 255);
        speakerDumper->setParent(this);
        connect(speakerDumper, &IfSpeakerPhone::finishDumpFile, this, [](bool written) {
            qCInfo(lcCamera).noquote() << (written ? "Speaker dump written:" : "Speaker dump failed:")
                                       << speakerDumpPath();
        });
    }
    if (speakerDumper->isDumping())
        return QString();
    const QString path = speakerDumpPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    IfSpeakerPhone *dumper = speakerDumper;
    QTimer::singleShot(0, dumper, [dumper, path, index] {
        if (!dumper->isDumping() && dumper->startDump(path, index) == -1)
            qCWarning(lcCamera).noquote() << "Speaker dump refused by the device";
    });
    return path;
}

void UiCamera::createDiagnosticPage()
{
    UiDiagnosticForm *d = new UiDiagnosticForm(ui->widgetSetting);
    diagnosticForm = d;
    setPage(Page::Diagnostic, d);
    connect(this, &UiCamera::changeDevice, d, &UiDiagnosticForm::onChangeDevice);
    connect(this, &UiCamera::resetStyleSheet, d, &UiDiagnosticForm::onResetStyleSheet);
    connect(this, &UiCamera::signalLanguage, d, &UiDiagnosticForm::onSignalLanguage);
    connect(this, &UiCamera::changePosition, d, &UiDiagnosticForm::onChangePosition);
    connect(this, &UiCamera::updateDiagnosticForm, d, &UiDiagnosticForm::onUpdateUiContent);
    connect(this, &UiCamera::getDeviceStatus, d, &UiDiagnosticForm::onGetDeviceStatus);
    connect(this, &UiCamera::getDeviceCount, d, &UiDiagnosticForm::onGetDeviceCount);
    connect(settingForm, &UiSettingForm::setRebooting, d, &UiDiagnosticForm::onSetRebooting);
    connect(d, &UiDiagnosticForm::testCamera, this, &UiCamera::onTestCamera);
    connect(d, &UiDiagnosticForm::testCamera, ptzForm, &UiPtzForm::onTestCamera);
    connect(d, &UiDiagnosticForm::captureCamera, this, &UiCamera::onCaptureCamera, Qt::DirectConnection);
    connect(d, &UiDiagnosticForm::changeCameraState, this, &UiCamera::onChangeCameraState, Qt::DirectConnection);
    connect(d, &UiDiagnosticForm::switchToSettings, this, &UiCamera::onSwitchToSettings);
    connect(d, &UiDiagnosticForm::ispReboot, this, &UiCamera::onIspReboot);
    // The settings page's own slots, reached by name.
    connect(d, SIGNAL(saveSettings(QString)), settingForm, SLOT(onSaveSettings(QString)));
    connect(d, SIGNAL(ispReboot(bool)), settingForm, SLOT(onIspReboot(bool)));
    connect(d, SIGNAL(ispCompleted()), settingForm, SLOT(onIspCompleted()));
}

void UiCamera::connectDiagnosticExecutor()
{
    if (!diagnosticForm || !cmsManager)
        return;
    diagnosticForm->setCmsManager(cmsManager);
    connect(cmsManager, &UiCMSManager::remoteISP, diagnosticForm, &UiDiagnosticForm::onRemoteISP);
    // Direct: the worker that asked for the bundle waits for it.
    connect(cmsManager, &UiCMSManager::saveLog, diagnosticForm, &UiDiagnosticForm::onSaveLog, Qt::DirectConnection);
}

// The page's slots are its own; the hub reaches them by name.
void UiCamera::connectSettingPage()
{
    UiSettingForm *f = settingForm;
    connect(this, SIGNAL(genSettings(QString *)), f, SLOT(onGenerateSettingHtml(QString *)));
    connect(this, SIGNAL(importSettings(QString)), f, SLOT(onImportSettings(QString)));
    connect(this, SIGNAL(factoryDefault(int, int, int)), f, SLOT(onFactoryDefault(int, int, int)));
    connect(this, SIGNAL(setMicMute(int)), f, SLOT(onSetMicMute(int)));
    connect(this, SIGNAL(getMicMute(QString *)), f, SLOT(onGetMicMute(QString *)));
    connect(this, SIGNAL(removeDevice()), f, SLOT(onRemoveDevie()));
    if (!backgroundMode) {
        connect(this, SIGNAL(changeDevice(QString, QString)), f, SLOT(onChangeDevice(QString)));
        connect(this, SIGNAL(changeDevice(QString, QString)), f, SLOT(onDeviceAdd()));
    }
    connect(this, SIGNAL(resetStyleSheet()), f, SLOT(onResetStyleSheet()));
    connect(this, SIGNAL(getOpenGLEnable(bool)), f, SLOT(onGetOpenGLEnable(bool)));
    connect(f, &UiSettingForm::changeCameraState, this, &UiCamera::onChangeCameraState);
    connect(f, &UiSettingForm::setRebooting, this, [this](bool booting) { setRebooting(booting); });
    connect(f, &UiSettingForm::switchToDiagnostic, this, &UiCamera::onSwitchToDiagnostic);
}

QWidget *UiCamera::page(Page slot) const
{
    return pages[int(slot)];
}

void UiCamera::setPage(Page slot, QWidget *widget)
{
    pages[int(slot)] = widget;
    if (!widget)
        return;
    widget->setParent(ui->widgetSetting);
    widget->hide();
    ui->widgetSettingLayout->addWidget(widget);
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
    // The test bar's Back reaches the PTZ page's onAbortDiagnostic once that page is built.
    connect(this, &UiCamera::resetStyleSheet, testToolBar, &UiTestToolBar::onResetStyleSheet);
    connect(this, &UiCamera::signalLanguage, testToolBar, &UiTestToolBar::onSignalLanguage);
}

void UiCamera::createMessageForm()
{
    msgForm = new UiMsgForm(ui->widgetLive);
    msgForm->move(10, 10);
    msgForm->hide();
}

void UiCamera::connectScreens()
{
    connect(&waitTimer, &QTimer::timeout, this, &UiCamera::onWaitTimerTick);
    const auto watchScreen = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this,
                [this, screen] { onScreenResized(QGuiApplication::screens().indexOf(screen)); });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
        watchScreen(screen);
        onScreenCountChanged(QGuiApplication::screens().size());
    });
    connect(qApp, &QGuiApplication::screenRemoved, this,
            [this] { onScreenCountChanged(QGuiApplication::screens().size()); });
}

// The default stream and the hub's own command interface. The preview feed
// gives the streams their frame callback.
void UiCamera::createCameraSide()
{
    HubFrameState::instance().hub = this;
    defaultStream = new IfStream(videoCallback, 255, 0);
    wideStream = new IfStreamWide(videoCallback);
    camera = new IfCamera;
    if (UVCZirPtr master = getUVCZirInstance(255))
        master->setVirtualCameraCallback(vZirCallback, 0);
    connect(this, &UiCamera::updateImageCB, this, &UiCamera::onUpdateImageCB);
}

void UiCamera::dropStream(int index)
{
    if (!streams[index])
        return;
    streams[index]->stopPreview();
    delete streams[index];
    streams[index] = nullptr;
}

void UiCamera::createTimers()
{
    waitTimer.setInterval(3000);
    statusTimer.setInterval(2000);
    statusTimer.start();
    connect(&statusTimer, &QTimer::timeout, this, &UiCamera::onStatusTimeout);

    remoteIspRunning = 0;
    noVideo = false;
    // The preview feed and the smart gallery connect their slots to these.
    sendImgTimer = new QTimer(this);
    connect(sendImgTimer, &QTimer::timeout, this, &UiCamera::sendImg);
    sendImgTimer->start(100);
    smartGalleryTimer = new QTimer(this);
    connect(smartGalleryTimer, &QTimer::timeout, this, &UiCamera::onStartGetSmartGallary);
    smartGalleryTimer->start(3000);
}

void UiCamera::connectDeviceEvents()
{
    if (!defaultStream)
        return;
    connect(defaultStream, &IfStream::notifyVideoUsed, this, &UiCamera::onCheckNotify);
    connect(defaultStream, &IfStream::deviceAdd, this, &UiCamera::onDeviceAdd);
    connect(defaultStream, &IfStream::deviceRemove, this, &UiCamera::onDeviceRemove);
    connect(defaultStream, &IfStream::deviceChange, this, &UiCamera::onDeviceChange);
}

void UiCamera::createExecutor()
{
    cmsManager = new UiCMSManager(this, this);
    connect(cmsManager, &UiCMSManager::remoteISP, this, &UiCamera::onRemoteIsp);
    connect(this, &UiCamera::UpdateKSCPercentage, cmsManager, &UiCMSManager::onUpdateKSCPercentage);
    connect(camera, &IfCamera::setRebooting, cmsManager, &UiCMSManager::onIspReboot);
    if (defaultStream)
        connect(defaultStream, &IfStream::deviceChange, cmsManager, &UiCMSManager::onDeviceChange);
    connect(this, &UiCamera::NotifyVideoChangeEvent, cmsManager, &UiCMSManager::onNotifyVideoChangeEvent);
    connect(this, &UiCamera::sendVideoStop, cmsManager, &UiCMSManager::onVideoStop);
    // sendVideoFrame reaches the executor only while a web video runs (runVideo).
    connect(cmsManager, &UiCMSManager::closeOtherWindow, this, &UiCamera::onCloseOtherWindow);
    connect(cmsManager, &UiCMSManager::silentUpdate, this, &UiCamera::onSilentUpdate);
    // The executor's request for the settings page, once it offers one.
    if (cmsManager->metaObject()->indexOfSignal("switchToSettings()") >= 0)
        connect(cmsManager, SIGNAL(switchToSettings()), this, SLOT(onSwitchToSettings()));
    cmsManager->connectToAgent(ZirAgent::instance());
}

void UiCamera::createNetworkWatch()
{
    networkWatch = std::make_unique<IfIpDeviceScanner>(true);
    connect(networkWatch.get(), &IfIpDeviceScanner::changeIPNotify, this, &UiCamera::NotifyVideoChangeEvent);
}

void UiCamera::setFirmwareFacts(std::unique_ptr<CameraFirmwareFacts> facts)
{
    firmwareFacts = facts ? std::move(facts) : std::make_unique<CameraFirmwareFacts>();
}

void UiCamera::onRemoteIsp(int remoteIsp)
{
    remoteIspRunning = remoteIsp;
    emit remoteISP(remoteIsp);
}

// The status timer's tick ends here; it has nothing to do.
void UiCamera::onStatusTimeout()
{
}

// ------------------------------------------------------------- CommandHub

void UiCamera::notifyRemoteAccess()
{
    emit NotifyRemoteAccess();
}

void UiCamera::setRemoteISPRunning(bool running)
{
    remoteIspRunning = running ? 1 : 0;
}

void UiCamera::setHidBlocked(bool blocked)
{
    UVCZirRegistry::instance()->hidBlocked = blocked;
    if (UVCZirPtr master = getUVCZirInstance(255))
        master->setHidBlocked(blocked);
}

void UiCamera::setVirtualStreamVideo(bool on)
{
    virtualStreamVideo = on;
}

// Smart-director mode 1 has no work of its own on this camera line.
int UiCamera::setSDM1Enable(bool enable)
{
    Q_UNUSED(enable)
    return 0;
}


