#pragma once

#include "SystemTypes.h"

#include <QString>

// A daemon as the system's service management knows it: its service list's
// name, the program that serves it and the socket it accepts on.
struct ServiceDaemon
{
    QString plistName;
    QString program;
    QString socketPath;
};

// Registration of the product's daemons with the system. Calls block and
// may come from any thread.
class ServiceRegistry
{
public:
    using Factory = ServiceRegistry *(*)();
    virtual ~ServiceRegistry();

    static ServiceRegistry *shared();
    static void install(Factory factory);
    static void setOverride(ServiceRegistry *backend);

    virtual ServiceStatus status(const ServiceDaemon &daemon) = 0;
    // False with an error code (the service management's numbers: 3 invalid
    // signature, 11 launch denied, 12 already registered) and a description.
    virtual bool registerService(const ServiceDaemon &daemon, int *errorCode, QString *error) = 0;
    virtual bool unregisterService(const ServiceDaemon &daemon, QString *error) = 0;
    // Whether a registration may wait for the user's approval in the
    // system's settings; false where registering only starts the daemon.
    virtual bool asksForApproval() const { return true; }
};
