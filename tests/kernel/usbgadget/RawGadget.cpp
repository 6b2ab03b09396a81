/*
 * Wraps the ioctls of /dev/raw-gadget in one object that owns the descriptor. open() must succeed
 * first; the owner then fetches events, answers on endpoint 0, enables endpoints, and moves data
 * by the handles it got back. Transfers are copied through a temporary buffer that holds the
 * kernel's header with the payload behind it. Failures come back as false or a negative count,
 * with errno left from the ioctl.
 */
#include "RawGadget.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// usb_raw_ep_io ends in a flexible array, so header and payload must share one allocation. Zero
// filling leaves flags at 0 for callers that set none.
struct IoBuffer
{
    std::vector<char> bytes;
    explicit IoBuffer(int length) : bytes(sizeof(usb_raw_ep_io) + size_t(length), 0) {}
    usb_raw_ep_io *io() { return reinterpret_cast<usb_raw_ep_io *>(bytes.data()); }
};

} // namespace

RawGadget::~RawGadget() { close(); }

bool RawGadget::open(const QString &driver, const QString &device, int speed, QString *error)
{
    close();
    m_fd = ::open("/dev/raw-gadget", O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        *error = QStringLiteral("open /dev/raw-gadget: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    usb_raw_init init {};
    const QByteArray d = driver.toLatin1(), n = device.toLatin1();
    // Copying at most UDC_NAME_LENGTH_MAX - 1 bytes into the zeroed struct keeps a terminating
    // NUL, even for a name that is too long.
    std::memcpy(init.driver_name, d.constData(), size_t(qMin(d.size(), UDC_NAME_LENGTH_MAX - 1)));
    std::memcpy(init.device_name, n.constData(), size_t(qMin(n.size(), UDC_NAME_LENGTH_MAX - 1)));
    init.speed = quint8(speed);
    // INIT has to precede RUN. The message is built before close(), which could overwrite errno.
    if (ioctl(m_fd, USB_RAW_IOCTL_INIT, &init) < 0 || ioctl(m_fd, USB_RAW_IOCTL_RUN, 0) < 0) {
        *error = QStringLiteral("raw-gadget on %1: %2").arg(device, QString::fromLocal8Bit(strerror(errno)));
        close();
        return false;
    }
    return true;
}

void RawGadget::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RawGadget::fetchEvent(Event &event)
{
    std::vector<char> buf(sizeof(usb_raw_event) + sizeof(usb_ctrlrequest), 0);
    auto *e = reinterpret_cast<usb_raw_event *>(buf.data());
    // Tells the kernel how many bytes fit behind the event header: one setup packet.
    e->length = sizeof(usb_ctrlrequest);
    if (ioctl(m_fd, USB_RAW_IOCTL_EVENT_FETCH, e) < 0)
        return false;
    event.type = e->type;
    std::memset(&event.setup, 0, sizeof event.setup);
    if (e->type == USB_RAW_EVENT_CONTROL)
        std::memcpy(&event.setup, e->data, qMin<size_t>(e->length, sizeof event.setup));
    return true;
}

// Serves both directions: a write passes data, a read passes in. The ioctl's result is the byte
// count and sizes the returned array.
bool RawGadget::ep0(unsigned long request, const char *data, int length, QByteArray *in)
{
    IoBuffer b(length);
    b.io()->ep = 0;
    b.io()->length = quint32(length);
    if (data && length)
        std::memcpy(b.io()->data, data, size_t(length));
    const int n = ioctl(m_fd, request, b.io());
    if (n < 0)
        return false;
    if (in)
        *in = QByteArray(reinterpret_cast<const char *>(b.io()->data), n);
    return true;
}

bool RawGadget::ep0Write(const QByteArray &data)
{
    return ep0(USB_RAW_IOCTL_EP0_WRITE, data.constData(), data.size(), nullptr);
}

bool RawGadget::ep0Read(int length, QByteArray &data)
{
    return ep0(USB_RAW_IOCTL_EP0_READ, nullptr, length, &data);
}

bool RawGadget::ep0Stall() { return ioctl(m_fd, USB_RAW_IOCTL_EP0_STALL, 0) == 0; }
bool RawGadget::configure() { return ioctl(m_fd, USB_RAW_IOCTL_CONFIGURE, 0) == 0; }
bool RawGadget::vbusDraw(int milliamps) { return ioctl(m_fd, USB_RAW_IOCTL_VBUS_DRAW, quint32(milliamps)) == 0; }

QList<usb_raw_ep_info> RawGadget::endpoints()
{
    usb_raw_eps_info info {};
    const int n = ioctl(m_fd, USB_RAW_IOCTL_EPS_INFO, &info);
    QList<usb_raw_ep_info> eps;
    // A failed ioctl gives -1, so the loop does not run and the list stays empty.
    for (int i = 0; i < n && i < USB_RAW_EPS_NUM_MAX; ++i)
        eps << info.eps[i];
    return eps;
}

int RawGadget::enableEndpoint(const usb_endpoint_descriptor &desc)
{
    usb_endpoint_descriptor d = desc;
    return ioctl(m_fd, USB_RAW_IOCTL_EP_ENABLE, &d);
}

bool RawGadget::disableEndpoint(int handle) { return ioctl(m_fd, USB_RAW_IOCTL_EP_DISABLE, quint32(handle)) == 0; }

int RawGadget::epWrite(int handle, const char *data, int length, bool zeroPacket)
{
    IoBuffer b(length);
    b.io()->ep = quint16(handle);
    b.io()->flags = zeroPacket ? USB_RAW_IO_FLAGS_ZERO : 0;
    b.io()->length = quint32(length);
    std::memcpy(b.io()->data, data, size_t(length));
    return ioctl(m_fd, USB_RAW_IOCTL_EP_WRITE, b.io());
}

int RawGadget::epRead(int handle, int length, QByteArray &data)
{
    IoBuffer b(length);
    b.io()->ep = quint16(handle);
    b.io()->length = quint32(length);
    const int n = ioctl(m_fd, USB_RAW_IOCTL_EP_READ, b.io());
    // On failure data keeps its old content; a short transfer gives fewer bytes than asked for.
    if (n >= 0)
        data = QByteArray(reinterpret_cast<const char *>(b.io()->data), n);
    return n;
}
