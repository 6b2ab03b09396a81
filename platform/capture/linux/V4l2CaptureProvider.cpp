/*
 * Keeps the list of the machine's cameras up to date from udev and hands out copies of it, along
 * with the format and frame durations chosen per camera. The constructor starts the monitor and
 * then fills the list; from then on udev events reach readMonitor, which adds or removes entries
 * and tells the sessions and the signals' receivers. Entries and configuration sit behind one
 * mutex. It is not recursive, so it is released before a lookup, session call or signal that could
 * take it again. A format or frame duration is accepted only while its device is locked for
 * configuration.
 */
#include "V4l2CaptureProvider.h"

#include "V4l2CaptureSession.h"
#include "V4l2Node.h"
#include "usb/UsbLocation.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <libudev.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcV4l2Capture, "orbicon.platform.capture.linux")

namespace {

// The program's own virtual camera is a v4l2loopback node of this label: no
// camera to capture from.
const QString kOwnVirtualCamera = QStringLiteral("Orbicon Virtual Camera");

// A null device or a missing attribute gives an empty string, so describe can ask for a USB
// parent's attributes before it has checked that there is a parent. sysfs text can end in a
// newline, which trimmed() takes off.
QString attribute(udev_device *device, const char *name)
{
    const char *value = device ? udev_device_get_sysattr_value(device, name) : nullptr;
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// Preference between formats of equal pixel count, lower first; chooseFormat uses it as its last
// test. Any subtype other than MJPEG and NV12 gets 2.
int rank(quint32 subtype)
{
    if (subtype == PixelFormat::MJPEG)
        return 0;
    if (subtype == PixelFormat::NV12)
        return 1;
    return 2;
}

} // namespace

V4l2CaptureProvider::V4l2CaptureProvider(QObject *parent)
    : CaptureDeviceProvider(parent)
{
    // Registered so that signals carrying these types can pass through queued connections between
    // threads.
    qRegisterMetaType<CaptureDeviceInfo>();
    qRegisterMetaType<CaptureFormat>();
    m_udev = udev_new();
    // Without udev the object stays usable but lists nothing, and the destructor skips the null
    // handles.
    if (!m_udev) {
        qCWarning(lcV4l2Capture, "no udev: no cameras are listed");
        return;
    }
    // The monitor first, so a camera plugged in during the listing is not missed.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The "udev" source delivers an event after udev has run its rules, so the device node exists
    // when describe opens it. The filter is set before receiving starts, which keeps other
    // subsystems' events out of the queue.
    if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "video4linux", nullptr) >= 0
        && udev_monitor_enable_receiving(m_monitor) >= 0) {
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &V4l2CaptureProvider::readMonitor);
    } else {
        qCWarning(lcV4l2Capture, "no udev monitor: cameras plugged in later are not seen");
    }
    enumerate();
}

V4l2CaptureProvider::~V4l2CaptureProvider()
{
    // Sessions outliving the provider stop their streams now.
    for (const QPointer<V4l2CaptureSession> &s : liveSessions())
        s->providerGone();
    // The notifier watches the monitor's descriptor, so it goes before the monitor, which closes
    // that descriptor.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

// Builds the list aside and puts it in place under the lock at the end, so lookups do not wait
// while describe opens the nodes. No signal is sent for the cameras found here.
void V4l2CaptureProvider::enumerate()
{
    udev_enumerate *e = udev_enumerate_new(m_udev);
    if (!e)
        return;
    udev_enumerate_add_match_subsystem(e, "video4linux");
    udev_enumerate_scan_devices(e);
    QList<Entry> found;
    for (udev_list_entry *it = udev_enumerate_get_list_entry(e); it; it = udev_list_entry_get_next(it)) {
        // Each device is a reference of its own, released in the same pass whether or not describe
        // accepts it. The list entries belong to e and are valid until it is released.
        udev_device *device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(it));
        Entry entry;
        if (device && describe(device, &entry))
            found.append(entry);
        if (device)
            udev_device_unref(device);
    }
    udev_enumerate_unref(e);
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries = found;
}

