/*
 * Runs a QUIC server on MsQuic that sends staged audio to clients once they have sent something
 * themselves. run() opens library, registration, configuration and listener in that order, waits
 * on standard input, then ends the sender threads before it closes the rest. listenerCallback
 * hands a new connection to connectionCallback, which hands the peer's streams to streamCallback;
 * data on a stream without a sender makes startSending claim a slot and run ServerStartSend on it.
 * That thread takes audio from the shared queues and sends it behind a text header. m_tableLock
 * guards the slots and stop flag, m_logLock the received-data log and the connection bookkeeping.
 */
#include "ZoltQuicServerMode.h"

#include "QuicArgs.h"
#include "QuicAudioLog.h"
#include "QuicAudioPacket.h"
#include "zoltQUIC.h"

#include "system/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#include <cstdarg>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Offered in the handshake: client and server must name the same protocol or no connection comes
// about. strlen gives its 7 characters without the closing zero.
const char kAlpn[] = "zolt-vc";
// The received-data log stops growing here.
constexpr qint64 kReceivedLogLimit = 1024 * 1024;

// The attribute lets the compiler check the arguments against the format: parameter 1 is the
// format, the checked values start at parameter 2.
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Some texts here end without a newline, and a line-buffered stdout would hold them back.
    std::fflush(stdout);
}

// The one address the server listens on: loopback unless the settings name
// an address or an interface. Null when they name neither.
QHostAddress listenAddress(const QString& setting)
{
    if (setting.isEmpty())
        return QHostAddress(QHostAddress::LocalHost);
    const QHostAddress literal(setting);
    if (!literal.isNull()) {
        // "Every address" is what the setting is there to avoid.
        if (literal == QHostAddress(QHostAddress::AnyIPv4) || literal == QHostAddress(QHostAddress::AnyIPv6))
            return QHostAddress();
        return literal;
    }
    // Whatever is not a literal address is looked up as an interface name. An unknown name gives
    // an interface without entries, so the loop does nothing and the result is null.
    const QNetworkInterface device = QNetworkInterface::interfaceFromName(setting);
    QHostAddress first;
    // The first IPv4 address wins wherever it stands. IPv6 serves only when there is none, and
    // then the first that is not link-local: for link-local IPv6, global IPv6 and IPv4 in that
    // order, the second is remembered and the third returned.
    for (const QNetworkAddressEntry& entry : device.addressEntries()) {
        const QHostAddress a = entry.ip();
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
        if (first.isNull() && !a.isLinkLocal())
            first = a;
    }
    return first;
}

void printUsage()
{
    printLine("Usage:\n  -server -cert_file:<file> -key_file:<file> [-password:<text>] | -cert_hash:<40 hex digits>\n");
}

// Local time, padded so that the text always has 21 characters: 17 for date and time, a space, and
// three digits, so that 7 ms reads 007.
QByteArray timeStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("dd/MM/yy_HH:mm:ss")).toUtf8() + ' '
           + QByteArray::number(now.time().msec()).rightJustified(3, '0');
}

} // namespace

// The three arguments are kept as references and must outlive this object; zoltQUIC::run() passes
// its own members.
ZoltQuicServerMode::ZoltQuicServerMode(RodarerQueues& queues, const ZoltQuicServerSettings& settings,
                                       const ZoltQuicWaits& waits)
    : m_queues(queues)
    , m_settings(settings)
    , m_waits(waits)
{
}

// The log is still open here if the last line written was not one after which logReceived closes
// it. There are no threads to join, as run() has done that before it returns.
ZoltQuicServerMode::~ZoltQuicServerMode()
{
    if (m_log)
        std::fclose(m_log);
}

