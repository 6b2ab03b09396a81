#include "MacUVCZirOC.h"

#include "CameraModels.h"
#include "ExtensionUnitMap.h"
#include "HidRetrySleeper.h"
#include "UVCZir.h"

#include "KNVolumeControl.h"
#include "XPCClientManager.h"

#include <QCoreApplication>

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace {

constexpr int kReportSize = 512;

MacCamera::CaptureDevice controlDeviceOf(const MacCameraCapture &camera)
{
    const CaptureDeviceInfo &d = camera.captureDevice();
    MacCamera::CaptureDevice c;
    c.uniqueId = d.uniqueId;
    c.modelId = d.modelId;
    c.localizedName = d.localizedName;
    c.manufacturer = d.manufacturer;
    return c;
}

std::shared_ptr<MacCamera> controlFor(const MacCameraCapture &camera, int channelId)
{
    return std::shared_ptr<MacCamera>(MacCamera::initWithCaptureDevice(controlDeviceOf(camera), channelId));
}

bool isMakerControl(const MacCamera *control)
{
    return control && control->vendorId() == CameraModels::kMakerVendorId;
}

// Speakerphones and the expansion microphone by product identifier.
QString hidOnlyModelName(quint32 productId)
{
    for (const char *model : {"HALO63", "Expansion HALO", "HALO61", "HALO80"}) {
        if (productId == CameraModels::productIdOf(QLatin1String(model)))
            return QLatin1String(model);
    }
    return QString();
}

const char *axisName(int id)
{
    return id == 7 ? "Pan" : (id == 8 ? "Tile" : "Zoom");
}

// Range requests per control id: unit (0 = the processing unit), selector,
// length. Contrast and exposure read the selectors of their own controls.
struct RangeRow
{
    int unit;
    int selector;
    int length;
};
const RangeRow kRanges[13] = {
    {0, 3, 2}, {0, 2, 2}, {0, 8, 2}, {0, 7, 2}, {0, 1, 4}, {0, 10, 4}, {0, 11, 4},
    {1, 14, 4}, {1, 15, 4}, {1, 11, 4}, {1, 6, 2}, {1, 8, 1}, {1, 4, 4},
};

bool allZeroHead(const unsigned char *b) { return b[0] == 0 && b[1] == 0 && b[2] == 0; }

// Reads input reports until an all-zero head: what is left of earlier exchanges.
void drainReports(MacHidDevice &hid)
{
    unsigned char buf[kReportSize];
    for (int guard = 0; guard < 64; ++guard) {
        std::memset(buf, 0, sizeof buf);
        hid.getReport(buf, kReportSize);
        if (allZeroHead(buf))
            return;
    }
}

// The text a caller left in a buffer, bounded by the buffer.
QByteArray boundedText(const void *buffer, int length)
{
    if (!buffer || length <= 0)
        return QByteArray();
    const char *p = static_cast<const char *>(buffer);
    const void *end = std::memchr(p, 0, size_t(length));
    return QByteArray(p, end ? int(static_cast<const char *>(end) - p) : length);
}

} // namespace

MacUVCZirOC::MacUVCZirOC(int id, const MasterCallbacks *callbacks)
    : deviceId(id),
      cameraManager(MacCameraManager::sharedInstance()),
      hidDeviceManager(MacHidDeviceManager::sharedInstance()),
      hotKeyManager(MacHotKeyManager::sharedInstance()),
      isMaster(id == 255)
{
    if (id > 255)
        return;
    qDebug("Current deviceId: %d", id);
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());

    if (isMaster) {
        if (callbacks) {
            cameraManager->setDeviceConnected(callbacks->deviceConnected);
            cameraManager->setDeviceDisconnected(callbacks->deviceDisconnected);
            hidDeviceManager->setHidDeviceReady(callbacks->hidReady);
            hidDeviceManager->setHidDeviceRemove(callbacks->hidRemoved);
            if (hotKeyManager)
                hotKeyManager->setHotKeyCallbackFun(callbacks->hotKey);
        }
        installMasterHandlers();
        for (const CameraPtr &v : cameraManager->virtualCameraList()) {
            if (v->deviceName().contains(QLatin1String("Zolt USB VZir"))) {
                virtualCamera = v;
                break;
            }
        }
        if (!virtualCamera)
            qDebug("On virtual UVCZir(%d) init failed", id);
        else
            qDebug("This UVCZir initial for virtual camera.");
        hidDeviceType = 0;
        return;
    }

    if (cameras.isEmpty()) {
        qDebug("curDeviceId: %d, totalVideoDevices(%d) <= 0 returned...", id, 0);
        return;
    }
    if (id < cameras.size()) {
        const CameraPtr candidate = cameras.at(id);
        qDebug("For totalVideoDevices: %d, and found i == curDeviceID: %d", int(cameraCount), id);
        candidate->setChannelId(id);
        const std::shared_ptr<MacCamera> c = controlFor(*candidate, id);
        qDebug("When camera get productId: %04lx, name: %s", ulong(c ? c->productId() : 0),
               qPrintable(candidate->deviceName()));
        const QString model = modelNameForCamera(*candidate, c.get());
        if (isMakerControl(c.get()) && !model.isEmpty()) {
            qDebug("ON Mac uvcCamoc camera.productID: %04lx", ulong(c->productId()));
            std::lock_guard<std::recursive_mutex> guard(stateLock);
            camera = candidate;
            control = c;
            name = model;
            productId = qint32(c->productId());
            uniqueId = candidate->deviceUniqueID();
            serialNumber = c->serialNum().trimmed();
            initialized = true;
        } else {
            qDebug("camera be set to nil with vendorId:%d and deviceName: %s", int(c ? c->vendorId() : 0),
                   qPrintable(model));
        }
    }
    if (!hasCamera())
        qDebug("curDeviceId: %d, by camera == nil ", id);
    if (!hidPaired)
        setCurrentHidDevice();
    hidDeviceType = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        deviceType = camera && CameraModels::isType1Product(quint16(productId)) ? 1 : 0;
    }
    qDebug("On Each UVCZir initialized for device: %d %s mode: %d", id, qPrintable(nameValue()), int(deviceType));
}

