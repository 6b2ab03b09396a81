/*
 * Runs the service through which other processes reach the provider's devices. start() opens a
 * listening socket and an accept thread; each admitted connection then gets a reader thread that
 * passes its messages to handle() until it ends, when ended() undoes what that client had started.
 * Client requests run one at a time under m_clientQueue, whereas m_mutex guards the list of
 * connections. stop() first ends accepting, then closes and joins the connections.
 */
#include "CMIOExtensionProvider.h"

#include "CmioService.h"
#include "CmioStreamOutput.h"
#include "CmioWire.h"
#include "system/Paths.h"
#include "xpc/XpcPeer.h"
#include "xpc/XpcSocket.h"

#include <QDebug>
#include <QLoggingCategory>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCmioService, "orbicon.platform.cmio")

CMIOExtensionProvider::CMIOExtensionProvider(CMIOExtensionProviderSource *source, const QString &serviceName)
    : m_source(source), m_serviceName(serviceName)
{
}

CMIOExtensionProvider::~CMIOExtensionProvider() = default;

bool CMIOExtensionProvider::addDevice(const std::shared_ptr<CMIOExtensionDevice> &device, QString *error)
{
    if (!device || device->deviceID().isNull()) {
        if (error)
            *error = QStringLiteral("The device has no identifier.");
        return false;
    }
    for (const auto &d : m_devices)
        if (d == device || d->deviceID() == device->deviceID()) {
            if (error)
                *error = QStringLiteral("A device with this identifier was added already.");
            return false;
        }
    // Hosts name a device by its place in this list, which describe() reports in the same order;
    // inserting elsewhere would shift the numbers.
    m_devices.push_back(device);
    return true;
}

bool CMIOExtensionProvider::startServiceWithProvider(const std::shared_ptr<CMIOExtensionProvider> &provider, QString *error)
{
    return CmioService::instance().start(provider, error);
}

void CMIOExtensionProvider::stopService() { CmioService::instance().stop(); }

CmioService &CmioService::instance()
{
    // Built on the first call, once only even if several threads arrive together.
    static CmioService service;
    return service;
}

bool CmioService::start(const std::shared_ptr<CMIOExtensionProvider> &provider, QString *error)
{
    // The listening descriptor doubles as the running flag: it is -1 while the service is stopped.
    if (m_listenFd >= 0 || !provider) {
        if (error)
            *error = QStringLiteral("The service runs already.");
        return false;
    }
    const int fd = XpcSocket::listenOn(Paths::serviceSocketPath(provider->serviceName()));
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot listen on %1.").arg(Paths::serviceSocketPath(provider->serviceName()));
        return false;
    }
    // The accept thread sleeps in poll() without a timeout; a byte in this pipe is how stop()
    // wakes it.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    // Provider and descriptor are set before the thread starts, as acceptLoop() and the readers
    // use them at once.
    m_provider = provider;
    m_listenFd = fd;
    m_acceptor = std::thread([this] { acceptLoop(); });
    // Optional: whatever happens in here, the service counts as started.
    startLocalOutput();
    return true;
}

void CmioService::startLocalOutput()
{
    CmioStreamOutput *output = CmioStreamOutput::shared();
    if (!output)
        return;
    // Looks for the first source stream that offers a format; once one is found, the rest are
    // passed over.
    std::shared_ptr<CMIOExtensionStream> source;
    for (const auto &d : m_provider->devices())
        for (const auto &s : d->streams())
            if (!source && s->direction() == Cmio::StreamDirection::Source && !s->source()->formats().isEmpty())
                source = s;
    if (!source)
        return;
    QString error;
    if (!output->open(source->source()->formats().first(), &error)) {
        // The hosts are still served; only the other programs go without.
        qCWarning(lcCmioService, "virtual camera: %s", qPrintable(error));
        return;
    }
    std::lock_guard<std::recursive_mutex> queue(m_clientQueue);
    // Attached before the start, so that frames sent while the source is starting already reach
    // the output. A failed start takes it off again.
    source->setLocalOutput(output);
    if (!source->source()->startStreamAndReturnError(&error)) {
        source->setLocalOutput(nullptr);
        output->close();
        qCWarning(lcCmioService, "virtual camera: the stream did not start: %s", qPrintable(error));
        return;
    }
    // Set only after a successful start, so stopLocalOutput() does nothing when there is nothing
    // to undo.
    m_localStream = source;
}

