#include "UiCamera.h"

#include "IfCamera.h"
#include "IfStream.h"
#include "IfStreamWide.h"
#include "UVCZir.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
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
    createTimers();
    connectDeviceEvents();
    createExecutor();
    onUpdateDeviceList(false, QString());
    startTime = QTime::currentTime();
}

UiCamera::~UiCamera()
{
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
    for (int i = 0; i < 8; ++i)
        dropStream(i);
    // Stops the wide-view thread and waits for it.
    delete wideStream;
    wideStream = nullptr;
    delete defaultStream;
    defaultStream = nullptr;
    delete camera;
    camera = nullptr;
}

// The device combo and the Settings button of the form; the pages and the
// preview area join the form as they are built.
void UiCamera::createForm()
{
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    comboDevice = new QComboBox(this);
    comboDevice->setObjectName(QStringLiteral("comboDevice"));
    // The combo keeps the platform style.
    comboDevice->setStyleSheet(QString());
    settingsButton = new QPushButton(tr("Settings"), this);
    settingsButton->setObjectName(QStringLiteral("settingButton"));
    connect(comboDevice, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &UiCamera::on_comboDevice_currentIndexChanged);
    bar->addWidget(comboDevice, 1);
    bar->addWidget(settingsButton);
    layout->addLayout(bar);
}

// The default stream and the hub's own command interface. The preview feed
// gives the streams their frame callback.
void UiCamera::createCameraSide()
{
    defaultStream = new IfStream(nullptr, 255, 0);
    wideStream = new IfStreamWide(nullptr);
    camera = new IfCamera;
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
    sendImgTimer->start(100);
    smartGalleryTimer = new QTimer(this);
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
    connect(this, &UiCamera::sendVideoFrame, cmsManager, &UiCMSManager::onSendVideoFrame);
    cmsManager->connectToAgent(ZirAgent::instance());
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

void UiCamera::onSwitchToSettings()
{
    // Shows the settings panel once the pages are part of the hub; the
    // markup request goes to the settings page in any case.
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

int UiCamera::playAudio(bool start)
{
    Q_UNUSED(start)
    // The audio test recording belongs to the audio back end; nothing plays yet.
    return 0;
}

void UiCamera::setVirtualStreamVideo(bool on)
{
    virtualStreamVideo = on;
}

int UiCamera::setSDM1Enable(bool enable)
{
    Q_UNUSED(enable)
    return -1;
}

int UiCamera::startVirtaulStream(const QString &address, bool enable)
{
    Q_UNUSED(address) Q_UNUSED(enable)
    return -1;
}

int UiCamera::startVirtaulStream_K27(const QString &address, bool enable)
{
    Q_UNUSED(address) Q_UNUSED(enable)
    return -1;
}

QString UiCamera::startSG(const QString &field, bool enable)
{
    Q_UNUSED(field) Q_UNUSED(enable)
    return QString();
}