MacUVCZirOC::~MacUVCZirOC()
{
    qDebug("[%s %d] will release\n", "~MacUVCZirOC", int(deviceId));
    initialized = false;
    selfRef.reset();
}

void MacUVCZirOC::installMasterHandlers()
{
    const std::weak_ptr<MacUVCZirOC *> weak = selfRef;
    hidDeviceManager->setOnNotifyDeviceAdded([](const QVariant &) {
        if (!MacCameraCapture::isSmartDirectorEnable())
            return;
        QTimer::singleShot(2000, QCoreApplication::instance(), [] {
            qDebug("When send MULTIPLE_STREAM to plugin");
            XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("MULTIPLE_STREAM"));
        });
    });
    hidDeviceManager->setOnNotifyDeviceRemoved([weak](const QVariant &location) {
        const std::shared_ptr<MacUVCZirOC *> self = weak.lock();
        if (!self || location.isNull())
            return;
        MacUVCZirOC *oc = *self;
        const QString hexText = QStringLiteral("0x%1").arg(location.toULongLong(), 0, 16);
        const QString uid = oc->deviceRecord().uniqueId;
        qDebug("%s: device: %s, deviceHex: %s, uvcId: %d", "init_block_invoke_4", qPrintable(location.toString()),
               qPrintable(hexText), oc->deviceIdValue());
        if (uid.contains(hexText)) {
            qDebug("%s-onNotifyDeviceRemoved found the previous start sg device", "init_block_invoke_4");
            oc->stopVirtualStream();
        }
    });
    cameraManager->setDeviceFormatChanged([weak](const CaptureFormat &format) {
        const std::shared_ptr<MacUVCZirOC *> self = weak.lock();
        if (!self)
            return;
        qDebug("[deviceformatChanged] %s", qPrintable(format.description()));
        qDebug("[deviceFormatChanged %s %d] subType = %s", "init_block_invoke", 315, qPrintable(PixelFormat::name(format.subtype)));
        (*self)->isFullHD = format.width == 1920 && format.height == 1080;
    });
}

QString MacUVCZirOC::modelNameForCamera(const MacCameraCapture &cam, const MacCamera *c)
{
    if (!isMakerControl(c))
        return QString();
    return CameraModels::modelNameForProduct(quint16(c->productId()), cam.deviceName());
}

// ---- state snapshots ----

MacUVCZirOC::CameraPtr MacUVCZirOC::currentCamera() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return camera;
}

std::shared_ptr<MacCamera> MacUVCZirOC::currentControl() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return control;
}

MacUVCZirOC::HidPtr MacUVCZirOC::currentHid() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return hidDevice;
}

void MacUVCZirOC::setHid(HidPtr hid)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    hidDevice = std::move(hid);
}

bool MacUVCZirOC::hasCamera() const { return currentCamera() != nullptr; }
bool MacUVCZirOC::hasHidDevice() const { return currentHid() != nullptr; }

UVCZirDeviceInfo MacUVCZirOC::deviceRecord() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    UVCZirDeviceInfo info;
    info.productId = productId;
    info.deviceType = deviceType;
    info.name = name;
    info.uniqueId = uniqueId;
    info.serialNumber = serialNumber;
    return info;
}

QString MacUVCZirOC::nameValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return name;
}

QString MacUVCZirOC::serialNumberValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return serialNumber;
}

std::string MacUVCZirOC::uniqueIdValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return uniqueId.toStdString();
}

QString MacUVCZirOC::hidUniqueIdValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return hidUniqueId;
}

HidExchangeHold MacUVCZirOC::holdHidExchange()
{
    return HidExchangeHold(HidExchangeLock::of(currentHid().get()));
}

// ---- identity and pairing ----

std::string MacUVCZirOC::getDeviceUniqueId()
{
    if (const CameraPtr cam = currentCamera()) {
        qDebug("[%s %d] camera: %s, deviceUniqueID: %s", "getDeviceUniqueId", int(deviceId),
               qPrintable(cam->deviceName()), qPrintable(cam->deviceUniqueID()));
        return cam->deviceUniqueID().toStdString();
    }
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    const int id = deviceId;
    if (id >= 0 && id < list.size()) {
        qDebug("(%d) [ %s]: %s, deviceUniqueId: %s", id, "getDeviceUniqueId", qPrintable(list.at(id)->deviceName()),
               qPrintable(list.at(id)->deviceUniqueID()));
        return list.at(id)->deviceUniqueID().toStdString();
    }
    return std::string();
}

void MacUVCZirOC::adoptHidOnlyDevice(const HidPtr &hid, const QString &modelName)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    hidPaired = true;
    initialized = true;
    if (!modelName.isEmpty())
        name = modelName;
    uniqueId = hid->deviceUniqueID();
    serialNumber = hid->serialNumber().trimmed();
    hidDevice = hid;
}

