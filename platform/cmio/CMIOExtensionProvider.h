#pragma once

#include "cmio/CMIOExtensionDevice.h"
#include "cmio/CMIOExtensionSources.h"

#include <memory>
#include <vector>

// The extension's provider: its devices and the service that publishes
// them to hosts on a socket of the runtime folder. Peers of another user
// are refused; each accepted peer is a client whose signing identifier is
// its executable.
class CMIOExtensionProvider
{
public:
    CMIOExtensionProvider(CMIOExtensionProviderSource *source, const QString &serviceName = Cmio::defaultServiceName());
    ~CMIOExtensionProvider();

    CMIOExtensionProviderSource *source() const { return m_source; }
    QString serviceName() const { return m_serviceName; }
    bool addDevice(const std::shared_ptr<CMIOExtensionDevice> &device, QString *error);
    std::vector<std::shared_ptr<CMIOExtensionDevice>> devices() const { return m_devices; }

    // Serves the provider until stopService(); false (with a reason) when
    // the socket cannot be made or another extension serves it.
    static bool startServiceWithProvider(const std::shared_ptr<CMIOExtensionProvider> &provider, QString *error = nullptr);
    // Closes every connection and joins the service's threads.
    static void stopService();

private:
    CMIOExtensionProviderSource *const m_source;
    const QString m_serviceName;
    std::vector<std::shared_ptr<CMIOExtensionDevice>> m_devices;
};
