#include "XpcConnection.h"

#include "system/Paths.h"
#include "xpc/XpcSocket.h"
#include "xpc/XpcStreamReader.h"
#include "xpc/XpcThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<quint64> s_nextId {1};
// Bus-level notice: the listener refused this connection.
const QByteArray kRefusedSelector = QByteArrayLiteral("xpc.connection.refused");
thread_local quint64 t_currentId = 0;

// One established socket. A connection to a service gets a new link each
// time it connects again after an interruption.
struct Link
{
    explicit Link(int f) : fd(f), peer(XpcPeer::ofSocket(f)) {}
    ~Link() { ::close(fd); }
    void shutdown() { ::shutdown(fd, SHUT_RDWR); }
    const int fd;
    const XpcPeer peer;
};

struct Pending
{
    QVector<QByteArray> body;
    bool frame;
};

} // namespace

class XpcConnection::Impl : public std::enable_shared_from_this<Impl>
{
public:
    Impl(Kind k, const QString &addr) : kind(k), address(addr), id(s_nextId++) {}

    // Each loop holds the connection while it runs; at shutdown the stop
    // function ends it without calling the handlers.
    void startWriter()
    {
        XpcThreads::start([self = shared_from_this()] { self->writerLoop(); }, stopper());
    }

    void startReader(const std::shared_ptr<Link> &link)
    {
        XpcThreads::start([self = shared_from_this(), link] { self->readerLoop(link); }, stopper());
    }

    std::function<void()> stopper()
    {
        return [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->invalidateNow(false);
        };
    }

    bool connectNow()
    {
        const int fd = XpcSocket::connectTo(address);
        if (fd < 0)
            return false;
        auto fresh = std::make_shared<Link>(fd);
        std::unique_lock<std::mutex> l(mutex);
        if (invalid)
            return false;
        link = fresh;
        l.unlock();
        startReader(fresh);
        return true;
    }

    void writerLoop()
    {
        for (;;) {
            std::unique_lock<std::mutex> l(mutex);
            cv.wait(l, [this] { return invalid || !queue.empty(); });
            if (invalid)
                return;
            std::shared_ptr<Link> current = link;
            if (!current) {
                l.unlock();
                if (kind != Kind::Service || !connectNow()) {
                    invalidateNow(true);
                    return;
                }
                continue;
            }
            Pending next = std::move(queue.front());
            queue.pop_front();
            if (next.frame)
                --framesQueued;
            writing = true;
            cv.notify_all();
            l.unlock();
            const bool ok = XpcSocket::writeFrame(current->fd, next.body);
            l.lock();
            writing = false;
            cv.notify_all();
            l.unlock();
            // The reader sees the closed socket and reports it; the call is lost.
            if (!ok)
                current->shutdown();
        }
    }

    void readerLoop(const std::shared_ptr<Link> &mine)
    {
        t_currentId = id;
        bool broken = false;
        XpcStreamReader reader(mine->fd);
        for (;;) {
            XpcMessage message;
            const XpcStreamReader::Result result = reader.next(&message);
            if (result == XpcStreamReader::Result::Closed)
                break;
            if (result == XpcStreamReader::Result::Broken || message.selector() == kRefusedSelector) {
                broken = true;
                break;
            }
            MessageHandler handler;
            {
                std::lock_guard<std::mutex> g(mutex);
                if (invalid)
                    return;
                handler = onMessage;
            }
            if (handler && !XpcThreads::isStopping())
                handler(message);
        }
        mine->shutdown();
        std::unique_lock<std::mutex> l(mutex);
        const bool wasCurrent = link == mine;
        if (wasCurrent)
            link.reset();
        if (invalid)
            return;
        if (broken || kind != Kind::Service) {
            l.unlock();
            invalidateNow(true);
            return;
        }
        EventHandler handler = wasCurrent ? onInterrupt : EventHandler();
        l.unlock();
        if (handler && !XpcThreads::isStopping())
            handler();
    }

    void invalidateNow(bool callHandler)
    {
        EventHandler handler;
        std::shared_ptr<Link> old;
        std::shared_ptr<XpcConnection> self;
        {
            std::lock_guard<std::mutex> g(mutex);
            if (invalid)
                return;
            invalid = true;
            handler = onInvalid;
            onInvalid = nullptr;
            onInterrupt = nullptr;
            onMessage = nullptr;
            old = link;
            link.reset();
            self = std::move(keepAlive);
            queue.clear();
            framesQueued = 0;
            cv.notify_all();
        }
        if (old)
            old->shutdown();
        // At shutdown the end of one side reaches the other before its own stop.
        if (callHandler && handler && !XpcThreads::isStopping())
            handler();
    }

    const Kind kind;
    const QString address;
    const quint64 id;

    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::deque<Pending> queue;
    int framesQueued = 0;
    int frameLimit = 0;
    int backlogLimit = 0;
    OverflowPolicy policy = OverflowPolicy::DropOldest;
    quint64 dropped = 0;
    bool writing = false;
    bool resumed = false;
    bool invalid = false;
    std::shared_ptr<Link> link;
    std::shared_ptr<XpcConnection> keepAlive;
    MessageHandler onMessage;
    EventHandler onInvalid;
    EventHandler onInterrupt;
};