void MacUVCZirOC::setCurrentHidDevice()
{
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    if (const CameraPtr cam = currentCamera()) {
        // The location part of the camera's unique id: the text before the
        // maker's vendor id, less its leading "0x".
        const QString uid = cam->deviceUniqueID();
        const int at = uid.indexOf(CameraModels::makerVendorHex());
        const QString location = (at >= 0 ? uid.left(at) : uid).mid(2).toLower();
        for (int i = list.size() - 1; i >= 0; --i) {
            const HidPtr &hid = list.at(i);
            const QString hidUid = hid->deviceUniqueID().toLower();
            if (!location.isEmpty()
                && (hidUid.startsWith(location) || hidUid.endsWith(location) || hidUid.contains(location))) {
                setHid(hid);
                hidPaired = true;
                hidDeviceType = 0;
                qDebug("void MacUVCZirOC::setCurrentHidDevice() hid init OK");
                return;
            }
            qDebug("%s uidStr not compared: %s with currentUid: %s, full uniqueid: %s", "setCurrentHidDevice",
                   qPrintable(hidUid), qPrintable(location), qPrintable(uid));
        }
        qDebug("void MacUVCZirOC::setCurrentHidDevice() hid init fail");
        setHid(nullptr);
        hidDeviceType = 0;
        return;
    }
    hidPaired = false;
    for (const HidPtr &hid : list) {
        if (hid->vendorId() != CameraModels::kMakerVendorId)
            continue;
        if (hid->deviceName().contains(QLatin1String("HALO"), Qt::CaseInsensitive)) {
            qDebug("---------------setCurrentHidDevice (%d)-----------------", int(deviceId));
            qDebug("Dev:%s", qPrintable(hid->deviceName()));
            qDebug("PID:%04x", unsigned(hid->productId()));
            qDebug("VID:%04x", unsigned(hid->vendorId()));
            qDebug("UID:%s", qPrintable(hid->deviceUniqueID()));
            qDebug("------------------------------------------------------");
            adoptHidOnlyDevice(hid, hidOnlyModelName(hid->productId()));
            qDebug("[%s]: serialNumber: %s (%s)", "setCurrentHidDevice", qPrintable(serialNumberValue()),
                   qPrintable(hid->serialNumber()));
            hidDeviceType = 1;
            return;
        }
        if (hid->isLinkDevice()) {
            adoptHidOnlyDevice(hid, QStringLiteral("Zoltlink"));
            return;
        }
    }
}

// ---- device selection, list and presence ----

void MacUVCZirOC::adoptCamera(const CameraPtr &cam, const QString &model)
{
    std::shared_ptr<MacCamera> c = controlFor(*cam, isMaster ? 0 : int(deviceId));
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    camera = cam;
    control = c;
    name = model;
    productId = c ? qint32(c->productId()) : -1;
    uniqueId = cam->deviceUniqueID();
    serialNumber = c ? c->serialNum().trimmed() : QString();
    deviceType = CameraModels::isType1Product(quint16(productId)) ? 1 : 0;
    initialized = true;
}

bool MacUVCZirOC::setDevice(const QString &path)
{
    qDebug("[%s]] Path = %s and curDeviceName: %s and curStreamId: %d", "setDevice", qPrintable(path),
           qPrintable(nameValue()), int(deviceId));
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        cameraCount = unsigned(cameras.size());
        camera.reset();
        control.reset();
        hidDevice.reset();
        hidDeviceType = 0;
    }
    CameraPtr found;
    for (const CameraPtr &cam : cameras) {
        if (!cam->deviceUniqueID().isEmpty() && path.contains(cam->deviceUniqueID())) {
            found = cam;
            break;
        }
    }
    if (found && !isMaster)
        found->setChannelId(deviceId);
    qDebug("Compared selectedCamera: %s, sends devicePath: %s on deviceId: %d",
           found ? qPrintable(found->deviceUniqueID()) : "(null)", qPrintable(path), int(deviceId));
    if (!found) {
        for (const HidPtr &hid : hidDeviceManager->macHidDeviceList()) {
            if (hid->deviceUniqueID().compare(path, Qt::CaseInsensitive) != 0)
                continue;
            qDebug("Dev:%s", qPrintable(hid->deviceName()));
            qDebug("PID:%04x", unsigned(hid->productId()));
            qDebug("VID:%04x", unsigned(hid->vendorId()));
            qDebug("UID:%s", qPrintable(hid->deviceUniqueID()));
            qDebug("------------------------------------------------------");
            {
                std::lock_guard<std::recursive_mutex> guard(stateLock);
                hidPaired = true;
                initialized = true;
            }
            QString model = hidOnlyModelName(hid->productId());
            if (hid->isLinkDevice())
                model = QStringLiteral("Zoltlink");
            if (model.isEmpty())
                return false;
            qDebug("Found %s", qPrintable(model));
            qDebug("dev.deviceUniqueID = %s", qPrintable(hid->deviceUniqueID()));
            std::lock_guard<std::recursive_mutex> guard(stateLock);
            name = model;
            uniqueId = hid->deviceUniqueID();
            productId = qint32(hid->productId());
            serialNumber = hid->serialNumber().trimmed();
            hidDevice = hid;
            return true;
        }
        return false;
    }
    std::shared_ptr<MacCamera> c = controlFor(*found, isMaster ? 0 : int(deviceId));
    const QString model = modelNameForCamera(*found, c.get());
    if (isMakerControl(c.get()) && !model.isEmpty()) {
        adoptCamera(found, model);
        setCurrentHidDevice();
        return true;
    }
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    camera = found;
    control = c;
    return false;
}

QString MacUVCZirOC::getSerialNumber()
{
    const std::shared_ptr<MacCamera> c = currentControl();
    return c ? c->serialNum() : QString();
}

QList<UVCZirDeviceInfo> MacUVCZirOC::getDeviceList()
{
    QList<UVCZirDeviceInfo> list;
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());
    for (const CameraPtr &cam : cameras) {
        qDebug("%s deviceName: %s", "getDeviceList", qPrintable(cam->deviceName()));
        const std::shared_ptr<MacCamera> c = controlFor(*cam, 0);
        const QString model = modelNameForCamera(*cam, c.get());
        if (model.isEmpty())
            continue;
        UVCZirDeviceInfo info;
        info.productId = qint32(c->productId());
        info.deviceType = CameraModels::isType1Product(quint16(c->productId())) ? 1 : 0;
        info.name = model;
        info.uniqueId = cam->deviceUniqueID();
        info.serialNumber = c->serialNum().trimmed();
        list.append(info);
    }
    const QList<HidPtr> hids = hidDeviceManager->macHidDeviceList();
    for (const HidPtr &hid : hids) {
        if (hid->vendorId() != CameraModels::kMakerVendorId)
            continue;
        QString model;
        if (hid->deviceName().contains(QLatin1String("HALO"), Qt::CaseInsensitive)) {
            model = hidOnlyModelName(hid->productId());
            if (model.isEmpty())
                continue;
        } else if (hid->isLinkDevice()) {
            model = QStringLiteral("Zoltlink");
        } else {
            continue;
        }
        UVCZirDeviceInfo info;
        info.productId = qint32(hid->productId());
        info.deviceType = 0;
        info.name = model;
        info.uniqueId = hid->deviceUniqueID();
        info.serialNumber = hid->serialNumber().trimmed();
        list.append(info);
    }
    return list;
}

