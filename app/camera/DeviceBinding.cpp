/*
 * Binds one numbered back end to a camera of the maker and its HID interface, or to a HID-only
 * device, and keeps the record of what was bound. Candidates come from the two managers' lists; a
 * camera gets a MacCamera control, which supplies the vendor and product ids that decide whether a
 * model name can be found. The camera has to be stored before setCurrentHidDevice runs, because
 * that method chooses between pairing by location and adopting a HID-only device by whether a
 * camera is held. reOpenHid comes last, working from the paired HID device's serial number and the
 * recorded product id.
 */
#include "DeviceBinding.h"
#include "LogCategories.h"

#include "CameraModelRules.h"
#include "CameraModels.h"
#include "ModelTraits.h"

#include <QDebug>

namespace {

MacCamera::CaptureDevice controlDeviceOf(const MacCameraCapture &camera)
{
    // The capture side and the control side describe a device with separate types, so the
    // identifying fields are carried over one by one.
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
    // Null counts as not the maker's, so a caller may dereference the control once this has
    // returned true.
    return control && control->vendorId() == CameraModels::kMakerVendorId;
}

QString hidOnlyModelName(quint32 productId)
{
    // HID product ids arrive as 32 bits but the table is keyed by 16. Without the range test the
    // cast would fold a large id onto another model: 0x10801 would be looked up as 0x0801.
    return productId <= 0xFFFF ? CameraModels::hidOnlyModelName(quint16(productId)) : QString();
}

// The selection log names these devices in its own spelling; the rest by model.
QString foundLogName(const QString &model)
{
    return ModelTraits::selectionLogName(model);
}

// A HID-only device: a speakerphone, its expansion microphone or the link dongle.
bool namesHidOnlyDevice(const QString &name)
{
    return CameraModelRules::isSpeakerphone(name) || CameraModelRules::isLinkDongle(name);
}

} // namespace

// Id 255 makes this the master, and that role stays fixed even if setDeviceIdValue changes the
// number later. The managers are held as plain pointers and are not owned, so they must outlive
// the binding.
DeviceBinding::DeviceBinding(int id, MacCameraManager *cameras, MacHidDeviceManager *hids)
    : deviceId(id), master(id == 255), cameraManager(cameras), hidDeviceManager(hids)
{
}

QString DeviceBinding::modelNameForCamera(const MacCameraCapture &cam, const MacCamera *c)
{
    // The vendor test comes first because product ids mean something only within the maker's own
    // range; it also covers a null control, so the dereference below is reached only with a real
    // one.
    if (!isMakerControl(c))
        return QString();
    return CameraModels::modelNameForProduct(quint16(c->productId()), cam.deviceName());
}

void DeviceBinding::bindVirtualCamera()
{
    cameraCount = unsigned(cameraManager->macCameraList().size());
    CameraPtr found;
    for (const CameraPtr &v : cameraManager->virtualCameraList()) {
        // The name only has to contain the virtual camera's name, and the first such entry in the
        // list is taken.
        if (v->deviceName().contains(ModelTraits::virtualCameraName())) {
            found = v;
            break;
        }
    }
    {
        // The search runs without the lock, which is held just for the store. A failed search
        // stores null over an earlier virtual camera. The result goes into virtualCamera, not
        // camera, so hasCamera() is not affected by it.
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        virtualCamera = found;
    }
    if (!found)
        qCDebug(lcCamera, "On virtual UVCZir(%d) init failed", int(deviceId));
    else
        qCDebug(lcCamera, "This UVCZir initial for virtual camera.");
    hidDeviceType = 0;
}