XpcConnection::XpcConnection(std::shared_ptr<Impl> impl) : d(std::move(impl)) {}

XpcConnection::~XpcConnection()
{
    d->invalidateNow(false);
}

std::shared_ptr<XpcConnection> XpcConnection::toService(const QString &serviceName)
{
    return std::shared_ptr<XpcConnection>(
        new XpcConnection(std::make_shared<Impl>(Kind::Service, Paths::serviceSocketPath(serviceName))));
}

std::shared_ptr<XpcConnection> XpcConnection::toEndpoint(const XpcEndpoint &endpoint)
{
    return std::shared_ptr<XpcConnection>(new XpcConnection(std::make_shared<Impl>(Kind::Endpoint, endpoint.name())));
}

std::shared_ptr<XpcConnection> XpcConnection::fromAccepted(int fd)
{
    auto impl = std::make_shared<Impl>(Kind::Accepted, QString());
    impl->link = std::make_shared<Link>(fd);
    return std::shared_ptr<XpcConnection>(new XpcConnection(impl));
}

XpcConnection::Kind XpcConnection::kind() const { return d->kind; }

quint64 XpcConnection::id() const { return d->id; }

void XpcConnection::setMessageHandler(MessageHandler handler)
{
    std::lock_guard<std::mutex> g(d->mutex);
    if (!d->invalid)
        d->onMessage = std::move(handler);
}

void XpcConnection::setInvalidationHandler(EventHandler handler)
{
    std::lock_guard<std::mutex> g(d->mutex);
    if (!d->invalid)
        d->onInvalid = std::move(handler);
}

void XpcConnection::setInterruptionHandler(EventHandler handler)
{
    std::lock_guard<std::mutex> g(d->mutex);
    if (!d->invalid)
        d->onInterrupt = std::move(handler);
}

void XpcConnection::setFrameQueueLimit(int limit, OverflowPolicy policy)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->frameLimit = limit;
    d->policy = policy;
    d->cv.notify_all();
}

void XpcConnection::setBacklogLimit(int limit)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->backlogLimit = limit;
}

void XpcConnection::resume()
{
    std::shared_ptr<Link> accepted;
    {
        std::lock_guard<std::mutex> g(d->mutex);
        if (d->resumed || d->invalid)
            return;
        d->resumed = true;
        if (d->kind == Kind::Accepted) {
            accepted = d->link;
            d->keepAlive = shared_from_this();
        }
    }
    if (d->kind == Kind::Endpoint && !d->connectNow()) {
        d->invalidateNow(true);
        return;
    }
    if (accepted)
        d->startReader(accepted);
    d->startWriter();
}

void XpcConnection::send(const XpcMessage &message, bool isFrame)
{
    Pending pending {message.encodeParts(), isFrame};
    std::unique_lock<std::mutex> l(d->mutex);
    if (d->invalid)
        return;
    if (isFrame && d->frameLimit > 0) {
        if (d->policy == OverflowPolicy::Block) {
            d->cv.wait(l, [this] { return d->invalid || d->framesQueued < d->frameLimit; });
            if (d->invalid)
                return;
        } else {
            // A slow reader loses its oldest frames, never a text or control call.
            while (d->framesQueued >= d->frameLimit) {
                for (auto it = d->queue.begin(); it != d->queue.end(); ++it) {
                    if (it->frame) {
                        d->queue.erase(it);
                        break;
                    }
                }
                --d->framesQueued;
                ++d->dropped;
            }
        }
    }
    if (!isFrame && d->backlogLimit > 0 && int(d->queue.size()) - d->framesQueued >= d->backlogLimit) {
        l.unlock();
        d->invalidateNow(true);
        return;
    }
    d->queue.push_back(std::move(pending));
    if (isFrame)
        ++d->framesQueued;
    d->cv.notify_all();
}

void XpcConnection::invalidate()
{
    d->invalidateNow(true);
}

bool XpcConnection::isInvalid() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    return d->invalid;
}

XpcPeer XpcConnection::peer() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    return d->link ? d->link->peer : XpcPeer();
}

quint64 XpcConnection::droppedFrames() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    return d->dropped;
}

bool XpcConnection::waitUntilSent(int msecs) const
{
    std::unique_lock<std::mutex> l(d->mutex);
    return d->cv.wait_for(l, std::chrono::milliseconds(msecs),
                          [this] { return d->invalid || (d->queue.empty() && !d->writing); });
}

void XpcConnection::refuse(const std::shared_ptr<XpcConnection> &connection)
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> g(connection->d->mutex);
        if (connection->d->resumed || connection->d->kind != Kind::Accepted)
            return;
        link = connection->d->link;
    }
    if (link) {
        XpcSocket::writeFrame(link->fd, XpcMessage(kRefusedSelector, {}).encode());
        // Closing with unread bytes would reset the peer before it reads the notice.
        char sink[65536];
        while (::recv(link->fd, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
    }
    connection->d->invalidateNow(false);
}

quint64 XpcConnection::currentId()
{
    return t_currentId;
}