bool MacUVCZirOC::findVendorDevice()
{
    int count = 0;
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());
    for (const CameraPtr &cam : cameras) {
        const std::shared_ptr<MacCamera> c = controlFor(*cam, 0);
        if (isMakerControl(c.get())) {
            qDebug("find zolt device");
            ++count;
        }
    }
    const CameraPtr cam = currentCamera();
    const QString uid = deviceRecord().uniqueId;
    if (cam && count != 0)
        return uid == cam->deviceUniqueID();
    for (const HidPtr &hid : hidDeviceManager->macHidDeviceList()) {
        if (hid->vendorId() == CameraModels::kMakerVendorId
            && (hid->deviceName().contains(QLatin1String("HALO"), Qt::CaseInsensitive)
                || hid->deviceName().contains(QLatin1String("Zoltlink"), Qt::CaseInsensitive))
            && hid->deviceUniqueID() == uid)
            return true;
    }
    return false;
}

bool MacUVCZirOC::isDevicePresent()
{
    const QString uid = deviceRecord().uniqueId;
    if (uid.isEmpty())
        return false;
    for (const CameraPtr &cam : cameraManager->macCameraList()) {
        if (cam->deviceUniqueID() == uid)
            return true;
    }
    for (const HidPtr &hid : hidDeviceManager->macHidDeviceList()) {
        if (hid->deviceUniqueID() == uid)
            return true;
    }
    return false;
}

void MacUVCZirOC::connectNewDevice()
{
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());
    if (hasCamera() || hasHidDevice())
        return;
    for (const CameraPtr &cam : cameras) {
        const std::shared_ptr<MacCamera> c = controlFor(*cam, 0);
        const QString model = modelNameForCamera(*cam, c.get());
        if (!isMakerControl(c.get()) || model.isEmpty())
            continue;
        qDebug("On connectNewdeivce: %s for curDeviceID: %d", qPrintable(model), int(deviceId));
        adoptCamera(cam, model);
        break;
    }
    setCurrentHidDevice();
}

void MacUVCZirOC::removeDevice(const char *uniqueIdText)
{
    const QString removed = QString::fromUtf8(uniqueIdText ? uniqueIdText : "");
    const UVCZirDeviceInfo record = deviceRecord();
    qDebug("Removed device uniqueID: %s, currentDevicepath: %s", qPrintable(removed), qPrintable(record.uniqueId));
    if (record.uniqueId != removed)
        return;
    recordingDone->store(false);
    if (audioManager) {
        if (audioManager->isRecording())
            audioManager->stopRecording();
        audioManager = nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        camera.reset();
        control.reset();
        hidDevice.reset();
    }
    if (record.name.contains(QLatin1String("HALO")) || record.name.contains(QLatin1String("Zoltlink")))
        setCurrentHidDevice();
}

// ---- extension unit and standard controls ----

int MacUVCZirOC::getExProperty(int selector, void *buffer, int length, int kind)
{
    const UVCZirDeviceInfo record = deviceRecord();
    if (record.name.isEmpty() || !buffer || length < 0)
        return -1;
    if (kind == 1 && selector <= 6 && exPropertyViaHid && record.deviceType != 1
        && !(record.name == QLatin1String("RL46+") && selector != 3)) {
        unsigned char reply[kReportSize + 3] = {};
        const int n = qMin(length, kReportSize - 3);
        const int result = hidRead(selector, reply, n + 3, 0);
        std::memcpy(buffer, reply + 3, size_t(n));
        return result;
    }
    if (record.name.contains(QLatin1String("HALO")))
        return -1;
    if (!initialized)
        return -1;
    const std::shared_ptr<MacCamera> c = currentControl();
    if (!c) {
        qDebug("camera == nil");
        return -1;
    }
    const int unit = ExtensionUnitMap::unitForRead(kind, record.name);
    if (!c->getStructDataFor(UVCCameraControl::UVC_GET_CUR, length, selector & 0xFFFF, unit, buffer))
        return -1;
    if (selector == 27 && length >= 4) {
        const unsigned char *p = static_cast<const unsigned char *>(buffer);
        qDebug("[%s %d] get pantilt value: %d %d %d %d", "getExProperty", int(deviceId), p[0], p[1], p[2], p[3]);
    }
    return 0;
}

int MacUVCZirOC::setExProperty(int selector, const void *data, int length, int kind)
{
    const UVCZirDeviceInfo record = deviceRecord();
    if (selector == 27 || selector == 28)
        qDebug("[%s]( %d ) when to move directiion extNum: %d - %s, %s", "setExProperty", int(deviceId), kind,
               qPrintable(record.serialNumber), qPrintable(record.name));
    if (kind == 1 && selector <= 6 && exPropertyViaHid && record.deviceType != 1 && !record.name.isEmpty()
        && !(record.name == QLatin1String("RL46+") && selector != 3))
        return setHidProperty(selector, data, length, 0);
    if (record.name.contains(QLatin1String("HALO")) || !initialized)
        return -1;
    const std::shared_ptr<MacCamera> c = currentControl();
    if (!c)
        return -1;
    const int unit = ExtensionUnitMap::unitForWrite(kind, record.name);
    if (unit < 0) {
        qDebug("[%s] Not handle extNum: %d, for ctrlSelector: %d", "setExProperty", kind, selector);
        return -1;
    }
    return c->setStructData(data, length, selector & 0xFFFF, unit) ? 0 : -1;
}

