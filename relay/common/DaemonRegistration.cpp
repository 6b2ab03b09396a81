/*
 * Registers and unregisters a daemon with the system's service registry and installs one through
 * the helper installer, turning numeric results into text. DaemonRegistrar passes its daemon to
 * the static functions and keeps the message they hand back under its mutex. Both registry
 * operations stop at the version check before they touch the registry; past it they read the
 * status again after the operation, so the message tells the state that resulted. Installing is a
 * separate path, and the AuthorizationRef from createInstallAuthorization is of the kind
 * installWithRetry takes.
 */
#include "DaemonRegistration.h"

#include "LogCategories.h"
#include "system/ProcessServices.h"

namespace {
constexpr int kRegistryMajor = 13;
} // namespace

bool DaemonRegistration::registryAvailable()
{
    // Only the major number counts: 13.0 passes, 12.7 does not.
    return ProcessServices::shared()->systemVersion().major >= kRegistryMajor;
}

QString DaemonRegistration::statusText(long status)
{
    if (!registryAvailable())
        return QStringLiteral("macOS version was before 13.0");
    // A number outside the enumeration matches no case and falls out to "Empty". Leaving out a
    // default label lets the compiler warn when an enumerator is added.
    switch (ServiceStatus(status)) {
    case ServiceStatus::NotRegistered: return QStringLiteral("SMAppServiceStatusNotRegistered");
    case ServiceStatus::Enabled: return QStringLiteral("SMAppServiceStatusEnabled");
    case ServiceStatus::RequiresApproval: return QStringLiteral("SMAppServiceStatusRequiresApproval");
    case ServiceStatus::NotFound: return QStringLiteral("SMAppServiceStatusNotFound");
    }
    return QStringLiteral("Empty");
}

QString DaemonRegistration::errorText(long code, const QString &description)
{
    // The description survives only in the default case; a known code replaces it with its name.
    switch (code) {
    case 3: return QStringLiteral("kSMErrorInvalidSignature");
    case 11: return QStringLiteral("kSMErrorLaunchDeniedByUser");
    case 12: return QStringLiteral("kSMErrorAlreadyRegistered");
    default: return QStringLiteral("Unspecified error %1").arg(description);
    }
}

QString DaemonRegistration::statusMessage(const QString &status, const QString &error)
{
    // Both texts go in with one arg() call, so a "%2" inside the status is not taken for a
    // placeholder, as it would be with two chained calls.
    return QStringLiteral("Status: %1, Error: %2").arg(status, error);
}

bool DaemonRegistration::registerDaemon(const ServiceDaemon &daemon, const char *method, QString *statusMessageOut)
{
    // Returns without touching statusMessageOut, which the registrar recognises by its still empty
    // text.
    if (!registryAvailable()) {
        qCDebug(lcRelay, "%s - failed: This method should be used on macOS 13.0 or later.", method);
        return false;
    }
    ServiceRegistry *registry = ServiceRegistry::shared();
    const ServiceStatus status = registry->status(daemon);
    // These values stand when the registration below is skipped. A daemon that keeps waiting for
    // approval gives false with "Status: SMAppServiceStatusRequiresApproval, Error: None", so
    // false does not always mean that an attempt failed.
    QString error = QStringLiteral("None");
    bool registered = false;
    // Waiting for approval, or a status the registry does not name: leave it alone.
    if (status != ServiceStatus::RequiresApproval && int(status) >= 0 && int(status) <= int(ServiceStatus::NotFound)) {
        // An already enabled daemon gets here too; if the registry answers with code 12, the error
        // reads "kSMErrorAlreadyRegistered".
        int code = 0;
        QString description;
        registered = registry->registerService(daemon, &code, &description);
        if (!registered)
            error = errorText(code, description);
        qCDebug(lcRelay, "%s - isRegistered: %d to register to SMAppService %s, status: %ld", method, int(registered),
                qPrintable(daemon.plistName), long(registry->status(daemon)));
    }
    if (statusMessageOut)
        *statusMessageOut = statusMessage(statusText(long(registry->status(daemon))), error);
    return registered;
}

bool DaemonRegistration::unregisterDaemon(const ServiceDaemon &daemon, const char *method, QString *statusMessageOut)
{
    if (!registryAvailable())
        return false;
    ServiceRegistry *registry = ServiceRegistry::shared();
    QString description;
    // Tried whatever the current status is, unlike registering. The error is the registry's own
    // description, not a name from errorText.
    const bool done = registry->unregisterService(daemon, &description);
    QString error = QStringLiteral("None");
    if (!done) {
        qCDebug(lcRelay, "%s failed with error: %s", method, qPrintable(description));
        error = description;
    } else {
        qCDebug(lcRelay, "%s successfully.", method);
    }
    if (statusMessageOut)
        *statusMessageOut = statusMessage(statusText(long(registry->status(daemon))), error);
    return done;
}

// Both format texts reach the logger as printf formats with one string argument, so each may hold
// one %s and no other conversion.
bool DaemonRegistration::installWithRetry(const ServiceDaemon &daemon, const AuthorizationRef &authorization,
                                          const char *successText, const char *errorFormat,
                                          const char *firstErrorFormat)
{
    HelperInstaller *installer = HelperInstaller::shared();
    QString description;
    int code = 0;
    // Two tries at most. The second failure overwrites code and description, so the closing line
    // reports that one; the first is lost unless firstErrorFormat is given.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (installer->bless(daemon, authorization, &code, &description)) {
            qCDebug(lcRelay, "%s", successText);
            return true;
        }
        if (attempt == 0 && firstErrorFormat)
            qCDebug(lcRelay, firstErrorFormat, qPrintable(errorText(code, description)));
    }
    qCDebug(lcRelay, errorFormat, qPrintable(errorText(code, description)));
    return false;
}

bool DaemonRegistration::createInstallAuthorization(AuthorizationRef *out)
{
    const int status = HelperInstaller::shared()->createAuthorization({HelperInstaller::blessRight()},
                                                                      HelperInstaller::kInstallFlags, out);
    if (status != HelperInstaller::kSuccess) {
        qCDebug(lcRelay, "Failed to create AuthorizationRef, return code %i", status);
        return false;
    }
    return true;
}

bool DaemonRegistrar::registerSMAppService()
{
    QString message;
    const bool registered = DaemonRegistration::registerDaemon(m_daemon(), "registerSMAppService", &message);
    // Empty means the version check ended the call early; the message stored before then stays.
    if (!message.isEmpty())
        setStatusMessage(message);
    return registered;
}

bool DaemonRegistrar::unregisterSMAppService()
{
    QString message;
    const bool done = DaemonRegistration::unregisterDaemon(m_daemon(), "unregisterSMAppService", &message);
    if (!message.isEmpty())
        setStatusMessage(message);
    return done;
}

QString DaemonRegistrar::statusMessage() const
{
    // The copy is made under the lock, so a reader never meets a text that another thread is
    // replacing.
    std::lock_guard<std::mutex> g(m_mutex);
    return m_statusMessage;
}

void DaemonRegistrar::setStatusMessage(const QString &message)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_statusMessage = message;
}
