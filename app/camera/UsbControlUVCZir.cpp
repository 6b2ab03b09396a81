/*
 * Drives the attached cameras purely through USB control requests. An operation that needs the
 * camera calls current(), which lists the bus afresh, picks the camera for this object's index and
 * reuses or rebuilds the cached MacCamera. The operation then works on the returned copy without
 * holding m_lock, which guards the cached binding, the selection and the stored flags. The object
 * of index 255 follows the device chosen with setDevice and turns USB arrivals and removals into
 * signals; other indexes mean a position in the filtered camera list.
 */
#include "UsbControlUVCZir.h"

#include "CameraModels.h"
#include "ExtensionUnitMap.h"

#include "usb/UsbBackend.h"
#include "usb/UsbDevice.h"

#include <QDebug>

namespace {

// One camera as found by a single walk of the bus. info.serialNumber stays empty here, because
// reading it takes a request to the device; current() and getDeviceList fill it in.
struct AttachedCamera
{
    UsbDevicePtr usb;
    MacCamera::CaptureDevice capture;
    UVCZirDeviceInfo info;
};

MacCamera::CaptureDevice captureDeviceOf(const UsbDevicePtr &usb)
{
    // The identity a capture device of a USB camera carries: unique id from
    // location, vendor and product; model id with the decimal ids.
    MacCamera::CaptureDevice d;
    // Each part is zero-padded to a fixed width, so the joined digits stay unambiguous: location
    // 0x14200000, vendor 0x1234 and product 0x00ab give 0x14200000123400ab. The location makes two
    // cameras of the same model differ.
    d.uniqueId = QStringLiteral("0x%1%2%3")
                     .arg(usb->locationId(), 8, 16, QLatin1Char('0'))
                     .arg(usb->vendorId(), 4, 16, QLatin1Char('0'))
                     .arg(usb->productId(), 4, 16, QLatin1Char('0'));
    d.modelId = QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(usb->vendorId()).arg(usb->productId());
    d.localizedName = usb->productString();
    // The capture record holds the USB device weakly, so keeping the record does not keep the
    // device object alive. Once that object is gone the lambda answers false.
    std::weak_ptr<UsbDevice> weak = usb;
    d.isConnected = [weak] {
        const UsbDevicePtr alive = weak.lock();
        return alive && alive->isConnected();
    };
    return d;
}

// The maker's cameras with a known model, in bus order.
QList<AttachedCamera> attachedCameras()
{
    QList<AttachedCamera> list;
    for (const UsbDevicePtr &usb : UsbBackend::instance()->devices()) {
        // Class 14 with subclass 1 is the VideoControl interface of the USB video class, the one
        // that takes the control requests. A device of the maker without it is no camera.
        if (usb->vendorId() != CameraModels::kMakerVendorId || usb->findInterfaces(14, 1).isEmpty())
            continue;
        const QString model = CameraModels::modelNameForProduct(usb->productId(), usb->productString());
        // Skipping happens before the append, so an unknown model takes up no position. The list
        // position is what a camera index refers to, and it shifts when an earlier camera is
        // unplugged.
        if (model.isEmpty())
            continue;
        AttachedCamera cam;
        cam.usb = usb;
        cam.capture = captureDeviceOf(usb);
        cam.info.productId = usb->productId();
        cam.info.deviceType = CameraModels::isType1Product(usb->productId()) ? 1 : 0;
        cam.info.name = model;
        cam.info.uniqueId = cam.capture.uniqueId;
        list.append(cam);
    }
    return list;
}

// Range requests per control id: unit (0 = the processing unit of the
// camera's table), selector, length. Contrast and exposure read the
// selectors of their own controls.
struct RangeRow
{
    int unit;
    int selector;
    int length;
};
// Indexed by control id, so the order of rows must match the cases of getProperty. Id 9, for
// instance, asks unit 1, selector 11 for 4 bytes. The last row is id 12; ids 13 and 14 have no
// range.
const RangeRow kRanges[13] = {
    {0, 3, 2}, {0, 2, 2}, {0, 8, 2}, {0, 7, 2}, {0, 1, 4}, {0, 10, 4}, {0, 11, 4},
    {1, 14, 4}, {1, 15, 4}, {1, 11, 4}, {1, 6, 2}, {1, 8, 1}, {1, 4, 4},
};

const char *axisName(int id)
{
    // Callers pass only 7, 8 or 9, so the last branch stands for 9.
    return id == 7 ? "Pan" : (id == 8 ? "Tile" : "Zoom");
}

} // namespace

