#include "XpcConnection.h"

#include "system/Paths.h"
#include "xpc/XpcFrameRing.h"
#include "xpc/XpcSocket.h"
#include "xpc/XpcStreamReader.h"
#include "xpc/XpcThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<quint64> s_nextId {1};
// Bus-level notice: the listener refused this connection.
const QByteArray kRefusedSelector = QByteArrayLiteral("xpc.connection.refused");
// Bus-level calls of shared frames, never handed to a message handler:
// offer (ring id, slots, slot capacity; the memfd comes with it), mapped and
// refused (ring id), retire (ring id: no slot of it comes any more), slot
// return (ring id, slot, sequence low and high words).
const QByteArray kBusPrefix = QByteArrayLiteral("xpc.");
const QByteArray kRingOffer = QByteArrayLiteral("xpc.ring.offer");
const QByteArray kRingMapped = QByteArrayLiteral("xpc.ring.mapped");
const QByteArray kRingRefused = QByteArrayLiteral("xpc.ring.refused");
const QByteArray kRingRetire = QByteArrayLiteral("xpc.ring.retire");
const QByteArray kSlotReturn = QByteArrayLiteral("xpc.slot.return");
thread_local quint64 t_currentId = 0;
// Room a call written on the sender's thread leaves in the socket.
constexpr int kDirectRoom = 64 * 1024;

std::atomic<quint64> s_sentShared {0};
std::atomic<quint64> s_sentInline {0};
std::atomic<quint64> s_receivedShared {0};
std::atomic<quint64> s_receivedInline {0};

bool processSharesFrames()
{
    static const bool on = qgetenv("ORBICON_XPC_SHARED_FRAMES") != "0";
    return on;
}

// The large blob of a frame call, or null.
const QByteArray *frameBlob(const XpcMessage &message)
{
    for (const XpcValue &v : message.arguments())
        if (v.type() == XpcValue::Type::Data && v.bytes().size() >= XpcMessage::kSharedBlob)
            return &v.bytes();
    return nullptr;
}

XpcMessage slotCall(const QByteArray &selector, const XpcSlotRef &ref)
{
    return XpcMessage(selector, {XpcValue::uint32(ref.ring), XpcValue::uint32(ref.slot),
                                 XpcValue::uint32(quint32(ref.sequence)), XpcValue::uint32(quint32(ref.sequence >> 32))});
}

using SlotKey = std::tuple<quint32, quint32, quint64>;

// A slot of a peer's ring that this process reads in place. Its last
// holder (the handler's message, a queued send) gives it back.
class LentSlot : public std::enable_shared_from_this<LentSlot>
{
public:
    LentSlot(std::shared_ptr<XpcMappedRing> r, const XpcSlotRef &s, std::function<void()> giveBack)
        : ring(std::move(r)), ref(s), m_giveBack(std::move(giveBack))
    {
    }
    ~LentSlot()
    {
        {
            std::lock_guard<std::mutex> g(registryMutex());
            auto it = registry().find(data());
            if (it != registry().end() && it->second.first == this)
                registry().erase(it);
        }
        m_giveBack();
    }
    const char *data() const { return ring->slotData(ref.slot); }

    static void add(const std::shared_ptr<LentSlot> &slot)
    {
        std::lock_guard<std::mutex> g(registryMutex());
        registry()[slot->data()] = {slot.get(), slot};
    }
    // The slot that blob is a view of, so that a send passes it on.
    static std::shared_ptr<LentSlot> find(const QByteArray &blob)
    {
        std::lock_guard<std::mutex> g(registryMutex());
        auto it = registry().find(blob.constData());
        if (it == registry().end())
            return nullptr;
        auto slot = it->second.second.lock();
        return slot && quint32(blob.size()) <= slot->ref.length ? slot : nullptr;
    }

    const std::shared_ptr<XpcMappedRing> ring;
    const XpcSlotRef ref;

private:
    using Registry = std::unordered_map<const char *, std::pair<LentSlot *, std::weak_ptr<LentSlot>>>;
    static std::mutex &registryMutex()
    {
        static std::mutex m;
        return m;
    }
    static Registry &registry()
    {
        static Registry r;
        return r;
    }
    std::function<void()> m_giveBack;
};

