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
    createNetworkWatch();
    createToolBars();
    createPages();
    createMessageForm();
    createExecutor();
    createLink();
    connectParts();
    onUpdateDeviceList(false, QString());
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
    settingForm = new UiSettingForm(ui->widgetSetting, this);
    setPage(Page::Setting, settingForm);
    settingHaloForm = new UiSettingHaloForm(ui->widgetSetting);
    setPage(Page::SettingHalo, settingHaloForm);
    createDonglePages();
    diagnosticForm = new UiDiagnosticForm(ui->widgetSetting);
    setPage(Page::Diagnostic, diagnosticForm);
    diagnosticHaloForm = new UiDiagnosticHaloForm(ui->widgetSetting);
    setPage(Page::DiagnosticHalo, diagnosticHaloForm);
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

void UiCamera::createMessageForm()
{
    msgForm = new UiMsgForm(ui->widgetLive);
    msgForm->move(10, 10);
    msgForm->hide();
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

    remoteIspRunning = 0;
    noVideo = false;
    sendImgTimer = new QTimer(this);
    sendImgTimer->start(100);
    smartGalleryTimer = new QTimer(this);
    smartGalleryTimer->start(3000);
}

void UiCamera::createExecutor()
{
    cmsManager = new UiCMSManager(this, this);
}

void UiCamera::createNetworkWatch()
{
    networkWatch = std::make_unique<IfIpDeviceScanner>(true);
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
    onRemoteIsp(running ? 1 : 0);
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