// Fills the entry and returns true only for a node that opens, captures video and is not the
// program's own virtual camera. The descriptor serves the queries alone and is closed on both
// paths after a successful open. The formats read here are the ones setActiveFormat accepts later.
bool V4l2CaptureProvider::describe(udev_device *device, Entry *entry)
{
    const char *devnode = udev_device_get_devnode(device);
    if (!devnode)
        return false;
    const QString node = QString::fromUtf8(devnode);
    QString message;
    const int fd = V4l2Node::open(node, &message);
    if (fd < 0) {
        // Said once per node: the user sees why the camera is missing.
        if (!m_unopened.contains(node)) {
            m_unopened.insert(node);
            qCWarning(lcV4l2Capture).noquote() << message;
        }
        return false;
    }
    // A node that opens is taken off the list of failures, so a later failure is logged again.
    m_unopened.remove(node);
    V4l2Node::Capabilities caps;
    const bool known = V4l2Node::queryCapabilities(fd, &caps);
    if (!known || !caps.capturesVideo() || caps.card == kOwnVirtualCamera) {
        ::close(fd);
        return false;
    }
    CaptureDeviceInfo info;
    info.formats = V4l2Node::formats(fd);
    ::close(fd);
    info.hasVideo = true;
    // The parent belongs to the device and must not be released separately. It is null for a
    // camera that is not on USB.
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    bool vendorOk = false, productOk = false;
    // sysfs gives the ids as hex digits without a prefix, hence base 16: "010a" becomes 266, and
    // modelId shows that decimal number. A missing attribute is empty text, which fails to parse
    // and leads to the branch for devices not on USB.
    const quint16 vendor = quint16(attribute(usb, "idVendor").toUInt(&vendorOk, 16));
    const quint16 product = quint16(attribute(usb, "idProduct").toUInt(&productOk, 16));
    if (usb && vendorOk && productOk) {
        // The sysname of a USB device is its bus, a dash and its port path: "1-4.2" gives "4.2",
        // which goes into the location with bus number 1. The unique id therefore depends on the
        // port as well as on the camera.
        const QString name = QString::fromUtf8(udev_device_get_sysname(usb));
        info.locationId = UsbLocation::fromPorts(attribute(usb, "busnum").toInt(), name.mid(name.indexOf(QLatin1Char('-')) + 1));
        info.uniqueId = UsbLocation::uniqueId(info.locationId, vendor, product);
        info.modelId = QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(vendor).arg(product);
        info.localizedName = attribute(usb, "product");
        info.manufacturer = attribute(usb, "manufacturer");
        info.serialNumber = attribute(usb, "serial");
    } else {
        // Not on USB (a loopback, a test driver): the driver's own names.
        info.uniqueId = caps.busInfo.isEmpty() ? node : caps.busInfo;
        info.modelId = caps.card;
    }
    // This also serves USB cameras that report no product text.
    if (info.localizedName.isEmpty())
        info.localizedName = caps.card;
    entry->info = info;
    entry->node = node;
    entry->syspath = QString::fromUtf8(udev_device_get_syspath(device));
    return true;
}

// Takes one event per call; the notifier fires again while the socket still has data. Actions
// other than "add" and "remove" are ignored.
void V4l2CaptureProvider::readMonitor()
{
    udev_device *device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const QString action = QString::fromUtf8(udev_device_get_action(device));
    const QString syspath = QString::fromUtf8(udev_device_get_syspath(device));
    if (action == QLatin1String("add")) {
        Entry entry;
        if (describe(device, &entry)) {
            bool known = false;
            {
                // The same camera at the same node again (an event the
                // listing had seen): kept, its streams go on.
                std::lock_guard<std::mutex> guard(m_lock);
                for (Entry &e : m_entries)
                    if (e.syspath == syspath && e.info.uniqueId == entry.info.uniqueId) {
                        e = entry;
                        known = true;
                    }
            }
            if (!known) {
                // Reached when the syspath is new or now holds a camera with another id. In the
                // second case the old entry leaves first, with its streams stopped and its
                // disconnection announced, so a syspath never has two entries.
                removeSyspath(syspath);
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_entries.append(entry);
                }
                qCInfo(lcV4l2Capture).noquote() << "camera" << entry.info.description() << "at" << entry.node;
                // The entry is listed and the lock released by now, so a receiver can look the
                // camera up at once.
                emit deviceWasConnected(entry.info);
            }
        }
    } else if (action == QLatin1String("remove")) {
        // udev may tell a removal late, after the node came back: only a
        // device whose sysfs entry is gone has left.
        if (::access(QFile::encodeName(syspath).constData(), F_OK) != 0)
            removeSyspath(syspath);
    }
    // The monitor hands over a reference with the device, which the caller has to release.
    udev_device_unref(device);
}