int MacUVCZirOC::getProperty(int controlId, int *value)
{
    const int id = deviceId;
    std::shared_ptr<MacCamera> c = currentControl();
    if (controlId == 7 || controlId == 8) {
        // Without a camera of its own the back end answers failure: reading
        // (and later moving) whichever camera comes first would act on
        // another index's device.
        if (c)
            qDebug("[%s %d] camera name: %s", "getProperty", id, qPrintable(nameValue()));
        else
            qDebug("[%s %d] camera == nil", "getProperty", id);
    }
    if (!initialized) {
        qDebug("[%s %d] initialized == false", "getProperty", id);
        return -1;
    }
    if (!c) {
        qDebug("[%s %d] camera == nil", "getProperty", id);
        return -1;
    }
    int v = UVCCameraControl::kNoValue;
    switch (controlId) {
    case 0: v = c->getContrast(); break;
    case 1: v = c->getBrightness(); break;
    case 2: v = c->getSharpness(); break;
    case 3: v = c->getSaturation(); break;
    case 4: v = c->getBackLightCompensation(); break;
    case 5: v = c->getWhiteBalance(); break;
    case 6:
        if (value)
            *value = c->getAutoWhiteBalance() ? 1 : 0;
        return 0;
    case 7: v = c->getPan(); break;
    case 8: v = c->getTilt(); break;
    case 9: v = c->getZoom(); break;
    case 10: v = c->getAbsoluteFocus(); break;
    case 11:
        if (value)
            *value = c->getAutoFocus() ? 1 : 0;
        return 0;
    case 12: v = c->getExposure(); break;
    case 13: v = c->getPowerLineFrequency(); break;
    case 14: v = c->getLowLightCompensation(); break;
    default:
        qDebug("[%s] unknown control: %d then returned.", "getProperty", controlId);
        return -1;
    }
    if (controlId >= 7 && controlId <= 9)
        qDebug("[%s %d] value for %s : %d", "getProperty", id, axisName(controlId), v);
    if (v == UVCCameraControl::kNoValue)
        return -1;
    if (value)
        *value = v;
    return 0;
}

int MacUVCZirOC::setProperty(int controlId, int value, int flag)
{
    Q_UNUSED(flag);
    const int id = deviceId;
    const std::shared_ptr<MacCamera> c = currentControl();
    if ((controlId == 7 || controlId == 8) && c)
        qDebug("[%s %d] camera name: %s", "setProperty", id, qPrintable(nameValue()));
    if (!initialized) {
        qDebug("[%s %d] initialized == false", "setProperty", id);
        return -1;
    }
    if (!c) {
        qDebug("[%s %d] camera == nil", "setProperty", id);
        return -1;
    }
    bool ok = false;
    switch (controlId) {
    case 0: ok = c->setContrast(value); break;
    case 1: ok = c->setBrightness(value); break;
    case 2: ok = c->setSharpness(value); break;
    case 3: ok = c->setSaturation(value); break;
    case 4: ok = c->setBackLightCompensation(value); break;
    case 5: ok = c->setWhiteBalance(value); break;
    case 6: ok = c->setAutoWhiteBalance(value & 0xFF); break;
    case 7: ok = c->setPan(value); break;
    case 8: ok = c->setTilt(value); break;
    case 9: ok = c->setZoom(value); break;
    case 10: ok = c->setAbsoluteFocus(value); break;
    case 11: ok = c->setAutoFocus(value & 0xFF); break;
    case 12: ok = c->setExposure(value); break;
    case 13: ok = c->setPowerLineFrequency(value); break;
    case 14: ok = c->setLowLightCompensation(value); break;
    default:
        qDebug("[%s] unknown control: %d then returned.", "setProperty", controlId);
        return -1;
    }
    if (controlId >= 7 && controlId <= 9)
        qDebug("[%s %d] %d is for %s value(%d) set success (%d)", "setProperty", id, controlId, axisName(controlId),
               value, int(ok));
    return ok ? 0 : -1;
}

int MacUVCZirOC::rangeProcessingUnit(const MacCamera &c) const
{
    // The processing unit of the camera's own control table, so the Pro3
    // models of both lines read their ranges where their controls are.
    return c.controls().brightness.unit;
}

