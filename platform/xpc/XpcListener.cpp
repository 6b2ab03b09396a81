/*
 * Accepts socket connections on a thread of its own, holds them to a limit and offers each to a
 * handler that decides whether it is resumed or refused. That thread shares ownership of the
 * implementation, so the listener object may go away while the loop is still finishing. The
 * handler, the limit and the stop flag are guarded by the mutex, while the list of live
 * connections belongs to the accept thread alone. The handler should be set before resume, since a
 * connection that finds none is refused.
 */
#include "XpcListener.h"

#include "system/Paths.h"
#include "xpc/XpcSocket.h"
#include "xpc/XpcThreads.h"

#include <QFile>
#include <QUuid>

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::chrono::milliseconds kRetryAfterResourceShortage {100};
constexpr int kDefaultConnectionLimit = 64;
} // namespace

class XpcListener::Impl : public std::enable_shared_from_this<Impl>
{
public:
    Impl(int f, const QString &addr) : fd(f), address(addr)
    {
        struct stat st {};
        // Only an address with a leading slash is a file. For other names the inode stays 0, and
        // stop() then unlinks nothing.
        if (address.startsWith(QLatin1Char('/')) && ::stat(QFile::encodeName(address).constData(), &st) == 0)
            inode = st.st_ino;
    }
    // The descriptor is closed here and not in stop(), because the accept thread may still be
    // using it; closed earlier, its number could be reused for another file.
    ~Impl() { ::close(fd); }

    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                // Saved at once, as later calls may overwrite errno.
                const int error = errno;
                {
                    std::lock_guard<std::mutex> g(mutex);
                    if (stopped)
                        return;
                }
                // Out of descriptors or memory: wait (without the lock) and try again.
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                    std::this_thread::sleep_for(kRetryAfterResourceShortage);
                    continue;
                }
                return;
            }
            AcceptHandler handler;
            int limit = 0;
            {
                std::lock_guard<std::mutex> g(mutex);
                // stop() can run between the accept and this lock; such a client is closed without
                // reaching the handler.
                if (stopped) {
                    ::close(client);
                    return;
                }
                // Copied so that the handler runs without the lock and may itself call
                // invalidate() or the setters, which take the same mutex.
                handler = onAccept;
                limit = connectionLimit;
            }
            const int open = openConnections();
            // With a limit of 64 and 64 connections open, the next client is closed; once one of
            // them ends, the count is 63 and a new client is let in.
            if (open >= limit) {
                // Once per crowd, not once per refused connection.
                if (!refusing)
                    qWarning("XpcListener: connection refused, %d connections already open", open);
                refusing = true;
                ::close(client);
                continue;
            }
            refusing = false;
            XpcSocket::tune(client);
            auto connection = XpcConnection::fromAccepted(client);
            // Held weakly, for counting only: an entry drops out at a later count once its
            // connection is destroyed or invalid.
            live.push_back(connection);
            // The handler runs on the accept thread, so the next client waits until it returns.
            if (handler && handler(connection))
                connection->resume();
            else
                XpcConnection::refuse(connection);
        }
    }

    void stop()
    {
        std::lock_guard<std::mutex> g(mutex);
        if (stopped)
            return;
        // Set under the lock before the shutdown, which wakes a blocked accept4 with an error; the
        // loop then finds the flag and leaves.
        stopped = true;
        onAccept = nullptr;
        ::shutdown(fd, SHUT_RDWR);
        // Remove our socket file, not one a later listener put in its place.
        struct stat st {};
        if (inode && ::stat(QFile::encodeName(address).constData(), &st) == 0 && st.st_ino == inode)
            ::unlink(QFile::encodeName(address).constData());
    }

    // The connections accepted and not yet gone; the accept thread's own.
    int openConnections()
    {
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [](const std::weak_ptr<XpcConnection> &w) {
                                      const auto c = w.lock();
                                      return !c || c->isInvalid();
                                  }),
                   live.end());
        return int(live.size());
    }

    const int fd;
    const QString address;
    std::vector<std::weak_ptr<XpcConnection>> live;
    bool refusing = false;
    int connectionLimit = kDefaultConnectionLimit;
    ino_t inode = 0;
    std::mutex mutex;
    bool resumed = false;
    bool stopped = false;
    AcceptHandler onAccept;
};

XpcListener::XpcListener(std::shared_ptr<Impl> impl) : d(std::move(impl)) {}

XpcListener::~XpcListener()
{
    // Dropping the pointer alone would not end the loop, since its thread holds the implementation
    // too.
    d->stop();
}

std::unique_ptr<XpcListener> XpcListener::forService(const QString &serviceName)
{
    const QString path = Paths::serviceSocketPath(serviceName);
    const int fd = XpcSocket::listenOn(path);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<XpcListener>(new XpcListener(std::make_shared<Impl>(fd, path)));
}

std::unique_ptr<XpcListener> XpcListener::anonymous()
{
    const QString name = QStringLiteral("orbicon-xpc-") + QUuid::createUuid().toString(QUuid::Id128);
    const int fd = XpcSocket::listenOn(name);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<XpcListener>(new XpcListener(std::make_shared<Impl>(fd, name)));
}

XpcEndpoint XpcListener::endpoint() const
{
    // For a named service this is the path of its socket file, for an anonymous listener the
    // random name.
    return XpcEndpoint(d->address);
}

void XpcListener::setAcceptHandler(AcceptHandler handler)
{
    std::lock_guard<std::mutex> g(d->mutex);
    if (!d->stopped)
        d->onAccept = std::move(handler);
}

void XpcListener::setConnectionLimit(int limit)
{
    std::lock_guard<std::mutex> g(d->mutex);
    // Zero or less becomes 1. A limit below the number already open closes none of them; it only
    // turns new ones away.
    d->connectionLimit = qMax(1, limit);
}

void XpcListener::resume()
{
    {
        std::lock_guard<std::mutex> g(d->mutex);
        // Allows one accept thread per listener, and none after a stop.
        if (d->resumed || d->stopped)
            return;
        d->resumed = true;
    }
    // The loop holds a strong reference and the stop callback a weak one, so the callback does not
    // keep the socket open once the loop has ended.
    std::weak_ptr<Impl> weak = d;
    XpcThreads::start([self = d] { self->acceptLoop(); },
                      [weak] {
                          if (auto self = weak.lock())
                              self->stop();
                      });
}

void XpcListener::invalidate()
{
    d->stop();
}