// A slot of one of our rings that a peer holds.
struct SlotLease
{
    SlotLease(std::shared_ptr<XpcFrameRing> r, quint32 s) : ring(std::move(r)), slot(s) {}
    ~SlotLease() { ring->release(slot); }
    std::shared_ptr<XpcFrameRing> ring;
    quint32 slot;
};

struct Offer
{
    enum class State { Offered, Mapped, Refused };
    std::weak_ptr<XpcRing> ring;
    State state;
};

// One established socket. A connection to a service gets a new link each
// time it connects again after an interruption, and with it a new peer:
// what was offered to and held by the old one ends with it.
struct Link
{
    explicit Link(int f) : fd(f), peer(XpcPeer::ofSocket(f))
    {
        socklen_t len = sizeof(sendBuffer);
        if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &len) != 0)
            sendBuffer = 0;
    }
    ~Link() { ::close(fd); }
    void shutdown() { ::shutdown(fd, SHUT_RDWR); }
    const int fd;
    const XpcPeer peer;
    int sendBuffer = 0;
    // Guarded by the connection's mutex.
    std::map<quint32, Offer> offers;
    std::map<SlotKey, std::shared_ptr<void>> inFlight;
    bool peerRefuses = false;
};

struct Pending
{
    XpcMessage message;
    bool frame;
    // The peer's slot that the frame's blob is a view of.
    std::shared_ptr<LentSlot> lent;
    qint64 bytes = 0; // of a text or control call, counted against the byte budget
};

// How the writer sends one call: the bus calls to write first (with the
// ring whose descriptor goes along), and the slot that carries the blob.
struct Plan
{
    std::vector<std::pair<XpcMessage, std::shared_ptr<XpcRing>>> before;
    const QByteArray *blob = nullptr;
    bool shared = false;
    XpcSlotRef ref;
    char *copyTo = nullptr;
};

} // namespace

class XpcConnection::Impl : public std::enable_shared_from_this<Impl>
{
public:
    Impl(Kind k, const QString &addr) : kind(k), address(addr), id(s_nextId++), shareFrames(processSharesFrames()) {}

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

    // Whether a frame would go in a slot now (locked).
    bool goesShared(const Pending &p, const Link &on) const
    {
        const QByteArray *blob = frameBlob(p.message);
        if (!blob || !shareFrames || on.peerRefuses)
            return false;
        const XpcRing *ring = p.lent ? static_cast<const XpcRing *>(p.lent->ring.get()) : ownRing.get();
        if (!ring || (!p.lent && (ring->capacity() < quint32(blob->size()) || !ownRing->hasFree())))
            return false;
        const auto it = on.offers.find(ring->id());
        return it != on.offers.end() && it->second.state == Offer::State::Mapped;
    }

    // A frame waits while the peer holds as many slots as it may (locked).
    bool mayWrite(const Pending &p, const Link &on) const
    {
        return !p.frame || sharedLimit <= 0 || int(on.inFlight.size()) < sharedLimit || !goesShared(p, on);
    }

    void offer(Link &on, const std::shared_ptr<XpcRing> &ring, Plan *plan)
    {
        on.offers[ring->id()] = Offer {ring, Offer::State::Offered};
        plan->before.emplace_back(XpcMessage(kRingOffer, {XpcValue::uint32(ring->id()), XpcValue::uint32(ring->slotCount()),
                                                          XpcValue::uint32(ring->capacity())}),
                                  ring);
    }

