/*
 * Drives one hidraw node. Its identity is read from sysfs at construction; after open() a reader
 * thread carries input reports from poll() and read() through enqueue() into the queue, which
 * hands them to the callback. Output and feature reports go straight to the descriptor on the
 * calling thread. m_lock guards the descriptors, the reader handle and the removed flag, and is
 * not held while the reader is joined, because the reader takes it in enqueue(). A closed device
 * can be opened again, but after deviceWasRemoved() open() answers NoDevice.
 */
#include "LinuxHidDevice.h"

#include "usb/UsbLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinuxHid, "orbicon.platform.hid.linux")

namespace {

constexpr int kMaxReport = 4096;

// A file that is missing or unreadable gives the same empty array as an empty one, so an attribute
// the device lacks simply ends up as an empty string.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString attribute(const QString &folder, const char *name)
{
    return QString::fromUtf8(readFile(folder + QLatin1Char('/') + QLatin1String(name)).trimmed());
}

// The nearest folder above `path` that is a USB device (has idVendor).
QString usbDeviceAbove(const QString &path)
{
    // The climb starts at the parent, so path itself is not tested. From
    // .../1-3.2/1-3.2:1.0/0003:34A1:0201.0001 it passes the interface folder 1-3.2:1.0, which has
    // no idVendor, and stops at 1-3.2. A device with no USB ancestor climbs to the root and gives
    // an empty string.
    QDir dir(path);
    while (dir.cdUp()) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))))
            return dir.path();
        if (dir.isRoot())
            break;
    }
    return QString();
}

} // namespace

// The identity fields are written only here, which is why property() and the inline getters read
// them without m_lock.
LinuxHidDevice::LinuxHidDevice(const QString &sysPath, const QString &node) : m_sysPath(sysPath), m_node(node)
{
    // .../0003:34A1:0201.0001/hidraw/hidraw0: the HID device is two up.
    m_hidPath = QFileInfo(sysPath + QStringLiteral("/../..")).canonicalFilePath();
    for (const QByteArray &line : readFile(m_hidPath + QStringLiteral("/uevent")).split('\n')) {
        if (line.startsWith("HID_ID=")) {
            const QList<QByteArray> parts = line.mid(7).split(':');
            // The kernel writes bus, vendor and product in hex: HID_ID=0003:000034A1:00000201
            // gives vendor 0x34A1 and product 0x0201. A line with another number of parts leaves
            // both ids at 0.
            if (parts.size() == 3) {
                m_vendorId = quint16(parts.at(1).toUInt(nullptr, 16));
                m_productId = quint16(parts.at(2).toUInt(nullptr, 16));
            }
        } else if (line.startsWith("HID_UNIQ=")) {
            m_serial = QString::fromUtf8(line.mid(9));
        }
    }
    const QString usb = usbDeviceAbove(m_hidPath);
    if (!usb.isEmpty()) {
        m_manufacturer = attribute(usb, "manufacturer");
        m_product = attribute(usb, "product");
        // HID_UNIQ takes precedence; the USB serial number only fills in when the HID device gave
        // none.
        if (m_serial.isEmpty())
            m_serial = attribute(usb, "serial");
        const QString name = QFileInfo(usb).fileName();
        // A USB folder is named bus-ports: 1-3.2 has its dash at index 1, so the port path is
        // "3.2" and the bus comes from busnum. A root hub such as usb1 has no dash and passes an
        // empty port path.
        const int dash = name.indexOf(QLatin1Char('-'));
        m_locationId = UsbLocation::fromPorts(attribute(usb, "busnum").toInt(), dash > 0 ? name.mid(dash + 1) : QString());
    }
}

LinuxHidDevice::~LinuxHidDevice()
{
    // The reader uses this object, and destroying a std::thread that is still joinable ends the
    // process, so it must be joined before the members go.
    stopReader();
}

QVariant LinuxHidDevice::property(const QString &key) const
{
    if (key == HidKey::VendorID)
        return QVariant(qlonglong(m_vendorId));
    if (key == HidKey::ProductID)
        return QVariant(qlonglong(m_productId));
    if (key == HidKey::Manufacturer)
        return m_manufacturer;
    if (key == HidKey::Product)
        return m_product;
    if (key == HidKey::SerialNumber)
        return m_serial;
    if (key == HidKey::LocationID)
        return QVariant(qlonglong(m_locationId));
    // An unknown key gives an invalid QVariant, which callers can tell from a known but empty
    // string.
    return QVariant();
}

