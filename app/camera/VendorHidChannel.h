#pragma once

#include "ExHidReport.h"
#include "HidExchangeLock.h"

#include "MacHidDeviceManager.h"

class DeviceBinding;

// The maker's vendor protocol on the HID device a binding paired: report
// framing (512-byte [8, 0x10|tag, selector, data] requests, 32- and 510-byte
// generic reports), the drain of stale replies, the read retries per model,
// the status read-back and acknowledgements, and the device's exchange lock
// held across a request and its reply. Runs on the caller's thread; the
// device is a snapshot taken per call.
class VendorHidChannel
{
public:
    using HidPtr = MacHidDeviceManager::DevicePtr;

    VendorHidChannel(const DeviceBinding &binding, MacHidDeviceManager *hidDeviceManager);
    VendorHidChannel(const VendorHidChannel &) = delete;
    VendorHidChannel &operator=(const VendorHidChannel &) = delete;

    // Vendor reports
    int setExHidProperty(const char *report, int length);
    int setExHidReport(const char *report, int length, int mode);
    int getExHidReport(ExHidReport *record, int length);
    int setHidProperty(int selector, const void *data, int length, int tag);
    int hidRead(int selector, void *destination, int length, int mode);
    void flushHidBuffer(const unsigned char *report, bool check);

    // Audio-class and generic HID
    int getUACHidProperty(int selector, void *buffer, int length);
    int setUACHidProperty(int selector, const void *data, int length);
    int getGenHidProperty(int reportId, int tag, void *buffer, int length);
    int setGenHidProperty(int reportId, int tag, int selector, const void *data, int length);
    int setGenHidProperty2(int reportId, int tag, const void *data, int length);
    int sendHidCommand(int first, int second);
    void flushHidReports();

    // The exchange lock of the HID device now in use.
    HidExchangeHold holdHidExchange();

private:
    bool isQuickModel() const;
    bool isLongWaitModel() const;
    static bool writeHid(const HidPtr &hid, const unsigned char *bytes, int length);
    bool flushAndWriteReport(const HidPtr &hid, const char *report, int length, unsigned char head[3]);

    const DeviceBinding &binding;
    MacHidDeviceManager *const hidDeviceManager;
};
