/*
 * Builds a camera object from what the capture side reports and sends each standard control
 * through the table row of its device family. The form of the unique id picks the way the USB ids
 * are found: from the model text, or from the USB device at the location the id contains. Both
 * ways end in finishInit, which needs those ids to choose the control table, so no control may be
 * used before it. Each getter and setter checks the connection before it makes a request.
 */
#include "MacCamera.h"
#include "LogCategories.h"

#include "CameraModels.h"
#include "ModelTraits.h"

#include <QDebug>
#include <QStringList>

#include <thread>

namespace {

// The value 0 to 15 of one hexadecimal digit in either case; -1 for other characters, which
// leadingHex takes as the end of the number.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The leading hexadecimal number of a text ("0x" optional); 0 when it does
// not begin with one.
quint32 leadingHex(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    quint32 v = 0;
    for (QChar c : t) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        // Four bits per digit: "1A2g" gives 1, 26, 418 and stops at the g. Beyond eight digits the
        // leading ones are shifted out, so "123456789" leaves 0x23456789.
        v = (v << 4) | quint32(d);
    }
    return v;
}

// "0x" texts are hexadecimal, others decimal (leading digits only).
quint32 parseId(const QString &text)
{
    // The prefix decides the base: "0x10" is 16, "10" is 10 and "12ab" is 12. Unlike leadingHex
    // the decimal way does not trim, so a leading space gives 0.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return leadingHex(text);
    quint32 v = 0;
    for (QChar c : text) {
        if (!c.isDigit())
            break;
        v = v * 10 + quint32(c.digitValue());
    }
    return v;
}

} // namespace

bool MacCamera::isVZirUniqueIdCorrect(const QString &uniqueId)
{
    return uniqueId == ModelTraits::virtualCameraUniqueId();
}

// The caller owns the result. On a null return the half-built camera is freed by its unique_ptr.
std::unique_ptr<MacCamera> MacCamera::initWithCaptureDevice(const CaptureDevice &device, int channelId)
{
    std::unique_ptr<MacCamera> camera(new MacCamera);
    camera->m_channelType = 0;
    camera->m_channelId = channelId;
    camera->m_streamNum = 0;
    camera->m_captureDevice = device;

    const QString uid = device.uniqueId;
    // A name that contains the virtual camera's name takes this way even when its unique id has
    // dashes.
    if (!uid.contains(QLatin1Char('-')) || device.localizedName.contains(ModelTraits::virtualCameraName())) {
        // Unique id without dashes: location, vendor and product in one hex text.
        QString vendorText = QStringLiteral("0");
        // Both ids stay "0", and so become 0, when the model text does not have the expected form.
        QString productText = QStringLiteral("0");
        if (device.modelId.startsWith(QLatin1String("UVC Camera VendorID_"))) {
            const QStringList words = device.modelId.split(QLatin1Char(' '));
            if (words.size() > 3) {
                // The third and fourth words hold the ids, each after its first underscore: "UVC
                // Camera VendorID_12 ProductID_34" gives "12" and "34".
                vendorText = words.at(2).section(QLatin1Char('_'), 1);
                productText = words.at(3).section(QLatin1Char('_'), 1);
            }
        }
        // The location ends where the maker's vendor text begins. Without the cut, the digits
        // after it would push the location out of the 32 bits that leadingHex keeps.
        const int cut = uid.indexOf(CameraModels::makerVendorHex());
        const quint32 location = leadingHex(cut < 0 ? uid : uid.left(cut));
        // An empty block, because the ids come from the model text and nothing has to be waited
        // for.
        camera->bindToLocation(location, VendorProductBlock());
        qCDebug(lcCamera, "DeviceSerialNumber = %s", qPrintable(camera->serialNum()));
        camera->m_deviceName = device.localizedName;
        camera->m_deviceUniqueID = uid;
        camera->m_vendorId = parseId(vendorText);
        camera->m_productId = parseId(productText);
    } else {
        const QStringList parts = uid.split(QLatin1Char('-'));
        // Parts 1 to 4 are read below, so five are the least that will do.
        if (parts.size() < 5)
            return nullptr;
        QString p1 = parts.at(1);
        if (p1.isEmpty()) {
            qCDebug(lcCamera, "uniqueID format incorrectly or empty");
            qCDebug(lcCamera) << "UniqueID format incorrectly or empty:" << uid;
            return nullptr;
        }
        // Only the first character is replaced: "0014" becomes "0x014". The location number is the
        // same with or without the prefix, but the prefix becomes part of the unique id built
        // below.
        if (p1.startsWith(QLatin1Char('0')))
            p1.replace(0, 1, QStringLiteral("0x"));
        // "0x014" and "1000" join to "0x0141000", which reads as location 0x141000.
        const QString locationText = p1 + parts.at(2);
        const quint32 location = leadingHex(locationText);
        qCDebug(lcCamera) << "\n >>> Scanned uniqueid:" << location << "<<< \n";
        QString tail = parts.at(4);
        // Removes every run of four zeros, not only a leading one: "00005678ABCD" becomes
        // "5678ABCD". With the location text above and a fourth part "1234", the id is
        // "0x014100012345678ABCD".
        tail.remove(QStringLiteral("0000"));
        const QString ownUniqueId = locationText + parts.at(3) + tail;
        qCDebug(lcCamera) << "\n >>> device.modelID:" << device.modelId << "<<< \n";

        bool delivered = false;
        quint32 vendor = 0;
        quint32 product = 0;
        // The block hands over the ids found at the location; delivered tells an answer apart from
        // ids that are 0.
        camera->bindToLocation(location, [&](int v, int p) {
            vendor = quint32(v);
            product = quint32(p);
            delivered = true;
        });
        // At most seven pauses of at least 500 microseconds, about 3.5 ms in all. If the block has
        // already run during the bind, there is no pause.
        for (int i = 0; i < 7 && !delivered; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            qCDebug(lcCamera, "on wait for init with locationID to get vendorID and productId");
        }
        // Without the ids no control table can be chosen, so the camera is given up.
        if (!delivered) {
            qCDebug(lcCamera, "%s init failed for %s", "initWithCaptureDevice", qPrintable(device.localizedName));
            return nullptr;
        }
        camera->m_deviceName = device.localizedName;
        // Here the rebuilt id is stored; the other way keeps the capture side's id as it is. The
        // original stays readable in the capture device record.
        camera->m_deviceUniqueID = ownUniqueId;
        camera->m_vendorId = vendor;
        camera->m_productId = product;
    }
    camera->finishInit();
    return camera;
}