int LinuxHidDevice::open()
{
    // Held for the whole call, so two threads opening at once cannot start two readers. A report
    // read before this returns waits in enqueue() for the lock.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_removed)
        return HidReturn::NoDevice;
    if (m_fd >= 0)
        return HidReturn::Success;
    const int fd = ::open(QFile::encodeName(m_node).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since logging may itself change errno and the return value below depends on
        // it.
        const int error = errno;
        if (error == EACCES || error == EPERM)
            qCWarning(lcLinuxHid, "hid: cannot open %s: %s. Install the udev rule that lets the logged-in user use "
                                  "the maker's devices (README, \"Real devices\"), then plug the device in again.",
                      qPrintable(m_node), strerror(error));
        else
            qCWarning(lcLinuxHid, "hid: cannot open %s: %s", qPrintable(m_node), strerror(error));
        if (error == ENODEV || error == ENOENT)
            return HidReturn::NoDevice;
        return error == EBUSY ? HidReturn::ExclusiveAccess : HidReturn::Error;
    }
    // A reader blocked in poll() with no timeout cannot see a flag change; this second descriptor
    // is what wakes it.
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) {
        ::close(fd);
        return HidReturn::Error;
    }
    m_fd = fd;
    m_stopFd = stopFd;
    // The reader gets its own copies of the descriptors, because stopReader() sets the members to
    // -1 while the loop may still be running.
    m_reader = std::thread([this, fd, stopFd] { readLoop(fd, stopFd); });
    return HidReturn::Success;
}

// Takes the thread and descriptors out of the members under the lock, then works on the local
// copies. A second call finds no thread and -1 twice, and does nothing.
void LinuxHidDevice::stopReader()
{
    std::thread reader;
    int fd = -1, stopFd = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        reader = std::move(m_reader);
        fd = m_fd;
        stopFd = m_stopFd;
        m_fd = -1;
        m_stopFd = -1;
    }
    if (reader.joinable()) {
        // An eventfd takes exactly eight bytes. The loop never reads the value back, so the
        // descriptor stays readable until the reader has noticed it.
        const quint64 one = 1;
        if (::write(stopFd, &one, sizeof one) != sizeof one)
            qCWarning(lcLinuxHid, "hid: cannot stop the reader of %s", qPrintable(m_node));
        reader.join();
    }
    // Closed only after the join: a descriptor number freed earlier could be reused by another
    // open() while the reader still polls it.
    if (fd >= 0)
        ::close(fd);
    if (stopFd >= 0)
        ::close(stopFd);
}

int LinuxHidDevice::close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_fd < 0)
            return HidReturn::NotOpen;
    }
    stopReader();
    // Cleared after the reader has ended, so that it cannot add a report from this session behind
    // the clear.
    m_reports->clear();
    return HidReturn::Success;
}

bool LinuxHidDevice::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_fd >= 0;
}

// Leaves on the stop signal, on unplugging or on a read error. It does not touch m_fd, so isOpen()
// stays true after an early exit until stopReader() runs.
void LinuxHidDevice::readLoop(int fd, int stopFd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    QByteArray buffer(kMaxReport, '\0');
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the device, so a steady stream of reports cannot delay a stop.
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return; // unplugged: the manager tells the removal
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        // hidraw gives one report per read(), so the n bytes are one whole report and need no
        // splitting or joining.
        if (n > 0)
            enqueue(buffer.left(int(n)));
    }
}

void LinuxHidDevice::enqueue(const QByteArray &report)
{
    // The flag test and the push share one lock with deviceWasRemoved(), so no report can enter
    // the queue after the removal has emptied it.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_removed)
        m_reports->push(report);
}

void LinuxHidDevice::scheduleWithRunLoop() { m_reports->schedule(); }

void LinuxHidDevice::unscheduleFromRunLoop() { m_reports->unschedule(); }

void LinuxHidDevice::registerInputReportCallback(InputReportCallback callback, int bufferLength)
{
    m_reports->setCallback(std::move(callback), bufferLength);
}

void LinuxHidDevice::registerRemovalCallback(std::function<void()> callback) { m_reports->setRemoval(std::move(callback)); }

void LinuxHidDevice::runLoopRunOnce() { m_reports->deliverOne(); }