    // Decides how a call goes (locked). A frame goes in a slot once the peer
    // mapped the ring; the first frame for a ring offers it and goes inline.
    Plan plan(const Pending &p, Link &on)
    {
        Plan plan;
        plan.blob = p.frame ? frameBlob(p.message) : nullptr;
        if (!plan.blob)
            return plan;
        for (auto it = on.offers.begin(); it != on.offers.end();) {
            if (it->second.ring.expired()) {
                plan.before.emplace_back(XpcMessage(kRingRetire, {XpcValue::uint32(it->first)}), nullptr);
                it = on.offers.erase(it);
            } else {
                ++it;
            }
        }
        if (!shareFrames || on.peerRefuses)
            return plan;
        const quint32 size = quint32(plan.blob->size());
        std::shared_ptr<XpcRing> ring;
        if (p.lent) {
            ring = p.lent->ring;
        } else {
            if (!ownRing || ownRing->capacity() < size) {
                // The ring it replaces lives on while peers hold its slots.
                ownRing = XpcFrameRing::create(size);
                if (!ownRing)
                    return plan;
            }
            ring = ownRing;
        }
        const auto it = on.offers.find(ring->id());
        if (it == on.offers.end()) {
            offer(on, ring, &plan);
            return plan;
        }
        if (it->second.state != Offer::State::Mapped)
            return plan;
        if (p.lent) {
            plan.ref = p.lent->ref;
            plan.ref.ring = ring->id();
            plan.ref.length = size;
            on.inFlight[SlotKey(plan.ref.ring, plan.ref.slot, plan.ref.sequence)] = p.lent;
        } else {
            quint64 sequence = 0;
            const int slot = ownRing->acquire(&sequence);
            if (slot < 0)
                return plan;
            plan.ref = XpcSlotRef {ring->id(), quint32(slot), size, sequence};
            plan.copyTo = ownRing->writableSlot(quint32(slot));
            on.inFlight[SlotKey(plan.ref.ring, plan.ref.slot, plan.ref.sequence)] =
                std::make_shared<SlotLease>(ownRing, quint32(slot));
        }
        plan.shared = true;
        return plan;
    }

    bool write(const Link &on, const Pending &p, const Plan &plan)
    {
        for (const auto &b : plan.before)
            if (!XpcSocket::writeFrame(on.fd, b.first.encodeParts(), b.second ? b.second->fd() : -1))
                return false;
        if (plan.copyTo)
            std::memcpy(plan.copyTo, plan.blob->constData(), size_t(plan.blob->size()));
        if (plan.blob)
            ++(plan.shared ? s_sentShared : s_sentInline);
        const QByteArray *blob = plan.shared ? plan.blob : nullptr;
        const XpcSlotRef ref = plan.ref;
        return XpcSocket::writeFrame(on.fd, p.message.encodeParts([blob, ref](const QByteArray &b, XpcSlotRef *out) {
            if (!blob || b.constData() != blob->constData())
                return false;
            *out = ref;
            return true;
        }));
    }

    void writerLoop()
    {
        for (;;) {
            std::unique_lock<std::mutex> l(mutex);
            cv.wait(l, [this] {
                return invalid || (!queue.empty() && !writing && (!link || mayWrite(queue.front(), *link)));
            });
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
            else
                textBytesQueued -= next.bytes;
            const Plan plan = this->plan(next, *current);
            writing = true;
            cv.notify_all();
            l.unlock();
            const bool ok = write(*current, next, plan);
            l.lock();
            writing = false;
            cv.notify_all();
            l.unlock();
            // The reader sees the closed socket and reports it; the call is lost.
            if (!ok)
                current->shutdown();
        }
    }

    // Writes a call on the calling thread (locked on entry and return) when
    // nothing is queued or being written before it, it is small or goes in a
    // slot, and the socket has room for it, so the caller never waits for
    // the peer: one wake-up of the writer thread less on the frame's way.
    bool writeDirect(std::unique_lock<std::mutex> &l, const Pending &p)
    {
        if (!resumed || invalid || !link || writing || !queue.empty() || !mayWrite(p, *link))
            return false;
        if (p.frame && frameBlob(p.message) ? !goesShared(p, *link) : !isSmall(p.message))
            return false;
        int unsent = 0;
        if (::ioctl(link->fd, SIOCOUTQ, &unsent) != 0 || unsent + kDirectRoom > link->sendBuffer / 2)
            return false;
        const std::shared_ptr<Link> current = link;
        const Plan plan = this->plan(p, *current);
        writing = true;
        l.unlock();
        const bool ok = write(*current, p, plan);
        l.lock();
        writing = false;
        cv.notify_all();
        if (!ok)
            current->shutdown();
        return true;
    }

    static bool isSmall(const XpcMessage &m)
    {
        int size = m.selector().size();
        for (const XpcValue &v : m.arguments())
            size += v.bytes().size() + v.toString().size() * 3;
        return size < kDirectRoom / 4;
    }