// Last step of both ways of initWithCaptureDevice; it reads the ids, the names and the capture
// device record, so they must be set before.
void MacCamera::finishInit()
{
    dev_uvc_controls = UvcControlTable::forDevice(m_vendorId, m_productId);
    // Model id, unique id and name must all match; a camera that shares only the name is not taken
    // as the virtual one.
    m_isZoltVirtualCamera = m_captureDevice.modelId == ModelTraits::virtualCameraModelId()
                            && isVZirUniqueIdCorrect(m_captureDevice.uniqueId)
                            && m_captureDevice.localizedName == ModelTraits::virtualCameraName();
    m_channelType = m_isZoltVirtualCamera ? 1 : 0;
    qCDebug(lcCamera, "New MacCamera initialized: %s, %s", qPrintable(m_deviceName), qPrintable(m_deviceUniqueID));
    qCDebug(lcCamera, "================ Device ===================\nname: %s, \nmodelID: %s, \nuniqueId: %s, "
           "\nmanufacturer: %s\n isVirtual: %d",
           qPrintable(m_deviceName), qPrintable(m_captureDevice.modelId), qPrintable(m_captureDevice.uniqueId),
           qPrintable(m_captureDevice.manufacturer), int(m_isZoltVirtualCamera));
    m_initialFramesToSkip = 15;
}

bool MacCamera::isConnected() const
{
    // The capture side's own test wins whenever it is set; the USB state is asked only without it.
    if (m_captureDevice.isConnected)
        return m_captureDevice.isConnected();
    return isUsbDeviceConnected();
}

// Common path of the plain getters. The method name serves only the log line, and a disconnected
// camera answers kNoValue before any request.
int MacCamera::readRow(const UvcControlRow &row, const char *method, bool logDisconnected)
{
    if (!isConnected()) {
        if (logDisconnected)
            qCDebug(lcCamera, "%s not connected", method);
        return kNoValue;
    }
    return getValueForControl(row);
}

// Counterpart of readRow: false means disconnected or whatever setValueForControl reports as
// false.
bool MacCamera::writeRow(int value, const UvcControlRow &row, const char *method, bool logDisconnected)
{
    if (!isConnected()) {
        if (logDisconnected)
            qCDebug(lcCamera, "%s not connected", method);
        return false;
    }
    return setValueForControl(value, row);
}

