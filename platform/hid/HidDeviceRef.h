#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// Status codes of HID calls, with the values the system logs.
namespace HidReturn {
constexpr int Success = 0;
constexpr int Error = int(0xE00002BC);
constexpr int NotOpen = int(0xE00002CD);
constexpr int NoDevice = int(0xE00002C0);
constexpr int ExclusiveAccess = int(0xE00002C5);
} // namespace HidReturn

// Property keys of a HID device.
namespace HidKey {
inline const QString VendorID = QStringLiteral("VendorID");
inline const QString ProductID = QStringLiteral("ProductID");
inline const QString Manufacturer = QStringLiteral("Manufacturer");
inline const QString Product = QStringLiteral("Product");
inline const QString SerialNumber = QStringLiteral("SerialNumber");
inline const QString LocationID = QStringLiteral("LocationID");
} // namespace HidKey

// One HID interface of a device, as the HID manager hands it out. Input
// reports arrive through the registered callback on the thread the device is
// scheduled on (the GUI thread's event loop); runLoopRunOnce() lets a reader
// on that thread handle a pending report now, without ever waiting.
class HidDeviceRef
{
public:
    using InputReportCallback = std::function<void(const unsigned char *report, int length)>;

    virtual ~HidDeviceRef();

    virtual QVariant property(const QString &key) const = 0;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual bool isOpen() const = 0;

    // Input reports are delivered on the calling thread from now on.
    virtual void scheduleWithRunLoop() = 0;
    virtual void unscheduleFromRunLoop() = 0;
    virtual void registerInputReportCallback(InputReportCallback callback, int bufferLength) = 0;
    virtual void registerRemovalCallback(std::function<void()> callback) = 0;

    // Handles at most one pending input report when called on the thread the
    // device is scheduled on; does nothing elsewhere. Never blocks.
    virtual void runLoopRunOnce() = 0;

    // Sends an output report.
    virtual int setReport(int reportId, const unsigned char *bytes, int length) = 0;

    // Whether two references stand for the same device.
    virtual bool sameDevice(const HidDeviceRef &other) const { return this == &other; }
};

using HidDevicePtr = std::shared_ptr<HidDeviceRef>;
