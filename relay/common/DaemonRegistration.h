#pragma once

#include "system/HelperInstaller.h"
#include "system/ServiceRegistry.h"

#include <QString>
#include <QStringList>

#include <mutex>

// The rules both relay clients follow when they register their daemon with
// the system's service registry, and the status texts they keep.
class DaemonRegistration
{
public:
    // True from system version 13 on; earlier ones have no daemon registry.
    static bool registryAvailable();

    // "macOS version was before 13.0" before 13; else the status's name or "Empty".
    static QString statusText(long status);
    // "kSMErrorInvalidSignature" (3), "kSMErrorLaunchDeniedByUser" (11),
    // "kSMErrorAlreadyRegistered" (12), else "Unspecified error <description>".
    static QString errorText(long code, const QString &description);
    // "Status: <status>, Error: <error>"
    static QString statusMessage(const QString &status, const QString &error);

    // Registers unless the daemon waits for approval (or has an unknown
    // status); answers whether it registered and sets the status message.
    // method names the caller in the log lines.
    static bool registerDaemon(const ServiceDaemon &daemon, const char *method, QString *statusMessageOut);
    static bool unregisterDaemon(const ServiceDaemon &daemon, const char *method, QString *statusMessageOut);

    // Installs the daemon with one more try after a failure; logs the outcome
    // with the given texts ("... success !", "... error: %s"). With a
    // firstErrorFormat the first failure is logged too.
    static bool installWithRetry(const ServiceDaemon &daemon, const AuthorizationRef &authorization,
                                 const char *successText, const char *errorFormat,
                                 const char *firstErrorFormat = nullptr);
    // Asks the authority for the right to install helpers (flags 19); logs
    // "Failed to create AuthorizationRef, return code %i" on a refusal.
    static bool createInstallAuthorization(AuthorizationRef *out);
};

// One daemon's registration with its last status text, for a relay client.
class DaemonRegistrar
{
public:
    explicit DaemonRegistrar(ServiceDaemon (*daemon)()) : m_daemon(daemon) {}

    bool registerSMAppService();
    bool unregisterSMAppService();
    // Empty until the first register or unregister.
    QString statusMessage() const;
    void setStatusMessage(const QString &message);

private:
    ServiceDaemon (*m_daemon)();
    mutable std::mutex m_mutex;
    QString m_statusMessage;
};
