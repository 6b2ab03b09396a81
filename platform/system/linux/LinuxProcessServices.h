#pragma once

#include "system/ProcessServices.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>

#include <memory>
#include <mutex>
#include <optional>

// The session's services on Linux: CPU time from /proc/self/task, the XDG
// autostart entry, the browser xdg-settings names, a logind "idle"
// inhibitor, the process table from /proc. Media access needs no grant
// here and the system counts as version 13.
class LinuxProcessServices : public ProcessServices
{
public:
    // The inhibitor is asked of logind on the system bus, or on the bus given.
    LinuxProcessServices();
    explicit LinuxProcessServices(const QDBusConnection &bus);

    float cpuLoad() override;
    bool setLoginItem(bool add, const QString &programPath) override;
    QString defaultBrowserName(const QString &url) override;
    // Asks for the inhibitor and returns at once; logind's answer is taken on
    // the calling thread's event loop (it can take seconds). False when there
    // is no bus to ask.
    bool beginActivity(const QString &reason) override;
    // True once logind's inhibitor is held.
    bool holdsInhibitor() const;
    MediaAuthorization mediaAuthorization(MediaType type) override;
    void requestMediaAccess(MediaType type, std::function<void(bool granted)> answer) override;
    OsVersion systemVersion() override;
    bool openSystemSettings(const QString &url) override;
    QList<ProcessEntry> processes() override;
    qint64 startDetached(const QString &program, const QStringList &arguments) override;
    bool terminate(qint64 pid, const QString &executablePath) override;

    // "$XDG_CONFIG_HOME/autostart/Orbicon.desktop"
    static QString loginItemPath();
    // The executable a process runs; empty when it cannot be read.
    static QString executableOf(qint64 pid);
    // Total user and system clock ticks of the process's threads.
    static qint64 threadTicks(bool *ok);
    // The Name= of a desktop entry found in the XDG data folders, else its file name.
    static QString desktopEntryName(const QString &desktopFile);

private:
    // Shared with a pending answer, which may come after this object is gone.
    struct Inhibitor
    {
        std::mutex mutex;
        QDBusUnixFileDescriptor descriptor;
    };

    std::mutex m_mutex;
    bool m_sampled = false;
    qint64 m_lastTicks = 0;
    QElapsedTimer m_lastSample;
    std::optional<QDBusConnection> m_bus;
    std::shared_ptr<Inhibitor> m_inhibitor = std::make_shared<Inhibitor>();
};
