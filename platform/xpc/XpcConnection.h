#pragma once

#include "xpc/XpcEndpoint.h"
#include "xpc/XpcMessage.h"
#include "xpc/XpcPeer.h"

#include <functional>
#include <memory>

// A connection that carries one-way calls, in order, to a named service, to
// the endpoint of an anonymous listener, or from a peer that a listener
// accepted.
//
// Calls may be sent from any thread; they are written by the connection's
// own writer thread in the order they were sent. Calls that arrive are
// handed to the message handler one at a time on the connection's reader
// thread (its private serial queue).
//
// Invalidation: the connection cannot be used any more (connect failed, the
// listener refused it, it was invalidated, an endpoint or accepted peer went
// away). Later sends are dropped. Interruption: only for a connection to a
// named service, the service process went away; the connection stays usable
// and the next send connects to the service anew.
class XpcConnection : public std::enable_shared_from_this<XpcConnection>
{
public:
    enum class Kind { Service, Endpoint, Accepted };
    // What send() does with a frame when the limit of queued frames is reached.
    enum class OverflowPolicy { DropOldest, Block };

    using MessageHandler = std::function<void(const XpcMessage &)>;
    using EventHandler = std::function<void()>;

    static std::shared_ptr<XpcConnection> toService(const QString &serviceName);
    static std::shared_ptr<XpcConnection> toEndpoint(const XpcEndpoint &endpoint);
    // Takes ownership of an accepted descriptor (used by XpcListener).
    static std::shared_ptr<XpcConnection> fromAccepted(int fd);

    // Closes the connection without calling the invalidation handler. An
    // accepted connection, once resumed, keeps itself alive until it becomes
    // invalid: nobody else holds it.
    ~XpcConnection();
    XpcConnection(const XpcConnection &) = delete;
    XpcConnection &operator=(const XpcConnection &) = delete;

    Kind kind() const;
    // A number that names this connection for the life of the process.
    quint64 id() const;

    // Set these before resume().
    void setMessageHandler(MessageHandler handler);
    void setInvalidationHandler(EventHandler handler);
    void setInterruptionHandler(EventHandler handler);
    // Frames (sends marked as frames) waiting to be written are held to
    // limit; texts and control calls are never dropped and never wait.
    void setFrameQueueLimit(int limit, OverflowPolicy policy);
    // DropOldest only: a send that finds the frame queue full first waits up
    // to msecs for room, so a reader that keeps up loses no frame (the
    // sender goes at its pace). A reader that made a send wait that long is
    // slow: its oldest frames are dropped at once, without waiting, until it
    // has read every queued frame. 0 (the default): never wait.
    void setSlowReaderWait(int msecs);
    // Called on the sending thread, outside the connection's lock, after a
    // send dropped frames, with the number dropped so far in all.
    using FrameDropHandler = std::function<void(quint64 droppedSoFar)>;
    void setFrameDropHandler(FrameDropHandler handler);
    // A peer that leaves this many texts and control calls unread is taken
    // as dead: the connection becomes invalid instead of growing without end.
    void setBacklogLimit(int limit);
    // The same for the bytes of the texts and control calls left unread.
    void setBacklogByteLimit(qint64 bytes);
    // Roughly what a call takes in memory while it waits.
    static qint64 approximateSize(const XpcMessage &message);

    // Shared frames: a frame's large blob is written once into a slot of a
    // ring of memfd-backed buffers that the peer mapped (the descriptor goes
    // to it once, with the ring's offer), and the call carries the slot
    // instead of the bytes; the peer gives the slot back when it has read
    // it. Until the peer accepts a ring, when it refuses, when every slot is
    // held or when sharing is off, the bytes go over the socket. On unless
    // turned off here or for the process (ORBICON_XPC_SHARED_FRAMES=0); a
    // connection with sharing off also refuses the rings offered to it.
    void setSharedFrames(bool enabled);
    // At most limit frames in slots that the peer has not given back: later
    // frames wait in the queue (where the frame limit drops the oldest), so
    // a peer that stops reading holds only a few slots. 0: no limit.
    void setSharedFrameLimit(int limit);
    // The handler gets frames read from a peer's slot in place, valid while
    // it runs; a frame it sends on (on any connection) keeps its slot until
    // sent, and goes on as the same slot to peers that map the ring. Off:
    // the handler gets a copy and the slot goes back at once.
    void setFrameViews(bool views);

    // Frames (blobs of 64 KiB and more) this process sent and received,
    // through slots and through the socket, and the slots of its own rings
    // that peers still hold.
    struct SharedFrameStats
    {
        quint64 sentShared = 0;
        quint64 sentInline = 0;
        quint64 receivedShared = 0;
        quint64 receivedInline = 0;
        qint64 slotsHeld = 0;
    };
    static SharedFrameStats sharedFrameStats();

    // Starts the connection. A connection to an endpoint connects at once
    // (and is invalid afterwards when that fails); one to a service connects
    // with its first call. Calls sent before resume() wait in order.
    void resume();
    void send(const XpcMessage &message, bool isFrame = false);
    void invalidate();
    bool isInvalid() const;

    // The process at the other end, once connected.
    XpcPeer peer() const;
    quint64 droppedFrames() const;
    // Waits until every queued call has been written (or the connection
    // became invalid); false when msecs passed first.
    bool waitUntilSent(int msecs) const;

    // Tells the peer of an accepted, unresumed connection that it was
    // refused (its connection becomes invalid, not interrupted), then closes.
    static void refuse(const std::shared_ptr<XpcConnection> &connection);

    // The connection whose message handler runs on the calling thread, or
    // 0 outside a handler.
    static quint64 currentId();

    class Impl;

private:
    explicit XpcConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> d;
};
