#pragma once

#include "UvcControlRow.h"

#include "usb/UsbTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The UVC request layer of one USB camera, found by its USB location: reads
// the device's serial number and sends SET and GET class requests to any
// unit and selector of its VideoControl interface. No lock: requests are
// synchronous and block the calling thread.
class UVCCameraControl
{
public:
    enum RequestCode : int {
        UVC_SET_CUR = 0x01,
        UVC_GET_CUR = 0x81,
        UVC_GET_MIN = 0x82,
        UVC_GET_MAX = 0x83,
        UVC_GET_RES = 0x84,
        UVC_GET_DEF = 0x87,
    };
    // What a getter answers when it has no value: device gone or request failed.
    static constexpr int kNoValue = -32768;

    using VendorProductBlock = std::function<void(int vendorId, int productId)>;

    // Binds to the USB device at the location and calls the block once,
    // synchronously, with its vendor and product ids. Without a matching
    // device the object has no interface, every request fails and the block
    // is not called.
    UVCCameraControl(quint32 locationId, const VendorProductBlock &block);
    explicit UVCCameraControl(quint32 locationId);
    virtual ~UVCCameraControl();

    UVCCameraControl(const UVCCameraControl &) = delete;
    UVCCameraControl &operator=(const UVCCameraControl &) = delete;

    QString getUSBSerialNumber(const UsbDevicePtr &device);
    UsbInterfacePtr getControlInferaceWithDeviceInterface(const UsbDevicePtr &device);

    bool sendControlRequest(UsbControlRequest &request);
    // SET_CUR of a scalar: the value's little-endian bytes at the start of a
    // zeroed buffer of the given length.
    bool setData(int value, int length, int selector, int unit);
    bool setStructData(const void *buffer, int length, int selector, int unit);
    // GET of a scalar: the first four bytes of the answer, little endian;
    // 0 on failure (ok, when given, tells the two apart).
    int getDataFor(int request, int length, int selector, int unit, bool *ok = nullptr);
    bool getStructDataFor(int request, int length, int selector, int unit, void *destination);
    // GET of a pan/tilt record into out (resized to the length); false when
    // the request failed.
    bool getPanTiltMinMaxFor(int request, int type, int length, int selector, int unit, QByteArray *out);
    // The pan (type 0) or tilt (type 1) angle of a selector-13 record;
    // kNoValue when a read failed or the device reports an empty range.
    int getPanTiltFor(int request, int type, int length, int selector, int unit);

    int getValueForControl(const UvcControlRow &row);
    bool setValueForControl(int value, const UvcControlRow &row);

    static int mapForBrightnessValue(int value, int status);
    // The full range maps to -169..169 (pan) and -30..90 (tilt) degrees. A
    // range whose maximum equals its minimum has no angle: ok becomes false.
    static int convertPanToAngle(int value, int max, int min, bool *ok = nullptr);
    static int convertTiltToAngle(int value, int max, int min, bool *ok = nullptr);

    bool hasInterface() const { return m_interface != nullptr; }
    QString serialNum() const { return m_serialNum; }
    quint32 locationId() const { return m_locationId; }
    // Whether the bound USB device is still plugged in; true when none was
    // bound (requests then fail for want of an interface).
    bool isUsbDeviceConnected() const;

protected:
    UVCCameraControl() = default;
    void bindToLocation(quint32 locationId, const VendorProductBlock &block);

private:
    UsbDevicePtr m_device;
    UsbInterfacePtr m_interface;
    QString m_serialNum;
    quint32 m_locationId = 0;
};
