/*
 * Describes one device: its fixed identity, the source that answers requests for it, and the
 * streams it offers.
 */
#pragma once

#include "cmio/CMIOExtensionSources.h"
#include "cmio/CMIOExtensionStream.h"

#include <memory>
#include <vector>

class CMIOExtensionDevice
{
public:
    CMIOExtensionDevice(const QString &localizedName, const QUuid &deviceID, const QString &legacyDeviceID,
                        CMIOExtensionDeviceSource *source);

    QString localizedName() const { return m_name; }
    QUuid deviceID() const { return m_id; }
    QString legacyDeviceID() const { return m_legacyID; }
    CMIOExtensionDeviceSource *source() const { return m_source; }

    // False (with a reason) for a stream already added or another with its identifier.
    bool addStream(const std::shared_ptr<CMIOExtensionStream> &stream, QString *error);
    // Returns a copy of the list that shares the streams: one added later does not show up in it.
    std::vector<std::shared_ptr<CMIOExtensionStream>> streams() const { return m_streams; }

private:
    const QString m_name;
    const QUuid m_id;
    const QString m_legacyID;
    // Not owned or deleted here, so the source must outlive its use through the device.
    CMIOExtensionDeviceSource *const m_source;
    std::vector<std::shared_ptr<CMIOExtensionStream>> m_streams;
};