// A certificate hash shuts out the file options: the list is then just -server and -cert_hash. An
// empty setting leaves its option out, and loadConfiguration takes a null value as an option not
// given.
QList<QByteArray> ZoltQuicServerMode::argumentsFor(const ZoltQuicServerSettings& settings)
{
    QList<QByteArray> args {QByteArrayLiteral("-server")};
    if (!settings.certHash.isEmpty()) {
        args << QByteArrayLiteral("-cert_hash:") + settings.certHash.toUtf8();
        return args;
    }
    if (!settings.certFile.isEmpty())
        args << QByteArrayLiteral("-cert_file:") + settings.certFile.toUtf8();
    if (!settings.keyFile.isEmpty())
        args << QByteArrayLiteral("-key_file:") + settings.keyFile.toUtf8();
    if (!settings.keyPassword.isEmpty())
        args << QByteArrayLiteral("-password:") + settings.keyPassword.toUtf8();
    return args;
}

// Builds the configuration that listenerCallback gives to each connection. On false,
// m_configuration is null if ConfigurationOpen failed or was not reached; if only the credential
// was refused it stays set, and run() closes it.
bool ZoltQuicServerMode::loadConfiguration(const QList<QByteArray>& args)
{
    QUIC_SETTINGS quicSettings;
    // MsQuic applies a field only if its IsSet bit is 1, so everything left at zero keeps the
    // library's default.
    std::memset(&quicSettings, 0, sizeof quicSettings);
    quicSettings.IdleTimeoutMs = static_cast<uint64_t>(m_waits.idleTimeoutMs);
    quicSettings.IsSet.IdleTimeoutMs = 1;
    // Lets clients resume a session and send early data, using the ticket that connectionCallback
    // sends after the handshake.
    quicSettings.ServerResumptionLevel = QUIC_SERVER_RESUME_AND_ZERORTT;
    quicSettings.IsSet.ServerResumptionLevel = 1;
    // By default MsQuic allows a peer no streams at all. One bidirectional stream at a time is
    // what a client gets here.
    quicSettings.PeerBidiStreamCount = 1;
    quicSettings.IsSet.PeerBidiStreamCount = 1;

    QUIC_CREDENTIAL_CONFIG credentials;
    std::memset(&credentials, 0, sizeof credentials);
    // These structures and the byte arrays below stand at function level because credentials only
    // points at them: they must still exist when ConfigurationLoadCredential reads them.
    QUIC_CERTIFICATE_HASH hash {};
    QUIC_CERTIFICATE_FILE file {};
    QUIC_CERTIFICATE_FILE_PROTECTED protectedFile {};
    const QByteArray folder = m_settings.certFolder.toUtf8();
    const QByteArray certHash = QuicArgs::value(args, "cert_hash");
    const QByteArray certFile = QuicArgs::value(args, "cert_file");
    const QByteArray keyFile = QuicArgs::value(args, "key_file");
    const QByteArray password = QuicArgs::value(args, "password");
    if (!certHash.isNull()) {
        // A SHA-1 hash: 40 hex digits for 20 bytes. Text of 38 digits falls at the length test,
        // and 40 characters that do not decode to 20 bytes fall at the second.
        const QByteArray bytes = QuicArgs::decodeHex(certHash, 20);
        if (certHash.size() < 40 || bytes.size() != 20) {
            printLine("ConfigurationLoadCredential failed, 0x%x!\n", static_cast<unsigned>(QUIC_STATUS_INVALID_PARAMETER));
            return false;
        }
        std::memcpy(hash.ShaHash, bytes.constData(), 20);
        hash.StoreFolder = folder.constData();
        credentials.Type = QUIC_CREDENTIAL_TYPE_CERTIFICATE_HASH;
        credentials.CertificateHash = &hash;
    } else if (!certFile.isNull() && !keyFile.isNull()) {
        // Both files are needed, the password is optional. Giving one selects the protected type,
        // whose structure carries it beside the two paths.
        if (!password.isNull()) {
            protectedFile.CertificateFile = certFile.constData();
            protectedFile.PrivateKeyFile = keyFile.constData();
            protectedFile.PrivateKeyPassword = password.constData();
            credentials.Type = QUIC_CREDENTIAL_TYPE_CERTIFICATE_FILE_PROTECTED;
            credentials.CertificateFileProtected = &protectedFile;
        } else {
            file.CertificateFile = certFile.constData();
            file.PrivateKeyFile = keyFile.constData();
            credentials.Type = QUIC_CREDENTIAL_TYPE_CERTIFICATE_FILE;
            credentials.CertificateFile = &file;
        }
    } else {
        printLine("Must specify ['-cert_hash'] or ['cert_file' and 'key_file' (and optionally 'password')]!\n");
        return false;
    }

    // QUIC_BUFFER has a non-const pointer, hence the cast; the name is only read.
    const QUIC_BUFFER alpn {static_cast<uint32_t>(std::strlen(kAlpn)),
                            reinterpret_cast<uint8_t*>(const_cast<char*>(kAlpn))};
    QUIC_STATUS status = m_api->ConfigurationOpen(m_registration, &alpn, 1, &quicSettings, sizeof quicSettings,
                                                  nullptr, &m_configuration);
    if (QUIC_FAILED(status)) {
        m_configuration = nullptr;
        printLine("ConfigurationOpen failed, 0x%x!\n", static_cast<unsigned>(status));
        return false;
    }
    status = m_api->ConfigurationLoadCredential(m_configuration, &credentials);
    if (QUIC_FAILED(status)) {
        printLine("ConfigurationLoadCredential failed, 0x%x!\n", static_cast<unsigned>(status));
        return false;
    }
    return true;
}

