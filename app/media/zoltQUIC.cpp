/*
 * Runs a QUIC client that exchanges audio with a remote device, or gives its thread to the server
 * mode. PCM waits in m_client's send queue until a 10 ms tick packs and sends one chunk; received
 * data is cut into packets by m_client, and a second timer emits their audio as updateVMicRawData.
 * Ticks run on the thread the object lives in, run() opens and closes the library, and callbacks
 * arrive on the library's threads, so m_handleLock guards the handles and send buffers they share.
 * Ending means requesting a shutdown, after which run() closes everything and may emit retryConn.
 */
#include "zoltQUIC.h"

#include "QuicArgs.h"
#include "QuicAudioLog.h"
#include "QuicAudioPacket.h"
#include "ZoltQuicServerMode.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstring>
#include <ctime>

Q_LOGGING_CATEGORY(lcQuicAudio, "orbicon.media.quic")

namespace {

// The most recently constructed client. One that goes away clears it by compare-and-exchange, so
// it cannot wipe out a successor that has already registered.
std::atomic<zoltQUIC*> s_instance {nullptr};

// Must match the server's protocol name, or the handshake fails.
const char kAlpn[] = "zolt-vc";

void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void printUsage()
{
    printLine("Usage:\n  -client -target:<address>   connect to the speakerphone on UDP port 4433\n"
              "  -server -cert_file:<file> -key_file:<file> [-password:<text>] | -cert_hash:<40 hex digits>\n");
}

} // namespace

// The parent argument is not passed on: Qt refuses to move an object with a parent to another
// thread, and endLater relies on that move. The timers are children of this object and tick on the
// thread it lives in, not in run(). They start at once, but the send tick does nothing until a
// stream has created a send buffer.
zoltQUIC::zoltQUIC(QObject*)
    : QThread(nullptr)
{
    m_client.clear();
    m_server.clear();
    m_serverMode = false;
    m_senderStopped = false;
    m_webUiRunning = false;
    s_instance = this;
    m_sendTimer = new QTimer(this);
    m_receiveTimer = new QTimer(this);
    connect(m_sendTimer, &QTimer::timeout, this, &zoltQUIC::mac_clientStartSend_RodarerByTimer);
    connect(m_receiveTimer, &QTimer::timeout, this, &zoltQUIC::mac_clientStartSend_Rodarer_recvByTimer);
    m_sendTimer->start(10);
    m_receiveTimer->start(10);
}

