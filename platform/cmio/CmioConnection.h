#pragma once

#include "cmio/CMIOExtensionClient.h"
#include "cmio/CmioPixelBufferPool.h"

#include <QByteArray>
#include <QMap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

// The service's side of one host: its own writer thread (no lock is held
// while the socket is written), the slots the host still holds, and the
// pools whose memory it was given.
class CmioConnection : public std::enable_shared_from_this<CmioConnection>
{
public:
    CmioConnection(int fd, const CMIOExtensionClient &client);
    ~CmioConnection();
    CmioConnection(const CmioConnection &) = delete;
    CmioConnection &operator=(const CmioConnection &) = delete;

    int fd() const { return m_fd; }
    const CMIOExtensionClient &client() const { return m_client; }

    void post(quint8 type, const QByteArray &payload);
    // Sends a pool buffer as its slot; the host holds the slot until it
    // gives it back.
    void postFrame(int stream, const PixelBufferRef &buffer, const std::shared_ptr<CmioPixelBufferPool> &pool, int slot,
                   quint64 hostTimeNs, quint64 sequence, quint32 discontinuity);
    void release(quint32 slot);
    int slotsHeld() const;

    // Ends the connection, after what is queued when drain is set; the
    // reader wakes when the socket shuts.
    void close(bool drain = true);
    void joinThreads();

    std::thread reader;
    std::atomic<bool> ended {false};
    bool helloDone = false; // reader thread only

private:
    struct Outgoing
    {
        quint8 type;
        QByteArray payload;
        std::shared_ptr<CmioPixelBufferPool> pool; // its descriptor goes along
    };
    void writerLoop();

    const int m_fd;
    const CMIOExtensionClient m_client;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Outgoing> m_queue;
    bool m_closing = false;
    std::set<const CmioPixelBufferPool *> m_poolsSent;
    QMap<quint32, PixelBufferRef> m_held;
    std::thread m_writer;
};
