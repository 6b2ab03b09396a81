/*
 * Back end for one device number: it holds a binding to the device and routes operations to the
 * part that can do them, with unit and standard controls going to uvc, reports to hid, and
 * recording, volume and relay messages to process-wide helpers. The managers are shared instances,
 * so handlers set through one back end act on the same managers the others use. A master has to
 * come from create(), which installs its handlers once the object is owned by a shared pointer.
 * Device operations start from one copy of the device record, and removal or destruction stops
 * running work before the device is let go.
 */
#include "MacUVCZirOC.h"
#include "LogCategories.h"

#include "AudioPlayThroughRoutes.h"
#include "CameraModelRules.h"
#include "ModelTraits.h"
#include "UVCZir.h"
#include "VirtualZirSettings.h"

#include "KNVolumeControl.h"
#include "XPCClientManager.h"

#include "capture/CaptureSession.h"

#include <QCoreApplication>

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <cstring>

namespace {
// The one extension-unit selector some models read over HID.
constexpr int kOnlyHidSelector = 3;

// The managers are made by their first user, which may be a PTZ or poller
// thread that ends long before them: they live on the GUI thread, whose event
// loop runs their timers and queued calls.
void keepOnGuiThread(QObject *manager)
{
    // A QObject can only be pushed to another thread from the thread it lives on, so the move is
    // made just when the caller is on the manager's own thread. A manager already on the GUI
    // thread stays put, and with no application object there is no thread to move it to.
    QCoreApplication *app = QCoreApplication::instance();
    if (manager && app && manager->thread() == QThread::currentThread() && manager->thread() != app->thread())
        manager->moveToThread(app->thread());
}
} // namespace

// Builds in one of three ways by id: above 255 it stops after the managers are placed, with no
// timer and no device bound; the master hooks up callbacks and takes the virtual camera; other ids
// bind the camera at that index. Handlers that need a weak reference to this object are not set
// here, because no shared pointer owns it during construction.
MacUVCZirOC::MacUVCZirOC(int id, const MasterCallbacks *callbacks)
    : cameraManager(MacCameraManager::sharedInstance()),
      hidDeviceManager(MacHidDeviceManager::sharedInstance()),
      hotKeyManager(MacHotKeyManager::sharedInstance()),
      binding(id, cameraManager, hidDeviceManager),
      uvc(binding),
      hid(binding, hidDeviceManager)
{
    keepOnGuiThread(cameraManager);
    keepOnGuiThread(hidDeviceManager);
    if (id > 255)
        return;
    qCDebug(lcCamera, "Current deviceId: %d", id);
    startRecentTimer();
    if (binding.isMaster()) {
        // Without callbacks the managers keep whatever they had. A back end that is not the master
        // ignores this argument altogether.
        if (callbacks) {
            arrivalCallback = callbacks->deviceConnected;
            cameraManager->setDeviceConnected(callbacks->deviceConnected);
            cameraManager->setDeviceDisconnected(callbacks->deviceDisconnected);
            hidDeviceManager->setHidDeviceReady(callbacks->hidReady);
            hidDeviceManager->setHidDeviceRemove(callbacks->hidRemoved);
            // The hot-key manager can be null, unlike the other two, which are used unchecked;
            // enableHotKey and setHotKeyCallback test it as well.
            if (hotKeyManager)
                hotKeyManager->setHotKeyCallbackFun(callbacks->hotKey);
        }
        // The master takes the virtual camera in place of an indexed one and returns before the
        // live session below is made.
        binding.bindVirtualCamera();
        return;
    }
    binding.bindCameraAtIndex();
    // The camera's session and its output are ready from the start, not started.
    if (const CameraPtr cam = binding.currentCamera()) {
        // The session pointers are changed under this lock, which the destructor also takes to
        // tear them down. If no camera was bound, no session is made and the object still exists
        // without one.
        std::lock_guard<std::recursive_mutex> guard(sessionLock);
        makeLiveSession(cam);
    }
}

