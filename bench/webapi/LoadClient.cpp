/*
 * Worker threads each drive their own share of non-blocking sockets through a private epoll set,
 * while runLoad steers them all with one atomic phase number. A socket event goes to handle, which
 * finishes the connect or the send, gathers bytes until completeAnswer finds the end of the
 * answer, and starts the next request. Latencies and errors are noted only in phase 1, in the
 * worker's own members and without a lock, so runLoad may read them only after joining the
 * threads.
 */
#include "LoadClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection
{
    int fd = -1;
    bool connecting = false;
    std::string in;
    // Bytes of the request the kernel has taken so far; equal to the request's size while the
    // answer is awaited.
    size_t sent = 0;
    // On a new connection this is set before connect, so the latency includes the TCP handshake;
    // on a kept one, just before the send.
    Clock::time_point started;
};

// Length of the complete answer at the start of `in`, or 0 while incomplete.
size_t completeAnswer(const std::string &in)
{
    const size_t headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return 0;
    const size_t bodyStart = headEnd + 4;
    std::string head = in.substr(0, headEnd);
    // Header names are case-insensitive. Only the copy is lowered, and its offsets still match
    // those in `in`.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t length = head.find("\r\ncontent-length:");
    if (length != std::string::npos) {
        // 17 is the length of the searched text, and strtoul skips the space after it. With
        // headEnd at 100 and a length of 20, the body starts at 104 and the answer is complete at
        // 124 bytes.
        const size_t value = std::strtoul(head.c_str() + length + 17, nullptr, 10);
        return in.size() >= bodyStart + value ? bodyStart + value : 0;
    }
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
        // The search starts at headEnd because an empty chunked body puts its last chunk right
        // behind the head, whose final line break is then part of the match. The matched text is 7
        // bytes long.
        const size_t last = in.find("\r\n0\r\n\r\n", headEnd);
        return last == std::string::npos ? 0 : last + 7;
    }
    return 0;
}

class Worker
{
public:
    Worker(const LoadSpec &spec, int connections, const std::atomic<int> &phase)
        : spec(spec), count(connections), phase(phase)
    {
        request = "GET " + spec.target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(spec.port) + "\r\n"
                  + (spec.keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    }

    void run()
    {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        connections.resize(size_t(count));
        for (Connection &c : connections)
            open(c);
        epoll_event events[64];
        while (phase.load() < 2) {
            // The 50 ms limit lets the loop notice phase 2 even when no socket stirs. Requests
            // still under way then are dropped uncounted.
            const int n = ::epoll_wait(epoll, events, 64, 50);
            for (int i = 0; i < n; ++i)
                handle(connections[events[i].data.u32], events[i].events);
        }
        for (Connection &c : connections)
            if (c.fd >= 0)
                ::close(c.fd);
        ::close(epoll);
    }

    // One entry per answer completed in phase 1, so the size is also the request count. 32 bits
    // hold about 71 minutes.
    std::vector<uint32_t> latenciesUs;
    uint64_t errors = 0;

private:
    void open(Connection &c)
    {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(spec.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        c.in.clear();
        c.sent = 0;
        c.started = Clock::now();
        const int r = ::connect(c.fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        c.connecting = r < 0 && errno == EINPROGRESS;
        epoll_event ev {};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        // The event carries the connection's index, which run uses to find it again.
        ev.data.u32 = uint32_t(&c - connections.data());
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &ev);
        if (!c.connecting)
            send(c);
    }

    void reopen(Connection &c)
    {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        open(c);
    }

    void send(Connection &c)
    {
        while (c.sent < request.size()) {
            const ssize_t n = ::send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
            // On a fresh connection EPOLLOUT is still watched here, so handle resumes from c.sent.
            if (n < 0)
                return;
            c.sent += size_t(n);
        }
        epoll_event ev {};
        // Once all is sent, EPOLLOUT has to go: epoll is level-triggered here, and an idle
        // writable socket would wake the loop without pause.
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = uint32_t(&c - connections.data());
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &ev);
    }

    void handle(Connection &c, uint32_t events)
    {
        if (c.connecting && (events & EPOLLOUT)) {
            c.connecting = false;
            send(c);
            return;
        }
        if (c.sent < request.size() && (events & EPOLLOUT))
            send(c);
        char buffer[65536];
        bool closed = false;
        // Reads until the socket is drained; EAGAIN means no more for now, 0 that the server has
        // closed.
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.in.append(buffer, size_t(n));
                continue;
            }
            closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        // The answer is checked before the close, because with "Connection: close" both can arrive
        // in one event and the answer must still count.
        const size_t done = completeAnswer(c.in);
        if (done > 0) {
            // The phase at completion decides: a request begun in warm-up but answered in phase 1
            // counts with its full time.
            if (phase.load() == 1) {
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - c.started);
                latenciesUs.push_back(uint32_t(us.count()));
            }
            c.in.erase(0, done);
            if (spec.keepAlive && !closed) {
                c.sent = 0;
                c.started = Clock::now();
                send(c);
            } else {
                reopen(c);
            }
            return;
        }
        if (closed || (events & (EPOLLERR | EPOLLHUP))) {
            // The server closed a kept-alive connection (or refused): count it, go on.
            if (phase.load() == 1)
                ++errors;
            reopen(c);
        }
    }

    // The spec and the phase are held by reference and must outlive the worker's thread; runLoad
    // joins before it returns.
    const LoadSpec &spec;
    const int count;
    const std::atomic<int> &phase;
    std::string request;
    std::vector<Connection> connections;
    int epoll = -1;
};

} // namespace

LoadResult runLoad(const LoadSpec &spec)
{
    std::atomic<int> phase {0}; // 0 warm-up, 1 measured, 2 done
    // No more threads than connections, so each has work: 8 threads for 3 connections become 3.
    const int threads = std::max(1, std::min(spec.threads, spec.connections));
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        // The remainder goes to the first threads: 10 connections on 4 threads are shared as 3, 3,
        // 2, 2.
        const int share = spec.connections / threads + (t < spec.connections % threads ? 1 : 0);
        workers.push_back(std::make_unique<Worker>(spec, share, phase));
    }
    // Threads start only when the vector is full, since each lambda refers to its element and a
    // growing vector would move it.
    for (auto &w : workers)
        running.emplace_back([&w] { w->run(); });
    std::this_thread::sleep_for(std::chrono::duration<double>(spec.warmupSeconds));
    const auto start = Clock::now();
    phase.store(1);
    std::this_thread::sleep_for(std::chrono::duration<double>(spec.seconds));
    phase.store(2);
    // Taken before the joins, so the workers' time to wind down does not lower the rate.
    const auto end = Clock::now();
    for (std::thread &t : running)
        t.join();

    LoadResult result;
    result.seconds = std::chrono::duration<double>(end - start).count();
    std::vector<uint32_t> all;
    for (auto &w : workers) {
        all.insert(all.end(), w->latenciesUs.begin(), w->latenciesUs.end());
        result.errors += w->errors;
    }
    result.requests = all.size();
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        result.p50Ms = all[all.size() / 2] / 1000.0;
        // Sorted position 99 % of the way up: of 200 values, index 198. Microseconds become
        // milliseconds.
        result.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1000.0;
    }
    return result;
}