UVCZir *UsbControlUVCZir::create(int index)
{
    // Index 255 is accepted with no camera attached, since that object has to exist to report the
    // first arrival. Any other index needs a camera at its position now: with two attached, 0 and
    // 1 succeed and 2 gives null. The caller owns the result.
    if (index != 255 && (index < 0 || index >= attachedCameras().size()))
        return nullptr;
    return new UsbControlUVCZir(index);
}

UsbControlUVCZir::UsbControlUVCZir(int index) : m_index(index)
{
    // Only the 255 object listens, so one plug event raises the signals once and not again for
    // each camera object. Having this object as receiver ends the connections when it is
    // destroyed.
    if (m_index == 255) {
        UsbBackend *usb = UsbBackend::instance();
        connect(usb, &UsbBackend::deviceArrived, this, &UsbControlUVCZir::onUsbArrived);
        connect(usb, &UsbBackend::deviceRemoved, this, &UsbControlUVCZir::onUsbRemoved);
    }
}

UsbControlUVCZir::~UsbControlUVCZir() = default;

UsbControlUVCZir::Binding UsbControlUVCZir::current()
{
    // The bus is listed before the lock is taken, so threads that only want a stored flag do not
    // wait for the listing.
    const QList<AttachedCamera> cameras = attachedCameras();
    std::lock_guard<std::mutex> guard(m_lock);
    int position = -1;
    if (m_index == 255) {
        for (int i = 0; i < cameras.size(); ++i) {
            if (cameras.at(i).info.uniqueId == m_selectedUniqueId)
                position = i;
        }
        // With nothing selected, or the selected camera unplugged, the first camera stands in. The
        // selection itself is kept, so the chosen camera is taken again once its unique id
        // reappears.
        if (position < 0 && !cameras.isEmpty())
            position = 0;
    } else if (m_index < cameras.size()) {
        position = m_index;
    }
    if (position < 0) {
        // Dropping the binding also empties the cached serial number and makes the next call with
        // a camera present build a new MacCamera.
        m_binding = Binding();
        return m_binding;
    }
    const AttachedCamera &cam = cameras.at(position);
    // The unique id decides whether the cached camera still fits. A null camera also leads here,
    // so a failed creation is tried again on the next call.
    if (!m_binding.camera || m_binding.info.uniqueId != cam.info.uniqueId) {
        if (m_binding.camera)
            qDebug("[%s] (%d) devicePath was not equal, updating (%s) -> (%s).", "UsbControlUVCZir", m_index,
                   qPrintable(m_binding.info.uniqueId), qPrintable(cam.info.uniqueId));
        m_binding.camera = std::shared_ptr<MacCamera>(MacCamera::initWithCaptureDevice(cam.capture, position));
        // The info is stored even when no MacCamera could be made. A binding can therefore have a
        // name but no camera, and users must test the camera pointer itself.
        m_binding.info = cam.info;
        if (m_binding.camera)
            m_binding.info.serialNumber = m_binding.camera->serialNum().trimmed();
    }
    // Returned by value: the copied shared pointer keeps the camera alive for the caller even if
    // another thread rebinds this object meanwhile.
    return m_binding;
}

void UsbControlUVCZir::onUsbArrived(const UsbDevicePtr &device)
{
    if (device->findInterfaces(14, 1).isEmpty())
        return;
    emit deviceChange();
    emit deviceAdd();
}

void UsbControlUVCZir::onUsbRemoved(const UsbDevicePtr &device)
{
    if (device->findInterfaces(14, 1).isEmpty())
        return;
    const QString name = CameraModels::modelNameForProduct(device->productId(), device->productString());
    emit deviceChange();
    // The vendor is not checked here, so a video device without a known model name can also be
    // reported; its product string is then used.
    emit deviceRemove(name.isEmpty() ? device->productString() : name);
}

int UsbControlUVCZir::setDevice(const QString &devicePath)
{
    for (const AttachedCamera &cam : attachedCameras()) {
        // A substring test, so the path may carry more text around the unique id.
        if (devicePath.contains(cam.info.uniqueId)) {
            {
                // The inner scope releases m_lock before current() takes it again; std::mutex is
                // not recursive, and holding it across the call would deadlock. Only the 255
                // object consults the selection, others stay with their position.
                std::lock_guard<std::mutex> guard(m_lock);
                m_selectedUniqueId = cam.info.uniqueId;
            }
            current();
            return 1;
        }
    }
    return 0;
}