// Makes the object, then does the steps that are for the master alone. Id 3, for example, gets
// just the construction, while 255 gets the relay helpers and audio device announcement before it
// and the handlers after it.
std::shared_ptr<MacUVCZirOC> MacUVCZirOC::create(int id, const MasterCallbacks *callbacks)
{
    if (id == 255) {
        installRelayHelpers();
        AudioPlayThroughRoutes::announceOpt53AudioDevices();
    }
    auto made = std::make_shared<MacUVCZirOC>(id, callbacks);
    if (id == 255) {
        // Must follow make_shared: weak_from_this() gives an empty pointer until a shared_ptr owns
        // the object, and handlers built on an empty pointer would silently do nothing.
        made->installMasterHandlers();
        made->installPlayThroughHandlers();
    }
    return made;
}

MacUVCZirOC::~MacUVCZirOC()
{
    qCDebug(lcCamera, "[%s %d] will release\n", "~MacUVCZirOC", binding.deviceIdValue());
    binding.markReleased();
    if (recentTimer) {
        // Its thread may be another one: cut it off from this object, let it go there.
        QObject::disconnect(recentTimer.get(), nullptr, nullptr, nullptr);
        // release() gives up ownership first, so the smart pointer does not delete the timer on
        // this thread; deleteLater() leaves the deletion to the event loop of the timer's own
        // thread.
        recentTimer.release()->deleteLater();
    }
    // Sessions hold the cameras as delegates: stop them before either goes.
    std::lock_guard<std::recursive_mutex> guard(sessionLock);
    // The four sessions get the same treatment, and those never made are null and skipped. Each is
    // stopped, then stripped of its outputs, then destroyed.
    for (std::unique_ptr<CaptureSession> *session : {&captureSession, &kscSession, &multiSession, &virtualSession}) {
        if (*session) {
            (*session)->stopRunning();
            (*session)->removeAllOutputs();
            session->reset();
        }
    }
}

void MacUVCZirOC::installMasterHandlers()
{
    // The handlers run on the managers' threads and may outlive this back
    // end; each one holds it for the whole call or does nothing.
    const std::weak_ptr<MacUVCZirOC> weak = weak_from_this();
    // The smart director's camera frames go to the relay as one stream per camera.
    MacCameraCapture::setRelayFrameSender([](const QByteArray &frame, const QString &device) {
        // Captures nothing from this object, so the sender stays usable after the master is gone.
        XPCClientManager::sharedInstance()->broadcastNV12PlannarFrameForMultiStream(frame, device);
    });
    hidDeviceManager->setOnNotifyDeviceAdded([](const QVariant &) {
        if (!MacCameraCapture::isSmartDirectorEnable())
            return;
        // The message waits two seconds after the arrival and is sent from the application
        // object's thread, whichever thread reported the device. Smart director mode is tested at
        // the arrival, not again when the timer fires.
        QTimer::singleShot(2000, QCoreApplication::instance(), [] {
            qCDebug(lcCamera, "When send MULTIPLE_STREAM to plugin");
            XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("MULTIPLE_STREAM"));
        });
    });
    // Stops the virtual stream when the device that left is the one this back end is bound to. The
    // weak pointer is locked for the length of the call, so the object cannot be destroyed halfway
    // through.
    hidDeviceManager->setOnNotifyDeviceRemoved([weak](const QVariant &location) {
        const std::shared_ptr<MacUVCZirOC> oc = weak.lock();
        if (!oc || location.isNull())
            return;
        // The location arrives as a number but is compared as text, in lower-case hex without
        // leading zeros: 336592896 becomes "0x14100000".
        const QString hexText = QStringLiteral("0x%1").arg(location.toULongLong(), 0, 16);
        const QString uid = oc->deviceRecord().uniqueId;
        qCDebug(lcCamera, "%s: device: %s, deviceHex: %s, uvcId: %d", "init_block_invoke_4", qPrintable(location.toString()),
               qPrintable(hexText), oc->deviceIdValue());
        // A substring match, since the location may be just a part of the unique id: "0x14100000"
        // is found in "0x1410000012345678". The comparison is case-sensitive, so both sides have
        // to use the same hex letters.
        if (uid.contains(hexText)) {
            qCDebug(lcCamera, "%s-onNotifyDeviceRemoved found the previous start sg device", "init_block_invoke_4");
            oc->stopVirtualStream();
        }
    });
    cameraManager->setDeviceFormatChanged([weak](const CaptureFormat &format) {
        const std::shared_ptr<MacUVCZirOC> oc = weak.lock();
        if (!oc)
            return;
        qCDebug(lcCamera, "[deviceformatChanged] %s", qPrintable(format.description()));
        qCDebug(lcCamera, "[deviceFormatChanged %s %d] subType = %s", "init_block_invoke", 315, qPrintable(PixelFormat::name(format.subtype)));
        // Both sides must match exactly; 1280x720 or a rotated 1080x1920 clears the flag.
        oc->isFullHD = format.width == 1920 && format.height == 1080;
    });
}