    // A bus call on this connection's link on, unless that link is gone.
    void sendBus(const std::weak_ptr<Link> &on, XpcMessage message)
    {
        std::unique_lock<std::mutex> l(mutex);
        if (invalid || !link || link != on.lock())
            return;
        Pending p {std::move(message), false, nullptr};
        // A slot given back on the reader's own thread is free sooner.
        if (writeDirect(l, p))
            return;
        queue.push_back(std::move(p));
        cv.notify_all();
    }

    // Bus calls of shared frames; false for a broken one.
    bool busCall(const XpcMessage &m, XpcStreamReader &reader, std::map<quint32, std::shared_ptr<XpcMappedRing>> &mapped,
                 const std::shared_ptr<Link> &mine)
    {
        const QByteArray &s = m.selector();
        const quint32 ring = m.at(0).toUInt32();
        if (s == kRingOffer) {
            const int fd = reader.takeDescriptor();
            std::shared_ptr<XpcMappedRing> mapping;
            if (shareFrames)
                mapping = XpcMappedRing::map(fd, m.at(1).toUInt32(), m.at(2).toUInt32());
            else if (fd >= 0)
                ::close(fd);
            if (mapping)
                mapped[ring] = mapping;
            else
                mapped.erase(ring);
            sendBus(mine, XpcMessage(mapping ? kRingMapped : kRingRefused, {XpcValue::uint32(ring)}));
        } else if (s == kRingMapped || s == kRingRefused) {
            std::lock_guard<std::mutex> g(mutex);
            auto it = mine->offers.find(ring);
            if (it != mine->offers.end())
                it->second.state = s == kRingMapped ? Offer::State::Mapped : Offer::State::Refused;
            if (s == kRingRefused)
                mine->peerRefuses = true;
            cv.notify_all();
        } else if (s == kRingRetire) {
            mapped.erase(ring);
        } else if (s == kSlotReturn) {
            const SlotKey key(ring, m.at(1).toUInt32(), (quint64(m.at(3).toUInt32()) << 32) | m.at(2).toUInt32());
            std::shared_ptr<void> released;
            {
                std::lock_guard<std::mutex> g(mutex);
                auto it = mine->inFlight.find(key);
                if (it != mine->inFlight.end()) {
                    released = std::move(it->second);
                    mine->inFlight.erase(it);
                }
                cv.notify_all();
            }
        }
        return true;
    }

