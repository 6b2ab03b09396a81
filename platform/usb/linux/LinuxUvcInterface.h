#pragma once

#include "usb/UsbInterface.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class LinuxUsbDevice;

// A UVC VideoControl interface of a machine's USB device. uvcvideo owns the
// interface, so its class requests go through the device's V4L2 node:
// camera-terminal and processing-unit selectors as V4L2 controls (one
// mapping table, UvcV4l2Map), extension units through UVCIOC_CTRL_QUERY.
// A request the kernel refuses stalls, with one log line; nothing is retried.
// Any thread; requests on one interface may run side by side.
class LinuxUvcInterface : public UsbInterface
{
public:
    LinuxUvcInterface(std::weak_ptr<LinuxUsbDevice> device, int number);
    ~LinuxUvcInterface() override;

    int interfaceClass() const override { return 14; }
    int interfaceSubClass() const override { return 1; }
    int interfaceNumber() const override { return m_number; }
    UsbResult open() override;
    UsbResult close() override;
    UsbResult controlRequest(int pipe, UsbControlRequest &request) override;

private:
    struct Node; // an open V4L2 node, closed when the last request using it ends

    UsbResult mappedRequest(const Node &node, int kind, UsbControlRequest &request);
    UsbResult extensionRequest(const Node &node, UsbControlRequest &request);
    UsbResult refused(const Node &node, const UsbControlRequest &request, int error) const;

    std::weak_ptr<LinuxUsbDevice> m_device;
    int m_number;
    std::mutex m_lock;
    std::shared_ptr<Node> m_node;
};
