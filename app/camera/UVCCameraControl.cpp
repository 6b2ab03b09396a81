/*
 * Finds a USB device by its location and reads and writes its camera controls through the device's
 * video control interface. bindToLocation sets the device, interface and serial number that later
 * calls rely on; without an interface every control request fails. getValueForControl and
 * setValueForControl pick the path for a row: plain values go through getDataFor and setData,
 * pan/tilt records through the struct calls, and brightness is remapped on the way. All of these
 * end in sendControlRequest, which opens the interface for one request at a time.
 */
#include "UVCCameraControl.h"
#include "LogCategories.h"

#include "usb/UsbBackend.h"
#include "usb/UsbDevice.h"
#include "usb/UsbInterface.h"

#include <QDebug>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Smallest buffer for a pan/tilt read, so the fields at offsets 0 and 4 exist even when the
// control's length is shorter.
constexpr int kPanTiltBuffer = 64;

qint32 readLE32(const QByteArray &b, int offset)
{
    // Bytes past the end count as zero. The quint8 cast stops a negative char from spreading its
    // sign bits over the higher bytes: 10 0E 00 00 gives 3600, FF FF FF FF gives -1.
    quint32 v = 0;
    for (int i = 0; i < 4 && offset + i < b.size(); ++i)
        v |= quint32(quint8(b.at(offset + i))) << (8 * i);
    return qint32(v);
}

void writeLE32(QByteArray &b, int offset, qint32 value)
{
    // Never grows the array: bytes that would fall past its end are dropped, so callers size the
    // buffer first.
    for (int i = 0; i < 4 && offset + i < b.size(); ++i)
        b[offset + i] = char((quint32(value) >> (8 * i)) & 0xFF);
}

} // namespace

UVCCameraControl::UVCCameraControl(quint32 locationId, const VendorProductBlock &block)
{
    bindToLocation(locationId, block);
}

UVCCameraControl::UVCCameraControl(quint32 locationId)
{
    bindToLocation(locationId, VendorProductBlock());
    qCDebug(lcCamera, "DeviceSerialNumber = %s", qPrintable(m_serialNum));
}

UVCCameraControl::~UVCCameraControl() = default;

void UVCCameraControl::bindToLocation(quint32 locationId, const VendorProductBlock &block)
{
    m_locationId = locationId;
    // The old binding is dropped before the search, so when no device matches, the object is left
    // without device, interface and serial number instead of with stale ones.
    m_device.reset();
    m_interface.reset();
    m_serialNum.clear();
    for (const UsbDevicePtr &device : UsbBackend::instance()->devices()) {
        if (device->locationId() != locationId)
            continue;
        m_serialNum = getUSBSerialNumber(device);
        m_interface = getControlInferaceWithDeviceInterface(device);
        m_device = device;
        // Called before bindToLocation returns, and so during construction, with the members
        // already set. An empty function is skipped, and without a matching device there is no
        // call.
        if (block)
            block(device->vendorId(), device->productId());
        return;
    }
}

bool UVCCameraControl::isUsbDeviceConnected() const
{
    // False only for a bound device that reports itself gone; an object without a device gives
    // true.
    return !m_device || m_device->isConnected();
}

QString UVCCameraControl::getUSBSerialNumber(const UsbDevicePtr &device)
{
    quint8 index = 0;
    const UsbResult r = device->serialNumberStringIndex(&index);
    if (r != UsbResults::Success) {
        std::printf("Could not get serial number string index (error: %x)\n", r);
        return QString();
    }
    quint8 buffer[256] = {};
    UsbControlRequest request;
    // A standard GET_DESCRIPTOR request: type 3 (string) in the high byte of wValue, the index in
    // the low byte, and US English as the language. Index 3 gives wValue 0x0303.
    request.bmRequestType = 0x80;
    request.bRequest = 6;
    request.wValue = quint16(0x0300 + index);
    request.wIndex = 0x0409;
    request.wLength = sizeof(buffer);
    request.data = buffer;
    if (device->deviceRequest(request) != UsbResults::Success) {
        std::printf("Could not get serial number string using index\n");
        return QString();
    }
    // The descriptor's own length may disagree with what came: take the
    // smaller, never less than zero, in whole UTF-16 units.
    int textBytes = int(buffer[0]) - 2;
    textBytes = qMin(textBytes, int(request.lengthDone) - 2);
    // The first two bytes are the descriptor's length and type. With a stated length of 18 but 11
    // bytes received, 9 remain, the odd one is dropped and 8 bytes give 4 characters.
    textBytes = qMax(0, textBytes) & ~1;
    QString serial;
    for (int i = 0; i < textBytes; i += 2)
        serial.append(QChar(ushort(buffer[2 + i] | (buffer[3 + i] << 8))));
    return serial;
}