int LinuxHidDevice::setReport(int reportId, const unsigned char *bytes, int length)
{
    if (!bytes || length <= 0)
        return HidReturn::Error;
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_removed)
            return HidReturn::NoDevice;
        if (m_fd < 0)
            return HidReturn::NotOpen;
        fd = m_fd;
    }
    // hidraw wants the report id first; callers already put it there when
    // the device numbers its reports.
    QByteArray out(reinterpret_cast<const char *>(bytes), length);
    // With id 2, the bytes 05 01 go out as 02 05 01, while 02 05 01 goes out unchanged. Id 0 means
    // unnumbered reports, and the bytes are sent as given.
    if (reportId != 0 && quint8(out.at(0)) != reportId)
        out.prepend(char(reportId));
    ssize_t n;
    do
        n = ::write(fd, out.constData(), size_t(out.size()));
    while (n < 0 && errno == EINTR);
    if (n == out.size())
        return HidReturn::Success;
    // A short write sets no errno, so it is reported as EIO.
    const int error = n < 0 ? errno : EIO;
    qCWarning(lcLinuxHid, "hid: %s: output report %d refused: %s (errno %d)", qPrintable(m_node), int(quint8(out.at(0))),
              strerror(error), error);
    return error == ENODEV ? HidReturn::NoDevice : HidReturn::Error;
}

QByteArray LinuxHidDevice::getFeatureReport(int reportId, int length)
{
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fd = m_fd;
    }
    if (fd < 0 || length <= 0 || length > kMaxReport)
        return QByteArray();
    QByteArray buffer(length, '\0');
    // The kernel reads the wanted report id from the first byte, then overwrites the buffer with
    // the answer and returns its length.
    buffer[0] = char(reportId);
    const int n = ::ioctl(fd, HIDIOCGFEATURE(length), buffer.data());
    if (n < 0) {
        qCWarning(lcLinuxHid, "hid: %s: feature report %d refused: %s (errno %d)", qPrintable(m_node), reportId,
                  strerror(errno), errno);
        return QByteArray();
    }
    return buffer.left(n);
}

int LinuxHidDevice::setFeatureReport(const QByteArray &report)
{
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fd = m_fd;
    }
    if (fd < 0)
        return HidReturn::NotOpen;
    if (report.isEmpty() || report.size() > kMaxReport)
        return HidReturn::Error;
    // The ioctl takes a writable buffer, so the caller's report is copied.
    QByteArray buffer = report;
    if (::ioctl(fd, HIDIOCSFEATURE(buffer.size()), buffer.data()) < 0) {
        qCWarning(lcLinuxHid, "hid: %s: feature report %d refused: %s (errno %d)", qPrintable(m_node),
                  int(quint8(report.at(0))), strerror(errno), errno);
        return errno == ENODEV ? HidReturn::NoDevice : HidReturn::Error;
    }
    return HidReturn::Success;
}

QByteArray LinuxHidDevice::reportDescriptor() const { return readFile(m_hidPath + QStringLiteral("/report_descriptor")); }

bool LinuxHidDevice::rawInfo(int *busType, int *vendorId, int *productId) const
{
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fd = m_fd;
    }
    hidraw_devinfo info {};
    if (fd < 0 || ::ioctl(fd, HIDIOCGRAWINFO, &info) < 0)
        return false;
    if (busType)
        *busType = int(info.bustype);
    if (vendorId)
        *vendorId = int(quint16(info.vendor));
    // The kernel struct holds signed 16-bit ids. Without the cast 0xFEED would come out as -275
    // instead of 65261.
    if (productId)
        *productId = int(quint16(info.product));
    return true;
}

bool LinuxHidDevice::sameDevice(const HidDeviceRef &other) const
{
    const auto *o = dynamic_cast<const LinuxHidDevice *>(&other);
    // Compares the sysfs path, so two objects made for the same node count as the same device;
    // another kind of HidDeviceRef never does.
    return o && o->m_sysPath == m_sysPath;
}

void LinuxHidDevice::deviceWasRemoved()
{
    std::function<void()> removal;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_removed = true;
        removal = m_reports->removed();
    }
    // The reader is joined and the lock released before the callback runs, so the callback may
    // call back into this device; open() then answers NoDevice and close() NotOpen.
    stopReader();
    if (removal)
        removal();
}