void CmioService::stopLocalOutput()
{
    if (!m_localStream)
        return;
    QString error;
    {
        // The lock covers only the detaching and the source's stop; the output is closed after it
        // is let go.
        std::lock_guard<std::recursive_mutex> queue(m_clientQueue);
        m_localStream->setLocalOutput(nullptr);
        m_localStream->source()->stopStreamAndReturnError(&error);
    }
    m_localStream.reset();
    CmioStreamOutput::shared()->close();
}

void CmioService::stop()
{
    if (m_listenFd < 0)
        return;
    stopLocalOutput();
    // The byte's value does not matter, only that the pipe becomes readable.
    const char x = 1;
    (void)!::write(m_wake[1], &x, 1);
    // Joined before the list is taken, so no connection can be added behind its back.
    m_acceptor.join();
    std::vector<std::shared_ptr<CmioConnection>> all;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The list is moved out so that m_mutex is free during the joins: a reader still at work
        // may need it in connectionOf().
        all.swap(m_connections);
    }
    // All are closed before the first is joined, so they wind down side by side and not one after
    // the other.
    for (const auto &c : all)
        c->close(false);
    for (const auto &c : all)
        c->joinThreads();
    all.clear();
    ::close(m_listenFd);
    ::unlink(qPrintable(Paths::serviceSocketPath(m_provider->serviceName())));
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    // Makes a later start() possible.
    m_listenFd = -1;
}

void CmioService::reapEnded()
{
    std::vector<std::shared_ptr<CmioConnection>> done;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->ended) {
                done.push_back(*it);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after m_mutex is released, for the same reason as in stop(): a thread being waited
    // for might want that lock.
    for (const auto &c : done)
        c->joinThreads();
}

void CmioService::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A failed poll(), for instance one interrupted by a signal, is simply tried again.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked before the listening socket, so a stop wins over a host that connects at the
        // same moment.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Ended connections are collected only when a new one arrives, or by stop(); until then
        // they stay in the list.
        reapEnded();
        const XpcPeer peer = XpcPeer::ofSocket(fd);
        // The user is compared by the socket's peer data, before any message is read. A refused
        // peer gets its reason and no reader thread.
        if (!peer.isValid() || peer.uid() != qint64(::getuid())) {
            CmioWire::send(fd, CmioWire::Refused, QByteArrayLiteral("{\"reason\":\"another user\"}"));
            ::close(fd);
            continue;
        }
        // Each connection gets its own identifier, so two connections of one program count as two
        // clients.
        auto connection = std::make_shared<CmioConnection>(fd, CMIOExtensionClient(QUuid::createUuid(), peer.executablePath(), peer.pid()));
        std::lock_guard<std::mutex> g(m_mutex);
        // Listed before its reader runs, so a source that looks the client up during its first
        // message finds it. The reader's lambda holds a share of the connection and keeps it alive
        // while the thread runs.
        m_connections.push_back(connection);
        connection->reader = std::thread([this, connection] { serve(connection); });
    }
}

std::shared_ptr<CmioConnection> CmioService::connectionOf(const CMIOExtensionClient &client) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    for (const auto &c : m_connections)
        if (c->client() == client)
            return c;
    return nullptr;
}