// Sessions are told before the signal goes out, so the camera's streams have stopped when
// receivers hear of the removal. A syspath without an entry, such as that of a node describe
// refused, changes nothing.
void V4l2CaptureProvider::removeSyspath(const QString &syspath)
{
    Entry gone;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.syspath == syspath; });
        if (it == m_entries.end())
            return;
        gone = *it;
        m_entries.erase(it);
        // A camera that comes back starts unlocked and without a chosen format.
        m_config.remove(gone.info.uniqueId);
    }
    m_unopened.remove(gone.node);
    for (const QPointer<V4l2CaptureSession> &s : liveSessions())
        s->deviceRemoved(gone.info.uniqueId);
    qCInfo(lcV4l2Capture).noquote() << "camera" << gone.info.description() << "left";
    emit deviceWasDisconnected(gone.info);
}

// A destroyed session leaves a null QPointer, and those are removed here. Callers loop over a
// copy, so m_sessions may change meanwhile, for example when a receiver of a session's signal
// creates another session.
QList<QPointer<V4l2CaptureSession>> V4l2CaptureProvider::liveSessions()
{
    m_sessions.removeAll(QPointer<V4l2CaptureSession>());
    return m_sessions;
}

QList<CaptureDeviceInfo> V4l2CaptureProvider::discoverVideoDevices() const { return devicesWithMediaType(true); }

QList<CaptureDeviceInfo> V4l2CaptureProvider::devicesWithMediaType(bool video) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QList<CaptureDeviceInfo> found;
    for (const Entry &e : m_entries)
        if (video ? e.info.hasVideo : e.info.hasAudio)
            found.append(e.info);
    return found;
}

CaptureDeviceInfo V4l2CaptureProvider::deviceWithUniqueId(const QString &uniqueId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Entry &e : m_entries)
        if (e.info.uniqueId == uniqueId)
            return e.info;
    return CaptureDeviceInfo();
}

// First in list order; a camera plugged in later is appended, so it comes after those already
// there.
CaptureDeviceInfo V4l2CaptureProvider::defaultDevice(bool video) const
{
    const QList<CaptureDeviceInfo> list = devicesWithMediaType(video);
    return list.isEmpty() ? CaptureDeviceInfo() : list.first();
}

QString V4l2CaptureProvider::nodeOf(const QString &uniqueId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Entry &e : m_entries)
        if (e.info.uniqueId == uniqueId)
            return e.node;
    return QString();
}

// The provider keeps only a QPointer and never deletes the session, whose lifetime is left to its
// parent or the caller.
CaptureSession *V4l2CaptureProvider::createSession(const QString &preset, QObject *parent)
{
    auto *session = new V4l2CaptureSession(this, parent);
    session->setPreset(preset);
    m_sessions.append(session);
    return session;
}

// The lock is this process's: another program streaming from the camera
// shows when a session starts (EBUSY), not here.
bool V4l2CaptureProvider::lockForConfiguration(const QString &uniqueId, QString *error)
{
    // This lookup takes m_lock itself, so it has to come before the guard below. The configuration
    // lock is a flag, not a count: locking twice succeeds, and one unlock clears it.
    if (!deviceWithUniqueId(uniqueId).isValid()) {
        if (error)
            *error = QStringLiteral("no such device: %1").arg(uniqueId);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_config[uniqueId].locked = true;
    return true;
}

void V4l2CaptureProvider::unlockForConfiguration(const QString &uniqueId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Without this check operator[] would create an entry for an unknown id.
    if (m_config.contains(uniqueId))
        m_config[uniqueId].locked = false;
}

CaptureFormat V4l2CaptureProvider::activeFormat(const QString &uniqueId) const
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_config.constFind(uniqueId);
        if (it != m_config.constEnd() && it->chosen)
            return it->format;
    }
    return CaptureDeviceProvider::activeFormat(uniqueId);
}