QString MacUVCZirOC::modelNameForCamera(const MacCameraCapture &cam, const MacCamera *c)
{
    return DeviceBinding::modelNameForCamera(cam, c);
}

// ---- the bound device ----

int MacUVCZirOC::deviceIdValue() const { return binding.deviceIdValue(); }
void MacUVCZirOC::setDeviceIdValue(int id) { binding.setDeviceIdValue(id); }
// Returned by value, so an operation that takes one record at its start decides on the same name,
// type and serial throughout, even if the binding changes meanwhile.
UVCZirDeviceInfo MacUVCZirOC::deviceRecord() const { return binding.deviceRecord(); }
QString MacUVCZirOC::nameValue() const { return binding.nameValue(); }
QString MacUVCZirOC::serialNumberValue() const { return binding.serialNumberValue(); }
std::string MacUVCZirOC::uniqueIdValue() const { return binding.uniqueIdValue(); }
int MacUVCZirOC::hidDeviceTypeValue() const { return binding.hidDeviceTypeValue(); }
QString MacUVCZirOC::hidUniqueIdValue() const { return binding.hidUniqueIdValue(); }
bool MacUVCZirOC::isInitialized() const { return binding.isInitialized(); }
bool MacUVCZirOC::hasCamera() const { return binding.hasCamera(); }
bool MacUVCZirOC::hasHidDevice() const { return binding.hasHidDevice(); }

std::string MacUVCZirOC::getDeviceUniqueId() { return binding.getDeviceUniqueId(); }
void MacUVCZirOC::setCurrentHidDevice() { binding.setCurrentHidDevice(); }
QString MacUVCZirOC::getSerialNumber() { return binding.getSerialNumber(); }
QList<UVCZirDeviceInfo> MacUVCZirOC::getDeviceList() { return binding.getDeviceList(); }
bool MacUVCZirOC::findVendorDevice() { return binding.findVendorDevice(); }
bool MacUVCZirOC::isDevicePresent() { return binding.isDevicePresent(); }
void MacUVCZirOC::reOpenHid(int type) { binding.reOpenHid(type); }

// Lets go of the bound device if the id given is its own; a removal of some other device changes
// nothing. A null argument is treated as an empty id. The stream and the recorder are dealt with
// first, while the binding still has the device.
void MacUVCZirOC::removeDevice(const char *uniqueIdText)
{
    const QString removed = QString::fromUtf8(uniqueIdText ? uniqueIdText : "");
    const UVCZirDeviceInfo record = binding.deviceRecord();
    qCDebug(lcCamera, "Removed device uniqueID: %s, currentDevicepath: %s", qPrintable(removed), qPrintable(record.uniqueId));
    if (record.uniqueId != removed)
        return;
    // While RTSP is enabled the master leaves the virtual stream running.
    if (binding.isMaster() && isVirtualSessionRunning() && !rtspEnabled)
        stopVirtualStream();
    // Cleared before the recorder is touched, so a pending ten-second timer from
    // startAudioRecording finds it false and does nothing, and playAudio refuses to play.
    recordingDone->store(false);
    // The exchange takes the pointer and clears it in one step, so two simultaneous removals
    // cannot both act on it. It is compared with the current shared helper before isRecording() is
    // called, because the stored pointer may be stale.
    if (MacAudioMgr *recorder = audioManager.exchange(nullptr)) {
        if (recorder == MacAudioMgr::existingSharedInstance() && recorder->isRecording())
            recorder->stopRecording();
        else
            MacAudioMgr::releaseSharedInstance();
    }
    binding.releaseDevices(record);
}

