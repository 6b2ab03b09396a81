#pragma once

#include "system/ServiceRegistry.h"

#include <QMap>

#include <mutex>

class ProcessServices;

// A daemon counts as enabled while its socket accepts. Registering starts
// its program (absolute path, no arguments) and waits for the socket;
// unregistering stops the process this registry started, none other.
class LinuxServiceRegistry : public ServiceRegistry
{
public:
    explicit LinuxServiceRegistry(ProcessServices *processes) : m_processes(processes) {}

    ServiceStatus status(const ServiceDaemon &daemon) override;
    bool registerService(const ServiceDaemon &daemon, int *errorCode, QString *error) override;
    bool unregisterService(const ServiceDaemon &daemon, QString *error) override;
    bool asksForApproval() const override { return false; }

    static bool socketAccepts(const QString &path);

private:
    ProcessServices *m_processes;
    std::mutex m_mutex;
    QMap<QString, qint64> m_started; // plist name -> process id
};