// Each pair below differs only in its table row and log name. The last argument is false for
// these, so polling them on a disconnected camera leaves no log line.
int MacCamera::getExposure() { return readRow(dev_uvc_controls.exposure, "MacCamera::getExposure", false); }
bool MacCamera::setExposure(int v) { return writeRow(v, dev_uvc_controls.exposure, "MacCamera::setExposure", false); }
int MacCamera::getBrightness() { return readRow(dev_uvc_controls.brightness, "MacCamera::getBrightness", false); }
bool MacCamera::setBrightness(int v) { return writeRow(v, dev_uvc_controls.brightness, "MacCamera::setBrightness", false); }
int MacCamera::getContrast() { return readRow(dev_uvc_controls.contrast, "MacCamera::getContrast", false); }
bool MacCamera::setContrast(int v) { return writeRow(v, dev_uvc_controls.contrast, "MacCamera::setContrast", false); }
int MacCamera::getSaturation() { return readRow(dev_uvc_controls.saturation, "MacCamera::getSaturation", false); }
bool MacCamera::setSaturation(int v) { return writeRow(v, dev_uvc_controls.saturation, "MacCamera::setSaturation", false); }
int MacCamera::getSharpness() { return readRow(dev_uvc_controls.sharpness, "MacCamera::getSharpness", false); }
bool MacCamera::setSharpness(int v) { return writeRow(v, dev_uvc_controls.sharpness, "MacCamera::setSharpness", false); }
int MacCamera::getWhiteBalance() { return readRow(dev_uvc_controls.whiteBalance, "MacCamera::getWhiteBalance", false); }
bool MacCamera::setWhiteBalance(int v) { return writeRow(v, dev_uvc_controls.whiteBalance, "MacCamera::setWhiteBalance", false); }
int MacCamera::getAbsoluteFocus() { return readRow(dev_uvc_controls.absoluteFocus, "MacCamera::getAbsoluteFocus", false); }
bool MacCamera::setAbsoluteFocus(int v) { return writeRow(v, dev_uvc_controls.absoluteFocus, "MacCamera::setAbsoluteFocus", false); }
// Pan, tilt and zoom pass true, so a call on a disconnected camera is logged.
int MacCamera::getPan() { return readRow(dev_uvc_controls.pan, "MacCamera::getPan", true); }
bool MacCamera::setPan(int v) { return writeRow(v, dev_uvc_controls.pan, "MacCamera::setPan", true); }
int MacCamera::getTilt() { return readRow(dev_uvc_controls.tilt, "MacCamera::getTilt", true); }
bool MacCamera::setTilt(int v) { return writeRow(v, dev_uvc_controls.tilt, "MacCamera::setTilt", true); }
int MacCamera::getZoom() { return readRow(dev_uvc_controls.zoom, "MacCamera::getZoom", true); }
bool MacCamera::setZoom(int v) { return writeRow(v, dev_uvc_controls.zoom, "MacCamera::setZoom", true); }
int MacCamera::getPowerLineFrequency() { return readRow(dev_uvc_controls.powerLineFrequency, "MacCamera::getPowerLineFrequency", false); }
bool MacCamera::setPowerLineFrequency(int v) { return writeRow(v, dev_uvc_controls.powerLineFrequency, "MacCamera::setPowerLineFrequency", false); }
int MacCamera::getBackLightCompensation() { return readRow(dev_uvc_controls.backLightCompensation, "MacCamera::getBackLightCompensation", false); }
bool MacCamera::setBackLightCompensation(int v) { return writeRow(v, dev_uvc_controls.backLightCompensation, "MacCamera::setBackLightCompensation", false); }
int MacCamera::getLowLightCompensation() { return readRow(dev_uvc_controls.lowLightCompensation, "MacCamera::getLowLightCompensation", false); }
bool MacCamera::setLowLightCompensation(int v) { return writeRow(v, dev_uvc_controls.lowLightCompensation, "MacCamera::setLowLightCompensation", false); }

// Reads the current value directly with the row's size, selector and unit instead of through
// readRow, whose kNoValue is non-zero and would read as on. Disconnected answers false, like off.
bool MacCamera::getAutoWhiteBalance()
{
    if (!isConnected())
        return false;
    const UvcControlRow &row = dev_uvc_controls.autoWhiteBalance;
    return getDataFor(UVC_GET_CUR, row.size, row.selector, row.unit) != 0;
}

bool MacCamera::setAutoWhiteBalance(int value)
{
    if (!isConnected())
        return false;
    const UvcControlRow &row = dev_uvc_controls.autoWhiteBalance;
    // Any non-zero value is sent as 1.
    return setData(value != 0 ? 1 : 0, row.size, row.selector, row.unit);
}

bool MacCamera::getAutoFocus()
{
    if (!isConnected())
        return false;
    const UvcControlRow &row = dev_uvc_controls.autoFocus;
    return getDataFor(UVC_GET_CUR, row.size, row.selector, row.unit) != 0;
}

bool MacCamera::setAutoFocus(int value)
{
    if (!isConnected())
        return false;
    // Only the low byte counts, read as signed: 1 stays 1, 255 becomes -1 and 256 becomes 0.
    return setValueForControl(int(qint8(value & 0xFF)), dev_uvc_controls.autoFocus);
}