int UsbControlUVCZir::getExProperty(int selector, void *buffer, int length, int unitKind)
{
    const Binding b = current();
    // An empty name means that no camera was found for this index. Models with HALO in their name
    // are refused here and in setExProperty.
    if (b.info.name.isEmpty() || b.info.name.contains(QLatin1String("HALO")))
        return -1;
    if (!b.camera) {
        qDebug("camera == nil");
        return -1;
    }
    const int unit = ExtensionUnitMap::unitForRead(unitKind, b.info.name);
    if (!b.camera->getStructDataFor(UVCCameraControl::UVC_GET_CUR, length, selector & 0xFFFF, unit, buffer))
        return -1;
    // The log line prints four bytes, so shorter answers are left out to avoid reading past the
    // caller's buffer.
    if (selector == 27 && length >= 4) {
        const unsigned char *p = static_cast<const unsigned char *>(buffer);
        qDebug("[%s %d] get pantilt value: %d %d %d %d", "getExProperty", m_index, p[0], p[1], p[2], p[3]);
    }
    return 0;
}

int UsbControlUVCZir::setExProperty(int selector, const void *data, int length, int unitKind)
{
    const Binding b = current();
    // Logged before the checks below, so an attempt shows up even when there is no camera to
    // receive it.
    if (selector == 27 || selector == 28)
        qDebug("[%s]( %d ) when to move directiion extNum: %d - %s, %s", "setExProperty", m_index, unitKind,
               qPrintable(b.info.serialNumber), qPrintable(b.info.name));
    if (b.info.name.isEmpty() || b.info.name.contains(QLatin1String("HALO")) || !b.camera)
        return -1;
    const int unit = ExtensionUnitMap::unitForWrite(unitKind, b.info.name);
    // A negative unit means this unitKind has no target on the model, so nothing is sent.
    if (unit < 0) {
        qDebug("[%s] Not handle extNum: %d, for ctrlSelector: %d", "setExProperty", unitKind, selector);
        return -1;
    }
    return b.camera->setStructData(data, length, selector & 0xFFFF, unit) ? 0 : -1;
}

int UsbControlUVCZir::getProperty(int controlId, int *value)
{
    const Binding b = current();
    MacCamera *cam = b.camera.get();
    if (!cam) {
        qDebug("[%s %d] camera == nil", "getProperty", m_index);
        return -1;
    }
    // Starts as the no-value mark that the getters also answer on failure; the test after the
    // switch turns it into -1 and leaves *value untouched.
    int v = UVCCameraControl::kNoValue;
    switch (controlId) {
    case 0: v = cam->getContrast(); break;
    case 1: v = cam->getBrightness(); break;
    case 2: v = cam->getSharpness(); break;
    case 3: v = cam->getSaturation(); break;
    case 4: v = cam->getBackLightCompensation(); break;
    case 5: v = cam->getWhiteBalance(); break;
    case 6:
        // On/off controls are written directly as 0 or 1 and return here, bypassing the no-value
        // test. A null value pointer is accepted.
        if (value)
            *value = cam->getAutoWhiteBalance() ? 1 : 0;
        return 0;
    case 7: v = cam->getPan(); break;
    case 8: v = cam->getTilt(); break;
    case 9: v = cam->getZoom(); break;
    case 10: v = cam->getAbsoluteFocus(); break;
    case 11:
        if (value)
            *value = cam->getAutoFocus() ? 1 : 0;
        return 0;
    case 12: v = cam->getExposure(); break;
    case 13: v = cam->getPowerLineFrequency(); break;
    case 14: v = cam->getLowLightCompensation(); break;
    default:
        qDebug("[%s] unknown control: %d then returned.", "getProperty", controlId);
        return -1;
    }
    if (controlId >= 7 && controlId <= 9)
        qDebug("[%s %d] value for %s : %d", "getProperty", m_index, axisName(controlId), v);
    if (v == UVCCameraControl::kNoValue)
        return -1;
    if (value)
        *value = v;
    return 0;
}

