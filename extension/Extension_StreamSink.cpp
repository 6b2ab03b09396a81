/*
 * Specialises the source stream into one that receives samples. The service first asks for
 * authorization, which compares signing IDs and stores the accepted client; the start then passes
 * that client to the device, whose loop pulls samples from it. Stopping goes to the device's sink
 * side and leaves the source counter alone.
 */
#include "Extension_StreamSink.h"

#include "Extension_DeviceSource.h"
#include "LogCategories.h"

Extension_StreamSink::Extension_StreamSink(const QString &localizedName, const QUuid &streamID,
                                           const Cmio::StreamFormat &format, Extension_DeviceSource *device)
    : Extension_StreamSource(localizedName, streamID, format, device)
{
    // The base constructor has already made a stream with the Source direction; this one takes its
    // place, so stream() returns a Sink stream under the same name and ID.
    m_stream = std::make_shared<CMIOExtensionStream>(localizedName, streamID, Cmio::StreamDirection::Sink,
                                                     Cmio::StreamClockType::HostTime, this);
}

QSet<QString> Extension_StreamSink::availableProperties() const
{
    return {Cmio::propertyStreamActiveFormatIndex(), Cmio::propertyStreamFrameDuration(),
            Cmio::propertyStreamSinkBufferQueueSize(), Cmio::propertyStreamSinkBuffersRequiredForStartup(),
            Cmio::propertyStreamSinkBufferUnderrunCount(), Cmio::propertyStreamSinkEndOfData()};
}

QVariantMap Extension_StreamSink::streamPropertiesForProperties(const QSet<QString> &properties, QString *error)
{
    // The base class fills in format index and frame duration, and only the sink's own values are
    // added here.
    QVariantMap values = Extension_StreamSource::streamPropertiesForProperties(properties, error);
    if (properties.contains(Cmio::propertyStreamSinkBufferQueueSize()))
        values.insert(Cmio::propertyStreamSinkBufferQueueSize(), 1);
    if (properties.contains(Cmio::propertyStreamSinkBuffersRequiredForStartup()))
        values.insert(Cmio::propertyStreamSinkBuffersRequiredForStartup(), 1);
    return values;
}

bool Extension_StreamSink::authorizedToStartStreamForClient(const CMIOExtensionClient &client)
{
    // An unset application ID refuses everyone: an empty client ID fails the first test, and a
    // non-empty one differs from the empty ID.
    if (client.signingID().isEmpty() || client.signingID() != m_device->mainAppSigningId()) {
        qCInfo(lcExtension, "%s: sink refused to signingId: %s", "authorizedToStartStreamForClient",
               qPrintable(client.signingID()));
        return false;
    }
    setClient(client);
    return true;
}

bool Extension_StreamSink::startStreamAndReturnError(QString *error)
{
    const CMIOExtensionClient c = client();
    // The client comes from an earlier successful authorization; without a valid one there is
    // nobody to pull samples from, so the start fails.
    if (!c.isValid()) {
        if (error)
            *error = QStringLiteral("no client");
        return false;
    }
    m_device->startStreamingSink(c);
    return true;
}

bool Extension_StreamSink::stopStreamAndReturnError(QString *)
{
    m_device->stopStreamingSink();
    return true;
}
