#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <thread>

class QLoggingCategory;
struct udev;
struct udev_device;
struct udev_monitor;

// The devices of one udev subsystem (and device type): those present, and
// a monitor thread that hands every later event to a handler, on that
// thread. The monitor listens from construction, before the caller lists
// what is present, so no arrival falls between. Without a udev daemon the
// present devices are still listed.
class UdevWatch
{
public:
    using Handler = std::function<void(udev_device *device, const QByteArray &action)>;

    // prefix and what: for the log lines ("usb", "USB devices").
    UdevWatch(const char *subsystem, const char *devtype, const QLoggingCategory &category, const char *prefix,
              const char *what);
    UdevWatch(const UdevWatch &) = delete;
    UdevWatch &operator=(const UdevWatch &) = delete;
    // Ends the monitor thread.
    ~UdevWatch();

    bool hasContext() const { return m_udev != nullptr; }
    udev *context() const { return m_udev; }
    // The sysfs paths of the matching devices present now.
    QStringList present() const;
    // Starts the thread (once; nothing without a monitor).
    void start(Handler handler);

private:
    void run();

    QByteArray m_subsystem;
    QByteArray m_devtype;
    const QLoggingCategory &m_category;
    const char *m_prefix;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    int m_stopFd = -1;
    Handler m_handler;
    std::thread m_thread;
};
