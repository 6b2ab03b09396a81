#pragma once

#include "cmio/CMIOExtensionClient.h"
#include "cmio/CmioTypes.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

// What the extension implements for the service: answers about the
// provider, its devices and their streams, and the starts and stops the
// hosts ask for. Called one at a time on the provider's client queue.
class CMIOExtensionProviderSource
{
public:
    virtual ~CMIOExtensionProviderSource() = default;
    virtual bool connectClient(const CMIOExtensionClient &client, QString *error) = 0;
    virtual void disconnectClient(const CMIOExtensionClient &client) = 0;
    virtual QSet<QString> availableProperties() const = 0;
    virtual QVariantMap providerPropertiesForProperties(const QSet<QString> &properties, QString *error) = 0;
    virtual bool setProviderProperties(const QVariantMap &properties, QString *error) = 0;
};

class CMIOExtensionDeviceSource
{
public:
    virtual ~CMIOExtensionDeviceSource() = default;
    virtual QSet<QString> availableProperties() const = 0;
    virtual QVariantMap devicePropertiesForProperties(const QSet<QString> &properties, QString *error) = 0;
    virtual bool setDeviceProperties(const QVariantMap &properties, QString *error) = 0;
};

class CMIOExtensionStreamSource
{
public:
    virtual ~CMIOExtensionStreamSource() = default;
    virtual QVector<Cmio::StreamFormat> formats() const = 0;
    virtual QSet<QString> availableProperties() const = 0;
    virtual QVariantMap streamPropertiesForProperties(const QSet<QString> &properties, QString *error) = 0;
    virtual bool setStreamProperties(const QVariantMap &properties, QString *error) = 0;
    virtual bool authorizedToStartStreamForClient(const CMIOExtensionClient &client) = 0;
    virtual bool startStreamAndReturnError(QString *error) = 0;
    virtual bool stopStreamAndReturnError(QString *error) = 0;
};