int MacUVCZirOC::getPropertyRange(int controlId, int *min, int *max, int *def)
{
    const std::shared_ptr<MacCamera> c = currentControl();
    if (!initialized || !c || controlId < 0 || controlId > 12)
        return -1;
    const RangeRow &row = kRanges[controlId];
    const int unit = row.unit == 0 ? rangeProcessingUnit(*c) : row.unit;
    bool okMin = false, okMax = false, okDef = false;
    const int lo = c->getDataFor(UVCCameraControl::UVC_GET_MIN, row.length, row.selector, unit, &okMin);
    const int hi = c->getDataFor(UVCCameraControl::UVC_GET_MAX, row.length, row.selector, unit, &okMax);
    const int dv = c->getDataFor(UVCCameraControl::UVC_GET_DEF, row.length, row.selector, unit, &okDef);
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

// ---- HID primitives ----

bool MacUVCZirOC::isQuickModel() const
{
    const QString n = nameValue();
    for (const char *m : {"OPT14", "OPT51", "OPT53", "TX35 Pro", "OPT47 Pro3", "RL46 Pro3", "HALO80"}) {
        if (n.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

bool MacUVCZirOC::isLongWaitModel() const
{
    const QString n = nameValue();
    for (const char *m : {"TX35 Pro", "OPT47 Pro3", "RL46 Pro3", "HALO80"}) {
        if (n.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

void MacUVCZirOC::flushHidBuffer(const unsigned char *report, bool check)
{
    const HidPtr hid = currentHid();
    if (!hid)
        return;
    if (check && report) {
        if (report[2] == 3)
            return;
        if (report[0] == 8) {
            for (int skip : {2, 5, 13, 25, 32, 33, 37, 38}) {
                if (report[1] == skip)
                    return;
            }
        }
    }
    drainReports(*hid);
}

bool MacUVCZirOC::writeHid(const HidPtr &hid, const unsigned char *bytes, int length)
{
    return hid && hid->setReport(bytes, length);
}

int MacUVCZirOC::setHidProperty(int selector, const void *data, int length, int tag)
{
    if (!initialized)
        return -1;
    unsigned char report[kReportSize] = {};
    report[0] = 8;
    report[1] = quint8(0x10 | tag);
    report[2] = quint8(selector & 0xFF);
    const int n = qBound(0, length, kReportSize - 3);
    if (data && n > 0)
        std::memcpy(report + 3, data, size_t(n));
    const HidPtr hid = currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    if (hid) {
        flushHidBuffer(report, true);
        if (writeHid(hid, report, kReportSize))
            return 0;
    }
    qDebug("device: %d, device: %s, hidWrite:hid_write() failed", int(deviceId), qPrintable(nameValue()));
    if (selector <= 6) {
        char shown[32] = {};
        for (int i = 0; i < 31; ++i)
            shown[i] = report[i] >= 0x20 && report[i] < 0x7f ? char(report[i]) : '.';
        qDebug("[%s] failed --> ctrlSelectorHid: %d buf: %s", "setHidProperty", selector, shown);
    }
    return -1;
}

int MacUVCZirOC::hidRead(int selector, void *destination, int length, int mode)
{
    const bool isp = selector < 7 && mode == 0;
    const bool quick = isQuickModel();
    const unsigned pause = isp && quick ? 1000 : 200;
    int retries;
    if (selector == 1 && mode == 0)
        retries = quick ? (isLongWaitModel() ? 30000 : 300) : 100;
    else if (selector == 5)
        retries = 3000;
    else if (selector == 1)
        retries = 1000;
    else if (mode == 1)
        retries = 1000;
    else
        retries = 30000;

    if (!initialized) {
        qDebug("initialized == false");
        return -1;
    }
    const HidPtr hid = currentHid();
    if (!hid)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char report[kReportSize];
    auto readOnce = [&]() {
        std::memset(report, 0, sizeof report);
        return isp ? hid->readISPingReport(report, kReportSize) : hid->getReport(report, kReportSize);
    };
    bool ok = readOnce();
    for (int retry = 1; retry <= retries && !(ok && report[0] == 9); ++retry) {
        HidRetrySleeper::sleep(pause);
        if (!hid->hidDevice())
            return -1; // the device went away during the retries
        ok = readOnce();
        if (!ok && retry == retries) {
            qDebug("!doesGetReportOK(2) ctrlSelectorHid = %d, currentRetry = %d, usleepTime: %d, uacCmd = %d", selector,
                   retry, int(pause), mode);
            return -1;
        }
    }
    if (destination && length > 0)
        std::memcpy(destination, report, size_t(qMin(length, kReportSize)));
    if (!ok) {
        qDebug("hidRead:hid_read() failed");
        return -1;
    }
    return 0;
}

// ---- vendor HID reports ----

// Drops stale replies of the report's kind, then sends it; the caller holds
// the device's exchange lock. `head` gets the report id, tag and selector.
bool MacUVCZirOC::flushAndWriteReport(const HidPtr &hid, const char *report, int length, unsigned char head[3])
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(report);
    if (!hid || !report || length <= 0) {
        qDebug("setExHidProperty write failed");
        return false;
    }
    head[0] = bytes[0];
    head[1] = length > 1 ? bytes[1] : 0;
    head[2] = length > 2 ? bytes[2] : 0;
    qDebug("flushHidBuffer");
    flushHidBuffer(head, true);
    if (!writeHid(hid, bytes, length)) {
        qDebug("setExHidProperty write failed");
        return false;
    }
    return true;
}

int MacUVCZirOC::setExHidProperty(const char *report, int length)
{
    const HidPtr hid = currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char head[3] = {};
    if (!flushAndWriteReport(hid, report, length, head))
        return -1;
    const QString n = nameValue();
    if ((n.contains(QLatin1String("HALO63")) || n.contains(QLatin1String("Expansion HALO"))) && head[1] == 13)
        return 0;
    unsigned char reply[16] = {};
    if (hidRead(0, reply, sizeof reply, 0) != 0) {
        qDebug("setExHidProperty read failed");
        return -1;
    }
    if (reply[0] != 9) {
        qDebug("setExHidProperty unknown report id");
        return -1;
    }
    if (reply[1] < 13)
        return reply[1];
    qDebug("setExHidProperty status out of range %d", reply[1]);
    return -1;
}

int MacUVCZirOC::setExHidReport(const char *report, int length, int mode)
{
    const HidPtr hid = currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char head[3] = {};
    if (!flushAndWriteReport(hid, report, length, head))
        return -1;
    unsigned char reply[kReportSize] = {};
    if (hidRead(0, reply, kReportSize, 2) != 0) {
        // Callers take a missing acknowledgement as done; say so loudly.
        qWarning("setExHidReport read failed");
        return 0;
    }
    if (reply[0] == 9) {
        if (mode != 0 && (reply[1] == 25 || reply[1] == 26))
            return 0;
        if (mode == 0 && reply[1] == head[1])
            return reply[2];
        qDebug("setExHidReport ack err");
        return -1;
    }
    qDebug("setExHidReport unknown report id");
    return -1;
}

int MacUVCZirOC::getExHidReport(ExHidReport *record, int length)
{
    const HidPtr hid = currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    if (!record || length <= 0 || length > int(sizeof(ExHidReport))) {
        qDebug("getExHidReport write failed");
        return -1;
    }
    unsigned char request[sizeof(ExHidReport)];
    std::memcpy(request, record, sizeof request);
    flushHidBuffer(request, true);
    if (!hid || !writeHid(hid, request, length)) {
        qDebug("getExHidReport write failed");
        return -1;
    }
    unsigned char reply[kReportSize] = {};
    if (hidRead(0, reply, kReportSize, 2) != 0) {
        qDebug("getExHidReport read failed");
        return -1;
    }
    if (reply[0] != 9) {
        qDebug("setExHidReport unknown report id");
        return -1;
    }
    record->command = reply[1];
    const int n = qMin(int(reply[2] | (reply[3] << 8)), int(sizeof record->data));
    record->length = quint16(reply[2] | (reply[3] << 8));
    std::memcpy(record->data, reply + 4, size_t(n));
    return 0;
}

// ---- audio-class and generic HID ----

namespace {
// Returns 0 when the model may use the audio-class properties, -1 when not
// (with the log line when the audio interface is missing).
int audioClassGate(const QString &n, int hidType, const char *failLine)
{
    bool listed = false;
    for (const char *m : {"HALO", "RL23", "TX35", "TX38", "RL46 Pro", "TX12"}) {
        if (n.contains(QLatin1String(m)))
            listed = true;
    }
    if (!listed)
        return -1;
    bool needsAudio = false;
    for (const char *m : {"TX35+", "RL46 Pro", "TX12", "TX35 Pro"}) {
        if (n.contains(QLatin1String(m)))
            needsAudio = true;
    }
    if (needsAudio && hidType != 1) {
        qDebug("%s", failLine);
        return -1;
    }
    return 0;
}
} // namespace

int MacUVCZirOC::getUACHidProperty(int selector, void *buffer, int length)
{
    if (audioClassGate(nameValue(), hidDeviceType, "getUACHidProperty failed: curDeviceType != Device_Audio") != 0)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(currentHid().get()));
    unsigned char request[65] = {};
    if (setHidProperty(selector, request, sizeof request, 1) != 0)
        return -1;
    unsigned char reply[68] = {};
    const int result = hidRead(selector, reply, sizeof reply, 1);
    if (selector == 1)
        qDebug("Status: %u", unsigned(reply[3]));
    if (result != 0)
        return -1;
    if (buffer && length > 0)
        std::memcpy(buffer, reply + 3, size_t(qMin(length, 65)));
    return 0;
}

int MacUVCZirOC::setUACHidProperty(int selector, const void *data, int length)
{
    if (audioClassGate(nameValue(), hidDeviceType, "setUACHidProperty failed: curDeviceType != Device_Audio") != 0)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(currentHid().get()));
    unsigned char request[65] = {};
    request[0] = 1;
    if (data && length > 0)
        std::memcpy(request + 1, data, size_t(qMin(length, 64)));
    if (setHidProperty(selector, request, sizeof request, 1) != 0)
        return -1;
    unsigned char reply[68] = {};
    return hidRead(selector, reply, sizeof reply, 1);
}

int MacUVCZirOC::getGenHidProperty(int reportId, int tag, void *buffer, int length)
{
    // The caller's buffer names the reply buffer to read; it is read as a
    // text bounded by the buffer.
    const QByteArray asked = boundedText(buffer, length);
    const bool presetState = asked.contains("ptz_preset_state");
    const bool coordinates = !presetState && asked.contains("ado_coord");
    const int retries = tag == 18 ? 5000 : 3000;
    if (!initialized)
        return -1;
    HidPtr hid = currentHid();
    if (!hid) {
        qDebug("Hid nil error");
        return -1;
    }
    if (!buffer || length <= 0)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    const int n = qMin(length, MacHidDevice::BufferSize - 1);
    QByteArray reply(n + 1, '\0');
    unsigned char *r = reinterpret_cast<unsigned char *>(reply.data());

    if (reportId == 7) {
        if (!hid->getRemoteKey(r, n + 1))
            return -1;
        std::memcpy(buffer, r + 1, size_t(n));
        return r[0] == 7 ? 0 : -1;
    }

    using Reader = bool (MacHidDevice::*)(unsigned char *, int);
    Reader first = &MacHidDevice::getReport;
    Reader again = &MacHidDevice::getReport;
    if (tag == 18) {
        first = again = &MacHidDevice::readAILensReport;
    } else if (tag == 20) {
        first = presetState ? &MacHidDevice::readPresetImageStateReport
                : coordinates ? &MacHidDevice::readHalo80CoordReport
                              : &MacHidDevice::readPresetImageReport;
        again = &MacHidDevice::readPresetImageReport;
    } else if (presetState) {
        first = again = &MacHidDevice::readPresetImageStateReport;
    } else if (coordinates) {
        first = again = &MacHidDevice::readHalo80CoordReport;
    }

    bool ok = ((*hid).*first)(r, n + 1);
    for (int retry = 1; !ok; ++retry) {
        if (retry > retries) {
            qDebug("getGenHidProperty fail, Cannot get Hid Value with ctrlSelectorHid: %d", tag);
            return -1;
        }
        HidRetrySleeper::sleep(200);
        if (!initialized) {
            qDebug("[MacUVCZirOC::%s] has been released.", "getGenHidProperty");
            return -1;
        }
        hid = currentHid();
        if (!hid)
            return -1;
        ok = ((*hid).*again)(r, n + 1);
    }
    std::memcpy(buffer, r + 1, size_t(n));
    return r[0] == reportId ? 0 : -1;
}

int MacUVCZirOC::setGenHidProperty(int reportId, int tag, int selector, const void *data, int length)
{
    const HidPtr hid = currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char report[32] = {};
    report[0] = quint8(reportId);
    report[1] = quint8(tag);
    report[2] = quint8(selector);
    if (data && length > 0)
        std::memcpy(report + 3, data, size_t(qMin(length, 29)));
    bool written = false;
    if (hid) {
        drainReports(*hid);
        written = writeHid(hid, report, sizeof report);
    }
    qDebug("Host to DUT: set buf = 0x%02x, 0x%02x, 0x%02x, 0x%02x, retWrite=%d", report[0], report[1], report[2],
           report[3], int(written));
    if (written)
        return 0;
    qDebug("hidWrite:hid_write() failed");
    return -1;
}

int MacUVCZirOC::setGenHidProperty2(int reportId, int tag, const void *data, int length)
{
    const HidPtr hid = currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char report[510] = {};
    report[0] = quint8(reportId);
    report[1] = quint8(tag);
    if (data && length > 0)
        std::memcpy(report + 2, data, size_t(qMin(length, 508)));
    bool written = false;
    if (hid) {
        drainReports(*hid);
        written = writeHid(hid, report, sizeof report);
    }
    if (written)
        return 0;
    qDebug("hidWrite:hid_write() failed");
    qDebug("%s hidWrite:hid_write() failed", "setGenHidProperty2");
    return -1;
}

int MacUVCZirOC::sendHidCommand(int first, int second)
{
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    HidPtr target;
    for (int i = list.size() - 1; i >= 0 && !target; --i) {
        if (list.at(i)->deviceName().contains(QLatin1String("HALO"), Qt::CaseInsensitive))
            target = list.at(i);
    }
    if (!target)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(target.get()));
    unsigned char report[kReportSize] = {};
    report[0] = 8;
    report[1] = 0x11;
    report[2] = 0x2C;
    report[3] = quint8(first);
    report[4] = quint8(second);
    if (!writeHid(target, report, kReportSize)) {
        qDebug("hidWrite:hid_write() failed");
        return -1;
    }
    unsigned char reply[kReportSize];
    for (int i = 0; i <= 10; ++i) {
        std::memset(reply, 0, sizeof reply);
        target->getReport(reply, kReportSize);
        if (reply[0] == 9)
            break;
        if (i < 10)
            HidRetrySleeper::sleep(200);
    }
    return 0;
}

void MacUVCZirOC::reOpenHid(int type)
{
    if (type == hidDeviceType)
        return;
    qDebug("reOpentHid type: %d, curDeviceType: %d", type, int(hidDeviceType));
    const HidPtr hid = currentHid();
    if (!hid) {
        qDebug("MacUVCZirOC::reOpenHid -> Hid device == nil");
        return;
    }
    const QString currentSn = hid->serialNumber().trimmed();
    if (hid->serialNumber().isNull()) {
        qDebug("MacUVCZirOC::reOpenHid curDeviceSN == nil");
        return;
    }
    const qint32 pid = deviceRecord().productId;
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    HidPtr found;
    for (int i = list.size() - 1; i >= 0 && !found; --i) {
        const HidPtr &d = list.at(i);
        const QString sn = d->serialNumber().trimmed();
        if (type == 1 && sn.contains(currentSn, Qt::CaseInsensitive) && qint64(d->productId()) == qint64(pid) + 1)
            found = d;
        else if (type == 0 && currentSn.contains(sn, Qt::CaseInsensitive) && qint64(d->productId()) == qint64(pid))
            found = d;
    }
    if (!found)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        hidDevice = found;
        if (type == 1)
            hidUniqueId = found->deviceUniqueID();
    }
    hidDeviceType = type;
    const char *kind = type == 1 ? "Device_Audio" : "Device_Video";
    qDebug("reOpentHid curDeviceType = %s", kind);
}

void MacUVCZirOC::flushHidReports()
{
    if (const HidPtr hid = currentHid())
        drainReports(*hid);
}

void MacUVCZirOC::setHidBlocked(bool)
{
    hidBlocked = false;
}

void MacUVCZirOC::setNV12Mode(bool on)
{
    nv12Mode = on;
    qDebug("************ (%d)Current Switch formate to NV12: %d", int(deviceId), int(on));
    XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("XPC_Plugin_mode")
                                                         + QString::asprintf("=%d", on ? 0 : 1));
}

void MacUVCZirOC::notifyPluginExit()
{
    XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("EXIT"));
}