int UsbControlUVCZir::setProperty(int controlId, int value, int flag)
{
    Q_UNUSED(flag);
    const Binding b = current();
    MacCamera *cam = b.camera.get();
    if (!cam) {
        qDebug("[%s %d] camera == nil", "setProperty", m_index);
        return -1;
    }
    bool ok = false;
    switch (controlId) {
    case 0: ok = cam->setContrast(value); break;
    case 1: ok = cam->setBrightness(value); break;
    case 2: ok = cam->setSharpness(value); break;
    case 3: ok = cam->setSaturation(value); break;
    case 4: ok = cam->setBackLightCompensation(value); break;
    case 5: ok = cam->setWhiteBalance(value); break;
    // Only the low byte counts for the on/off controls: 257 is passed on as 1, 256 as 0.
    case 6: ok = cam->setAutoWhiteBalance(value & 0xFF); break;
    case 7: ok = cam->setPan(value); break;
    case 8: ok = cam->setTilt(value); break;
    case 9: ok = cam->setZoom(value); break;
    case 10: ok = cam->setAbsoluteFocus(value); break;
    case 11: ok = cam->setAutoFocus(value & 0xFF); break;
    case 12: ok = cam->setExposure(value); break;
    case 13: ok = cam->setPowerLineFrequency(value); break;
    case 14: ok = cam->setLowLightCompensation(value); break;
    default:
        qDebug("[%s] unknown control: %d then returned.", "setProperty", controlId);
        return -1;
    }
    // Written after failures too; the number in the last brackets is the outcome, 1 or 0.
    if (controlId >= 7 && controlId <= 9)
        qDebug("[%s %d] %d is for %s value(%d) set success (%d)", "setProperty", m_index, controlId,
               axisName(controlId), value, int(ok));
    return ok ? 0 : -1;
}

int UsbControlUVCZir::getPropertyRange(int controlId, int *min, int *max, int *def)
{
    const Binding b = current();
    // Bounds the index into kRanges, which has 13 rows.
    if (!b.camera || controlId < 0 || controlId > 12)
        return -1;
    const RangeRow &row = kRanges[controlId];
    // The processing unit is the one the camera's own table uses.
    const int unit = row.unit == 0 ? b.camera->controls().brightness.unit : row.unit;
    // getDataFor answers 0 on failure, which is also a common minimum, so each request needs its
    // own flag.
    bool okMin = false, okMax = false, okDef = false;
    const int lo = b.camera->getDataFor(UVCCameraControl::UVC_GET_MIN, row.length, row.selector, unit, &okMin);
    const int hi = b.camera->getDataFor(UVCCameraControl::UVC_GET_MAX, row.length, row.selector, unit, &okMax);
    const int dv = b.camera->getDataFor(UVCCameraControl::UVC_GET_DEF, row.length, row.selector, unit, &okDef);
    // An empty range such as 0 to 0 counts as failure. The outputs are written only after all
    // three requests succeeded, so a failed call changes none of them.
    if (!okMin || !okMax || !okDef || lo >= hi)
        return -1;
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    if (def)
        *def = dv;
    return 0;
}

// HID, capture, audio and virtual-camera operations belong to the full camera
// back end; this object has none of them.
int UsbControlUVCZir::getUACHidProperty(int, void *, int) { return -1; }
int UsbControlUVCZir::setUACHidProperty(int, const void *, int) { return -1; }

int UsbControlUVCZir::getGenHidProperty(int, int, void *, int, int)
{
    // Nothing is read, but the interface promises that this call holds hidReadMutex, so it still
    // waits for a thread that has it. The two setters below do the same with hidWriteMutex.
    UVCZirMutexLocker lock(&hidReadMutex);
    return -1;
}

int UsbControlUVCZir::setGenHidProperty(int, int, int, const void *, int)
{
    UVCZirMutexLocker lock(&hidWriteMutex);
    return -1;
}

int UsbControlUVCZir::setGenHidProperty2(int, int, const void *, int)
{
    UVCZirMutexLocker lock(&hidWriteMutex);
    return -1;
}

int UsbControlUVCZir::sendHidCommand(int, int) { return -1; }
int UsbControlUVCZir::setExHidProperty(const char *, int) { return -1; }
int UsbControlUVCZir::setExHidReport(const char *, int, int) { return -1; }
int UsbControlUVCZir::getExHidReport(ExHidReport *, int) { return -1; }
int UsbControlUVCZir::startVideoStream(int, int, int) { return -1; }
// Stopping succeeds because no stream can be running, whereas starting one fails. The other stop
// calls with a result follow the same rule.
int UsbControlUVCZir::stopVideoStream() { return 0; }

int UsbControlUVCZir::setVideoCallback(VideoFrameCallback callback, int)
{
    // Null is refused, so a stored callback can be replaced but not cleared through this call.
    if (!callback)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    m_videoCallback = callback;
    return 0;
}

const void *UsbControlUVCZir::getFrameSnapshot() { return nullptr; }

int UsbControlUVCZir::findVendorDevice()
{
    // Answers 1 or 0, not the usual 0 or -1, and may bind a camera as a side effect.
    return current().camera ? 1 : 0;
}

void UsbControlUVCZir::setExPropertyViaHid(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // getExProperty and setExProperty do not consult this flag; they use USB control requests
    // either way.
    m_exViaHid = on;
}

void UsbControlUVCZir::enableHotKey(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hotKeys = on;
}

void UsbControlUVCZir::reOpenHid(int) {}
void UsbControlUVCZir::flushHidReports() {}

