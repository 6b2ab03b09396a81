#pragma once

#include "usb/UsbInterface.h"

#include "sim/SimDevice.h"

#include <atomic>

// An interface of a simulated device. Class requests on the VideoControl
// interface go to the device's UVC facet.
class SimUsbInterface : public UsbInterface
{
public:
    SimUsbInterface(SimDevicePtr device, int interfaceClass, int interfaceSubClass, int number);

    int interfaceClass() const override { return m_class; }
    int interfaceSubClass() const override { return m_subClass; }
    int interfaceNumber() const override { return m_number; }
    UsbResult open() override;
    UsbResult close() override;
    UsbResult controlRequest(int pipe, UsbControlRequest &request) override;

private:
    SimDevicePtr m_device;
    int m_class;
    int m_subClass;
    int m_number;
    std::atomic<bool> m_open{false};
};
