#pragma once

#include "cmio/CMIOExtensionClient.h"
#include "cmio/CMIOExtensionSources.h"
#include "cmio/CmioTypes.h"
#include "graphics/SampleBuffer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CmioConnection;
class CmioStreamOutput;

// One stream of a device. A source stream sends sample buffers to every
// host that started it; a sink stream takes sample buffers that a host
// pushes, one per consume request.
class CMIOExtensionStream
{
public:
    // (sample buffer or null, sequence number, discontinuity, more buffers, error)
    using ConsumeHandler = std::function<void(const SampleBufferRef &, quint64, quint32, bool, const QString &)>;

    CMIOExtensionStream(const QString &localizedName, const QUuid &streamID, Cmio::StreamDirection direction,
                        Cmio::StreamClockType clockType, CMIOExtensionStreamSource *source);
    ~CMIOExtensionStream();

    QString localizedName() const { return m_name; }
    QUuid streamID() const { return m_id; }
    Cmio::StreamDirection direction() const { return m_direction; }
    CMIOExtensionStreamSource *source() const { return m_source; }

    // Buffers from a pool go as their slot; others as their bytes.
    void sendSampleBuffer(const SampleBufferRef &sample, quint32 discontinuity, quint64 hostTimeNs);
    // The handler runs when the client's next buffer arrives, or at once
    // with an error when the client is gone.
    void consumeSampleBufferFromClient(const CMIOExtensionClient &client, ConsumeHandler handler);
    void notifyScheduledOutputChanged(quint64 sequenceNumber, quint64 hostTimeNs);
    QList<CMIOExtensionClient> streamingClients() const;

    // The service's side.
    void setIndex(int index) { m_index = index; }
    int index() const { return m_index; }
    void addStreaming(const std::shared_ptr<CmioConnection> &connection);
    bool removeStreaming(const CmioConnection *connection);
    bool isStreamingFor(const CmioConnection *connection) const;
    void deliverSinkBuffer(const CmioConnection *connection, const SampleBufferRef &sample, quint64 sequence);
    void failConsumers(const CmioConnection *connection);
    // Every frame sent also goes to the output (null: none).
    void setLocalOutput(CmioStreamOutput *output);

private:
    struct Pending
    {
        const CmioConnection *connection;
        ConsumeHandler handler;
    };
    std::shared_ptr<CmioConnection> connectionOf(const CMIOExtensionClient &client) const;

    const QString m_name;
    const QUuid m_id;
    const Cmio::StreamDirection m_direction;
    CMIOExtensionStreamSource *const m_source;
    int m_index = -1;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CmioConnection>> m_streaming;
    std::vector<Pending> m_pending;
    quint64 m_sequence = 0;
    CmioStreamOutput *m_output = nullptr;
};
