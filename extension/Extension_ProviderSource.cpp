/*
 * Sets up the camera device and its provider, then watches clients come and go. A client whose
 * signing ID equals the one from the extension's property list counts as the application: its
 * connection registers with the XPC client manager and marks the application as running, and its
 * disconnection reverses the mark. Other clients are let in without any such effect.
 */
#include "Extension_ProviderSource.h"

#include "ExtensionInfo.h"
#include "LogCategories.h"
#include "XPCClientManager.h"
#include "XPCDelegateHandler.h"

#include <stdexcept>

Extension_ProviderSource::Extension_ProviderSource(const QString &serviceName)
    : m_deviceSource(Extension_DeviceSource::deviceWithLocalizedName(QStringLiteral("Zolt USB VZir"))),
      m_mainAppSigningId(ExtensionInfo::shared().signingID),
      m_provider(std::make_shared<CMIOExtensionProvider>(this, serviceName))
{
    // The sink stream compares its clients with the device's copy of this ID, so it is set before
    // the device is added to the provider.
    m_deviceSource->setMainAppSigningId(m_mainAppSigningId);
    XPCClientManager::sharedInstance()->setBundleName(QStringLiteral("ZoltVirtualZir"));
    // Bundle name and delegate are in place before connectClient() can call registerClient().
    XPCClientManager::sharedInstance()->setDelegate(XPCDelegateHandler::sharedInstance());
    QString error;
    if (!m_provider->addDevice(m_deviceSource->device(), &error))
        throw std::runtime_error(QStringLiteral("Failed to add device: %1").arg(error).toStdString());
}

Extension_ProviderSource::~Extension_ProviderSource() = default;

bool Extension_ProviderSource::connectClient(const CMIOExtensionClient &client, QString *)
{
    // The empty check matters when the property list has no signing ID: without it, a client that
    // also reports an empty ID would pass for the application.
    if (!m_mainAppSigningId.isEmpty() && client.signingID() == m_mainAppSigningId) {
        qCInfo(lcExtension, "Zolt_ExtensionProvider-%s: clientId: %s, signingId: %s", "connectClient",
               qPrintable(client.clientID().toString(QUuid::WithoutBraces)), qPrintable(client.signingID()));
        XPCClientManager::sharedInstance()->registerClient();
        m_deviceSource->setMainAppRunning(true);
    }
    return true; // every video application may read the camera
}

void Extension_ProviderSource::disconnectClient(const CMIOExtensionClient &client)
{
    // The same test as in connectClient(), so a video application that closes the camera does not
    // mark the main application as stopped.
    if (m_mainAppSigningId.isEmpty() || client.signingID() != m_mainAppSigningId)
        return;
    qCInfo(lcExtension, "Zolt_ExtensionProvider-%s: clientId: %s, signingId: %s", "disconnectClient",
           qPrintable(client.clientID().toString(QUuid::WithoutBraces)), qPrintable(client.signingID()));
    // The broadcast goes out first, while the handler still counts the application as running.
    XPCClientManager::sharedInstance()->broadcastClientWillDisconnect();
    m_deviceSource->setMainAppRunning(false);
}

QSet<QString> Extension_ProviderSource::availableProperties() const
{
    return {Cmio::propertyProviderManufacturer()};
}

QVariantMap Extension_ProviderSource::providerPropertiesForProperties(const QSet<QString> &properties, QString *)
{
    QVariantMap values;
    if (properties.contains(Cmio::propertyProviderManufacturer()))
        values.insert(Cmio::propertyProviderManufacturer(), QStringLiteral("Zolt Inc."));
    return values;
}

bool Extension_ProviderSource::setProviderProperties(const QVariantMap &, QString *) { return true; }
