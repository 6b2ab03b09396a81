// The capture sessions and virtual-camera control of the per-device back end.
#include "MacUVCZirOC.h"
#include "LogCategories.h"

#include "CameraModels.h"
#include "MessageObject.h"
#include "SecretMask.h"
#include "TestStorage.h"
#include "VirtualZirSettings.h"
#include "XPCClientManager.h"

#include "capture/CaptureDeviceProvider.h"
#include "capture/CaptureSession.h"
#include "system/LaunchAgents.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {

const QString kSmartDirector = QStringLiteral("smart_director_setting");

void broadcast(const QString &text) { XPCClientManager::sharedInstance()->broadcastMessage(text); }

// Runs on the GUI thread's event loop after the current work.
void later(int ms, std::function<void()> work)
{
    // Without an application object there is no loop to run on, and the work is dropped silently.
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(ms, app, std::move(work));
}

// Tells the maker's cameras by the vendor hex inside the unique id, in either letter case. A null
// camera answers false, so callers need no check of their own.
bool isMakerCamera(const MacCameraManager::CameraPtr &cam)
{
    return cam && cam->deviceUniqueID().contains(CameraModels::makerVendorHex(), Qt::CaseInsensitive);
}

void loadAssistant(bool load)
{
    const QString label = LaunchAgents::rtspAssistantLabel();
    qCDebug(lcCamera, "launchctl %s %s", load ? "load" : "unload", qPrintable(LaunchAgents::jobForLabel(label).plistPath));
    if (load)
        LaunchAgents::shared()->loadLabel(label);
    else
        LaunchAgents::shared()->unloadLabel(label);
}

} // namespace

// ---- helpers ----

void MacUVCZirOC::startRecentTimer()
{
    // Empties the list each second from the GUI thread's loop: the thread
    // that made the back end may end before it.
    recentTimer = std::make_unique<QTimer>();
    recentTimer->setInterval(1000);
    // The tick holds its own reference to the events and not to this object, so it touches nothing
    // of the back end.
    const std::shared_ptr<SwitchEvents> events = recentArray;
    QObject::connect(recentTimer.get(), &QTimer::timeout, [events] {
        std::lock_guard<std::mutex> g(events->lock);
        if (!events->texts.isEmpty())
            events->texts.clear();
    });
    if (QCoreApplication *app = QCoreApplication::instance())
        recentTimer->moveToThread(app->thread());
    // A QTimer has to be started from the thread it lives in. After the move above that may be
    // another thread, so the start is queued to its loop and does not happen at once.
    QMetaObject::invokeMethod(recentTimer.get(), "start", Qt::QueuedConnection);
}

// Appends one text made of the direction and the device id: a start on device 2 gives "start(2)".
// It takes the events' own lock, because the timer empties the list without holding sessionLock.
void MacUVCZirOC::recordSwitchEvent(bool start)
{
    std::lock_guard<std::mutex> guard(recentArray->lock);
    recentArray->texts << QStringLiteral("%1(%2)").arg(start ? QStringLiteral("start") : QStringLiteral("stop")).arg(deviceIdValue());
    qCDebug(lcCamera, "[switch add event] byStart: %d, with events: %s", int(start),
            qPrintable(recentArray->texts.join(QLatin1Char(','))));
}

QStringList MacUVCZirOC::recentEvents() const
{
    std::lock_guard<std::mutex> guard(recentArray->lock);
    return recentArray->texts;
}

// Settles the frame size for the steps that follow: addOutput and assignSpecifyVideoFormat work
// from captureWidth and captureHeight, not from the size the caller asked for, so this has to run
// before them. The camera must not be null. With installCallback false, or no callback set yet,
// the camera keeps the callback it has.
void MacUVCZirOC::chooseSize(const CameraPtr &cam, int width, int height, bool installCallback)
{
    const QSize size = cam->findAvailableResolution(width, height);
    captureWidth = size.width();
    captureHeight = size.height();
    if (installCallback && videoCallback)
        cam->setVideoCallback(videoCallback);
}