    void readerLoop(const std::shared_ptr<Link> &mine)
    {
        t_currentId = id;
        bool broken = false;
        bool views = false;
        {
            std::lock_guard<std::mutex> g(mutex);
            views = frameViews;
        }
        XpcStreamReader reader(mine->fd);
        // The peer's rings, and the slots the message at hand views.
        std::map<quint32, std::shared_ptr<XpcMappedRing>> mapped;
        std::vector<std::shared_ptr<LentSlot>> lentNow;
        bool slotRead = false;
        std::weak_ptr<Impl> weakSelf = weak_from_this();
        std::weak_ptr<Link> weakLink = mine;
        reader.setSlotReader([&](const XpcSlotRef &ref, QByteArray *out) {
            const auto it = mapped.find(ref.ring);
            if (it == mapped.end() || ref.slot >= it->second->slotCount() || ref.length > it->second->capacity())
                return false;
            slotRead = true;
            auto giveBack = [weakSelf, weakLink, ref] {
                if (auto self = weakSelf.lock())
                    self->sendBus(weakLink, slotCall(kSlotReturn, ref));
            };
            if (views) {
                auto lent = std::make_shared<LentSlot>(it->second, ref, giveBack);
                LentSlot::add(lent);
                *out = QByteArray::fromRawData(lent->data(), int(ref.length));
                lentNow.push_back(std::move(lent));
            } else {
                QByteArray *buffer = reader.frameBuffer(int(ref.length));
                std::memcpy(buffer->data(), it->second->slotData(ref.slot), ref.length);
                *out = *buffer;
                giveBack();
            }
            return true;
        });
        for (;;) {
            {
                XpcMessage message;
                slotRead = false;
                const XpcStreamReader::Result result = reader.next(&message);
                if (result == XpcStreamReader::Result::Closed)
                    break;
                if (result == XpcStreamReader::Result::Broken || message.selector() == kRefusedSelector) {
                    broken = true;
                    break;
                }
                if (message.selector().startsWith(kBusPrefix)) {
                    if (!busCall(message, reader, mapped, mine)) {
                        broken = true;
                        break;
                    }
                    continue;
                }
                if (frameBlob(message))
                    ++(slotRead ? s_receivedShared : s_receivedInline);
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
            // After the message, which views them.
            lentNow.clear();
        }
        lentNow.clear();
        mine->shutdown();
        std::map<SlotKey, std::shared_ptr<void>> released;
        std::unique_lock<std::mutex> l(mutex);
        // The peer is gone: the slots it held are free.
        released.swap(mine->inFlight);
        const bool wasCurrent = link == mine;
        if (wasCurrent)
            link.reset();
        if (invalid) {
            l.unlock();
            return;
        }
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
        // Dropped after the lock: a passed-on slot tells its sender's connection.
        std::deque<Pending> dropped;
        std::map<SlotKey, std::shared_ptr<void>> released;
        {
            std::lock_guard<std::mutex> g(mutex);
            if (invalid)
                return;
            invalid = true;
            handler = onInvalid;
            onInvalid = nullptr;
            onInterrupt = nullptr;
            onMessage = nullptr;
            onFrameDrop = nullptr;
            old = link;
            link.reset();
            if (old)
                released.swap(old->inFlight);
            self = std::move(keepAlive);
            dropped.swap(queue);
            framesQueued = 0;
            textBytesQueued = 0;
            cv.notify_all();
        }
        if (old)
            old->shutdown();
        // At shutdown the end of one side reaches the other before its own stop.
        if (callHandler && handler && !XpcThreads::isStopping())
            handler();
    }

    // Copies blobs over memory the caller lent, which it may reuse once
    // send() returns; a view of a peer's slot is passed on instead.
    Pending prepare(const XpcMessage &message, bool isFrame) const
    {
        Pending p {message, isFrame, nullptr};
        QVector<XpcValue> args;
        for (int i = 0; i < message.count(); ++i) {
            const XpcValue &v = message.at(i);
            if (v.type() != XpcValue::Type::Data || v.bytes().size() < XpcMessage::kSharedBlob ||
                const_cast<QByteArray &>(v.bytes()).data_ptr()->alloc != 0)
                continue;
            if (isFrame && !p.lent && (p.lent = LentSlot::find(v.bytes())))
                continue;
            if (args.isEmpty())
                args = message.arguments();
            args[i] = XpcValue::data(QByteArray(v.bytes().constData(), v.bytes().size()));
        }
        if (!args.isEmpty())
            p.message = XpcMessage(message.selector(), args);
        return p;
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
    qint64 backlogByteLimit = 0;
    qint64 textBytesQueued = 0;
    OverflowPolicy policy = OverflowPolicy::DropOldest;
    quint64 dropped = 0;
    int slowReaderWaitMs = 0;
    bool slowReader = false;
    FrameDropHandler onFrameDrop;
    bool writing = false;
    bool resumed = false;
    bool invalid = false;
    bool shareFrames;
    int sharedLimit = 0;
    bool frameViews = false;
    std::shared_ptr<XpcFrameRing> ownRing;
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

void XpcConnection::setSlowReaderWait(int msecs)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->slowReaderWaitMs = std::max(0, msecs);
    d->cv.notify_all();
}

void XpcConnection::setFrameDropHandler(FrameDropHandler handler)
{
    std::lock_guard<std::mutex> g(d->mutex);
    if (!d->invalid)
        d->onFrameDrop = std::move(handler);
}

void XpcConnection::setBacklogLimit(int limit)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->backlogLimit = limit;
}

void XpcConnection::setBacklogByteLimit(qint64 bytes)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->backlogByteLimit = bytes;
}