// ---- extension unit and standard controls ----

bool MacUVCZirOC::extensionUnitOverHid(const UVCZirDeviceInfo &record, int selector, int kind) const
{
    // Every condition must hold for the HID route; otherwise uvc is used. On a model limited to
    // selector 3, kind 1 with selector 3 goes over HID and selector 2 does not. On other models
    // selector 2 qualifies too, while selector 7 or a kind other than 1 never does.
    return kind == 1 && selector <= 6 && exPropertyViaHid && record.deviceType != 1 && !record.name.isEmpty()
           && !(CameraModelRules::readsExtensionOverHidOnlySelector3(record.name) && selector != kOnlyHidSelector);
}

int MacUVCZirOC::getExProperty(int selector, void *buffer, int length, int kind)
{
    const UVCZirDeviceInfo record = binding.deviceRecord();
    // An empty name means no known device. A negative length has to be refused here, because it
    // would turn into a huge size in the memcpy below.
    if (record.name.isEmpty() || !buffer || length < 0)
        return -1;
    if (extensionUnitOverHid(record, selector, kind)) {
        constexpr int kReportSize = 512;
        unsigned char reply[kReportSize + 3] = {};
        // Three bytes come before the payload in the reply, so the payload is capped at 509. A
        // request for 64 reads 67 bytes and copies 64 from offset 3; a request for 600 fills just
        // the first 509 bytes of the caller's buffer.
        const int n = qMin(length, kReportSize - 3);
        const int result = hid.hidRead(selector, reply, n + 3, 0);
        // Copied whatever the result is, so callers must check the return value. The reply starts
        // zeroed, and bytes the read did not fill arrive as zeros rather than stack contents.
        std::memcpy(buffer, reply + 3, size_t(n));
        return result;
    }
    return uvc.getExProperty(record, selector, buffer, length, kind);
}

int MacUVCZirOC::setExProperty(int selector, const void *data, int length, int kind)
{
    const UVCZirDeviceInfo record = binding.deviceRecord();
    if (selector == 27 || selector == 28)
        qCDebug(lcCamera, "[%s]( %d ) when to move directiion extNum: %d - %s, %s", "setExProperty", binding.deviceIdValue(),
               kind, qPrintable(record.serialNumber), qPrintable(record.name));
    // The same test as in getExProperty, so under the same settings a selector is written by the
    // route it is read from.
    if (extensionUnitOverHid(record, selector, kind))
        return hid.setHidProperty(selector, data, length, 0);
    return uvc.setExProperty(record, selector, data, length, kind);
}

int MacUVCZirOC::getProperty(int controlId, int *value) { return uvc.getProperty(controlId, value); }
int MacUVCZirOC::setProperty(int controlId, int value, int flag) { return uvc.setProperty(controlId, value, flag); }
int MacUVCZirOC::getPropertyRange(int controlId, int *min, int *max, int *def)
{
    return uvc.getPropertyRange(controlId, min, max, def);
}

// ---- vendor and generic HID ----

int MacUVCZirOC::setExHidProperty(const char *report, int length) { return hid.setExHidProperty(report, length); }
int MacUVCZirOC::setExHidReport(const char *report, int length, int mode)
{
    return hid.setExHidReport(report, length, mode);
}
int MacUVCZirOC::getExHidReport(ExHidReport *record, int length) { return hid.getExHidReport(record, length); }
int MacUVCZirOC::setHidProperty(int selector, const void *data, int length, int tag)
{
    return hid.setHidProperty(selector, data, length, tag);
}
int MacUVCZirOC::hidRead(int selector, void *destination, int length, int mode)
{
    return hid.hidRead(selector, destination, length, mode);
}
void MacUVCZirOC::flushHidBuffer(const unsigned char *report, bool check) { hid.flushHidBuffer(report, check); }
int MacUVCZirOC::getUACHidProperty(int selector, void *buffer, int length)
{
    return hid.getUACHidProperty(selector, buffer, length);
}
int MacUVCZirOC::setUACHidProperty(int selector, const void *data, int length)
{
    return hid.setUACHidProperty(selector, data, length);
}
int MacUVCZirOC::getGenHidProperty(int reportId, int tag, void *buffer, int length)
{
    return hid.getGenHidProperty(reportId, tag, buffer, length);
}
int MacUVCZirOC::setGenHidProperty(int reportId, int tag, int selector, const void *data, int length)
{
    return hid.setGenHidProperty(reportId, tag, selector, data, length);
}
int MacUVCZirOC::setGenHidProperty2(int reportId, int tag, const void *data, int length)
{
    return hid.setGenHidProperty2(reportId, tag, data, length);
}
int MacUVCZirOC::sendHidCommand(int first, int second) { return hid.sendHidCommand(first, second); }
void MacUVCZirOC::flushHidReports() { hid.flushHidReports(); }
HidExchangeHold MacUVCZirOC::holdHidExchange() { return hid.holdHidExchange(); }

