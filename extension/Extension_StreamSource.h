/*
 * Declares the stream behaviour shared by both directions of the camera. The service calls the
 * overrides, which pass starts and stops to the device, while the sink variant derives from this
 * class and reuses its client slot and format.
 */
#pragma once

#include "cmio/CMIOExtensionDevice.h"
#include "cmio/CMIOExtensionStream.h"

#include <memory>
#include <mutex>

class Extension_DeviceSource;

// The source stream: what video applications open and read. Every client
// may start it.
class Extension_StreamSource : public CMIOExtensionStreamSource
{
public:
    Extension_StreamSource(const QString &localizedName, const QUuid &streamID, const Cmio::StreamFormat &format,
                           Extension_DeviceSource *device);

    QVector<Cmio::StreamFormat> formats() const override { return {m_streamFormat}; }
    // Fixed at 0, the position of the single entry in formats().
    quint64 activeFormatIndex() const { return 0; }
    void setActiveFormatIndex(quint64 index);
    QSet<QString> availableProperties() const override;
    QVariantMap streamPropertiesForProperties(const QSet<QString> &properties, QString *error) override;
    bool setStreamProperties(const QVariantMap &properties, QString *error) override;
    bool authorizedToStartStreamForClient(const CMIOExtensionClient &client) override;
    bool startStreamAndReturnError(QString *error) override;
    bool stopStreamAndReturnError(QString *error) override;

    const std::shared_ptr<CMIOExtensionStream> &stream() const { return m_stream; }
    CMIOExtensionClient client() const;
    void setClient(const CMIOExtensionClient &client);

protected:
    // A plain pointer without ownership: the device owns its streams and must outlive them.
    Extension_DeviceSource *const m_device;
    const Cmio::StreamFormat m_streamFormat;
    // Not const, because the derived sink replaces it in its constructor.
    std::shared_ptr<CMIOExtensionStream> m_stream;
    mutable std::mutex m_clientMutex;
    CMIOExtensionClient m_client;
};
