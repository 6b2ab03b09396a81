/*
 * Answers the service's questions about a stream and turns its starts and stops into calls on the
 * device, which owns the timer and counts the clients. Authorization comes first and stores the
 * client, which the start and stop handlers read back for their log lines. The stream offers a
 * single fixed format, so its properties do not change.
 */
#include "Extension_StreamSource.h"

#include "Extension_DeviceSource.h"
#include "LogCategories.h"

namespace {

QString streamingClientsText(const CMIOExtensionStream &stream)
{
    // Lists the stream's whole set of clients, whereas client() knows just the one stored last.
    QStringList ids;
    for (const CMIOExtensionClient &c : stream.streamingClients())
        ids << c.clientID().toString(QUuid::WithoutBraces);
    return ids.join(QStringLiteral(", "));
}

} // namespace

Extension_StreamSource::Extension_StreamSource(const QString &localizedName, const QUuid &streamID,
                                               const Cmio::StreamFormat &format, Extension_DeviceSource *device)
    : m_device(device), m_streamFormat(format),
      m_stream(std::make_shared<CMIOExtensionStream>(localizedName, streamID, Cmio::StreamDirection::Source,
                                                     Cmio::StreamClockType::HostTime, this))
{
}

void Extension_StreamSource::setActiveFormatIndex(quint64 index)
{
    // formats() has one entry, so 0 is the only valid index. Another index is logged and changes
    // nothing.
    if (index != 0)
        qCWarning(lcExtension, "Invalid index");
}

QSet<QString> Extension_StreamSource::availableProperties() const
{
    return {Cmio::propertyStreamActiveFormatIndex(), Cmio::propertyStreamFrameDuration()};
}

QVariantMap Extension_StreamSource::streamPropertiesForProperties(const QSet<QString> &properties, QString *)
{
    QVariantMap values;
    if (properties.contains(Cmio::propertyStreamActiveFormatIndex()))
        values.insert(Cmio::propertyStreamActiveFormatIndex(), activeFormatIndex());
    if (properties.contains(Cmio::propertyStreamFrameDuration()))
        values.insert(Cmio::propertyStreamFrameDuration(), m_streamFormat.maxFrameDuration.toDictionary());
    return values;
}

bool Extension_StreamSource::setStreamProperties(const QVariantMap &properties, QString *)
{
    // A value that cannot be converted to a number becomes 0 and so passes as the valid index.
    // Other properties are ignored, and the call succeeds in each case.
    if (properties.contains(Cmio::propertyStreamActiveFormatIndex()))
        setActiveFormatIndex(properties.value(Cmio::propertyStreamActiveFormatIndex()).toULongLong());
    return true;
}

bool Extension_StreamSource::authorizedToStartStreamForClient(const CMIOExtensionClient &client)
{
    qCInfo(lcExtension, "%s: clientId: %s, signingId: %s", "authorizedToStartStreamForClient",
           qPrintable(client.clientID().toString(QUuid::WithoutBraces)), qPrintable(client.signingID()));
    // There is one slot: a second client's authorization overwrites the first.
    setClient(client);
    return true;
}

bool Extension_StreamSource::startStreamAndReturnError(QString *)
{
    const CMIOExtensionClient c = client();
    qCInfo(lcExtension, "%s: clientId: %s, signingId: %s, streamingClient: %s", "startStreamAndReturnError",
           qPrintable(c.clientID().toString(QUuid::WithoutBraces)), qPrintable(c.signingID()),
           qPrintable(streamingClientsText(*m_stream)));
    // Each start must be matched by one stop, because the device counts them to know when its
    // timer may end.
    m_device->startStreaming();
    return true;
}

bool Extension_StreamSource::stopStreamAndReturnError(QString *)
{
    const CMIOExtensionClient c = client();
    qCInfo(lcExtension, "%s: clientId: %s, signingId: %s", "stopStreamAndReturnError",
           qPrintable(c.clientID().toString(QUuid::WithoutBraces)), qPrintable(c.signingID()));
    m_device->stopStreaming();
    return true;
}

CMIOExtensionClient Extension_StreamSource::client() const
{
    // Returns a copy, so the caller can go on using it after the lock is released, even if
    // setClient() replaces the member meanwhile.
    std::lock_guard<std::mutex> g(m_clientMutex);
    return m_client;
}

void Extension_StreamSource::setClient(const CMIOExtensionClient &client)
{
    std::lock_guard<std::mutex> g(m_clientMutex);
    m_client = client;
}