// Builds the output from the size and pixel mode of this moment, so a later change of either needs
// the output removed and added again. The session gets the camera as a plain pointer; the caller
// must hold a CameraPtr for as long as the output exists.
bool MacUVCZirOC::addOutput(CaptureSession *session, const CameraPtr &cam)
{
    if (!session || !cam)
        return false;
    CaptureOutputSettings settings;
    settings.width = captureWidth;
    settings.height = captureHeight;
    settings.pixelFormat = nv12Mode ? PixelFormat::I420 : PixelFormat::ARGB32;
    settings.discardLateFrames = true;
    return session->addVideoOutput(cam->deviceUniqueID(), settings, cam.get());
}

// The session goes first and the camera reference last, since the session's output points at the
// camera. Does no harm when there is no session.
void MacUVCZirOC::dropLiveSession()
{
    if (captureSession) {
        captureSession->stopRunning();
        captureSession->removeAllOutputs();
    }
    captureSession.reset();
    sessionCamera.reset();
}

// Replaces any live session with one for this camera, with its output added but not started. On a
// failed creation both members stay empty, so captureSession and sessionCamera keep agreeing. The
// size is the last one chosen, 320 by 180 before any choice.
bool MacUVCZirOC::makeLiveSession(const CameraPtr &cam)
{
    dropLiveSession();
    captureSession.reset(cam->createCaptureSession());
    if (!captureSession)
        return false;
    sessionCamera = cam;
    return addOutput(captureSession.get(), cam);
}

bool MacUVCZirOC::isLiveSessionRunning() const
{
    // The lock is recursive, so this can also be asked by code that already holds sessionLock.
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    return captureSession && captureSession->isRunning();
}

bool MacUVCZirOC::isKscSessionRunning() const
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    return kscSession && kscSession->isRunning();
}

bool MacUVCZirOC::isVirtualSessionRunning() const
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    return virtualSession && virtualSession->isRunning();
}

// ---- device selection rebuilds the live session ----

bool MacUVCZirOC::setDevice(const QString &path)
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    // Has to be read before the drop below, which destroys the session and with it the answer.
    const bool wasRunning = captureSession && captureSession->isRunning();
    dropLiveSession();
    // The old session is already gone here, so a failed selection leaves no live stream, even if
    // one was running.
    if (!binding.setDevice(path))
        return false;
    if (const CameraPtr cam = binding.currentCamera()) {
        // A running stream goes on from the new camera, to the same callback.
        if (makeLiveSession(cam) && wasRunning) {
            if (videoCallback)
                cam->setVideoCallback(videoCallback);
            captureSession->startRunning();
        }
    }
    // True means the device was selected. It is also the answer when the device has no camera, or
    // when its session could not be made.
    return true;
}

void MacUVCZirOC::connectNewDevice()
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    // Taken before the binding looks for a device, because afterwards an adopted device could not
    // be told from one that was there before. A back end that already had a camera or HID
    // interface keeps its live session untouched.
    const bool hadDevice = binding.hasCamera() || binding.hasHidDevice();
    binding.connectNewDevice();
    if (hadDevice)
        return;
    // The adopted camera gets its session, not started.
    if (const CameraPtr cam = binding.currentCamera())
        makeLiveSession(cam);
    else
        dropLiveSession();
}

// ---- live stream ----

