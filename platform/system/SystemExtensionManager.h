#pragma once

#include <QString>

// A camera extension bundled with the application.
struct ExtensionBundle
{
    QString identifier;
    QString executablePath;
    QString version;
};

// Request results of the system-extension manager.
namespace ExtensionRequestResult {
constexpr int Completed = 0;
constexpr int WillCompleteAfterReboot = 1;
} // namespace ExtensionRequestResult

// Receives the outcome of one request, on the GUI thread.
class ExtensionRequestDelegate
{
public:
    virtual ~ExtensionRequestDelegate() = default;
    // Another version is installed; true replaces it.
    virtual bool requestActionForReplacing(const QString &installedVersion, const QString &newVersion) = 0;
    virtual void requestNeedsUserApproval() = 0;
    virtual void requestDidFinishWithResult(int result) = 0;
    virtual void requestDidFailWithError(const QString &error) = 0;
};

// Activation and deactivation of system extensions. The delegate must live
// until its request has finished or failed.
class SystemExtensionManager
{
public:
    using Factory = SystemExtensionManager *(*)();
    virtual ~SystemExtensionManager();

    static SystemExtensionManager *shared();
    static void install(Factory factory);
    static void setOverride(SystemExtensionManager *backend);

    virtual void submitActivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate) = 0;
    virtual void submitDeactivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate) = 0;

    // The activating application ends. Where no system of its own keeps the
    // extensions running, the ones this manager started end with it.
    virtual void applicationWillTerminate() {}
};