void MacUVCZirOC::setHidBlocked(bool)
{
    hidBlocked = false;
}

void MacUVCZirOC::setNV12Mode(bool on)
{
    nv12Mode = on;
    qCDebug(lcCamera, "************ (%d)Current Switch formate to NV12: %d", binding.deviceIdValue(), int(on));
    // The number sent is the reverse of the flag: turning NV12 on broadcasts "XPC_Plugin_mode=0",
    // turning it off "XPC_Plugin_mode=1".
    XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("XPC_Plugin_mode")
                                                         + QString::asprintf("=%d", on ? 0 : 1));
    // Keystone correction is stored as the opposite of NV12 mode, so the two settings are never
    // both switched on by this call.
    VirtualZirSettings::modifyPlistOfVirtualSetting({{QStringLiteral("keystone_correction_enable"), !on}});
}

void MacUVCZirOC::notifyPluginExit()
{
    XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("EXIT"));
}

void MacUVCZirOC::enableHotKey(bool on)
{
    if (hotKeyManager)
        hotKeyManager->hotKeyRegister(on);
}

// ---- microphone test recording ----

int MacUVCZirOC::startAudioRecording(MacAudioMgr::AudioLevelCallback levelCallback)
{
    const UVCZirDeviceInfo record = binding.deviceRecord();
    qCDebug(lcCamera, "[%s] on %d, deviceName: %s", "startAudioRecording", binding.deviceIdValue(), qPrintable(record.name));
    MacAudioMgr *helper = MacAudioMgr::sharedInstance();
    // Picks the audio device by what is bound. A camera comes first and is matched by its unique
    // id and serial; a speakerphone has no id to give and is matched by its line name; a link
    // dongle uses the id and serial of the record. Anything else returns -1 with no recording
    // started.
    if (const CameraPtr cam = binding.currentCamera()) {
        qCDebug(lcCamera, "camera.deviceUniqueID = %s", qPrintable(cam->deviceUniqueID()));
        helper->setAudioDeviceByUniqueId(cam->deviceUniqueID(), record.serialNumber);
    } else if (CameraModelRules::isSpeakerphone(record.name)) {
        qCDebug(lcCamera, "hid.deviceUniqueID = %s", qPrintable(record.uniqueId));
        helper->setAudioDeviceByUniqueId(QString(), ModelTraits::speakerphoneLineName());
    } else if (CameraModelRules::isLinkDongle(record.name)) {
        qCDebug(lcCamera, "hid.deviceUniqueID = %s", qPrintable(record.uniqueId));
        helper->setAudioDeviceByUniqueId(record.uniqueId, record.serialNumber);
    } else {
        return -1;
    }
    audioManager = helper;
    // Set as recording begins, not when it ends: it says that this back end has a recording to
    // stop or play back. removeDevice clears it.
    recordingDone->store(true);
    // A null argument keeps the callback from an earlier call or from setAudioCallback.
    if (levelCallback)
        audioLevelCallback = levelCallback;
    helper->setAudioCallback(audioLevelCallback.load());
    helper->startRecording();
    // The timer shares ownership of the flag rather than capturing this object, which may be gone
    // ten seconds later. With the helper as context object, the call is dropped if the helper is
    // destroyed first.
    const std::shared_ptr<std::atomic<bool>> done = recordingDone;
    QTimer::singleShot(10000, helper, [helper, done] {
        if (done->load() && helper->isRecording())
            helper->stopRecording();
    });
    return 0;
}