int MacUVCZirOC::originalVideoStream(int index, int width, int height)
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    const int id = deviceIdValue();
    qCDebug(lcCamera, "%s (%d) name: %s", "originalVideoStream", id, qPrintable(nameValue()));
    if (kscSession)
        qCDebug(lcCamera, "%s (%d) kscSession isRunning: %d", "originalVideoStream", id, int(kscSession->isRunning()));
    // Recorded and broadcast before the checks, so a start that fails below still shows up in
    // recentEvents.
    recordSwitchEvent(true);
    const QString notice = QStringLiteral("Send message on Start video stream..");
    broadcast(notice);
    TestStorage::shared().addMessageForType(
        TestStorage::ServiceMessages, MessageObject::initWithSender(QStringLiteral("Orbicon"), QDateTime::currentDateTime(), notice));

    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    if (cameras.size() < index) {
        qCDebug(lcCamera, "ndx > totalVideoDevices (%d)", id);
        return -1;
    }
    if (std::none_of(cameras.cbegin(), cameras.cend(), isMakerCamera)) {
        qCDebug(lcCamera, "isFindRL46InList == -1 (%d)", id);
        return -1;
    }
    // The stream comes from the camera the binding has selected; index takes part in the check
    // against the list above and does not choose a camera.
    const CameraPtr cam = binding.currentCamera();
    if (!cam) {
        qCDebug(lcCamera, "camera == nil (%d)", id);
        return -1;
    }
    // Devices of type 1 have their first 15 frames skipped, others none. Set on each start, so a
    // camera does not keep the count of an earlier one.
    cam->setInitialFramesToSkip(binding.deviceRecord().deviceType == 1 ? 15 : 0);
    // Three cases. Same camera and running: just the format changes, and the session is not
    // interrupted. Same camera but stopped: the session is reused, and its old output removed so
    // that the new one carries the new size. Another camera or no session: a new session is made.
    if (captureSession && sessionCamera == cam) {
        chooseSize(cam, width, height, true);
        if (captureSession->isRunning()) {
            cam->assignSpecifyVideoFormat(captureWidth, captureHeight);
            return 0;
        }
        captureSession->removeAllOutputs();
    } else {
        chooseSize(cam, width, height, true);
        dropLiveSession();
        captureSession.reset(cam->createCaptureSession());
        sessionCamera = cam;
    }
    if (!captureSession) {
        // Nothing would stream: say so rather than answer success.
        qCDebug(lcCamera, "%s (%d): no capture session for %s", "originalVideoStream", id, qPrintable(cam->deviceUniqueID()));
        sessionCamera.reset();
        return -1;
    }
    addOutput(captureSession.get(), cam);
    captureSession->startRunning();
    cam->assignSpecifyVideoFormat(captureWidth, captureHeight);
    return 0;
}

int MacUVCZirOC::originalStopVideoStream()
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    const int id = deviceIdValue();
    qCDebug(lcCamera, "%s (%d)", "originalStopVideoStream", id);
    if (kscSession)
        qCDebug(lcCamera, "%s (%d) kscSession isRunning: %d", "originalStopVideoStream", id, int(kscSession->isRunning()));
    // Ids above 255 answer success with nothing recorded, broadcast or stopped; 255, the master,
    // still goes through.
    if (id > 255)
        return 0;
    recordSwitchEvent(false);
    broadcast(QStringLiteral("Send message on Close video stream.."));
    // Stopped but kept with its camera, so the next start on the same camera can reuse it.
    if (captureSession)
        captureSession->stopRunning();
    return 0;
}

// Replaces the output of the live session by one with the present size and pixel mode, without
// stopping or starting the session. Does nothing before a session exists.
void MacUVCZirOC::resetVideoOutput()
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    if (!captureSession || !sessionCamera)
        return;
    captureSession->removeAllOutputs();
    addOutput(captureSession.get(), sessionCamera);
}

// ---- keystone session ----

int MacUVCZirOC::startKSCStream(int index, int width, int height)
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    const int id = deviceIdValue();
    const bool liveRunning = captureSession && captureSession->isRunning();
    // The live session has to give way, as both use the same camera. It is stopped before the
    // checks below, so it stays stopped even when this call answers -1.
    if (liveRunning)
        captureSession->stopRunning();
    qCDebug(lcCamera, "[%s] on %d is live-session running: %d, w: %d, h: %d", "startKSCStream", id, int(liveRunning), width, height);
    const CameraPtr cam = binding.currentCamera();
    if (cameraManager->macCameraList().size() < index || !cam) {
        qCDebug(lcCamera, "[%s] on %d ndx > totalVideoDevices || camera == nil", "startKSCStream", id);
        return -1;
    }
    chooseSize(cam, width, height, true);
    if (kscSession && kscCamera == cam) {
        kscSession->stopRunning();
        kscSession->removeAllOutputs();
    } else {
        if (kscSession)
            kscSession->stopRunning();
        // The reset destroys the old session while kscCamera still holds the old camera, and the
        // camera is replaced after that. The other order could release a camera that the old
        // session's output still points at.
        kscSession.reset(cam->createCaptureSession());
        kscCamera = cam;
    }
    if (!kscSession) {
        qCDebug(lcCamera, "[%s] on %d: no capture session", "startKSCStream", id);
        kscCamera.reset();
        return -1;
    }
    addOutput(kscSession.get(), cam);
    kscSession->startRunning();
    cam->assignSpecifyVideoFormat(captureWidth, captureHeight);
    cam->assignFrameRate(frameRate);
    qCDebug(lcCamera, "[%s] on %d is ksc-session running: %d", "startKSCStream", id, int(kscSession->isRunning()));
    return 0;
}

