/*
 * Turns UVC class requests into V4L2 ioctls on the video node of a USB device. open() has to
 * succeed first: it stores the node as a shared object, which controlRequest() copies under the
 * lock and then uses without it, so requests run side by side and close() does not wait for them.
 * controlRequest() checks the request, finds the addressed unit in the device's descriptors and
 * picks the path: bytes for an extension unit pass through as they are, while camera-terminal and
 * processing-unit requests are translated by the UvcV4l2Map table. From the unit lookup on,
 * failures end in refused(), which logs them and picks the result.
 */
#include "LinuxUvcInterface.h"

#include "LinuxUsbDevice.h"
#include "UvcV4l2Map.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinuxUsb, "orbicon.platform.usb.linux")

namespace {

// Serves the log text only; a code outside the list still gets a printable word.
const char *requestName(quint8 request)
{
    switch (request) {
    case UVC_SET_CUR: return "SET_CUR";
    case UVC_GET_CUR: return "GET_CUR";
    case UVC_GET_MIN: return "GET_MIN";
    case UVC_GET_MAX: return "GET_MAX";
    case UVC_GET_RES: return "GET_RES";
    case UVC_GET_LEN: return "GET_LEN";
    case UVC_GET_INFO: return "GET_INFO";
    case UVC_GET_DEF: return "GET_DEF";
    default: return "request";
    }
}

// Gives 0 on success and the errno value otherwise, so callers can test and keep the error in one
// expression. A call interrupted by a signal is started again; other errors go straight back.
int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

// Said once per node and cause: a node that cannot be opened stays so until
// someone changes its permissions.
void reportOpenFailure(const QString &node, int error)
{
    // Both statics are shared by the interfaces of all devices, whose open() calls may come from
    // different threads. The inner block drops the lock before anything is logged.
    static std::mutex lock;
    static QSet<QString> said;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The errno is part of the key, so a node first refused with EACCES (13) and later with
        // EBUSY (16) is reported once for each.
        const QString key = node + QLatin1Char(':') + QString::number(error);
        if (said.contains(key))
            return;
        said.insert(key);
    }
    if (error == EACCES || error == EPERM)
        qCWarning(lcLinuxUsb, "usb: cannot open %s: %s. Install the udev rule that lets the logged-in user use "
                              "the maker's cameras (README, \"Real devices\"), then plug the camera in again.",
                  qPrintable(node), strerror(error));
    else if (error == EBUSY)
        qCWarning(lcLinuxUsb, "usb: cannot open %s: %s. Another program holds the camera: close it and try again.",
                  qPrintable(node), strerror(error));
    else
        qCWarning(lcLinuxUsb, "usb: cannot open %s: %s", qPrintable(node), strerror(error));
}

} // namespace

// Owns the file descriptor. Hold it through the shared_ptr and do not copy it: a copy's destructor
// would close the same descriptor number a second time.
struct LinuxUvcInterface::Node
{
    QString path;
    int fd = -1;
    ~Node()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The link to the device is weak, so an interface does not keep its device alive; open() and
// controlRequest() lock it first and answer NoDevice once it is gone.
LinuxUvcInterface::LinuxUvcInterface(std::weak_ptr<LinuxUsbDevice> device, int number)
    : m_device(std::move(device)), m_number(number)
{
}

LinuxUvcInterface::~LinuxUvcInterface() = default;

UsbResult LinuxUvcInterface::open()
{
    const std::shared_ptr<LinuxUsbDevice> device = m_device.lock();
    if (!device || !device->isConnected())
        return UsbResults::NoDevice;
    std::lock_guard<std::mutex> guard(m_lock);
    // One open at a time per interface object: a second open() without a close() between is turned
    // down and leaves the first node in use.
    if (m_node)
        return UsbResults::ExclusiveAccess;
    // The path is looked up at each open, because the driver may bind after the device arrived and
    // the node can differ after a rebind.
    const QString path = device->videoNode();
    if (path.isEmpty()) {
        qCWarning(lcLinuxUsb, "usb: %s has no video node (uvcvideo not bound to it)", qPrintable(device->sysPath()));
        return UsbResults::Error;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved at once, since the logging below may overwrite it.
        const int error = errno;
        reportOpenFailure(path, error);
        // ENODEV and ENOENT mean the node went away between the lookup and the open, so they count
        // as an unplugged device and not as a plain error.
        return error == ENODEV || error == ENOENT ? UsbResults::NoDevice : UsbResults::Error;
    }
    auto node = std::make_shared<Node>();
    node->path = path;
    node->fd = fd;
    m_node = node;
    return UsbResults::Success;
}

UsbResult LinuxUvcInterface::close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_node)
        return UsbResults::NotOpen;
    // Drops only the interface's own reference. A request still running holds another, and the
    // descriptor closes when that one ends.
    m_node.reset();
    return UsbResults::Success;
}

