#pragma once

#include "cmio/CmioTypes.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// A video application's side of the camera extension: connects to its
// service, reads and sets properties, starts and stops streams, receives
// frames (read in place from the extension's shared memory, each slot
// given back once copied) and answers the sink's requests with the
// buffers queued here.
class CmioExtensionHost
{
public:
    struct Frame
    {
        int stream = -1;
        quint64 hostTimeNs = 0;
        quint64 sequence = 0;
        QByteArray bytes; // the whole NV12 frame
    };

    CmioExtensionHost();
    ~CmioExtensionHost();
    CmioExtensionHost(const CmioExtensionHost &) = delete;
    CmioExtensionHost &operator=(const CmioExtensionHost &) = delete;

    // Connects and says hello; false when there is no service, it refuses
    // this process, or no answer comes in time.
    bool connectToService(const QString &serviceName = Cmio::defaultServiceName(), int timeoutMs = 10000);
    bool isConnected() const;
    // The devices and streams the service described.
    QVariantMap description() const;

    // scope "provider", "device" or "stream"; an empty map when refused.
    QVariantMap properties(const QString &scope, int device, int stream, const QStringList &names, int timeoutMs = 10000);
    bool setProperties(const QString &scope, int device, int stream, const QVariantMap &values, int timeoutMs = 10000);
    bool startStream(int device, int stream, int timeoutMs = 10000);
    bool stopStream(int device, int stream, int timeoutMs = 10000);

    // Off: frames are taken but their slots kept (a stalled reader);
    // on again: the kept slots go back.
    void setReading(bool reading);
    int slotsHeld() const;
    quint64 framesReceived() const;
    // The next frame received after the call; false on time-out.
    bool waitForFrame(Frame *frame, int timeoutMs);
    Frame lastFrame() const;

    // Buffers for the sink: each answers one request of the extension.
    void queueSinkBuffer(const QByteArray &nv12, quint64 presentationNs);
    quint64 sinkBuffersSent() const;
    quint64 scheduledOutputs() const;

private:
    QVariantMap request(quint8 type, QVariantMap body, int timeoutMs);
    void readLoop();
    void sendSinkBuffers();
    bool post(quint8 type, const QByteArray &payload);

    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::mutex m_writeMutex;
    bool m_connected = false;
    bool m_refused = false;
    QVariantMap m_description;
    int m_nextRequest = 1;
    QMap<int, QVariantMap> m_replies;
    // The pool's mapping.
    const uchar *m_pool = nullptr;
    size_t m_poolSize = 0;
    quint32 m_slotSize = 0;
    quint32 m_slots = 0;
    bool m_reading = true;
    std::deque<quint32> m_heldSlots;
    quint64 m_frames = 0;
    Frame m_last;
    // The sink.
    std::deque<std::pair<QByteArray, quint64>> m_sinkQueue;
    std::deque<int> m_consumeRequests;
    quint64 m_sinkSent = 0;
    quint64 m_sinkSequence = 0;
    quint64 m_scheduled = 0;
};