// Takes the keystone session down completely, unlike the live stop, so the next start makes a new
// one. The live stream that startKSCStream stopped is not resumed here; it needs its own start.
// Answers 0 with no session too.
int MacUVCZirOC::stopKSCStream()
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    qCDebug(lcCamera, "[%s] on %d is live-session running: %d", "stopKSCStream", deviceIdValue(),
            int(captureSession && captureSession->isRunning()));
    if (kscSession) {
        kscSession->stopRunning();
        kscSession->removeAllOutputs();
        kscSession.reset();
        kscCamera.reset();
    }
    return 0;
}

// ---- the smart director's session over several cameras ----

int MacUVCZirOC::startMultiUVCStream(int width, int height)
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    // A second start while running answers 0 and changes nothing: new sizes or a changed source
    // sequence take effect after a stop.
    if (multiStreamRunning)
        return 0;
    multiSession.reset(CaptureDeviceProvider::instance()->createSession(QStringLiteral("High")));
    multiStreamRunning = true;
    // One size serves all the cameras of the session, chosen from what this back end's own camera
    // offers. Without an own camera the last chosen size stays. The callback is left out here, as
    // the loop below gives it to each camera taken in.
    if (const CameraPtr own = binding.currentCamera())
        chooseSize(own, width, height, false);
    qCDebug(lcCamera, "%s w: %d, width: %d, h: %d, height: %d", "startMultiUVCStream", captureWidth, width, captureHeight, height);

    const QStringList sequence = VirtualZirSettings::smartDirectorSequence();
    QStringList serials;
    for (const QString &entry : sequence) {
        const int at = entry.indexOf(QLatin1String("://"));
        if (entry.contains(QLatin1String("uvc")) && at >= 0)
            serials << entry.mid(at + 3);
    }
    qCDebug(lcCamera, "%d %s: sdDevices: %s", __LINE__, "startMultiUVCStream",
            qPrintable(SecretMask::maskAddressCredentials(sequence.join(QStringLiteral(", ")))));

    for (const CameraPtr &cam : cameraManager->macCameraList()) {
        if (!isMakerCamera(cam))
            continue;
        if (!serials.contains(cam->serialNum())) {
            qCDebug(lcCamera, "camera.serialNum not contains: %s", qPrintable(cam->serialNum()));
            continue;
        }
        qCDebug(lcCamera, "sdDevices contains: %s", qPrintable(cam->serialNum()));
        QString error;
        // A camera that cannot be opened is left out and the others go on. It does not reach
        // pendingArray, so no format or frame rate is set on it later.
        if (!multiSession->addInput(cam->deviceUniqueID(), &error)) {
            qCDebug(lcCamera, "Can not initialize the AVCaptureDeviceInput, error: %s", qPrintable(error));
            continue;
        }
        addOutput(multiSession.get(), cam);
        // The array keeps each camera alive while the session's output points at it, and is the
        // list the format loop below works through.
        pendingArray << cam;
        cam->setVideoCallback(videoCallback);
    }
    multiSession->startRunning();
    for (const CameraPtr &cam : pendingArray) {
        cam->assignSpecifyVideoFormat(captureWidth, captureHeight);
        qCDebug(lcCamera, "Now set activeFormat to %s",
                qPrintable(CaptureDeviceProvider::instance()->activeFormat(cam->deviceUniqueID()).description()));
        for (const CaptureFrameRateRange &r :
             CaptureDeviceProvider::instance()->activeFormat(cam->deviceUniqueID()).frameRateRanges())
            qCDebug(lcCamera, "Each device(%s) range value: %s, min: %f, max: %f", qPrintable(cam->serialNum()),
                    qPrintable(r.description()), r.minFrameRate, r.maxFrameRate);
        cam->assignFrameRate(frameRate);
    }
    return 0;
}

int MacUVCZirOC::stopMultiUVCStream()
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    // Without a running session there may be no multiSession at all, so this check also guards the
    // calls below.
    if (!multiStreamRunning)
        return 0;
    multiSession->removeAllInputs();
    multiSession->removeAllOutputs();
    qCDebug(lcCamera, "%s: Will unload assistant", "stopMultiUVCStream");
    loadAssistant(false);
    // Cleared after the outputs are removed, because these references keep the outputs' cameras
    // alive.
    pendingArray.clear();
    multiStreamRunning = false;
    multiSession->stopRunning();
    return 0;
}

