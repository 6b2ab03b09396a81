/*
 * Lists the devices of a udev subsystem and follows later events on a thread of its own. The
 * constructor sets up the context and the monitor, start() launches run(), and run() waits on the
 * monitor's socket and on an eventfd that the destructor uses to end it. Either udev object may be
 * null after a failure: present() then returns an empty list without a context, and start() does
 * nothing without a monitor.
 */
#include "UdevWatch.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

UdevWatch::UdevWatch(const char *subsystem, const char *devtype, const QLoggingCategory &category, const char *prefix,
                     const char *what)
    : m_subsystem(subsystem), m_devtype(devtype), m_category(category), m_prefix(prefix)
{
    m_udev = udev_new();
    if (!m_udev) {
        qCWarning(m_category, "%s: no udev context: no %s", m_prefix, what);
        return;
    }
    // The "udev" source delivers events after the daemon has processed its rules, unlike the raw
    // kernel events.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor
        && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem, devtype) < 0
            || udev_monitor_enable_receiving(m_monitor) < 0)) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    if (!m_monitor)
        qCWarning(m_category, "%s: no udev monitor: devices plugged in later are not seen", m_prefix);
}

UdevWatch::~UdevWatch()
{
    if (m_thread.joinable()) {
        // An eventfd takes writes of 8 bytes, hence the quint64. The join must come before the
        // closes below, because the thread still polls both descriptors.
        const quint64 one = 1;
        if (::write(m_stopFd, &one, sizeof one) != sizeof one)
            qCWarning(m_category, "%s: cannot stop the udev monitor", m_prefix);
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

QStringList UdevWatch::present() const
{
    QStringList paths;
    if (!m_udev)
        return paths;
    udev_enumerate *e = udev_enumerate_new(m_udev);
    if (!e)
        return paths;
    udev_enumerate_add_match_subsystem(e, m_subsystem.constData());
    if (!m_devtype.isNull())
        udev_enumerate_add_match_property(e, "DEVTYPE", m_devtype.constData());
    udev_enumerate_scan_devices(e);
    // The entries belong to the enumerator, so the paths are copied out before it is released.
    for (udev_list_entry *entry = udev_enumerate_get_list_entry(e); entry; entry = udev_list_entry_get_next(entry))
        paths << QString::fromUtf8(udev_list_entry_get_name(entry));
    udev_enumerate_unref(e);
    return paths;
}

void UdevWatch::start(Handler handler)
{
    if (!m_monitor || m_thread.joinable())
        return;
    // Stored before the thread exists, so run() can read it without a lock.
    m_handler = std::move(handler);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { run(); });
}

void UdevWatch::run()
{
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(m_category, "%s: udev monitor ended: %s", m_prefix, strerror(errno));
            return;
        }
        // Stop is checked first, so a pending event does not delay shutdown.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        udev_device *d = udev_monitor_receive_device(m_monitor);
        if (!d)
            continue;
        const char *action = udev_device_get_action(d);
        // The reference is dropped right after the call: a handler that keeps the device must take
        // its own.
        m_handler(d, QByteArray(action ? action : ""));
        udev_device_unref(d);
    }
}