// An unknown device has no formats, so the index is -1 and the call is refused like one for a
// format not offered. On success the device's running streams restart through deviceFormatChanged,
// which comes back into nodeOf and streamFormat and so needs m_lock free.
bool V4l2CaptureProvider::setActiveFormat(const QString &uniqueId, const CaptureFormat &format)
{
    const CaptureDeviceInfo device = deviceWithUniqueId(uniqueId);
    const int at = device.formats.indexOf(format);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Config &c = m_config[uniqueId];
        if (!c.locked || at < 0) {
            qCDebug(lcV4l2Capture).noquote() << "format" << format.description() << "refused for" << uniqueId
                                             << (c.locked ? "(not offered)" : "(not locked)");
            return false;
        }
        c.chosen = true;
        c.format = device.formats.at(at);
        // A new format drops the durations chosen for the old one.
        c.minDuration = c.maxDuration = CaptureDuration{};
    }
    emit inputPortFormatDescriptionDidChange(device.formats.at(at));
    for (const QPointer<V4l2CaptureSession> &s : liveSessions())
        s->deviceFormatChanged(uniqueId);
    return true;
}

// The durations are stored without a check against the format. Sessions are not told, so a running
// stream goes on as it is until startStream next reads the minimum.
bool V4l2CaptureProvider::setActiveFrameDurations(const QString &uniqueId, const CaptureDuration &minDuration,
                                                  const CaptureDuration &maxDuration)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_config.find(uniqueId);
    if (it == m_config.end() || !it->locked)
        return false;
    it->minDuration = minDuration;
    it->maxDuration = maxDuration;
    return true;
}

CaptureDuration V4l2CaptureProvider::activeMinFrameDuration(const QString &uniqueId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // For an unknown id value() gives a default Config and inserts nothing.
    return m_config.value(uniqueId).minDuration;
}

CaptureDuration V4l2CaptureProvider::activeMaxFrameDuration(const QString &uniqueId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_config.value(uniqueId).maxDuration;
}

// A chosen format wins whatever size is asked for. The guard's scope ends before
// deviceWithUniqueId, which takes the same lock.
CaptureFormat V4l2CaptureProvider::streamFormat(const QString &uniqueId, int width, int height) const
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_config.constFind(uniqueId);
        if (it != m_config.constEnd() && it->chosen)
            return it->format;
    }
    return chooseFormat(deviceWithUniqueId(uniqueId).formats, width, height);
}

// For 1000x700 among 640x480, 1280x720 and 1920x1080, the first is taken to begin with, 1280x720
// replaces it because it covers the size, and 1920x1080 loses as the larger of two that cover. For
// 4000x3000 none covers, so 1920x1080 wins as the largest. An empty list gives a default format.
CaptureFormat V4l2CaptureProvider::chooseFormat(const QList<CaptureFormat> &formats, int width, int height)
{
    const CaptureFormat *best = nullptr;
    const auto better = [width, height](const CaptureFormat &a, const CaptureFormat &b) {
        const bool aExact = a.width == width && a.height == height, bExact = b.width == width && b.height == height;
        if (aExact != bExact)
            return aExact;
        // Covering means at least as large in both directions: 1600x1200 does not cover 1920x720,
        // though it has more pixels.
        const bool aCovers = a.width >= width && a.height >= height, bCovers = b.width >= width && b.height >= height;
        if (aCovers != bCovers)
            return aCovers;
        // Both formats cover the size or neither does at this point, so aCovers speaks for both.
        if (a.pixelCount() != b.pixelCount())
            return aCovers ? a.pixelCount() < b.pixelCount() : a.pixelCount() > b.pixelCount();
        return rank(a.subtype) < rank(b.subtype);
    };
    // Of two formats that compare equal the earlier one stays, as better() is false for them.
    for (const CaptureFormat &f : formats)
        if (!best || better(f, *best))
            best = &f;
    return best ? *best : CaptureFormat();
}