qint64 XpcConnection::approximateSize(const XpcMessage &message)
{
    qint64 size = message.selector().size();
    for (const XpcValue &v : message.arguments()) {
        switch (v.type()) {
        case XpcValue::Type::String:
        case XpcValue::Type::Endpoint:
            size += qint64(v.toString().size()) * 2;
            break;
        case XpcValue::Type::Data:
            size += v.bytes().size();
            break;
        case XpcValue::Type::Dictionary:
            size += qint64(v.toDictionary().size()) * 64;
            break;
        default:
            size += 8;
        }
    }
    return size;
}

void XpcConnection::setSharedFrames(bool enabled)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->shareFrames = enabled && processSharesFrames();
}

void XpcConnection::setSharedFrameLimit(int limit)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->sharedLimit = limit;
    d->cv.notify_all();
}

void XpcConnection::setFrameViews(bool views)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->frameViews = views;
}

XpcConnection::SharedFrameStats XpcConnection::sharedFrameStats()
{
    SharedFrameStats stats;
    stats.sentShared = s_sentShared.load();
    stats.sentInline = s_sentInline.load();
    stats.receivedShared = s_receivedShared.load();
    stats.receivedInline = s_receivedInline.load();
    stats.slotsHeld = XpcFrameRing::slotsInUse();
    return stats;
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
    Pending pending = d->prepare(message, isFrame);
    // Told after the lock, once the dropped frames are gone too.
    struct DropReport
    {
        FrameDropHandler handler;
        quint64 total = 0;
        ~DropReport()
        {
            if (handler && total)
                handler(total);
        }
    } report;
    // Dropped frames go after the lock: a passed-on slot tells its sender's connection.
    std::vector<Pending> dropped;
    std::unique_lock<std::mutex> l(d->mutex);
    if (d->invalid)
        return;
    if (isFrame && d->frameLimit > 0) {
        if (d->policy == OverflowPolicy::Block) {
            d->cv.wait(l, [this] { return d->invalid || d->framesQueued < d->frameLimit; });
            if (d->invalid)
                return;
        } else {
            // A reader that has caught up keeps up again.
            if (d->slowReader && d->framesQueued == 0)
                d->slowReader = false;
            // One that keeps up gets every frame: the sender waits for room a
            // while; one that made it wait that long is slow, and loses frames.
            if (d->slowReaderWaitMs > 0 && !d->slowReader && d->framesQueued >= d->frameLimit) {
                const bool room = d->cv.wait_for(l, std::chrono::milliseconds(d->slowReaderWaitMs), [this] {
                    return d->invalid || d->framesQueued < d->frameLimit;
                });
                if (d->invalid)
                    return;
                d->slowReader = !room;
            }
            // A slow reader loses its oldest frames, never a text or control call.
            const quint64 before = d->dropped;
            while (d->framesQueued >= d->frameLimit) {
                for (auto it = d->queue.begin(); it != d->queue.end(); ++it) {
                    if (it->frame) {
                        dropped.push_back(std::move(*it));
                        d->queue.erase(it);
                        break;
                    }
                }
                --d->framesQueued;
                ++d->dropped;
            }
            if (d->dropped != before) {
                report.handler = d->onFrameDrop;
                report.total = d->dropped;
            }
        }
    }
    if (!isFrame && d->backlogLimit > 0 && int(d->queue.size()) - d->framesQueued >= d->backlogLimit) {
        const int unread = int(d->queue.size()) - d->framesQueued;
        l.unlock();
        qWarning("XpcConnection: peer dropped: %d texts left unread (limit %d)", unread, d->backlogLimit);
        d->invalidateNow(true);
        return;
    }
    if (!isFrame) {
        pending.bytes = approximateSize(pending.message);
        // A peer that leaves this many bytes unread is as dead as one that
        // leaves too many texts: a few huge texts must not fill the memory.
        if (d->backlogByteLimit > 0 && !d->queue.empty()
            && d->textBytesQueued + pending.bytes > d->backlogByteLimit) {
            const qint64 unread = d->textBytesQueued;
            l.unlock();
            qWarning("XpcConnection: peer dropped: %lld bytes of texts left unread, %lld more would go over %lld",
                     qlonglong(unread), qlonglong(pending.bytes), qlonglong(d->backlogByteLimit));
            d->invalidateNow(true);
            return;
        }
    }
    if (d->writeDirect(l, pending))
        return;
    if (!isFrame)
        d->textBytesQueued += pending.bytes;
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