void MacUVCZirOC::stopVirtualStream()
{
    qDebug("%s(%d)", "stopVirtualStream", int(deviceId));
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [] { XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("VIRTUALSTREAM_ENABLE=NO")); },
            Qt::QueuedConnection);
    }
    XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("SWITCH_CAMERA=CLEAR"));
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    virtualCamera.reset();
}

void MacUVCZirOC::enableHotKey(bool on)
{
    if (hotKeyManager)
        hotKeyManager->hotKeyRegister(on);
}

// ---- microphone test recording ----

int MacUVCZirOC::startAudioRecording(MacAudioMgr::AudioLevelCallback levelCallback)
{
    const UVCZirDeviceInfo record = deviceRecord();
    qDebug("[%s] on %d, deviceName: %s", "startAudioRecording", int(deviceId), qPrintable(record.name));
    MacAudioMgr *helper = MacAudioMgr::sharedInstance();
    if (const CameraPtr cam = currentCamera()) {
        qDebug("camera.deviceUniqueID = %s", qPrintable(cam->deviceUniqueID()));
        helper->setAudioDeviceByUniqueId(cam->deviceUniqueID(), record.serialNumber);
    } else if (record.name.contains(QLatin1String("HALO"))) {
        qDebug("hid.deviceUniqueID = %s", qPrintable(record.uniqueId));
        helper->setAudioDeviceByUniqueId(QString(), QStringLiteral("HALO"));
    } else if (record.name.contains(QLatin1String("Zoltlink"))) {
        qDebug("hid.deviceUniqueID = %s", qPrintable(record.uniqueId));
        helper->setAudioDeviceByUniqueId(record.uniqueId, record.serialNumber);
    } else {
        return -1;
    }
    audioManager = helper;
    recordingDone->store(true);
    helper->setAudioCallback(levelCallback);
    helper->startRecording();
    const std::shared_ptr<std::atomic<bool>> done = recordingDone;
    QTimer::singleShot(10000, helper, [helper, done] {
        if (done->load() && helper->isRecording())
            helper->stopRecording();
    });
    return 0;
}