UsbInterfacePtr UVCCameraControl::getControlInferaceWithDeviceInterface(const UsbDevicePtr &device)
{
    // Class 14, subclass 1 is the USB video control interface. The first match is taken; without
    // one the result is null, which sendControlRequest checks for.
    const QList<UsbInterfacePtr> found = device->findInterfaces(14, 1);
    return found.isEmpty() ? nullptr : found.first();
}

bool UVCCameraControl::sendControlRequest(UsbControlRequest &request)
{
    // The callers below put the selector and the unit in the high bytes, so they are recovered
    // from there.
    const int selector = request.wValue >> 8;
    const int unit = request.wIndex >> 8;
    // Only failures of the camera terminal's zoom, pan/tilt and roll
    // requests are worth a log line; the others fail quietly.
    bool logFailure = false;
    if ((selector == 0x0B || selector == 0x0E || selector == 0x0F) && unit == 1) {
        qCDebug(lcCamera, "[%s] control %x", "sendControlRequest", selector);
        logFailure = true;
    }
    if (!m_interface) {
        qCDebug(lcCamera, "CameraControl Error: No interface to send request");
        return false;
    }
    const UsbResult opened = m_interface->open();
    // Exclusive access means the interface is already open elsewhere; the request is still tried,
    // and only other open errors end the call.
    if (opened != UsbResults::Success && opened != UsbResults::ExclusiveAccess)
        return false;
    const UsbResult r = m_interface->controlRequest(0, request);
    // Close only what this call opened; an interface someone else holds open stays open.
    if (opened == UsbResults::Success)
        m_interface->close();
    if (r == UsbResults::Success)
        return true;
    if (logFailure) {
        // Splits the code into 6, 12 and 14 bits: 0xE0004051 shows as system 0x38, subsystem 1,
        // code 0x51.
        qCDebug(lcCamera, "CameraControl Error: Control request failed: %08x, system(%04x), subsystem(%04x), code(%04x)", r,
               (r >> 26) & 0x3f, (r >> 14) & 0xfff, r & 0x3fff);
    }
    return false;
}

bool UVCCameraControl::setData(int value, int length, int selector, int unit)
{
    if (selector == 11 || selector == 14 || selector == 15)
        qCDebug(lcCamera, "[%s] current for selector: %x then sendControlReques\n\n", "setData", selector);
    if (length < 0 || length > 0xffff)
        return false;
    // A buffer of the control's own size: rows longer than the 32-bit value
    // (60-byte pan/tilt, 8-byte focus) get zeros after it.
    QByteArray buffer(qMax(length, 4), '\0');
    // The low byte comes first, so a control shorter than four bytes gets the low part of the
    // value: 65409 (0xFF81) with length 2 is sent as 81 FF.
    writeLE32(buffer, 0, value);
    UsbControlRequest request;
    // 0x21 is a class request to an interface, host to device; the reads use 0xA1 for the other
    // direction. Selector 2 of unit 3 gives wValue 0x0200 and wIndex 0x0300.
    request.bmRequestType = 0x21;
    request.bRequest = UVC_SET_CUR;
    request.wValue = quint16(selector << 8);
    request.wIndex = quint16(unit << 8);
    request.wLength = quint16(length);
    request.data = buffer.data();
    return sendControlRequest(request);
}

