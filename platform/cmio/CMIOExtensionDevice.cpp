/*
 * Collects a device's streams and numbers them in the order they are added, refusing null streams,
 * null identifiers and duplicates without changing the list.
 */
#include "CMIOExtensionDevice.h"

CMIOExtensionDevice::CMIOExtensionDevice(const QString &localizedName, const QUuid &deviceID,
                                         const QString &legacyDeviceID, CMIOExtensionDeviceSource *source)
    : m_name(localizedName), m_id(deviceID), m_legacyID(legacyDeviceID), m_source(source)
{
}

bool CMIOExtensionDevice::addStream(const std::shared_ptr<CMIOExtensionStream> &stream, QString *error)
{
    if (!stream || stream->streamID().isNull()) {
        if (error)
            *error = QStringLiteral("The stream has no identifier.");
        return false;
    }
    for (const auto &s : m_streams)
        if (s == stream || s->streamID() == stream->streamID()) {
            if (error)
                *error = QStringLiteral("A stream with this identifier was added already.");
            return false;
        }
    // Set before the push, so the first stream gets 0 and the index equals its place in m_streams.
    stream->setIndex(int(m_streams.size()));
    m_streams.push_back(stream);
    return true;
}
