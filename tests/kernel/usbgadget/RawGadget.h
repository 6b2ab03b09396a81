#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <linux/usb/ch9.h>
#include <linux/usb/raw_gadget.h>

// One session of /dev/raw-gadget: a gadget bound to a UDC from open() until
// close(). Calls block as the ioctls do; a signal to the blocked thread ends
// the call with EINTR (how the gadget is unplugged).
class RawGadget
{
public:
    struct Event
    {
        quint32 type = USB_RAW_EVENT_INVALID;
        usb_ctrlrequest setup {};
    };

    RawGadget() = default;
    ~RawGadget();
    RawGadget(const RawGadget &) = delete;
    RawGadget &operator=(const RawGadget &) = delete;

    bool open(const QString &driver, const QString &device, int speed, QString *error);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // False with errno set when interrupted or the gadget is gone.
    bool fetchEvent(Event &event);
    bool ep0Write(const QByteArray &data);
    bool ep0Read(int length, QByteArray &data);
    bool ep0Stall();
    bool configure();
    bool vbusDraw(int milliamps);
    // The UDC's endpoints, for choosing addresses.
    QList<usb_raw_ep_info> endpoints();
    // Handle of the enabled endpoint, -1 on failure.
    int enableEndpoint(const usb_endpoint_descriptor &desc);
    bool disableEndpoint(int handle);
    // Answers the bytes written, -1 on failure (errno set).
    int epWrite(int handle, const char *data, int length, bool zeroPacket = false);
    int epRead(int handle, int length, QByteArray &data);

    // The payload size the gadget streams in: one host bulk request of 32 packets.
    static constexpr int MaxTransfer = 16384;

private:
    bool ep0(unsigned long request, const char *data, int length, QByteArray *in);
    int m_fd = -1;
};