bool UVCCameraControl::setStructData(const void *buffer, int length, int selector, int unit)
{
    if (length < 0 || length > 0xffff || (length > 0 && !buffer))
        return false;
    // The request needs a writable pointer, so the caller's const data is copied; the copy lives
    // until the synchronous call below returns.
    QByteArray bytes(static_cast<const char *>(buffer), length);
    UsbControlRequest request;
    request.bmRequestType = 0x21;
    request.bRequest = UVC_SET_CUR;
    request.wValue = quint16(selector << 8);
    request.wIndex = quint16(unit << 8);
    request.wLength = quint16(length);
    request.data = bytes.data();
    return sendControlRequest(request);
}

int UVCCameraControl::getDataFor(int request, int length, int selector, int unit, bool *ok)
{
    // Cleared before the first exit, because a failure returns 0, which is also a possible value.
    // Callers need ok to tell the two apart.
    if (ok)
        *ok = false;
    if (length < 0 || length > 0xffff)
        return 0;
    // Room for the whole answer even when the control is longer than the value.
    QByteArray buffer(qMax(length, 4), '\0');
    UsbControlRequest r;
    r.bmRequestType = 0xA1;
    r.bRequest = quint8(request);
    r.wValue = quint16(selector << 8);
    r.wIndex = quint16(unit << 8);
    r.wLength = quint16(length);
    r.data = buffer.data();
    if (!sendControlRequest(r))
        return 0;
    if (ok)
        *ok = true;
    const qint32 value = readLE32(buffer, 0);
    // Gives a one-byte negative brightness its sign: 0x81 (129) becomes -127 and 0xFF becomes -1.
    // A two-byte 0xFF81 lies outside this range and is returned as 65409, for
    // mapForBrightnessValue to convert.
    if (selector == 2 && unit == 3 && value >= 0x81 && value <= 0xFF)
        return value - 256;
    return value;
}

bool UVCCameraControl::getStructDataFor(int request, int length, int selector, int unit, void *destination)
{
    if (length < 0 || length > 0xffff || (length > 0 && !destination))
        return false;
    UsbControlRequest r;
    r.bmRequestType = 0xA1;
    r.bRequest = quint8(request);
    r.wValue = quint16(selector << 8);
    r.wIndex = quint16(unit << 8);
    r.wLength = quint16(length);
    // The answer goes straight into the caller's memory, which must hold at least length bytes.
    // Callers here zero it beforehand, so bytes that are not filled read as 0.
    r.data = destination;
    return sendControlRequest(r);
}

bool UVCCameraControl::getPanTiltMinMaxFor(int request, int type, int length, int selector, int unit,
                                           QByteArray *out)
{
    Q_UNUSED(type);
    QByteArray buffer(qMax(length, kPanTiltBuffer), '\0');
    const bool ok = getStructDataFor(request, length, selector, unit, buffer.data());
    // After a failure the output is all zeros at full size, so getPanTiltFor can still read and
    // log both fields before it checks the result.
    if (out)
        *out = ok ? buffer : QByteArray(buffer.size(), '\0');
    return ok;
}

int UVCCameraControl::getPanTiltFor(int request, int type, int length, int selector, int unit)
{
    QByteArray minData;
    QByteArray maxData;
    const bool minOk = getPanTiltMinMaxFor(UVC_GET_MIN, type, length, selector, unit, &minData);
    const bool maxOk = getPanTiltMinMaxFor(UVC_GET_MAX, type, length, selector, unit, &maxData);
    const int minPan = readLE32(minData, 0);
    const int minTilt = readLE32(minData, 4);
    const int maxPan = readLE32(maxData, 0);
    const int maxTilt = readLE32(maxData, 4);
    qCDebug(lcCamera, "%s-selector: 0x%02X, Min: (pan: %d, tilt: %d), Max: (pan: %d, tilt: %d)", "getPanTiltFor", selector,
           minPan, minTilt, maxPan, maxTilt);

    QByteArray current(qMax(length, kPanTiltBuffer), '\0');
    const bool curOk = getStructDataFor(request, length, selector, unit, current.data());
    const int pan = readLE32(current, 0);
    const int tilt = readLE32(current, 4);
    qCDebug(lcCamera, "%s-selector: 0x%02X, Pan: %d, Tilt: %d", "getPanTiltFor", selector, pan, tilt);
    // Checked only after all three reads, so the log lines show what did arrive. The angle needs
    // both limits as well as the current position, hence one failure is enough for kNoValue.
    if (!curOk || !minOk || !maxOk)
        return kNoValue;

    bool panOk = false;
    bool tiltOk = false;
    const int panAngle = convertPanToAngle(pan, maxPan, minPan, &panOk);
    const int tiltAngle = convertTiltToAngle(tilt, maxTilt, minTilt, &tiltOk);
    // Only the requested axis needs a usable range: a device whose tilt minimum equals its maximum
    // can still report pan.
    if (type == 1 ? !tiltOk : !panOk)
        return kNoValue;
    qCDebug(lcCamera, "selector: 0x%02X, Angle: Pan: %d, Tilt: %d", selector, panAngle, tiltAngle);
    return type == 1 ? tiltAngle : panAngle;
}