// ---- snapshot and callbacks ----

const void *MacUVCZirOC::getFrameSnapshot()
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    const CameraPtr cam = binding.currentCamera();
    // The member holds the bytes the returned pointer refers to, so they outlive this call and its
    // lock. Any further call, from any thread, replaces them. With no camera selected the old
    // frame is dropped as well.
    snapshot = cam ? cam->latestFrame() : QByteArray();
    // constData gives a non-null pointer even for an empty array, so the missing frame has to be
    // turned into null here.
    return snapshot.isEmpty() ? nullptr : snapshot.constData();
}

int MacUVCZirOC::setVideoCallback(VideoFrameCallback callback, int user)
{
    if (!callback)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    // Just stored here: a camera gets it when a stream is started or the device is switched during
    // a running stream. Until then a camera already streaming keeps its earlier callback.
    videoCallback = callback;
    callbackUser = user;
    return 0;
}

int MacUVCZirOC::setVirtualCameraCallback(VZirFrameCallback callback, int user)
{
    if (!callback)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    vZirCallback = callback;
    callbackUser = user;
    return 0;
}

// ---- virtual camera ----

void MacUVCZirOC::setRtspStream(bool enable, const QString &url)
{
    VirtualZirSettings::modifyPlistOfVirtualSetting(
        {{QStringLiteral("rtsp_enable"), enable}, {QStringLiteral("rtsp_url"), url}});
    // When enabling, the message waits for the next turn of the event loop, after the assistant
    // was asked to load. When disabling, it goes out at once, and the arrival callback follows
    // 1000 ms later with the text "empty" in place of a device id.
    rtspEnabled = enable;
    loadAssistant(enable);
    if (enable) {
        later(0, [] { broadcast(QStringLiteral("MULTIPLE_STREAM")); });
        return;
    }
    broadcast(QStringLiteral("MULTIPLE_STREAM"));
    // The callback is copied into the delayed work, which therefore needs nothing from this object
    // when it runs.
    if (MacCameraManager::DeviceCallback arrival = arrivalCallback)
        later(1000, [arrival] { arrival("empty"); });
}

int MacUVCZirOC::startVirtualStream()
{
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    const int id = deviceIdValue();
    qCDebug(lcCamera, "[%s] (%d)", "startVirtualStream", id);
    const QString uid = binding.deviceRecord().uniqueId;
    // Mode 2 clears the relay's camera; other modes name the selected device by its unique id.
    const QString text = virtualStreamMode == 2 ? QStringLiteral("SWITCH_CAMERA=CLEAR") : QStringLiteral("SWITCH_CAMERA=%1").arg(uid);
    qCDebug(lcCamera, "[%s] %s", "startVirtualStream", qPrintable(text));
    broadcast(text);

    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    // The empty id is ruled out first, since every string contains the empty one and any attached
    // camera would match.
    const bool isCamera = !uid.isEmpty() && std::any_of(cameras.cbegin(), cameras.cend(), [&uid](const CameraPtr &c) {
        return c->deviceUniqueID().contains(uid);
    });
    const bool running = virtualSession && virtualSession->isRunning();
    // A running session is kept when the selected device is not among the cameras. If it is a
    // camera, the session is rebuilt below even though it was running.
    if (running && !isCamera) {
        qCDebug(lcCamera, "[ %s ] Current virtualZir session already running, and resolution was correct, no need to re-start. ",
                "startVirtualStream");
        return 0;
    }
    // The session is destroyed before virtualCamera is released, as its output points at that
    // camera.
    if (virtualSession) {
        virtualSession->stopRunning();
        virtualSession->removeAllOutputs();
        virtualSession.reset();
    }
    virtualCamera.reset();
    // The first matching virtual camera wins. If none is found the answer is -1, and by then the
    // earlier session has already been taken down and the switch message sent.
    for (const CameraPtr &v : cameraManager->virtualCameraList()) {
        qCDebug(lcCamera, "camera name (%d): %s, isVirtual: %d", id, qPrintable(v->deviceName()), int(v->isZoltVirtualCamera()));
        if (v->isZoltVirtualCamera()) {
            virtualCamera = v;
            break;
        }
    }
    if (!virtualCamera) {
        qCDebug(lcCamera, "virtualCamera == nil (%d)", id);
        return -1;
    }
    if (vZirCallback)
        virtualCamera->setVZirCallback(vZirCallback);
    QStringList formats;
    for (const CaptureFormat &f : virtualCamera->captureDevice().formats)
        formats << f.description();
    qCDebug(lcCamera, "VirtualCamera's formats: %s", qPrintable(formats.join(QStringLiteral(", "))));
    virtualSession.reset(virtualCamera->createCaptureSession());
    if (!virtualSession) {
        qCDebug(lcCamera, "[%s] (%d): no capture session for the virtual camera", "startVirtualStream", id);
        return -1;
    }
    CaptureOutputSettings settings;
    // The virtual camera's output is fixed at 1920 by 1080 in NV12; neither the chosen capture
    // size nor nv12Mode affects it.
    settings.width = 1920;
    settings.height = 1080;
    settings.pixelFormat = PixelFormat::NV12;
    settings.discardLateFrames = true;
    virtualSession->addVideoOutput(virtualCamera->deviceUniqueID(), settings, virtualCamera.get());
    virtualSession->startRunning();
    return 0;
}