UsbResult LinuxUvcInterface::controlRequest(int pipe, UsbControlRequest &request)
{
    // Cleared before the first check, so a request that fails on whatever path reports no bytes
    // transferred.
    request.lengthDone = 0;
    const std::shared_ptr<LinuxUsbDevice> device = m_device.lock();
    if (!device || !device->isConnected())
        return UsbResults::NoDevice;
    std::shared_ptr<Node> node;
    {
        // The lock covers just the pointer copy. The ioctls below can take as long as the device
        // needs without blocking open(), close() or other requests.
        std::lock_guard<std::mutex> guard(m_lock);
        node = m_node;
    }
    if (!node)
        return UsbResults::NotOpen;
    // Only the control pipe 0 is served. A null data pointer is accepted when wLength is 0, and
    // the copies further down rely on that.
    if (pipe != 0 || (request.wLength > 0 && !request.data))
        return UsbResults::BadArgument;
    // The low byte of wIndex is the interface number, the high byte the unit id: 0x0300 addresses
    // unit 3 of interface 0. Bits 5 and 6 of bmRequestType must say "class", as in 0x21 (to the
    // device) and 0xA1 (from it).
    if ((request.wIndex & 0xFF) != m_number || (request.bmRequestType & 0x60) != 0x20)
        return UsbResults::PipeStalled;
    const UvcDescriptors::Unit *unit = device->descriptors().unit(m_number, request.wIndex >> 8);
    if (!unit)
        return refused(*node, request, ENOENT); // the camera has no such unit
    switch (unit->type) {
    case UvcDescriptors::UnitType::ExtensionUnit:
        return extensionRequest(*node, request);
    case UvcDescriptors::UnitType::CameraTerminal:
        return mappedRequest(*node, int(UvcV4l2Map::UnitKind::CameraTerminal), request);
    case UvcDescriptors::UnitType::ProcessingUnit:
        return mappedRequest(*node, int(UvcV4l2Map::UnitKind::ProcessingUnit), request);
    default:
        return refused(*node, request, EINVAL);
    }
}

// Logs the refusal and maps its errno: ENODEV becomes NoDevice, the rest a stall, which is how a
// device itself turns down a control request. Callers also pass errno values of their own
// choosing, such as ENOENT for an unknown unit or selector.
UsbResult LinuxUvcInterface::refused(const Node &node, const UsbControlRequest &request, int error) const
{
    qCWarning(lcLinuxUsb, "usb: %s: unit %d selector %d %s refused: %s (errno %d)", qPrintable(node.path),
              request.wIndex >> 8, request.wValue >> 8, requestName(request.bRequest), strerror(error), error);
    return error == ENODEV ? UsbResults::NoDevice : UsbResults::PipeStalled;
}

UsbResult LinuxUvcInterface::extensionRequest(const Node &node, UsbControlRequest &request)
{
    // The ioctl works on a copy, so the caller's buffer is written only after a read has succeeded
    // and is left alone by a write.
    QByteArray buffer(request.wLength, '\0');
    const bool toDevice = (request.bmRequestType & 0x80) == 0;
    if (toDevice && request.wLength)
        std::memcpy(buffer.data(), request.data, request.wLength);
    uvc_xu_control_query q {};
    // Unit and selector are the high bytes of wIndex and wValue; the request code goes to the
    // kernel unchanged.
    q.unit = quint8(request.wIndex >> 8);
    q.selector = quint8(request.wValue >> 8);
    q.query = request.bRequest;
    q.size = request.wLength;
    q.data = reinterpret_cast<quint8 *>(buffer.data());
    if (const int error = xioctl(node.fd, UVCIOC_CTRL_QUERY, &q))
        return refused(node, request, error);
    if (!toDevice && request.wLength)
        std::memcpy(request.data, buffer.constData(), request.wLength);
    request.lengthDone = request.wLength;
    return UsbResults::Success;
}