// Returns 1 once playback is handed to the helper and -1 when there is nothing of this back end's
// to play.
int MacUVCZirOC::playAudio()
{
    MacAudioMgr *recorder = audioManager.load();
    // Another back end may have given the shared helper up meanwhile.
    if (recordingDone->load() && recorder && recorder == MacAudioMgr::existingSharedInstance()) {
        recorder->playAudio();
        return 1;
    }
    // The stored pointer is dropped and an idle shared helper is released. One that is recording
    // is left alone, as the recording may belong to another back end.
    audioManager = nullptr;
    MacAudioMgr *shared = MacAudioMgr::existingSharedInstance();
    if (shared && !shared->isRecording())
        MacAudioMgr::releaseSharedInstance();
    return -1;
}

// ---- callback setters ----

int MacUVCZirOC::setAudioCallback(MacAudioMgr::AudioLevelCallback callback)
{
    if (!callback)
        return -1;
    // Kept even when no helper exists yet, so the next startAudioRecording without a callback of
    // its own uses this one. A helper already in use gets it at once.
    audioLevelCallback = callback;
    MacAudioMgr *helper = audioManager.load();
    if (helper && helper == MacAudioMgr::existingSharedInstance())
        helper->setAudioCallback(callback);
    return 0;
}

// Like the setters below, it refuses null with -1, which leaves the callback already installed in
// place.
int MacUVCZirOC::setDeviceConnectedCallback(MacCameraManager::DeviceCallback callback)
{
    if (!callback)
        return -1;
    // The arrival callback is also kept in this object, as the constructor does; the other manager
    // callbacks are just passed on.
    arrivalCallback = callback;
    cameraManager->setDeviceConnected(callback);
    return 0;
}

int MacUVCZirOC::setDeviceDisconnectedCallback(MacCameraManager::DeviceCallback callback)
{
    if (!callback)
        return -1;
    cameraManager->setDeviceDisconnected(callback);
    return 0;
}

int MacUVCZirOC::setHidReadyCallback(MacHidDeviceManager::ReadyCallback callback)
{
    if (!callback)
        return -1;
    hidDeviceManager->setHidDeviceReady(callback);
    return 0;
}

int MacUVCZirOC::setHidRemovedCallback(MacHidDeviceManager::RemoveCallback callback)
{
    if (!callback)
        return -1;
    hidDeviceManager->setHidDeviceRemove(callback);
    return 0;
}

int MacUVCZirOC::setHotKeyCallback(MacHotKeyManager::HotKeyCallback callback)
{
    if (!callback || !hotKeyManager)
        return -1;
    hotKeyManager->setHotKeyCallbackFun(callback);
    return 0;
}

// ---- volume and mute ----

int MacUVCZirOC::getSpeakerVolume() { return UVCZir::volumeToPercent(KNVolumeControl::volume()); }

int MacUVCZirOC::getOutputVolumeBySerial(const QString &serial)
{
    return UVCZir::volumeToPercent(KNVolumeControl::outputVolumeWithSerialNumber(serial));
}

// Turns a percentage into the 0 to 1 scale: 50 becomes 0.5 and 1 becomes 0.01, which is still
// audible, while 0 falls under the mute limit.
int MacUVCZirOC::setSpeakerVolume(int volume)
{
    // A level below 0.001 mutes inside setVolume.
    KNVolumeControl::setVolume(float(volume) / 100.0f);
    return 0;
}

int MacUVCZirOC::getMicVolume() { return UVCZir::volumeToPercent(KNVolumeControl::micVolume()); }

// Names the microphone by the bound device's serial number, whereas the mute calls below pass no
// device. Any nonzero set counts as true.
int MacUVCZirOC::processMicMute(int set, int *mute)
{
    return KNVolumeControl::processMicMute(binding.serialNumberValue(), set != 0, mute);
}

int MacUVCZirOC::getSpeakerMuteState() { return KNVolumeControl::getSpeakerMuteState(); }
int MacUVCZirOC::getMicMuteState() { return KNVolumeControl::getMicMuteState(); }
int MacUVCZirOC::setMicMute(int mute) { return KNVolumeControl::setMicMute(mute); }