void DeviceBinding::bindCameraAtIndex()
{
    const int id = deviceId;
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());
    // With no cameras listed the method ends here, before the HID pairing further down.
    if (cameras.isEmpty()) {
        qCDebug(lcCamera, "curDeviceId: %d, totalVideoDevices(%d) <= 0 returned...", id, 0);
        return;
    }
    // The id is used as a position in the camera list, so id 1 takes the second camera. An id past
    // the end binds no camera but still goes on to the HID pairing.
    if (id < cameras.size()) {
        const CameraPtr candidate = cameras.at(id);
        qCDebug(lcCamera, "For totalVideoDevices: %d, and found i == curDeviceID: %d", int(cameraCount), id);
        candidate->setChannelId(id);
        const std::shared_ptr<MacCamera> c = controlFor(*candidate, id);
        qCDebug(lcCamera, "When camera get productId: %04lx, name: %s", ulong(c ? c->productId() : 0),
               qPrintable(candidate->deviceName()));
        const QString model = modelNameForCamera(*candidate, c.get());
        // The vendor test guarantees that c is not null for the lines below, and the model test
        // keeps out products of the maker that have no camera name.
        if (isMakerControl(c.get()) && !model.isEmpty()) {
            qCDebug(lcCamera, "ON Mac uvcCamoc camera.productID: %04lx", ulong(c->productId()));
            std::lock_guard<std::recursive_mutex> guard(stateLock);
            camera = candidate;
            control = c;
            name = model;
            productId = qint32(c->productId());
            uniqueId = candidate->deviceUniqueID();
            serialNumber = c->serialNum().trimmed();
            initialized = true;
        } else {
            qCDebug(lcCamera, "camera be set to nil with vendorId:%d and deviceName: %s", int(c ? c->vendorId() : 0),
                   qPrintable(model));
        }
    }
    if (!hasCamera())
        qCDebug(lcCamera, "curDeviceId: %d, by camera == nil ", id);
    // This must follow the camera store above, since the pairing reads the held camera's unique
    // id. It is skipped when a HID device has been paired already.
    if (!hidPaired)
        setCurrentHidDevice();
    hidDeviceType = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        // Product ids from 0x0800 to 0x08ff give type 1; the rest, and a binding without a camera,
        // give type 0.
        deviceType = camera && CameraModels::isType1Product(quint16(productId)) ? 1 : 0;
    }
    qCDebug(lcCamera, "On Each UVCZir initialized for device: %d %s mode: %d", id, qPrintable(nameValue()), int(deviceType));
}

// ---- snapshots ----

DeviceBinding::CameraPtr DeviceBinding::currentCamera() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return camera;
}

std::shared_ptr<MacCamera> DeviceBinding::currentControl() const
{
    // The returned copy shares ownership, so the control stays alive for the caller even if a
    // selection on another thread replaces the member meanwhile.
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return control;
}

DeviceBinding::HidPtr DeviceBinding::currentHid() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return hidDevice;
}

void DeviceBinding::setHid(HidPtr hid)
{
    // Passing null unpairs the HID device, which setCurrentHidDevice does when no entry matches
    // the camera's location.
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    hidDevice = std::move(hid);
}

bool DeviceBinding::hasCamera() const { return currentCamera() != nullptr; }
bool DeviceBinding::hasHidDevice() const { return currentHid() != nullptr; }

UVCZirDeviceInfo DeviceBinding::deviceRecord() const
{
    // One lock spans all five fields, so a caller cannot get the name of one device with the
    // serial number of another while adoptCamera is writing them.
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    UVCZirDeviceInfo info;
    info.productId = productId;
    info.deviceType = deviceType;
    info.name = name;
    info.uniqueId = uniqueId;
    info.serialNumber = serialNumber;
    return info;
}

QString DeviceBinding::nameValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return name;
}

QString DeviceBinding::serialNumberValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return serialNumber;
}

std::string DeviceBinding::uniqueIdValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    // The conversion to a UTF-8 string happens under the lock, so the caller receives a text of
    // its own.
    return uniqueId.toStdString();
}

QString DeviceBinding::hidUniqueIdValue() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return hidUniqueId;
}