int MacUVCZirOC::playAudio()
{
    if (recordingDone->load() && audioManager) {
        audioManager->playAudio();
        return 1;
    }
    audioManager = nullptr;
    return -1;
}

// ---- volume and mute ----

int MacUVCZirOC::getSpeakerVolume() { return UVCZir::volumeToPercent(KNVolumeControl::volume()); }

int MacUVCZirOC::getOutputVolumeBySerial(const QString &serial)
{
    return UVCZir::volumeToPercent(KNVolumeControl::outputVolumeWithSerialNumber(serial));
}

int MacUVCZirOC::setSpeakerVolume(int volume)
{
    // A level below 0.001 mutes inside setVolume.
    KNVolumeControl::setVolume(float(volume) / 100.0f);
    return 0;
}

int MacUVCZirOC::getMicVolume() { return UVCZir::volumeToPercent(KNVolumeControl::micVolume()); }

int MacUVCZirOC::processMicMute(int set, int *mute)
{
    return KNVolumeControl::processMicMute(serialNumberValue(), set != 0, mute);
}

int MacUVCZirOC::getSpeakerMuteState() { return KNVolumeControl::getSpeakerMuteState(); }
int MacUVCZirOC::getMicMuteState() { return KNVolumeControl::getMicMuteState(); }
int MacUVCZirOC::setMicMute(int mute) { return KNVolumeControl::setMicMute(mute); }