void UsbControlUVCZir::setHidBlocked(bool blocked)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hidBlocked = blocked;
}

QList<UVCZirDeviceInfo> UsbControlUVCZir::getDeviceList()
{
    QList<UVCZirDeviceInfo> list;
    for (const AttachedCamera &cam : attachedCameras()) {
        UVCZirDeviceInfo info = cam.info;
        // A temporary control object per camera reads the serial number without touching this
        // object's binding. Requests are synchronous, so the call takes longer with more cameras
        // attached.
        UVCCameraControl control(cam.usb->locationId(), UVCCameraControl::VendorProductBlock());
        info.serialNumber = control.serialNum().trimmed();
        list.append(info);
    }
    return list;
}

QString UsbControlUVCZir::getSerialNumber()
{
    const Binding b = current();
    if (!b.camera)
        return QString();
    // Reads the number from the device again instead of using the cached one.
    UVCCameraControl fresh(b.camera->locationId(), UVCCameraControl::VendorProductBlock());
    return fresh.serialNum().trimmed();
}

UVCZirDeviceInfo UsbControlUVCZir::getDeviceInfo()
{
    return current().info;
}

int UsbControlUVCZir::getHidDeviceType() { return 0; }
QString UsbControlUVCZir::getHidUniqueId() { return QString(); }

QString UsbControlUVCZir::getCurrentSerialNumber()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The number cached by the last current(), without any USB traffic; empty before the first
    // binding or when no camera was found.
    return m_binding.info.serialNumber;
}

bool UsbControlUVCZir::isHidBlocked()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The last value given to this object, separate from the process-wide hidBlocked flag of
    // UVCZirRegistry.
    return m_hidBlocked;
}

void UsbControlUVCZir::resetVideoOutput() {}
int UsbControlUVCZir::startAudioRecording(unsigned, const QString &) { return -1; }
int UsbControlUVCZir::playAudio(const QString &) { return -1; }
// -1 lies outside the 0 to 100 percent scale, so it cannot be mistaken for silence.
int UsbControlUVCZir::getSpeakerVolume() { return -1; }
int UsbControlUVCZir::getOutputVolumeBySerial(const QString &) { return -1; }
int UsbControlUVCZir::setSpeakerVolume(int) { return 0; }
int UsbControlUVCZir::getMicVolume() { return -1; }
int UsbControlUVCZir::processMicMute(int, int *) { return -1; }
int UsbControlUVCZir::getSpeakerMuteState() { return -1; }
int UsbControlUVCZir::getMicMuteState() { return -1; }
int UsbControlUVCZir::setMicMute(int) { return -1; }
void UsbControlUVCZir::setRtspStream(bool, const QString &) {}
int UsbControlUVCZir::startVirtualStream() { return -1; }
void UsbControlUVCZir::stopVirtualStream() {}
void UsbControlUVCZir::releaseDevice() {}

int UsbControlUVCZir::setVirtualCameraCallback(VZirFrameCallback callback, int)
{
    if (!callback)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    m_vzirCallback = callback;
    return 0;
}

void UsbControlUVCZir::setNV12Mode(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nv12 = on;
}

bool UsbControlUVCZir::isNV12Mode()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nv12;
}

void UsbControlUVCZir::setVirtualStreamMode(int mode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored without a range check and handed back unchanged by getVirtualStreamMode.
    m_virtualStreamMode = mode;
}

int UsbControlUVCZir::getVirtualStreamMode()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_virtualStreamMode;
}

void UsbControlUVCZir::setPlaySoundsDevice(const QString &) {}
void UsbControlUVCZir::notifyPluginExit() {}
int UsbControlUVCZir::startKSCStream(int, int, int) { return -1; }
int UsbControlUVCZir::stopKSCStream() { return 0; }
void UsbControlUVCZir::sendSdRtspUrls(QStringList) {}
void UsbControlUVCZir::setSmartDirectorEnable(bool) {}
void UsbControlUVCZir::setSmartDirectorLayout(int) {}
void UsbControlUVCZir::clearSmartDirectorSequence(bool) {}
void UsbControlUVCZir::setSmartDirectorSources(QStringList) {}
bool UsbControlUVCZir::isSmartDirectorUvcEnable() { return false; }
bool UsbControlUVCZir::isSmartDirectorEnable() { return false; }
void UsbControlUVCZir::startAudioPlayThrough() {}
void UsbControlUVCZir::stopAudioPlayThrough() {}
int UsbControlUVCZir::startMultiUVCStream(int, int) { return -1; }
int UsbControlUVCZir::stopMultiUVCStream() { return 0; }