UsbResult LinuxUvcInterface::mappedRequest(const Node &node, int kind, UsbControlRequest &request)
{
    // The selector is the high byte of wValue. One without a row in the table is refused here,
    // before any ioctl.
    const UvcV4l2Map::Mapping *m = UvcV4l2Map::find(UvcV4l2Map::UnitKind(kind), request.wValue >> 8);
    if (!m)
        return refused(node, request, ENOENT);
    const int n = m->fields.size();
    QList<qint64> values;

    if (request.bRequest == UVC_SET_CUR) {
        // SET_CUR must point to the device and the other requests from it (bit 7 of
        // bmRequestType); a mismatch is refused before any data is touched.
        if ((request.bmRequestType & 0x80) != 0)
            return refused(node, request, EINVAL);
        const QByteArray bytes(static_cast<const char *>(request.data), request.wLength);
        // decode() fails when the data is shorter than a field or holds a mode without a menu
        // index, so nothing is sent to the driver in that case.
        if (!UvcV4l2Map::decode(*m, bytes, &values))
            return refused(node, request, EINVAL);
        // One entry per field, handed over in a single call: a pan/tilt write of 8 bytes becomes
        // two controls set together.
        QVector<v4l2_ext_control> controls(n);
        for (int i = 0; i < n; ++i) {
            controls[i] = v4l2_ext_control {};
            controls[i].id = m->fields.at(i).cid;
            controls[i].value = qint32(values.at(i));
        }
        v4l2_ext_controls set {};
        set.which = V4L2_CTRL_WHICH_CUR_VAL;
        set.count = quint32(n);
        set.controls = controls.data();
        if (const int error = xioctl(node.fd, VIDIOC_S_EXT_CTRLS, &set))
            return refused(node, request, error);
        request.lengthDone = request.wLength;
        return UsbResults::Success;
    }
    if ((request.bmRequestType & 0x80) == 0)
        return refused(node, request, EINVAL);

    QByteArray answer;
    if (request.bRequest == UVC_GET_CUR) {
        QVector<v4l2_ext_control> controls(n);
        for (int i = 0; i < n; ++i) {
            controls[i] = v4l2_ext_control {};
            controls[i].id = m->fields.at(i).cid;
        }
        v4l2_ext_controls get {};
        get.which = V4L2_CTRL_WHICH_CUR_VAL;
        get.count = quint32(n);
        get.controls = controls.data();
        if (const int error = xioctl(node.fd, VIDIOC_G_EXT_CTRLS, &get))
            return refused(node, request, error);
        for (const v4l2_ext_control &c : controls)
            values.append(c.value);
        answer = UvcV4l2Map::encode(*m, request.bRequest, values, request.wLength);
    } else if (request.bRequest == UVC_GET_LEN) {
        // Answered from the table without asking the driver, low byte first: a controlSize of 8
        // gives 08 00. A shorter wLength gets only the bytes that fit.
        answer = QByteArray(request.wLength, '\0');
        if (answer.size() >= 1)
            answer[0] = char(m->controlSize & 0xFF);
        if (answer.size() >= 2)
            answer[1] = char(m->controlSize >> 8);
    } else {
        // The remaining requests concern properties of the control and not its value, so each
        // field is queried first. An unknown request code is refused only after that, in the
        // switch below.
        QVector<v4l2_query_ext_ctrl> queries(n);
        for (int i = 0; i < n; ++i) {
            queries[i] = v4l2_query_ext_ctrl {};
            queries[i].id = m->fields.at(i).cid;
            if (const int error = xioctl(node.fd, VIDIOC_QUERY_EXT_CTRL, &queries[i]))
                return refused(node, request, error);
        }
        if (request.bRequest == UVC_GET_INFO) {
            // The first field's flags speak for the whole control. They are rebuilt into the UVC
            // info bits: a readable and writable control that is inactive at the moment gives 0x01
            // | 0x02 | 0x04 = 0x07.
            const quint32 flags = queries.first().flags;
            quint8 info = 0;
            if (!(flags & V4L2_CTRL_FLAG_WRITE_ONLY))
                info |= 0x01;
            if (!(flags & V4L2_CTRL_FLAG_READ_ONLY))
                info |= 0x02;
            if (flags & V4L2_CTRL_FLAG_INACTIVE)
                info |= 0x04;
            if (flags & V4L2_CTRL_FLAG_VOLATILE)
                info |= 0x08;
            answer = QByteArray(request.wLength, '\0');
            if (!answer.isEmpty())
                answer[0] = char(info);
        } else {
            for (int i = 0; i < n; ++i) {
                const v4l2_query_ext_ctrl &q = queries.at(i);
                switch (request.bRequest) {
                case UVC_GET_MIN: values.append(q.minimum); break;
                case UVC_GET_MAX: values.append(q.maximum); break;
                case UVC_GET_DEF: values.append(q.default_value); break;
                case UVC_GET_RES:
                    if (m->fields.at(i).conversion == UvcV4l2Map::Conversion::BitmaskMenu) {
                        // The menu's entries are the modes the device offers.
                        qint64 mask = 0;
                        // Menus may have gaps, and QUERYMENU fails for an index the device lacks,
                        // so a failure here just skips it. With indexes 1 and 3 present the mask
                        // becomes 0x01 | 0x08 = 0x09.
                        for (qint64 index = q.minimum; index <= q.maximum; ++index) {
                            v4l2_querymenu menu {};
                            menu.id = q.id;
                            menu.index = quint32(index);
                            if (xioctl(node.fd, VIDIOC_QUERYMENU, &menu) == 0)
                                mask |= UvcV4l2Map::encode(*m, UVC_GET_CUR, {index}, 1).at(0) & 0xFF;
                        }
                        values.append(mask);
                    } else {
                        values.append(q.step);
                    }
                    break;
                default:
                    return refused(node, request, EINVAL);
                }
            }
            answer = UvcV4l2Map::encode(*m, request.bRequest, values, request.wLength);
        }
    }
    // The branches above size the answer to wLength, padding with zeros, so the copy fills the
    // caller's buffer; qMin keeps it within the answer.
    if (request.wLength)
        std::memcpy(request.data, answer.constData(), size_t(qMin(answer.size(), int(request.wLength))));
    request.lengthDone = request.wLength;
    return UsbResults::Success;
}
