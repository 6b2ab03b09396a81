#pragma once

#include "Extension_DeviceSource.h"
#include "cmio/CMIOExtensionProvider.h"

#include <memory>

// The extension's provider: publishes the one camera and learns from the
// connecting clients whether the application runs; then (and only then)
// it registers with the video relay.
class Extension_ProviderSource : public CMIOExtensionProviderSource
{
public:
    // Throws std::runtime_error ("Failed to add device: ...") when the
    // device cannot be added.
    explicit Extension_ProviderSource(const QString &serviceName = Cmio::defaultServiceName());
    ~Extension_ProviderSource() override;

    bool connectClient(const CMIOExtensionClient &client, QString *error) override;
    void disconnectClient(const CMIOExtensionClient &client) override;
    QSet<QString> availableProperties() const override;
    QVariantMap providerPropertiesForProperties(const QSet<QString> &properties, QString *error) override;
    bool setProviderProperties(const QVariantMap &properties, QString *error) override;

    const std::shared_ptr<CMIOExtensionProvider> &provider() const { return m_provider; }
    Extension_DeviceSource *deviceSource() const { return m_deviceSource.get(); }
    QString mainAppSigningId() const { return m_mainAppSigningId; }

private:
    std::unique_ptr<Extension_DeviceSource> m_deviceSource;
    QString m_mainAppSigningId;
    std::shared_ptr<CMIOExtensionProvider> m_provider;
};