QVariantMap CmioService::describe() const
{
    // Devices and streams are listed in the order streamAt() counts them, so a host can use a
    // position here as the number in its requests.
    QVariantList devices;
    for (const auto &d : m_provider->devices()) {
        QVariantList streams;
        for (const auto &s : d->streams())
            streams << QVariantMap {{"id", s->streamID().toString(QUuid::WithoutBraces)},
                                    {"name", s->localizedName()},
                                    {"direction", int(s->direction())}};
        devices << QVariantMap {{"id", d->deviceID().toString(QUuid::WithoutBraces)}, {"name", d->localizedName()},
                                {"streams", streams}};
    }
    return {{"devices", devices}};
}

std::shared_ptr<CMIOExtensionStream> CmioService::streamAt(int device, int stream) const
{
    const auto devices = m_provider->devices();
    // The numbers come from a host and may be anything: with two devices, -1 and 2 both give null.
    if (device < 0 || device >= int(devices.size()))
        return nullptr;
    const auto streams = devices[size_t(device)]->streams();
    if (stream < 0 || stream >= int(streams.size()))
        return nullptr;
    return streams[size_t(stream)];
}

void CmioService::serve(const std::shared_ptr<CmioConnection> &connection)
{
    CmioWire::Message m;
    while (CmioWire::receive(connection->fd(), &m)) {
        if (m.fd >= 0)
            ::close(m.fd); // hosts pass no descriptors
        // The first message must be Hello; anything else ends the connection unanswered.
        if (!connection->helloDone && m.type != CmioWire::Hello)
            break;
        handle(connection, m.type, m.payload);
        if (connection->ended)
            break;
    }
    // Reached however the loop ends, so a host that vanishes is cleaned up like one that leaves in
    // order.
    ended(connection);
}