// Blocks until run() has returned. RunClient may store its connection only after the first pass,
// so the request is tried again every 50 ms; m_shutdownIssued keeps it to one per connection. The
// lock is released before each wait, since callbacks and run() need it to finish.
zoltQUIC::~zoltQUIC()
{
    // The GUI thread's ticks cannot run while it waits here: end the
    // connection directly so run() can return.
    m_webUiRunning = false;
    m_senderStopped = true;
    // A connection may still be on its way while the thread starts.
    do {
        QMutexLocker lock(&m_handleLock);
        const QUIC_API_TABLE* api = m_api.load();
        if (api && m_connection && !m_shutdownIssued) {
            m_shutdownIssued = true;
            api->ConnectionShutdown(m_connection, QUIC_CONNECTION_SHUTDOWN_FLAG_NONE, 0);
        }
    } while (!wait(50));
    zoltQUIC* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

zoltQUIC* zoltQUIC::instance()
{
    return s_instance.load();
}

namespace {

// The clients being taken down by endLater's workers.
struct ClientEnds
{
    // Guards the count and the flag below; ended is notified whenever the count drops.
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool routineAdded = false;
};

// Built on first use and shared by the workers and the exit routine.
ClientEnds& clientEnds()
{
    static ClientEnds ends;
    return ends;
}

// The library must be closed before the process ends.
void waitForClientEnds()
{
    // Runs when the application object is destroyed. It returns at once if nothing is being taken
    // down and gives up after 30 seconds, so a stuck connection cannot hold up the exit for ever.
    ClientEnds& ends = clientEnds();
    std::unique_lock<std::mutex> lock(ends.mutex);
    ends.ended.wait_for(lock, std::chrono::seconds(30), [&ends] { return ends.running == 0; });
}

} // namespace

// Takes a client down without blocking the caller, and owns it from here on. It must be called on
// the thread the client lives in, because timers can be stopped and an object moved away only from
// there.
void zoltQUIC::endLater(zoltQUIC* client)
{
    if (!client)
        return;
    zoltQUIC* self = client;
    s_instance.compare_exchange_strong(self, nullptr);
    client->m_webUiRunning = false;
    client->m_senderStopped = true;
    client->m_sendTimer->stop();
    client->m_receiveTimer->stop();
    {
        QMutexLocker lock(&client->m_handleLock);
        const QUIC_API_TABLE* api = client->m_api.load();
        if (api && client->m_connection && !client->m_shutdownIssued) {
            // Requested here so that the connection is already ending when the worker starts to
            // wait. The flag keeps the destructor from asking a second time.
            client->m_shutdownIssued = true;
            api->ConnectionShutdown(client->m_connection, QUIC_CONNECTION_SHUTDOWN_FLAG_NONE, 0);
        }
    }
    // With no thread running, the destructor's wait returns at once, so no worker is needed.
    if (!client->isRunning()) {
        delete client;
        return;
    }
    // No signal or event reaches it on this thread from here on.
    client->disconnect();
    // Without a thread the object and its child timers get no more events, which is what allows
    // the worker to delete them. This has to follow the stopping of the timers, which another
    // thread could not do.
    client->moveToThread(nullptr);
    ClientEnds& ends = clientEnds();
    {
        std::lock_guard<std::mutex> lock(ends.mutex);
        // Counted before the worker starts, so the exit routine cannot find zero while a client is
        // still to be deleted.
        ++ends.running;
        if (!ends.routineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(waitForClientEnds);
            ends.routineAdded = true;
        }
    }
    std::thread([client, &ends] {
        // Done without the lock, because it may take long and other clients may be ending at the
        // same time. The count drops only afterwards.
        delete client; // waits for run() to return
        std::lock_guard<std::mutex> lock(ends.mutex);
        --ends.running;
        ends.ended.notify_all();
    }).detach();
}

void zoltQUIC::setTargetAddress(const QString& address)
{
    QMutexLocker lock(&m_targetLock);
    m_targetAddress = address;
}

QString zoltQUIC::targetAddress() const
{
    QMutexLocker lock(&m_targetLock);
    return m_targetAddress;
}

// Stopping is more than a pause: the next receive tick that sees the flag shuts an open connection
// down. Clearing the flag lets the ticks work again but does not bring that connection back.
void zoltQUIC::setClientSenderStatus(bool run)
{
    if (run) {
        qCDebug(lcQuicAudio, "zoltQuic : set client sender statue to - run !");
        m_senderStopped = false;
    } else {
        qCDebug(lcQuicAudio, "zoltQuic : set client sender status to - stop !");
        m_senderStopped = true;
    }
}

// Decides whether run() emits retryConn after a connection has ended.
void zoltQUIC::setWebUIVDRunning(bool running)
{
    m_webUiRunning = running;
}

bool zoltQUIC::streamOpen() const
{
    QMutexLocker lock(&m_handleLock);
    return m_stream != nullptr;
}

int zoltQUIC::sendsInFlight() const
{
    QMutexLocker lock(&m_handleLock);
    int count = 0;
    for (const auto& buffer : m_sendBuffers)
        count += buffer->inFlight ? 1 : 0;
    return count;
}

void zoltQUIC::pushPcm(const QByteArray& pcm)
{
    updateClientSenderBuffer(pcm, true);
}

// The sink is called directly on the thread that emits, which is the receive tick's. It is held as
// a plain pointer and must outlive the connection, which ends with this object or with the
// disconnect() in endLater.
void zoltQUIC::connectMicSink(QuicPcmSink* sink)
{
    connect(this, &zoltQUIC::updateVMicRawData, this, [sink](const QByteArray& pcm) { sink->pushPcm(pcm); },
            Qt::DirectConnection);
}

void zoltQUIC::updateClientSenderBuffer(QByteArray data, bool enableVspkDataStream)
{
    // A refused chunk leaves the flag untouched. The flag is not stored with the chunk but read
    // when a tick sends: a chunk queued with true goes out as zeros if a later call has set false
    // by then.
    if (!m_client.queueChunk(data)) {
        qCDebug(lcQuicAudio, "zoltQuic : chunk of %d bytes refused", static_cast<int>(data.size()));
        return;
    }
    m_streamDataEnabled = enableVspkDataStream;
}

void zoltQUIC::updateServerSenderBuffer(QByteArray)
{
}

// The caller must hold m_handleLock. Reuses an idle buffer or adds one, and returns null when 16
// are in flight, which at one chunk per 10 ms is about 160 ms of audio. The buffers are allocated
// singly, so a growing pool does not move memory that MsQuic is still reading.
zoltQUIC::SendBuffer* zoltQUIC::freeSendBufferLocked()
{
    for (const auto& buffer : m_sendBuffers)
        if (!buffer->inFlight)
            return buffer.get();
    // A few sends may wait for their acknowledgement at once.
    constexpr size_t kPoolLimit = 16;
    if (m_sendBuffers.size() >= kPoolLimit)
        return nullptr;
    auto buffer = std::make_unique<SendBuffer>();
    buffer->data.resize(QuicAudioPacket::SendBufferBytes);
    buffer->descriptor.Buffer = buffer->data.data();
    m_sendBuffers.push_back(std::move(buffer));
    return m_sendBuffers.back().get();
}

// Sends at most one chunk per tick. The lock is dropped while the packet is built, so everything
// is looked up again afterwards; a chunk that then finds no buffer, library or stream is lost, as
// it has already left the queue.
void zoltQUIC::mac_clientStartSend_RodarerByTimer()
{
    {
        QMutexLocker lock(&m_handleLock);
        // The pool gets its first buffer in openStream and is emptied by runQUICClient, so an
        // empty pool means there is no stream to send on. Leaving here keeps the chunks in the
        // queue.
        if (m_sendBuffers.empty())
            return;
    }
    const quint16 random = QuicAudioPacket::randomFieldForSecond(std::time(nullptr));
    if (m_senderStopped)
        return;
    QByteArray chunk = m_client.sendQueue().takeFirst();
    if (chunk.isEmpty())
        return;
    QByteArray packet;
    if (m_streamDataEnabled) {
        // An odd size is only logged; the packet is built all the same.
        if (m_client.latestLength() != QuicAudioPacket::PcmBytes)
            qCDebug(lcQuicAudio, "get packet loss size = %d", m_client.latestLength());
        packet = QuicAudioPacket::build(chunk, random);
    } else {
        // With the data switched off, zeros of the same length go out, so the peer still gets
        // packets at the usual pace.
        packet = QuicAudioPacket::build(QByteArray(chunk.size(), '\0'), random);
    }

    bool sentOrSkipped = false;
    {
        QMutexLocker lock(&m_handleLock);
        SendBuffer* buffer = freeSendBufferLocked();
        const QUIC_API_TABLE* api = m_api.load();
        if (!buffer) {
            qCDebug(lcQuicAudio, "zoltQuic : no free send buffer, chunk dropped");
        } else if (m_senderStopped) {
            qCDebug(lcQuicAudio,
                    "zoltQuic[strmtrd] : client get QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT ...");
            sentOrSkipped = true;
        } else if (!api) {
            printLine("[strmtrd] send failed, MsQuic NULL !!! ");
            qCDebug(lcQuicAudio, "[strmtrd] send failed, MsQuic NULL !!! \n");
        } else if (m_stream) {
            // Copied because MsQuic reads the bytes after StreamSend has returned, when the local
            // packet is gone.
            std::memcpy(buffer->data.data(), packet.constData(), static_cast<size_t>(packet.size()));
            buffer->descriptor.Length = static_cast<uint32_t>(packet.size());
            buffer->inFlight = true;
            // The buffer's address goes along as context and comes back in SEND_COMPLETE, where
            // ClientStreamCallback frees it. A refused send brings no such event, so the flag is
            // reset below; otherwise the buffer would be lost to the pool.
            const QUIC_STATUS status = api->StreamSend(m_stream, &buffer->descriptor, 1,
                                                       QUIC_SEND_FLAG_DGRAM_PRIORITY, buffer);
            if (QUIC_FAILED(status)) {
                buffer->inFlight = false;
                printLine("[strmtrd] send failed, 0x%x !, Disconnection !!! \n", static_cast<unsigned>(status));
                qCDebug(lcQuicAudio, "[strmtrd] send failed, 0x%x !, Disconnection !!! \n",
                        static_cast<unsigned>(status));
            } else {
                sentOrSkipped = true;
            }
        }
    }
    if (sentOrSkipped && packet.size() != QuicAudioPacket::PacketBytes)
        printLine("->2(%d)", static_cast<int>(packet.size()));
    qCDebug(lcQuicAudio, "zoltQuic : close client handle.");
}

void zoltQUIC::mac_clientStartSend_Rodarer_recvByTimer()
{
    // The flag may have been set by a caller or by a callback; the actual shutdown request is made
    // here. m_shutdownIssued keeps it from being repeated every 10 ms.
    if (m_senderStopped) {
        QMutexLocker lock(&m_handleLock);
        const QUIC_API_TABLE* api = m_api.load();
        if (api && m_connection && m_connectionOpen && !m_shutdownIssued) {
            m_shutdownIssued = true;
            api->ConnectionShutdown(m_connection, QUIC_CONNECTION_SHUTDOWN_FLAG_NONE, 0);
        }
        return;
    }
    // One packet per tick, and an empty entry means nothing was waiting. The header is cut off, so
    // listeners get the audio bytes alone.
    const QByteArray entry = m_client.receiveQueue().takeFirst();
    if (entry.isEmpty())
        return;
    emit updateVMicRawData(entry.mid(QuicAudioPacket::HeaderBytes));
}

void zoltQUIC::run()
{
    qCDebug(lcQuicAudio, "zoltQuic ---------> new client service starting...");
    // Server mode keeps this thread until its standard input gives a line or ends. It opens the
    // library for itself, so m_api stays null here, and it never emits retryConn.
    if (m_serverMode) {
        ZoltQuicServerMode server(m_server, m_serverSettings, m_waits);
        server.run();
        return;
    }
    const QList<QByteArray> args {QByteArrayLiteral("-client"), QByteArrayLiteral("-target:") + targetAddress().toUtf8()};
    qCDebug(lcQuicAudio, "zoltQuic : client starting.");
    runQUICClient(args);
    qCDebug(lcQuicAudio, "zoltQuic : client starting..");
    // The destructor and endLater clear this flag before they request the shutdown, so a client
    // being taken down does not ask for a reconnection. Otherwise the pause keeps an unreachable
    // peer from being tried in a tight loop.
    if (m_webUiRunning) {
        QThread::msleep(static_cast<unsigned long>(m_waits.retrySleepMs));
        emit retryConn();
        return;
    }
    qCDebug(lcQuicAudio, "zoltQuic : no emit retryConn() : webui vd stoping. ");
}

// Opens library and registration, runs the client and closes everything in reverse order.
// RunClient returns as soon as the connection has been started; the thread then spends the
// connection's life inside RegistrationClose, which ends only after the connection handle is
// closed.
void zoltQUIC::runQUICClient(const QList<QByteArray>& args)
{
    const QUIC_API_TABLE* api = nullptr;
    QUIC_STATUS status = MsQuicOpenVersion(QUIC_API_VERSION_2, &api);
    if (QUIC_FAILED(status)) {
        printLine("MsQuicOpen failed, 0x%x!\n", static_cast<unsigned>(status));
        qCDebug(lcQuicAudio) << "zoltQuic : MsQuicOpen failed, --" << status;
    } else {
        // Published before a connection exists, because the callbacks and the ticks fetch the
        // function table from here.
        m_api = api;
        const QUIC_REGISTRATION_CONFIG config {"rodarer", QUIC_EXECUTION_PROFILE_LOW_LATENCY};
        status = api->RegistrationOpen(&config, &m_registration);
        if (QUIC_FAILED(status)) {
            m_registration = nullptr;
            printLine("RegistrationOpen failed, 0x%x!\n", static_cast<unsigned>(status));
            qCDebug(lcQuicAudio) << "zoltQuic : RegistrationOpen failed, --" << status;
        } else if (QuicArgs::hasFlag(args, "help") || QuicArgs::hasFlag(args, "?")) {
            printUsage();
        } else if (QuicArgs::hasFlag(args, "client")) {
            qCDebug(lcQuicAudio, "zoltQuic : RunClient.");
            RunClient(args);
        } else {
            printUsage();
        }
    }
    // Null means the library did not open, so there is nothing to close. All other paths, a failed
    // registration included, go through the steps below.
    if (!m_api.load())
        return;
    // Logged on every pass, after an ordinary end too; the text does not mean that something
    // failed.
    qCDebug(lcQuicAudio, "zoltQuic : run into Error.");
    if (m_configuration) {
        qCDebug(lcQuicAudio, "zoltQuic : ConfigurationClose.");
        api->ConfigurationClose(m_configuration);
        m_configuration = nullptr;
    }
    if (m_registration) {
        qCDebug(lcQuicAudio, "zoltQuic : RegistrationClose.");
        api->RegistrationClose(m_registration); // returns when the connection has been closed
        m_registration = nullptr;
    }
    qCDebug(lcQuicAudio, "close thread starting.");
    printLine("[%s] - close thread starting. \n", "runQUICClient");
    QThread::msleep(static_cast<unsigned long>(m_waits.closeSleepMs));
    {
        // Pool and table go in one step under the lock, so a tick finds either both or neither.
        // This has to precede MsQuicClose, after which the table must not be called.
        QMutexLocker lock(&m_handleLock);
        m_sendBuffers.clear(); // every send has completed with the registration
        m_api = nullptr;
    }
    MsQuicClose(api);
    qCDebug(lcQuicAudio, "zoltQuic : MsQuicClose.");
    qCDebug(lcQuicAudio, "zoltQuic : run into Error..");
}

// Closes a connection left from before, so that RunClient does not overwrite a handle that is
// still open. The two texts are log lines around the close.
void zoltQUIC::closeConnectionIfOpen(const char* before, const char* after)
{
    QMutexLocker lock(&m_handleLock);
    if (!m_connectionOpen)
        return;
    qCDebug(lcQuicAudio, "%s", before);
    if (m_connection)
        m_api.load()->ConnectionClose(m_connection);
    m_connection = nullptr;
    m_connectionOpen = false;
    qCDebug(lcQuicAudio, "%s", after);
}

void zoltQUIC::RunClient(const QList<QByteArray>& args)
{
    const QUIC_API_TABLE* api = m_api.load();
    // Kept in a local because credentials only points at the bytes; they must last until
    // ConfigurationLoadCredential below.
    const QByteArray caFile = m_trust.caFile.toUtf8();
    QUIC_CREDENTIAL_CONFIG credentials;
    std::memset(&credentials, 0, sizeof credentials);
    credentials.Type = QUIC_CREDENTIAL_TYPE_NONE;
    credentials.Flags = QUIC_CREDENTIAL_FLAG_CLIENT;
    // The pin takes precedence and the CA file is used only without one. With neither, both
    // pointers stay null from the memset.
    if (m_trust.pinSha256.size() == 32)
        credentials.PinnedSha256 = reinterpret_cast<const uint8_t*>(m_trust.pinSha256.constData());
    else if (!caFile.isEmpty())
        credentials.CaFile = caFile.constData();

    QUIC_SETTINGS settings;
    std::memset(&settings, 0, sizeof settings);
    settings.IdleTimeoutMs = static_cast<uint64_t>(m_waits.idleTimeoutMs);
    settings.IsSet.IdleTimeoutMs = 1;

    const QUIC_BUFFER alpn {static_cast<uint32_t>(std::strlen(kAlpn)),
                            reinterpret_cast<uint8_t*>(const_cast<char*>(kAlpn))};
    QUIC_STATUS status = api->ConfigurationOpen(m_registration, &alpn, 1, &settings, sizeof settings, nullptr,
                                                &m_configuration);
    if (QUIC_FAILED(status)) {
        m_configuration = nullptr;
        printLine("ConfigurationOpen failed, 0x%x!\n", static_cast<unsigned>(status));
        qCDebug(lcQuicAudio, "zoltQuic : load config fail ---");
        return;
    }
    status = api->ConfigurationLoadCredential(m_configuration, &credentials);
    if (QUIC_FAILED(status)) {
        printLine("ConfigurationLoadCredential failed, 0x%x!\n", static_cast<unsigned>(status));
        qCDebug(lcQuicAudio, "zoltQuic : load config fail ---");
        return;
    }

    closeConnectionIfOpen("zoltQuic : connection initial .", "zoltQuic : connection initial..");

    qCDebug(lcQuicAudio, "zoltQuic : client connection callback starting.");
    HQUIC connection = nullptr;
    status = api->ConnectionOpen(m_registration, clientConnectionCallback, this, &connection);
    if (QUIC_FAILED(status)) {
        qCDebug(lcQuicAudio) << "zoltQuic : connection open failed, ---" << status;
        return;
    }
    {
        // Stored before ConnectionStart, so that the destructor or endLater can shut down an
        // attempt still under way. m_shutdownIssued is reset because it belongs to the previous
        // connection.
        QMutexLocker lock(&m_handleLock);
        m_connection = connection;
        m_shutdownIssued = false;
        m_connectionOpen = true;
    }
    qCDebug(lcQuicAudio, "zoltQuic : resumption ticket starting.");

    bool failed = false;
    const QByteArray ticketText = QuicArgs::value(args, "ticket");
    if (!ticketText.isNull()) {
        const QByteArray ticket = QuicArgs::decodeHex(ticketText, 1024);
        status = api->SetParam(connection, QUIC_PARAM_CONN_RESUMPTION_TICKET, static_cast<uint32_t>(ticket.size()),
                               ticket.constData());
        if (QUIC_FAILED(status)) {
            qCDebug(lcQuicAudio) << "zoltQuic : set ticket failed, ---" << status;
            failed = true;
        }
    }
    const QByteArray target = QuicArgs::value(args, "target");
    if (!failed && target.isNull()) {
        qCDebug(lcQuicAudio) << "zoltQuic : get value fail, ---" << 22;
        failed = true;
    }
    if (!failed) {
        printLine("\r\n[conn][%p] Connecting (ip:%s, port:%d)...\r\n", static_cast<void*>(connection),
                  target.constData(), Port);
        qCDebug(lcQuicAudio) << "zoltQuic : Connecting ---" << static_cast<void*>(connection) << target << Port;
        qCDebug(lcQuicAudio, "zoltQuic : connection starting.");
        status = api->ConnectionStart(connection, m_configuration, QUIC_ADDRESS_FAMILY_UNSPEC, target.constData(),
                                      Port);
        // The connection is left open on purpose: from here its callbacks drive it and
        // SHUTDOWN_COMPLETE closes it.
        if (QUIC_SUCCEEDED(status)) {
            qCDebug(lcQuicAudio) << "zoltQuic : connection starting.. " << static_cast<void*>(connection);
            return;
        }
        qCDebug(lcQuicAudio) << "zoltQuic : connection start fail, ---" << status;
    }
    QMutexLocker lock(&m_handleLock);
    // Reached only on failure. The test avoids closing the handle twice if the SHUTDOWN_COMPLETE
    // callback has already done it.
    if (m_connectionOpen) {
        qCDebug(lcQuicAudio, "zoltQuic : connection closing.");
        api->ConnectionClose(connection);
        m_connection = nullptr;
        m_connectionOpen = false;
        qCDebug(lcQuicAudio, "zoltQuic : connection closeing..");
    }
}

// Called from the CONNECTED event. A failure requests the connection's shutdown, so run() gets
// past RegistrationClose and can ask for a retry.
void zoltQUIC::openStream(HQUIC connection)
{
    const QUIC_API_TABLE* api = m_api.load();
    HQUIC stream = nullptr;
    QUIC_STATUS status = api->StreamOpen(connection, QUIC_STREAM_OPEN_FLAG_NONE, ClientStreamCallback, this, &stream);
    if (QUIC_FAILED(status)) {
        printLine("StreamOpen failed, 0x%x!\n", static_cast<unsigned>(status));
        qCDebug(lcQuicAudio) << "zoltQuic[strm] : StreamOpen failed, " << status;
        api->ConnectionShutdown(connection, QUIC_CONNECTION_SHUTDOWN_FLAG_NONE, 0);
        return;
    }
    // The immediate flag tells the peer about the stream now instead of with the first data.
    status = api->StreamStart(stream, QUIC_STREAM_START_FLAG_IMMEDIATE);
    if (QUIC_FAILED(status)) {
        printLine("StreamStart failed, 0x%x!\n", static_cast<unsigned>(status));
        qCDebug(lcQuicAudio) << "zoltQuic[strm] : StreamStart failed, " << status;
        // A stream that did not start gets no SHUTDOWN_COMPLETE, so its handle is closed here.
        api->StreamClose(stream);
        api->ConnectionShutdown(connection, QUIC_CONNECTION_SHUTDOWN_FLAG_NONE, 0);
        return;
    }
    QMutexLocker lock(&m_handleLock);
    // Nothing is sent with this buffer yet. Its presence in the pool is what lets the send tick
    // past its first test, and m_stream is set under the same lock, so a tick sees both together.
    SendBuffer* buffer = freeSendBufferLocked();
    qCDebug(lcQuicAudio, "zoltQuic : SendBufferRaw = %d",
            static_cast<int>(sizeof(QUIC_BUFFER)) + QuicAudioPacket::SendBufferBytes);
    if (!buffer) {
        printLine("SendBuffer allocation failed!\n");
        qCDebug(lcQuicAudio, "zoltQuic[strm] : SendBuffer allocation failed");
        api->ConnectionShutdown(connection, QUIC_CONNECTION_SHUTDOWN_FLAG_NONE, 0);
        return;
    }
    m_stream = stream;
    qCDebug(lcQuicAudio, "zoltQuic[strm] : create rodarer.");
    qCDebug(lcQuicAudio, "zoltQuic[strm] : rodarer sender and receiver created ...");
}

QUIC_STATUS zoltQUIC::clientConnectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event)
{
    auto* self = static_cast<zoltQUIC*>(context);
    const QUIC_API_TABLE* api = self->m_api.load();
    void* handle = static_cast<void*>(connection);
    switch (event->Type) {
    case QUIC_CONNECTION_EVENT_CONNECTED:
        qCDebug(lcQuicAudio) << "zoltQuic[conn] : client say : Connected, " << handle;
        // Audio queued before the connection is stale; emptied before the
        // stream's send buffer exists, so none of it slips out.
        self->m_client.sendQueue().clear();
        self->openStream(connection);
        break;
    case QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT:
        if (event->SHUTDOWN_INITIATED_BY_TRANSPORT.Status == QUIC_STATUS_CONNECTION_IDLE) {
            qCDebug(lcQuicAudio) << "zoltQuic[conn] : client say : Successfully shut down on idle, " << handle;
        } else {
            qCDebug(lcQuicAudio) << "zoltQuic[conn] : client say :  Shut down by transport, " << handle
                                 << event->SHUTDOWN_INITIATED_BY_TRANSPORT.Status;
            qCDebug(lcQuicAudio, " getErrStatus = %lld",
                    static_cast<long long>(event->SHUTDOWN_INITIATED_BY_TRANSPORT.Status));
        }
        // Stops the send tick before the handles go; setClientSenderStatus(true) clears the flag
        // again.
        self->m_senderStopped = true;
        printLine("clientSendTimer stop\n");
        break;
    case QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_PEER:
        qCDebug(lcQuicAudio) << "zoltQuic[conn] : client say : Shut down by peer, " << handle
                             << static_cast<qulonglong>(event->SHUTDOWN_INITIATED_BY_PEER.ErrorCode);
        self->m_senderStopped = true;
        // Holds up this connection's further events, SHUTDOWN_COMPLETE among them, because the
        // library delivers them one after another. The close is thus delayed by
        // peerShutdownWaitMs.
        QThread::msleep(static_cast<unsigned long>(self->m_waits.peerShutdownWaitMs));
        break;
    case QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE:
        qCDebug(lcQuicAudio) << "zoltQuic[conn] : client say : All done " << handle;
        // True when the event stems from our own ConnectionClose. The handle must not be closed a
        // second time then, and m_handleLock must not be taken, as RunClient and
        // closeConnectionIfOpen hold it during that call.
        if (!event->SHUTDOWN_COMPLETE.AppCloseInProgress) {
            QMutexLocker lock(&self->m_handleLock);
            qCDebug(lcQuicAudio) << "zoltQuic[conn] : client say : ConnectionClose, " << handle;
            api->ConnectionClose(connection);
            // Cleared only if it is still this connection, so a newer handle is not lost.
            if (self->m_connection == connection)
                self->m_connection = nullptr;
            self->m_connectionOpen = false;
        }
        break;
    case QUIC_CONNECTION_EVENT_RESUMPTION_TICKET_RECEIVED:
        qCDebug(lcQuicAudio) << "zoltQuic[conn] : client say :Resumption ticket received, " << handle
                             << event->RESUMPTION_TICKET_RECEIVED.ResumptionTicketLength;
        break;
    default:
        break;
    }
    return QUIC_STATUS_SUCCESS;
}