void DeviceBinding::clearVirtualCamera()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    virtualCamera.reset();
}

// ---- identity and pairing ----

std::string DeviceBinding::getDeviceUniqueId()
{
    // A held camera answers for itself; the HID list is consulted only without one.
    if (const CameraPtr cam = currentCamera()) {
        qCDebug(lcCamera, "[%s %d] camera: %s, deviceUniqueID: %s", "getDeviceUniqueId", int(deviceId),
               qPrintable(cam->deviceName()), qPrintable(cam->deviceUniqueID()));
        return cam->deviceUniqueID().toStdString();
    }
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    const int id = deviceId;
    // Here the binding's number is a position in the HID list, independent of which HID device is
    // paired. A number outside the list gives an empty string.
    if (id >= 0 && id < list.size()) {
        qCDebug(lcCamera, "(%d) [ %s]: %s, deviceUniqueId: %s", id, "getDeviceUniqueId", qPrintable(list.at(id)->deviceName()),
               qPrintable(list.at(id)->deviceUniqueID()));
        return list.at(id)->deviceUniqueID().toStdString();
    }
    return std::string();
}

void DeviceBinding::adoptHidOnlyDevice(const HidPtr &hid, const QString &modelName)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    hidPaired = true;
    initialized = true;
    // An empty model name leaves the name already recorded in place, while the unique id and
    // serial number are replaced in either case.
    if (!modelName.isEmpty())
        name = modelName;
    uniqueId = hid->deviceUniqueID();
    serialNumber = hid->serialNumber().trimmed();
    hidDevice = hid;
}

void DeviceBinding::setCurrentHidDevice()
{
    // With a camera held, the loop below looks for the HID interface at the same USB location;
    // without one, the second half adopts the first speakerphone or link device of the maker.
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    if (const CameraPtr cam = currentCamera()) {
        // The location part of the camera's unique id: the text before the
        // maker's vendor id, less its leading "0x".
        const QString uid = cam->deviceUniqueID();
        // For example, "0x1410000034a10811" has the vendor text at position 10, so the left part
        // is "0x14100000" and the location becomes "14100000". When the vendor text does not
        // occur, the whole id less its first two characters serves as the location.
        const int at = uid.indexOf(CameraModels::makerVendorHex());
        const QString location = (at >= 0 ? uid.left(at) : uid).mid(2).toLower();
        // The list is walked from its end, so the last matching entry wins when several interfaces
        // share the location.
        for (int i = list.size() - 1; i >= 0; --i) {
            const HidPtr &hid = list.at(i);
            const QString hidUid = hid->deviceUniqueID().toLower();
            // An empty location would be found in every id and pair the camera with an unrelated
            // device, so it is ruled out first. Both sides are in lower case by now.
            if (!location.isEmpty()
                && (hidUid.startsWith(location) || hidUid.endsWith(location) || hidUid.contains(location))) {
                setHid(hid);
                hidPaired = true;
                hidDeviceType = 0;
                qCDebug(lcCamera, "void MacUVCZirOC::setCurrentHidDevice() hid init OK");
                return;
            }
            qCDebug(lcCamera, "%s uidStr not compared: %s with currentUid: %s, full uniqueid: %s", "setCurrentHidDevice",
                   qPrintable(hidUid), qPrintable(location), qPrintable(uid));
        }
        qCDebug(lcCamera, "void MacUVCZirOC::setCurrentHidDevice() hid init fail");
        // No interface lies at the camera's location, so a HID device kept from an earlier pairing
        // is dropped rather than used with this camera.
        setHid(nullptr);
        hidDeviceType = 0;
        return;
    }
    // The flag is cleared before the search and set again by adoptHidOnlyDevice, so it stays false
    // when the list holds no suitable device.
    hidPaired = false;
    for (const HidPtr &hid : list) {
        if (hid->vendorId() != CameraModels::kMakerVendorId)
            continue;
        // The test goes by the device's name, while the model name recorded below is looked up by
        // product id.
        if (CameraModelRules::isSpeakerphone(hid->deviceName())) {
            qCDebug(lcCamera, "---------------setCurrentHidDevice (%d)-----------------", int(deviceId));
            qCDebug(lcCamera, "Dev:%s", qPrintable(hid->deviceName()));
            qCDebug(lcCamera, "PID:%04x", unsigned(hid->productId()));
            qCDebug(lcCamera, "VID:%04x", unsigned(hid->vendorId()));
            qCDebug(lcCamera, "UID:%s", qPrintable(hid->deviceUniqueID()));
            qCDebug(lcCamera, "------------------------------------------------------");
            adoptHidOnlyDevice(hid, hidOnlyModelName(hid->productId()));
            qCDebug(lcCamera, "[%s]: serialNumber: %s (%s)", "setCurrentHidDevice", qPrintable(serialNumberValue()),
                   qPrintable(hid->serialNumber()));
            // Type 1 is the audio interface in the terms of reOpenHid, so a later request for type
            // 1 returns at once for a speakerphone.
            hidDeviceType = 1;
            return;
        }
        if (hid->isLinkDevice()) {
            adoptHidOnlyDevice(hid, CameraModels::linkDongleModelName());
            return;
        }
    }
}