void CmioService::handle(const std::shared_ptr<CmioConnection> &c, quint8 type, const QByteArray &payload)
{
    // Held for the whole message, so requests from different readers reach the sources one after
    // the other.
    std::lock_guard<std::recursive_mutex> queue(m_clientQueue);
    // These two carry binary data, not JSON. The other requests have their "req" value echoed in
    // the reply, by which a host can match the two.
    const QVariantMap req = type == CmioWire::Release || type == CmioWire::SinkBuffer ? QVariantMap() : CmioWire::fromJson(payload);
    QVariantMap reply {{"req", req.value("req")}};
    QString error;
    switch (type) {
    case CmioWire::Hello: {
        if (c->helloDone)
            return;
        if (!m_provider->source()->connectClient(c->client(), &error)) {
            c->post(CmioWire::Refused, CmioWire::toJson({{"reason", error}}));
            // Makes serve() leave its loop. helloDone stays false, so ended() does not report a
            // disconnect for a client that was never accepted.
            c->ended = true;
            return;
        }
        c->helloDone = true;
        QVariantMap welcome = describe();
        welcome.insert("clientID", c->client().clientID().toString(QUuid::WithoutBraces));
        c->post(CmioWire::Welcome, CmioWire::toJson(welcome));
        return;
    }
    case CmioWire::Get:
    case CmioWire::Set: {
        const QString scope = req.value("scope").toString();
        // A missing number reads as 0, which means the first device or stream.
        const int device = req.value("device").toInt(), stream = req.value("stream").toInt();
        QSet<QString> names;
        for (const QVariant &n : req.value("properties").toList())
            names.insert(n.toString());
        const QVariantMap values = req.value("values").toMap();
        bool ok = true;
        QVariantMap answer;
        if (scope == "provider") {
            if (type == CmioWire::Get)
                answer = m_provider->source()->providerPropertiesForProperties(names, &error);
            else
                ok = m_provider->source()->setProviderProperties(values, &error);
        } else if (scope == "device" && device >= 0 && device < int(m_provider->devices().size())) {
            CMIOExtensionDeviceSource *src = m_provider->devices()[size_t(device)]->source();
            if (type == CmioWire::Get)
                answer = src->devicePropertiesForProperties(names, &error);
            else
                ok = src->setDeviceProperties(values, &error);
        } else if (auto s = scope == "stream" ? streamAt(device, stream) : nullptr) {
            if (type == CmioWire::Get)
                answer = s->source()->streamPropertiesForProperties(names, &error);
            else
                ok = s->source()->setStreamProperties(values, &error);
        } else {
            // Unknown scopes and numbers out of range both end up here.
            ok = false;
            error = QStringLiteral("no such object");
        }
        reply.insert("ok", ok);
        reply.insert("values", answer);
        reply.insert("error", error);
        c->post(CmioWire::Reply, CmioWire::toJson(reply));
        return;
    }
    case CmioWire::Start:
    case CmioWire::Stop: {
        auto s = streamAt(req.value("device").toInt(), req.value("stream").toInt());
        // Stays false for a stream that does not exist, whether it is to start or stop.
        bool ok = false;
        if (s && type == CmioWire::Start) {
            if (s->source()->authorizedToStartStreamForClient(c->client())) {
                // Added before the start, so the client misses no frame sent while the source
                // starts; taken off again if that fails.
                s->addStreaming(c);
                ok = s->source()->startStreamAndReturnError(&error);
                if (!ok)
                    s->removeStreaming(c.get());
            } else {
                error = QStringLiteral("not authorized");
            }
        } else if (s) {
            // Only a client's own start is stopped: one that never started
            // must not end the stream for the others.
            ok = s->removeStreaming(c.get()) ? s->source()->stopStreamAndReturnError(&error) : true;
        }
        reply.insert("ok", ok);
        reply.insert("error", error);
        c->post(CmioWire::Reply, CmioWire::toJson(reply));
        return;
    }
    case CmioWire::Release:
        c->release(CmioWire::u32At(payload, 0));
        return;
    case CmioWire::SinkBuffer: {
        // The payload holds the stream index in bytes 0 to 3, the sequence in 4 to 11, the time in
        // 12 to 19 and the pixels from byte 20.
        const int index = int(CmioWire::u32At(payload, 0));
        const quint64 sequence = CmioWire::u64At(payload, 4);
        const quint64 pts = CmioWire::u64At(payload, 12);
        std::shared_ptr<CMIOExtensionStream> s;
        for (const auto &d : m_provider->devices())
            for (const auto &st : d->streams())
                if (st->index() == index && st->direction() == Cmio::StreamDirection::Sink)
                    s = st;
        if (!s)
            return;
        const QByteArray bytes = payload.mid(20);
        PixelBufferRef image = PixelBuffer::create(1920, 1080, Graphics::kPixelFormat420v);
        // A payload with too few pixel bytes is dropped before the copy could read past its end;
        // surplus bytes are ignored.
        if (!image || size_t(bytes.size()) < image->dataSize())
            return;
        std::memcpy(image->baseAddress(0), bytes.constData(), image->dataSize());
        SampleTiming timing;
        timing.presentationTime = MediaTime {qint64(pts), 1000000000};
        // The waiting handler runs right here, on the reader's thread and with m_clientQueue still
        // held.
        s->deliverSinkBuffer(c.get(), SampleBuffer::create(image, timing), sequence);
        return;
    }
    default:
        return;
    }
}

void CmioService::ended(const std::shared_ptr<CmioConnection> &c)
{
    {
        std::lock_guard<std::recursive_mutex> queue(m_clientQueue);
        for (const auto &d : m_provider->devices())
            for (const auto &s : d->streams()) {
                s->failConsumers(c.get());
                // True only where this client had started the stream, so the source is not stopped
                // on behalf of a client that never did.
                if (s->removeStreaming(c.get())) {
                    QString error;
                    s->source()->stopStreamAndReturnError(&error);
                }
            }
        if (c->helloDone)
            m_provider->source()->disconnectClient(c->client());
    }
    c->close();
    // With this set, reapEnded() may take the connection off the list and wait for this thread.
    c->ended = true;
}