void MacUVCZirOC::stopVirtualStream()
{
    qCDebug(lcCamera, "%s(%d)", "stopVirtualStream", binding.deviceIdValue());
    later(0, [] { broadcast(QStringLiteral("VIRTUALSTREAM_ENABLE=NO")); });
    broadcast(QStringLiteral("SWITCH_CAMERA=CLEAR"));
    {
        // The lock covers just the session work and is released before the binding is called. The
        // session object stays, stopped and without outputs, until the next startVirtualStream
        // discards it.
        std::lock_guard<std::recursive_mutex> guard(sessionLock);
        if (virtualSession) {
            virtualSession->stopRunning();
            virtualSession->removeAllOutputs();
        }
    }
    binding.clearVirtualCamera();
}

// ---- smart director ----

void MacUVCZirOC::setSmartDirectorEnable(bool on)
{
    VirtualZirSettings::modifyPlistOfVirtualSetting(
        {{kSmartDirector, QVariantMap {{QStringLiteral("smart_director_enable"), on}}}});
}

void MacUVCZirOC::setSmartDirectorLayout(int layout)
{
    VirtualZirSettings::modifyPlistOfVirtualSetting(
        {{kSmartDirector, QVariantMap {{QStringLiteral("smart_director_layout"), layout}}}});
}

// The sequence is emptied whatever the argument is; on sets the enable flag written along with it.
void MacUVCZirOC::clearSmartDirectorSequence(bool on)
{
    VirtualZirSettings::modifyPlistOfVirtualSetting(
        {{kSmartDirector, QVariantMap {{QStringLiteral("smart_director_enable"), on},
                                       {QStringLiteral("smart_director_type_sequence"), QVariantList()}}}});
}

void MacUVCZirOC::setSmartDirectorSources(const QStringList &sources)
{
    VirtualZirSettings::modifyPlistOfVirtualSetting(
        {{kSmartDirector, QVariantMap {{QStringLiteral("smart_director_type_sequence"), sources}}}});
    if (sources.isEmpty()) {
        loadAssistant(false);
        return;
    }
    for (const QString &source : sources) {
        if (source.contains(QLatin1String("rtsp://"))) {
            loadAssistant(VirtualZirSettings::smartDirectorFlag(QStringLiteral("smart_director_enable")));
            return;
        }
    }
}

void MacUVCZirOC::sendSdRtspUrls(const QStringList &urls)
{
    // Addresses may carry a user name and password, so the log gets the masked text, while the
    // settings receive the addresses as passed.
    qCDebug(lcCamera, "%s: %s", "sendSdRtspUrls", qPrintable(SecretMask::maskAddressCredentials(urls.join(QStringLiteral(", ")))));
    VirtualZirSettings::modifyPlistOfVirtualSetting(
        {{kSmartDirector, QVariantMap {{QStringLiteral("smart_director_urls"), urls}}}});
}

// Asks the stored settings on each call; this object keeps no copy of the flag that would have to
// be kept in step.
bool MacUVCZirOC::isSmartDirectorEnable() { return VirtualZirSettings::smartDirectorFlag(QStringLiteral("smart_director_enable")); }

bool MacUVCZirOC::isSmartDirectorUvcEnable()
{
    return VirtualZirSettings::smartDirectorFlag(QStringLiteral("smart_director_uvc_enable"));
}