int UVCCameraControl::getValueForControl(const UvcControlRow &row)
{
    if (row.selector == 13)
        return getPanTiltFor(UVC_GET_CUR, row.type, row.size, 13, row.unit);
    bool ok = false;
    const int value = getDataFor(UVC_GET_CUR, row.size, row.selector, row.unit, &ok);
    // A failed read is no value, not a value of 0.
    if (!ok)
        return kNoValue;
    if (row.unit == 3 && row.selector == 2)
        return mapForBrightnessValue(value, 1);
    return value;
}

bool UVCCameraControl::setValueForControl(int value, const UvcControlRow &row)
{
    if (row.unit == 3 && row.selector == 2)
        value = mapForBrightnessValue(value, 0);
    if (row.selector == 13) {
        // Pan and tilt share one record: keep the other axis where it is by
        // starting from the current record and replacing only this row's field.
        QByteArray record(qMax(int(row.size), 8), '\0');
        // A failed read may leave part of a record behind, so it is cleared; the other axis is
        // then sent as 0.
        if (!getStructDataFor(UVC_GET_CUR, row.size, row.selector, row.unit, record.data()))
            record.fill('\0');
        // The value is written as given, with no conversion from degrees. For tilt, 3600 puts 10
        // 0E 00 00 in bytes 4 to 7 and leaves the pan bytes alone.
        writeLE32(record, row.type == 1 ? 4 : 0, value);
        return setStructData(record.constData(), row.size, row.selector, row.unit);
    }
    return setData(value, row.size, row.selector, row.unit);
}

int UVCCameraControl::mapForBrightnessValue(int value, int status)
{
    // A nonzero status converts from the device's 16-bit form, 0 converts to it: 65409 reads as
    // -127, and -127 is written as 65409. Values outside -127 to 127, such as 128 or 0xFF80,
    // become 0 in both directions.
    if (status != 0) {
        if (value >= 0xFF81 && value <= 0xFFFF)
            return value - 65536;
        if (value >= 0 && value <= 127)
            return value;
        return 0;
    }
    if (value >= -127 && value <= -1)
        return value + 65536;
    if (value >= 0 && value <= 127)
        return value;
    return 0;
}

namespace {
int toAngle(int value, int max, int min, double span, int offset, bool *ok)
{
    // An empty range would divide by zero, so it is reported through ok instead of as an angle.
    if (max == min) {
        if (ok)
            *ok = false;
        return 0;
    }
    if (ok)
        *ok = true;
    // Doubles keep the differences from overflowing an int. The fraction is cut before the offset
    // is taken off: for pan with limits 0 and 676, 339 gives 169.5, then 169, then 0. Values
    // outside the limits are not clamped.
    const double angle = (double(value) - double(min)) * (span / (double(max) - double(min)));
    return int(std::trunc(angle)) - offset;
}
} // namespace

int UVCCameraControl::convertPanToAngle(int value, int max, int min, bool *ok)
{
    // Maps the device's range onto -169 to 169 degrees, with the middle at 0.
    return toAngle(value, max, min, 338.0, 169, ok);
}

int UVCCameraControl::convertTiltToAngle(int value, int max, int min, bool *ok)
{
    // The range is not symmetric: the minimum gives -30 and the maximum 90, so 0 degrees lies a
    // quarter of the way up.
    return toAngle(value, max, min, 120.0, 30, ok);
}
