#pragma once

#include "Extension_StreamSource.h"

// The sink stream: a client pushes sample buffers into it, which go on to
// the source stream. Only the application may start it: otherwise any
// program could feed every application's camera.
class Extension_StreamSink : public Extension_StreamSource
{
public:
    Extension_StreamSink(const QString &localizedName, const QUuid &streamID, const Cmio::StreamFormat &format,
                         Extension_DeviceSource *device);

    QSet<QString> availableProperties() const override;
    QVariantMap streamPropertiesForProperties(const QSet<QString> &properties, QString *error) override;
    bool authorizedToStartStreamForClient(const CMIOExtensionClient &client) override;
    bool startStreamAndReturnError(QString *error) override;
    bool stopStreamAndReturnError(QString *error) override;
};