QUIC_STATUS zoltQUIC::ClientStreamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event)
{
    auto* self = static_cast<zoltQUIC*>(context);
    switch (event->Type) {
    case QUIC_STREAM_EVENT_RECEIVE: {
        // Every buffer of the indication: the stream is cut into packets.
        self->m_client.receiveIndication(event->RECEIVE.Buffers, event->RECEIVE.BufferCount);
        break;
    }
    case QUIC_STREAM_EVENT_SEND_COMPLETE: {
        QMutexLocker lock(&self->m_handleLock);
        auto* buffer = static_cast<SendBuffer*>(event->SEND_COMPLETE.ClientContext);
        // The context is only compared with the pool's pointers, so a buffer no longer in the pool
        // is never touched. Once the flag is cleared, the next tick may reuse the buffer.
        for (const auto& b : self->m_sendBuffers)
            if (b.get() == buffer)
                b->inFlight = false;
        break;
    }
    case QUIC_STREAM_EVENT_PEER_SEND_SHUTDOWN:
        printLine("[strm][%p]  client say : Peer shut down\n", static_cast<void*>(stream));
        break;
    case QUIC_STREAM_EVENT_PEER_SEND_ABORTED:
        printLine("[strm][%p]  client say : Peer aborted\n", static_cast<void*>(stream));
        break;
    case QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE: {
        printLine("[strm][%p] client say : All done\n", static_cast<void*>(stream));
        // Closed and cleared under the lock that the send tick holds during StreamSend, so no send
        // can meet a closed handle.
        QMutexLocker lock(&self->m_handleLock);
        self->m_api.load()->StreamClose(stream);
        if (self->m_stream == stream)
            self->m_stream = nullptr;
        break;
    }
    default:
        break;
    }
    return QUIC_STATUS_SUCCESS;
}