// Blocks the calling thread for the life of the server. The first two failures return directly,
// with at most the library to close. Later ones fall through to the common shutdown at the end,
// which copes with a null configuration and with no senders.
void ZoltQuicServerMode::run()
{
    const QList<QByteArray> args = argumentsFor(m_settings);
    QUIC_STATUS status = MsQuicOpenVersion(QUIC_API_VERSION_2, &m_api);
    if (QUIC_FAILED(status)) {
        printLine("MsQuicOpen failed, 0x%x!\n", static_cast<unsigned>(status));
        return;
    }
    const QUIC_REGISTRATION_CONFIG config {"rodarer", QUIC_EXECUTION_PROFILE_LOW_LATENCY};
    status = m_api->RegistrationOpen(&config, &m_registration);
    if (QUIC_FAILED(status)) {
        printLine("RegistrationOpen failed, 0x%x!\n", static_cast<unsigned>(status));
        MsQuicClose(m_api);
        return;
    }
    if (QuicArgs::hasFlag(args, "help") || QuicArgs::hasFlag(args, "?") || !QuicArgs::hasFlag(args, "server")) {
        printUsage();
    } else if (loadConfiguration(args)) {
        HQUIC listener = nullptr;
        status = m_api->ListenerOpen(m_registration, listenerCallback, this, &listener);
        if (QUIC_FAILED(status)) {
            printLine("ListenerOpen failed, 0x%x!\n", static_cast<unsigned>(status));
        } else {
            const QUIC_BUFFER alpn {static_cast<uint32_t>(std::strlen(kAlpn)),
                                    reinterpret_cast<uint8_t*>(const_cast<char*>(kAlpn))};
            QUIC_ADDR address;
            const QHostAddress local = listenAddress(m_settings.listen);
            if (local.isNull() || !QuicAddrFromString(local.toString().toLatin1().constData(), zoltQUIC::Port, &address)) {
                printLine("No address to listen on: %s\n", m_settings.listen.toLocal8Bit().constData());
                // A failing status set by hand sends this case through the same branch as a
                // refused ListenerStart, so the prompt and the wait are skipped.
                status = QUIC_STATUS_INVALID_PARAMETER;
            } else {
                status = m_api->ListenerStart(listener, &alpn, 1, &address);
            }
            if (QUIC_FAILED(status)) {
                printLine("ListenerStart failed, 0x%x!\n", static_cast<unsigned>(status));
            } else {
                printLine("\n\n <<< Press Enter to exit >>>\n");
                std::string line;
                // The server lives as long as this read blocks, while the work goes on in the
                // library's threads and the senders. End of input counts like a line, so with
                // standard input closed the server stops at once.
                std::getline(std::cin, line);
            }
            // From here no new connections arrive; those already accepted go on until the
            // registration closes.
            m_api->ListenerClose(listener);
        }
    }
    // The senders end before their streams go.
    {
        // Set under the table lock because startSending tests it under the same lock: once this
        // block is left, no further sender can start.
        std::lock_guard<std::mutex> lock(m_tableLock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (Slot& slot : m_slots)
        if (slot.sender.joinable())
            slot.sender.join();
    // Senders that ended on a failed send and whose slot then went to another stream.
    for (std::thread& t : m_finished)
        t.join();
    // Children close before their parents. RegistrationClose waits until the connections are gone,
    // and their callbacks still use m_api and this object, so the library closes last and run()
    // does not return earlier.
    if (m_configuration)
        m_api->ConfigurationClose(m_configuration);
    m_api->RegistrationClose(m_registration);
    MsQuicClose(m_api);
}

// The connection must have its handler before this returns, or its events would have nowhere to
// go. ConnectionSetConfiguration then lets the handshake proceed; its status is returned, so a
// failure refuses the connection.
QUIC_STATUS ZoltQuicServerMode::listenerCallback(HQUIC, void* context, QUIC_LISTENER_EVENT* event)
{
    auto* self = static_cast<ZoltQuicServerMode*>(context);
    if (event->Type != QUIC_LISTENER_EVENT_NEW_CONNECTION)
        return QUIC_STATUS_NOT_SUPPORTED;
    self->m_api->SetCallbackHandler(event->NEW_CONNECTION.Connection, reinterpret_cast<void*>(connectionCallback),
                                    self);
    return self->m_api->ConnectionSetConfiguration(event->NEW_CONNECTION.Connection, self->m_configuration);
}

QUIC_STATUS ZoltQuicServerMode::connectionCallback(HQUIC connection, void* context, QUIC_CONNECTION_EVENT* event)
{
    auto* self = static_cast<ZoltQuicServerMode*>(context);
    void* handle = static_cast<void*>(connection);
    // The budget concerns the printed line alone. Ticket, stream handler and ConnectionClose are
    // due for a connection over budget too, so this branch repeats them without printing. A new
    // event that needs an action must be handled in both places.
    if (!self->connectionLineAllowed(connection, event->Type)) {
        if (event->Type == QUIC_CONNECTION_EVENT_CONNECTED)
            self->m_api->ConnectionSendResumptionTicket(connection, QUIC_SEND_RESUMPTION_FLAG_NONE, 0, nullptr);
        else if (event->Type == QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE)
            self->m_api->ConnectionClose(connection);
        else if (event->Type == QUIC_CONNECTION_EVENT_PEER_STREAM_STARTED)
            self->m_api->SetCallbackHandler(event->PEER_STREAM_STARTED.Stream, reinterpret_cast<void*>(streamCallback),
                                            self);
        return QUIC_STATUS_SUCCESS;
    }
    switch (event->Type) {
    case QUIC_CONNECTION_EVENT_CONNECTED:
        printLine("[conn][%p] server say: Connected, and send out resumption ticket to client !\n", handle);
        self->m_api->ConnectionSendResumptionTicket(connection, QUIC_SEND_RESUMPTION_FLAG_NONE, 0, nullptr);
        break;
    case QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT:
        if (event->SHUTDOWN_INITIATED_BY_TRANSPORT.Status == QUIC_STATUS_CONNECTION_IDLE)
            printLine("[conn][%p] server say: Successfully shut down on idle.\n", handle);
        else
            printLine("[conn][%p] server say: Shut down by transport, 0x%x\n", handle,
                      static_cast<unsigned>(event->SHUTDOWN_INITIATED_BY_TRANSPORT.Status));
        break;
    case QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_PEER:
        printLine("[conn][%p] server say: Shut down by peer, 0x%llu\n", handle,
                  static_cast<unsigned long long>(event->SHUTDOWN_INITIATED_BY_PEER.ErrorCode));
        break;
    case QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE:
        printLine("[conn][%p] server say: All done\n", handle);
        // An accepted connection's handle belongs to the server, and this is its last event. Left
        // open, it would keep RegistrationClose in run() waiting.
        self->m_api->ConnectionClose(connection);
        break;
    case QUIC_CONNECTION_EVENT_PEER_STREAM_STARTED:
        printLine("[strm][%p] server say: Peer started\n", static_cast<void*>(event->PEER_STREAM_STARTED.Stream));
        self->m_api->SetCallbackHandler(event->PEER_STREAM_STARTED.Stream, reinterpret_cast<void*>(streamCallback),
                                        self);
        break;
    case QUIC_CONNECTION_EVENT_RESUMED:
        printLine("[conn][%p] server say: Connection resumed!\n", handle);
        break;
    default:
        printLine("\r");
        break;
    }
    return QUIC_STATUS_SUCCESS;
}

// Connected handles pass without touching the budget; all others share one under a single key. A
// handle is added before the look-up, so its CONNECTED line passes, and removed after it, so its
// last line passes too. The removal also matters because a later connection may get the same
// handle value.
bool ZoltQuicServerMode::connectionLineAllowed(HQUIC connection, QUIC_CONNECTION_EVENT_TYPE type)
{
    int suppressed = 0;
    bool allowed = true;
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        if (type == QUIC_CONNECTION_EVENT_CONNECTED)
            m_connected.insert(connection);
        const bool connected = m_connected.count(connection) > 0;
        if (type == QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE)
            m_connected.erase(connection);
        if (!connected)
            allowed = m_connectionLines.admit(QStringLiteral("connections"), &suppressed);
    }
    if (suppressed > 0)
        printLine("[conn] %d lines suppressed\n", suppressed);
    return allowed;
}

// The peer's bytes go to a private folder, never the working one, and only
// up to a limit.
void ZoltQuicServerMode::logReceived(HQUIC stream, const QUIC_BUFFER& first)
{
    std::lock_guard<std::mutex> lock(m_logLock);
    // Tested before the write and counting payload alone, so the last entry may run past the
    // limit: at 1048575 bytes a 1000-byte buffer is still written, and the next one is refused.
    if (m_logBytes >= kReceivedLogLimit)
        return;
    // Opened at the first entry and again after each close. If the folder or file cannot be had,
    // nothing is counted and the next receive tries again.
    if (!m_log) {
        const QString folder = Paths::runtimeDir() + QStringLiteral("/quic");
        if (!Paths::ensurePrivateDir(folder))
            return;
        m_log = std::fopen(QFile::encodeName(folder + QStringLiteral("/QuciReveived-server.txt")).constData(), "ab");
    }
    if (!m_log)
        return;
    m_logBytes += first.Length;
    std::fprintf(m_log, "(%p)(Len:%d)_", static_cast<void*>(stream), static_cast<int>(first.Length));
    std::fwrite(first.Buffer, 1, first.Length, m_log);
    std::fputs("\r\n", m_log);
    ++m_logLines;
    // Closed after the third line and every second one from then on.
    if (m_logLines == 3 || (m_logLines > 3 && (m_logLines - 3) % 2 == 0)) {
        std::fclose(m_log);
        m_log = nullptr;
    }
}

QUIC_STATUS ZoltQuicServerMode::streamCallback(HQUIC stream, void* context, QUIC_STREAM_EVENT* event)
{
    auto* self = static_cast<ZoltQuicServerMode*>(context);
    void* handle = static_cast<void*>(stream);
    switch (event->Type) {
    case QUIC_STREAM_EVENT_RECEIVE: {
        printLine("[strm][%p] server say: server Data received : Length=%d !!!\n", handle,
                  static_cast<int>(event->RECEIVE.TotalBufferLength));
        // Only the first buffer is logged, while the length printed above covers all of them.
        // Returning success tells the library that the whole indication was consumed.
        if (event->RECEIVE.BufferCount > 0)
            self->logReceived(stream, event->RECEIVE.Buffers[0]);
        bool known = false;
        {
            // The lock is released before startSending, which takes it itself and would deadlock
            // on this non-recursive mutex. MsQuic delivers a stream's events one at a time, so no
            // second receive on it can slip in between.
            std::lock_guard<std::mutex> lock(self->m_tableLock);
            for (const Slot& slot : self->m_slots)
                known = known || slot.stream == stream;
        }
        if (!known)
            self->startSending(stream);
        break;
    }
    case QUIC_STREAM_EVENT_SEND_COMPLETE:
        printLine("\n[strm][%p] server say: server Data sent !!!", handle);
        break;
    case QUIC_STREAM_EVENT_PEER_SEND_SHUTDOWN:
        printLine("[strm][%p] server say: server Peer shut down\n", handle);
        break;
    case QUIC_STREAM_EVENT_PEER_SEND_ABORTED:
        printLine("[strm][%p] server say: server Peer aborted\n", handle);
        // Ends the server's own direction as well, which leads to SHUTDOWN_COMPLETE, where the
        // slot is freed.
        self->m_api->StreamShutdown(stream, QUIC_STREAM_SHUTDOWN_FLAG_ABORT, 0);
        break;
    case QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE: {
        printLine("[strm][%p] server say: server All done\n", handle);
        // A sender still on this stream stops before the handle goes.
        std::thread sender;
        {
            // Clearing the slot's stream is the signal for the sender to end. The thread is moved
            // out and joined only after the lock is released, because the sender needs that lock
            // to notice. StreamClose waits for the join since the sender may be inside StreamSend
            // with this handle.
            std::lock_guard<std::mutex> lock(self->m_tableLock);
            for (Slot& slot : self->m_slots)
                if (slot.stream == stream) {
                    slot.stream = nullptr;
                    sender.swap(slot.sender);
                }
        }
        self->m_wake.notify_all();
        if (sender.joinable())
            sender.join();
        self->m_api->StreamClose(stream);
        break;
    }
    case QUIC_STREAM_EVENT_PEER_ACCEPTED:
        printLine("[strm][%p] server say: peer accepted \n", handle);
        break;
    default:
        break;
    }
    return QUIC_STATUS_SUCCESS;
}

// Claims a free slot for the stream and starts its sender. With all ten taken the stream stays
// unknown to streamCallback, so its next data tries again.
void ZoltQuicServerMode::startSending(HQUIC stream)
{
    std::vector<uint8_t> data;
    try {
        data.resize(QuicAudioPacket::SendBufferBytes);
    } catch (const std::bad_alloc&) {
        printLine("SendBuffer allocation failed!\n");
        m_api->StreamShutdown(stream, QUIC_STREAM_SHUTDOWN_FLAG_ABORT, 0);
        return;
    }
    printLine("[strm][%p] server say: Sending data...\n", static_cast<void*>(stream));
    std::lock_guard<std::mutex> lock(m_tableLock);
    if (m_stopping)
        return;
    for (int i = 0; i < StreamSlots; ++i) {
        Slot& slot = m_slots[i];
        if (slot.stream)
            continue;
        // A sender that ended on a failed send has freed its slot but is still joinable, and
        // assigning over a joinable std::thread terminates the process. It is set aside for run()
        // to join.
        if (slot.sender.joinable())
            m_finished.push_back(std::move(slot.sender));
        slot.stream = stream;
        // The move comes first so that the descriptor points at the slot's own storage. Its length
        // stays 0 until ServerStartSend fills it in for a packet.
        slot.data = std::move(data);
        slot.descriptor = {0, slot.data.data()};
        slot.packets = 0;
        // The new thread begins by waiting for m_tableLock, held here, so it finds the slot
        // completely filled in.
        slot.sender = std::thread(&ZoltQuicServerMode::ServerStartSend, this, i);
        return;
    }
    // Every slot taken: nothing is sent on this stream.
}

// Checks slot and stop flag under m_tableLock, but drops that lock before taking the staging lock,
// and the other way round. It never holds both, so no lock order arises and a send does not block
// the table.
void ZoltQuicServerMode::ServerStartSend(int index)
{
    printLine("\n[strm_thread] Starting ...");
    std::unique_lock<std::mutex> table(m_tableLock);
    m_sendRunning = true;
    Slot& slot = m_slots[index];
    HQUIC stream = slot.stream;
    while (!m_stopping && slot.stream == stream) {
        const QByteArray stamp = timeStamp();
        table.unlock();
        QMutexLocker staging(&m_queues.serverStagingLock());
        const int length = m_queues.serverLatestLengthLocked();
        if (length <= 0) {
            staging.unlock();
            printLine("[%s] - sleep to 3.\n", "ServerStartSend");
            table.lock();
            // Gives up the table lock while it waits, for at most serverIdleSleepMs. Stopping and
            // clearing the slot both notify m_wake, and the predicate then ends the wait early.
            m_wake.wait_for(table, std::chrono::milliseconds(m_waits.serverIdleSleepMs),
                            [&] { return m_stopping || slot.stream != stream; });
            continue;
        }
        qCDebug(lcQuicAudio, "[%s_%d]zoltQuic dataLen = %d(Len=%d)", "ServerStartSend", 286, length, length);
        const QByteArray staged = m_queues.serverStagingLocked().left(length);
        uint8_t* buffer = slot.data.data();
        // One byte more than the text area, for the closing zero of snprintf. The first memcpy
        // below copies all 160 bytes, text and zero padding, so nothing of the former header
        // remains.
        char header[TextHeaderBytes + 1] = {};
        // The six bytes from offset 157 are read before the buffer is rewritten, so they come from
        // the previous packet: the last three of its text area and the first three of its audio.
        // In the first packet they are zero.
        std::snprintf(header, sizeof header, "ZoltServer_%d_(Len=%d)(BufMemLoc=%p)(%d_%02X_%02X_%02X,%02X_%02X_%02X)%s",
                      slot.packets, length, static_cast<void*>(buffer), 157, buffer[157], buffer[158], buffer[159],
                      buffer[160], buffer[161], buffer[162], stamp.constData());
        std::memcpy(buffer, header, TextHeaderBytes);
        // Audio starts at offset 160 and is cut to the room behind it. If the buffer has room, 640
        // staged bytes give a descriptor length of 800.
        const int copy = qMin(static_cast<int>(staged.size()), QuicAudioPacket::SendBufferBytes - TextHeaderBytes);
        std::memcpy(buffer + TextHeaderBytes, staged.constData(), static_cast<size_t>(copy));
        slot.descriptor.Length = static_cast<uint32_t>(copy + TextHeaderBytes);
        // Marks the audio as used while the staging lock is still held, so with several senders a
        // block goes to whichever gets here first.
        m_queues.setServerLatestLengthLocked(0);
        const QUIC_STATUS status = m_api->StreamSend(stream, &slot.descriptor, 1, QUIC_SEND_FLAG_NONE, buffer);
        staging.unlock();
        table.lock();
        if (QUIC_FAILED(status)) {
            printLine("[strm_thrad] StreamSend failed, 0x%x !, Disconnection !!! \n", static_cast<unsigned>(status));
            m_api->StreamShutdown(stream, QUIC_STREAM_SHUTDOWN_FLAG_ABORT, 0);
            m_sendRunning = false;
            // The thread cannot join itself, so it only frees the slot; startSending or run()
            // collects the thread. The test leaves a slot alone that streamCallback has already
            // cleared.
            if (slot.stream == stream)
                slot.stream = nullptr;
            return;
        }
        ++slot.packets;
    }
    m_sendRunning = false;
}