// ---- selection, list and presence ----

void DeviceBinding::adoptCamera(const CameraPtr &cam, const QString &model)
{
    // The control is created before the lock is taken. The master's id of 255 is no list position,
    // so it uses channel 0.
    std::shared_ptr<MacCamera> c = controlFor(*cam, master ? 0 : int(deviceId));
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    camera = cam;
    control = c;
    name = model;
    productId = c ? qint32(c->productId()) : -1;
    uniqueId = cam->deviceUniqueID();
    serialNumber = c ? c->serialNum().trimmed() : QString();
    // Without a control the product id is -1, which the cast turns into 0xffff; that lies outside
    // the type-1 range, so the type becomes 0.
    deviceType = CameraModels::isType1Product(quint16(productId)) ? 1 : 0;
    initialized = true;
}

bool DeviceBinding::setDevice(const QString &path)
{
    // Selection tries the cameras first, then the HID devices, and returns true only when the
    // device found has a known model name.
    qCDebug(lcCamera, "[%s]] Path = %s and curDeviceName: %s and curStreamId: %d", "setDevice", qPrintable(path),
           qPrintable(nameValue()), int(deviceId));
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    {
        // The old camera, control and HID device are let go before the search, so none of them
        // stays in use when nothing matches. The recorded name, unique id and serial number keep
        // their values until a new device is adopted.
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        cameraCount = unsigned(cameras.size());
        camera.reset();
        control.reset();
        hidDevice.reset();
        hidDeviceType = 0;
    }
    CameraPtr found;
    for (const CameraPtr &cam : cameras) {
        // A path may hold more than the unique id, hence the contains test. An empty id is
        // contained in every path and would select the wrong camera, so it is skipped.
        if (!cam->deviceUniqueID().isEmpty() && path.contains(cam->deviceUniqueID())) {
            found = cam;
            break;
        }
    }
    // Only a numbered binding marks the camera with its channel; the master leaves the camera's
    // channel as it is.
    if (found && !master)
        found->setChannelId(deviceId);
    qCDebug(lcCamera, "Compared selectedCamera: %s, sends devicePath: %s on deviceId: %d",
           found ? qPrintable(found->deviceUniqueID()) : "(null)", qPrintable(path), int(deviceId));
    if (!found) {
        for (const HidPtr &hid : hidDeviceManager->macHidDeviceList()) {
            // Unlike the camera search, this needs the whole path to equal the unique id, though
            // upper and lower case are treated alike.
            if (hid->deviceUniqueID().compare(path, Qt::CaseInsensitive) != 0)
                continue;
            qCDebug(lcCamera, "Dev:%s", qPrintable(hid->deviceName()));
            qCDebug(lcCamera, "PID:%04x", unsigned(hid->productId()));
            qCDebug(lcCamera, "VID:%04x", unsigned(hid->vendorId()));
            qCDebug(lcCamera, "UID:%s", qPrintable(hid->deviceUniqueID()));
            qCDebug(lcCamera, "------------------------------------------------------");
            {
                std::lock_guard<std::recursive_mutex> guard(stateLock);
                hidPaired = true;
                initialized = true;
            }
            QString model = hidOnlyModelName(hid->productId());
            // A link device is recognised by its own test, and its name replaces whatever the
            // product id lookup gave.
            if (hid->isLinkDevice())
                model = CameraModels::linkDongleModelName();
            if (model.isEmpty())
                return false;
            qCDebug(lcCamera, "Found %s", qPrintable(foundLogName(model)));
            qCDebug(lcCamera, "dev.deviceUniqueID = %s", qPrintable(hid->deviceUniqueID()));
            // The lock is taken only after the logging and the model lookup, and then covers the
            // whole change, so readers see the old record or the new one.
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
    std::shared_ptr<MacCamera> c = controlFor(*found, master ? 0 : int(deviceId));
    const QString model = modelNameForCamera(*found, c.get());
    if (isMakerControl(c.get()) && !model.isEmpty()) {
        // The control made above served only for the test, as adoptCamera creates its own. The
        // adoption has to come first so that the pairing finds the new camera's location.
        adoptCamera(found, model);
        setCurrentHidDevice();
        return true;
    }
    // A camera without a known model is still kept together with its control, although the result
    // is false and the record is not updated.
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    camera = found;
    control = c;
    return false;
}

QString DeviceBinding::getSerialNumber()
{
    const std::shared_ptr<MacCamera> c = currentControl();
    // This asks the control itself and returns the text untrimmed; serialNumberValue() gives the
    // trimmed copy from the record, which also covers HID-only devices.
    return c ? c->serialNum() : QString();
}

QList<UVCZirDeviceInfo> DeviceBinding::getDeviceList()
{
    QList<UVCZirDeviceInfo> list;
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());
    for (const CameraPtr &cam : cameras) {
        qCDebug(lcCamera, "%s deviceName: %s", "getDeviceList", qPrintable(cam->deviceName()));
        // The control is made on channel 0 just to read the identity of this camera, and is
        // released at the end of the pass.
        const std::shared_ptr<MacCamera> c = controlFor(*cam, 0);
        const QString model = modelNameForCamera(*cam, c.get());
        // An empty model also covers a null control and another maker's camera, so c can be
        // dereferenced below.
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
        // The speakerphone test comes before the link test, so a device that passes both is
        // treated as a speakerphone. HID devices of the maker that pass neither are left out,
        // which keeps cameras' own HID interfaces from being listed under a HID-only model.
        if (CameraModelRules::isSpeakerphone(hid->deviceName())) {
            model = hidOnlyModelName(hid->productId());
            // A speakerphone whose product id has no speakerphone row in the table is not listed.
            if (model.isEmpty())
                continue;
        } else if (hid->isLinkDevice()) {
            model = CameraModels::linkDongleModelName();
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

bool DeviceBinding::findVendorDevice()
{
    int count = 0;
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());
    for (const CameraPtr &cam : cameras) {
        const std::shared_ptr<MacCamera> c = controlFor(*cam, 0);
        if (isMakerControl(c.get())) {
            qCDebug(lcCamera, "find zolt device");
            ++count;
        }
    }
    const CameraPtr cam = currentCamera();
    const QString uid = deviceRecord().uniqueId;
    // With a camera held and at least one camera of the maker listed, the answer is whether the
    // record still carries the held camera's id, and the HID list is not read. Otherwise a
    // HID-only device of the maker has to match the recorded id.
    if (cam && count != 0)
        return uid == cam->deviceUniqueID();
    for (const HidPtr &hid : hidDeviceManager->macHidDeviceList()) {
        if (hid->vendorId() == CameraModels::kMakerVendorId
            && namesHidOnlyDevice(hid->deviceName())
            && hid->deviceUniqueID() == uid)
            return true;
    }
    return false;
}

bool DeviceBinding::isDevicePresent()
{
    const QString uid = deviceRecord().uniqueId;
    // An empty id means that no device has been recorded; without this test it would match a
    // listed device whose own id is empty.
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

void DeviceBinding::connectNewDevice()
{
    const QList<CameraPtr> cameras = cameraManager->macCameraList();
    cameraCount = unsigned(cameras.size());
    // Any held device, camera or HID, ends the call, so a newly plugged device never replaces one
    // in use. The camera count has been refreshed by then.
    if (hasCamera() || hasHidDevice())
        return;
    for (const CameraPtr &cam : cameras) {
        const std::shared_ptr<MacCamera> c = controlFor(*cam, 0);
        const QString model = modelNameForCamera(*cam, c.get());
        if (!isMakerControl(c.get()) || model.isEmpty())
            continue;
        qCDebug(lcCamera, "On connectNewdeivce: %s for curDeviceID: %d", qPrintable(model), int(deviceId));
        adoptCamera(cam, model);
        // The first suitable camera in list order is taken.
        break;
    }
    // This runs whether or not a camera was adopted: with one it pairs the HID interface, without
    // one it looks for a HID-only device.
    setCurrentHidDevice();
}

void DeviceBinding::releaseDevices(const UVCZirDeviceInfo &removed)
{
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        camera.reset();
        control.reset();
        hidDevice.reset();
    }
    // The camera has been reset above, so the call takes the HID-only half of setCurrentHidDevice
    // and can adopt another speakerphone or link device that is still listed.
    if (namesHidOnlyDevice(removed.name))
        setCurrentHidDevice();
}

void DeviceBinding::reOpenHid(int type)
{
    if (type == hidDeviceType)
        return;
    qCDebug(lcCamera, "reOpentHid type: %d, curDeviceType: %d", type, int(hidDeviceType));
    const HidPtr hid = currentHid();
    if (!hid) {
        qCDebug(lcCamera, "MacUVCZirOC::reOpenHid -> Hid device == nil");
        return;
    }
    const QString currentSn = hid->serialNumber().trimmed();
    // A null serial number is told apart from an empty one: only null stops the switch here.
    if (hid->serialNumber().isNull()) {
        qCDebug(lcCamera, "MacUVCZirOC::reOpenHid curDeviceSN == nil");
        return;
    }
    const qint32 pid = deviceRecord().productId;
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    HidPtr found;
    for (int i = list.size() - 1; i >= 0 && !found; --i) {
        const HidPtr &d = list.at(i);
        const QString sn = d->serialNumber().trimmed();
        // The audio interface is expected one product id above the recorded one: for 0x0810 it
        // looks for 0x0811. The 64-bit casts let the signed record and the device's id be compared
        // without wrapping.
        if (type == 1 && sn.contains(currentSn, Qt::CaseInsensitive) && qint64(d->productId()) == qint64(pid) + 1)
            found = d;
        else if (type == 0 && currentSn.contains(sn, Qt::CaseInsensitive) && qint64(d->productId()) == qint64(pid))
            found = d;
    }
    // When no counterpart is listed, the current HID device and its type stay as they were.
    if (!found)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        hidDevice = found;
        // Only the audio interface's id is recorded here, and it is kept after a return to video.
        if (type == 1)
            hidUniqueId = found->deviceUniqueID();
    }
    hidDeviceType = type;
    const char *kind = type == 1 ? "Device_Audio" : "Device_Video";
    qCDebug(lcCamera, "reOpentHid curDeviceType = %s", kind);
}
