#include "TestMain.h"

#include "HttpTestClient.h"
#include "NetNamespace.h"
#include "TestServer.h"

#include "httpserver/HttpConnectionHandlerPool.h"
#include "httpserver/HttpListener.h"
#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An address of this namespace's own that is not loopback: peers bound to
// it look like another machine to the server.
const QString kRemoteAddress = QStringLiteral("192.0.2.1");

} // namespace

// Slow clients from another machine against the real listener and pool,
// inside a private network namespace.
class TestHttpServerSlowPeers : public QObject
{
    Q_OBJECT
private slots:
    // A skip here skips every test of the class, since without the namespace and its extra address
    // no peer could appear as anything but loopback.
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        QString error;
        if (!NetNamespace::run({"ip", "addr", "add", kRemoteAddress + "/32", "dev", "lo"}, &error))
            QSKIP(qPrintable(error));
    }

    void hundredTricklingRemotePeersLeaveRoomForTheLoopbackPage()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write("served " + request.getPeerAddress().toString().toLatin1(), true);
        });
        // The head deadline ends them, however steadily they trickle.
        TestServer server({{"host", "0.0.0.0"}, {"maxThreads", 100}, {"readTimeout", 8000}}, &handler);
        const HttpConnectionHandlerPool &pool = *server.listener()->connectionPool();
        const int clients = 100;
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        std::vector<QByteArray> answers(clients);
        for (int i = 0; i < clients; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            // Binding fixes the source address, which is what the server sees as the peer.
            QVERIFY(socket->bind(QHostAddress(kRemoteAddress)));
            socket->connectToHost(QHostAddress(kRemoteAddress), server.port());
            QVERIFY(socket->waitForConnected(10000));
            socket->write("GET /slow HTTP/1.1\r\n");
            socket->flush();
            peers.push_back(std::move(socket));
        }
        // A byte now and then to each that has no answer yet.
        auto trickle = [&](int round) {
            for (int i = 0; i < clients; ++i) {
                QTcpSocket &socket = *peers[size_t(i)];
                answers[size_t(i)] += socket.readAll();
                if (socket.state() == QAbstractSocket::ConnectedState && answers[size_t(i)].isEmpty()) {
                    // Even rounds send "-slow: 1" with a line end and odd rounds send "X", so
                    // together they form "X-slow: 1" header lines. The blank line that would end
                    // the head never comes.
                    socket.write(round % 2 ? "X" : "-slow: 1\r\n");
                    socket.flush();
                }
            }
            QTest::qWait(200);
        };
        QElapsedTimer waited;
        waited.start();
        int round = 0;
        for (; round < 5; ++round)
            trickle(round);
        // Unfinished heads wait without a thread: none is busy, none refused.
        QCOMPARE(pool.size() - pool.idleCount(), 0);
        for (const QByteArray &answer : answers)
            QVERIFY2(answer.isEmpty(), answer.constData());

        HttpTestClient page;
        QVERIFY(page.connectTo(server.port()));
        page.send(getRequest("/list?action=getappstate", server.port()));
        const RawResponse pageAnswer = page.readResponse();
        QCOMPARE(pageAnswer.status, 200);
        QCOMPARE(pageAnswer.body, QByteArray("served 127.0.0.1"));

        // However steadily they trickle, the head deadline ends every one of
        // them (with a 408, unless a byte in flight reset the connection
        // first), and none is ever served.
        auto settled = [&] {
            for (size_t i = 0; i < peers.size(); ++i)
                answers[i] += peers[i]->readAll();
            for (size_t i = 0; i < peers.size(); ++i)
                if (answers[i].isEmpty() && peers[i]->state() == QAbstractSocket::ConnectedState)
                    return false;
            return true;
        };
        for (; !settled() && waited.elapsed() < 50000; ++round)
            trickle(round);
        QVERIFY(settled());
        // The clock started only after all 100 connections were open, so the first deadline may
        // fall somewhat less than 8000 ms after it. The second of slack allows for that.
        QVERIFY(waited.elapsed() >= 7000);
        int timedOut = 0;
        for (const QByteArray &answer : answers) {
            QVERIFY2(answer.isEmpty() || answer.startsWith("HTTP/1.1 408 "), answer.constData());
            timedOut += answer.startsWith("HTTP/1.1 408 ") ? 1 : 0;
        }
        QVERIFY(timedOut > 0);
        QCOMPARE(handler.calls(), QStringList({"service /list"}));
    }

    // 100 loopback clients trickling their heads and 1,000 idle ones, all
    // from the page's own address and renewed as the server ends them, while
    // 200 clients ask without pause: nearly every request is answered, fast.
    void slowAndIdleLoopbackCrowdLeavesOtherClientsServed()
    {
        // The 1300 connections have both ends in this process and so need about 2600 descriptors,
        // before files and other needs. The soft limit is raised as far as the hard limit allows,
        // and below 4000 the test is skipped.
        rlimit files {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
        const rlim_t wanted = 8192;
        if (files.rlim_cur < wanted) {
            files.rlim_cur = std::min(wanted, files.rlim_max);
            QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);
        }
        if (files.rlim_cur < 4000)
            QSKIP("fewer than 4000 descriptors allowed");
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("ok", true); });
        TestServer server({{"host", "127.0.0.1"}, {"maxThreads", 100}, {"readTimeout", 10000}}, &handler);
        const quint16 port = server.port();

        auto openRaw = [port]() {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        // True when the server has answered or closed the connection.
        auto ended = [](int fd) {
            pollfd p {fd, POLLIN, 0};
            return ::poll(&p, 1, 0) != 0;
        };
        std::vector<int> slow(100, -1);
        std::vector<int> idle(1000, -1);
        // Fills empty places and replaces ended connections while leaving live ones alone, so it
        // serves for the first opening as well as for later upkeep. A place whose connection fails
        // stays -1 and is tried again on the next call.
        auto renew = [&](std::vector<int> &fds, const char *start) {
            for (int &fd : fds) {
                if (fd >= 0 && !ended(fd))
                    continue;
                if (fd >= 0)
                    ::close(fd);
                fd = openRaw();
                if (fd >= 0 && start)
                    ::send(fd, start, strlen(start), MSG_NOSIGNAL);
            }
        };
        renew(slow, "GET /slow HTTP/1.1\r\n");
        renew(idle, nullptr);
        QVERIFY(std::count(slow.begin(), slow.end(), -1) == 0);
        QVERIFY(std::count(idle.begin(), idle.end(), -1) == 0);
        QTimer crowd;
        crowd.setInterval(250);
        // Renewing comes first, so the extra byte goes to connections that were just found alive
        // or just opened. It extends a header line and never completes the head.
        QObject::connect(&crowd, &QTimer::timeout, [&] {
            renew(idle, nullptr);
            renew(slow, "GET /slow HTTP/1.1\r\n");
            for (const int fd : slow)
                if (fd >= 0)
                    ::send(fd, "X", 1, MSG_NOSIGNAL);
        });
        crowd.start();

        // Each client asks on a new connection, one request at a time.
        struct Client
        {
            std::unique_ptr<QTcpSocket> socket;
            QElapsedTimer clock;
            QByteArray answer;
        };
        const QByteArray request = getRequest("/ok", port, "Connection: close\r\n");
        // The callbacks keep references to these elements, so the vector must not grow or shrink
        // once the first request has started.
        std::vector<Client> clients(200);
        std::vector<qint64> latencies;
        int asked = 0;
        int answered = 0;
        bool running = true;
        // Calls still queued when the test ends go with it.
        QObject guard;
        std::function<void(Client &)> ask = [&](Client &client) {
            ++asked;
            client.answer.clear();
            client.clock.start();
            client.socket = std::make_unique<QTcpSocket>();
            QTcpSocket *socket = client.socket.get();
            QObject::connect(socket, &QTcpSocket::connected, &guard, [socket, &request] { socket->write(request); });
            QObject::connect(socket, &QTcpSocket::readyRead, &guard,
                             [socket, &client] { client.answer += socket->readAll(); });
            // Runs for both the error and the disconnect signal, which can come for the same
            // socket. The first call takes the socket out of the client, so the second sees a
            // different pointer and returns, and each request is counted once.
            auto done = [&, socket] {
                if (client.socket.get() != socket)
                    return;
                client.answer += socket->readAll();
                latencies.push_back(client.clock.elapsed());
                if (client.answer.startsWith("HTTP/1.1 200 ") && client.answer.endsWith("\r\n\r\nok"))
                    ++answered;
                // The function runs inside a signal of this very socket, so deletion is left to
                // the event loop. The next request also starts from the event loop, which keeps
                // the calls from nesting deeper with every answer.
                client.socket.release()->deleteLater();
                if (running)
                    QTimer::singleShot(0, &guard, [&] { ask(client); });
            };
            QObject::connect(socket, &QTcpSocket::disconnected, &guard, done);
            QObject::connect(socket, &QAbstractSocket::errorOccurred, &guard, done);
            socket->connectToHost(QHostAddress::LocalHost, port);
        };
        for (Client &client : clients)
            ask(client);
        QTest::qWait(10000);
        running = false;
        // The requests still open count too: unanswered so far, at their age.
        for (Client &client : clients)
            if (client.socket)
                latencies.push_back(client.clock.elapsed());
        crowd.stop();
        // Requests still open were added to the latencies just above, so they are taken off again
        // to get the number that ended.
        const int finished = int(latencies.size()) - int(std::count_if(clients.begin(), clients.end(),
                                                                          [](const Client &c) { return bool(c.socket); }));
        std::sort(latencies.begin(), latencies.end());
        // After sorting, the index is 99 hundredths of the count: with 5000 entries it is 4950.
        // The list cannot be empty, as each client has either ended a request or still has one
        // open.
        const qint64 p99 = latencies[latencies.size() * 99 / 100];
        const QByteArray summary = QByteArray::number(answered) + " of " + QByteArray::number(asked)
                                   + " answered, p99 " + QByteArray::number(p99) + " ms";
        qInfo("%s", summary.constData());
        QVERIFY2(asked > 2000, summary.constData());
        // The first bound looks only at requests that ended. The second is taken over all that
        // were asked, so those still open count against it.
        QVERIFY2(answered >= finished * 99 / 100 && answered >= asked * 98 / 100, summary.constData());
        QVERIFY2(p99 <= 1000, summary.constData());
        // Destroying a connected socket emits its disconnect signal, which would call done while
        // the client is being taken apart. The connections are therefore cut before the reset.
        for (Client &client : clients) {
            if (client.socket)
                client.socket->disconnect(&guard);
            client.socket.reset();
        }
        for (const int fd : slow)
            ::close(fd);
        for (const int fd : idle)
            ::close(fd);
    }

    // A body sent slower than the minimum rate is cut once the grace is
    // over, however steadily it trickles; one at the rate is served.
    void slowBodyFromAnotherHostIsCutAtItsDeadline()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write(QByteArray::number(request.getBody().size()), true);
        });
        // readTimeout is the grace and minBodyRate the bytes per second expected. The slow client
        // sends about ten bytes a second, so after two seconds it has some 20 bytes where the rate
        // asks for 1000 a second.
        TestServer server({{"host", "0.0.0.0"}, {"readTimeout", 2000}, {"minBodyRate", 1000}}, &handler);
        auto post = [&](int size) {
            return "POST /body HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
        };
        QTcpSocket slow;
        QVERIFY(slow.bind(QHostAddress(kRemoteAddress)));
        slow.connectToHost(QHostAddress(kRemoteAddress), server.port());
        QVERIFY(slow.waitForConnected(10000));
        slow.write(post(10000));
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // A byte every 100 ms, each well inside readTimeout.
        while (answer.isEmpty() && slow.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000) {
            slow.write("x");
            slow.flush();
            QTest::qWait(100);
            answer += slow.readAll();
        }
        QVERIFY2(answer.startsWith("HTTP/1.1 408 "), answer.constData());
        // At the minimum rate the whole body of 10000 bytes would take 10 seconds. Ending before
        // that shows that the server judges the rate along the way and does not wait out the time
        // allowed for the full body.
        QVERIFY2(clock.elapsed() >= 1900 && clock.elapsed() < 10000, QByteArray::number(clock.elapsed()).constData());

        // 2000 bytes a second for four seconds keeps above the minimum.
        QTcpSocket steady;
        QVERIFY(steady.bind(QHostAddress(kRemoteAddress)));
        steady.connectToHost(QHostAddress(kRemoteAddress), server.port());
        QVERIFY(steady.waitForConnected(10000));
        steady.write(post(8000));
        // Twenty pieces of 400 bytes make the promised 8000. Sending takes about four seconds,
        // twice the readTimeout, so a body is not cut merely for lasting longer than the grace.
        for (int i = 0; i < 20; ++i) {
            steady.write(QByteArray(400, 'y'));
            steady.flush();
            QTest::qWait(200);
        }
        QByteArray served;
        // The macro evaluates its expression again and again, and each evaluation appends what has
        // arrived, so the answer may come in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((served += steady.readAll()).endsWith("\r\n\r\n8000"), 10000);
        QVERIFY2(served.startsWith("HTTP/1.1 200 "), served.constData());
        QCOMPARE(handler.calls(), QStringList({"service /body"}));
    }

    // One address holds at most maxConnectionsPerPeer handlers, loopback or
    // not; its further complete requests wait, then are refused, while
    // another peer is served at once.
    void onePeerHoldsAtMostItsShareOfHandlers()
    {
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("served", true); });
        // With no minimum rate and a read timeout of 30 seconds, the clients that got a handler
        // keep it for the whole test. Only the eight that wait beyond the share meet the head
        // timeout of 3 seconds.
        TestServer server({{"host", "0.0.0.0"}, {"readTimeout", 30000}, {"headTimeout", 3000}, {"minBodyRate", 0}},
                          &handler);
        const HttpConnectionHandlerPool &pool = *server.listener()->connectionPool();
        QCOMPARE(pool.maxConnectionsPerPeer(), 32);
        // Heads whose bodies never come.
        std::vector<std::unique_ptr<QTcpSocket>> holders;
        for (int i = 0; i < 40; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(socket->waitForConnected(10000));
            socket->write("POST /hold HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n");
            socket->flush();
            holders.push_back(std::move(socket));
        }
        QTRY_COMPARE(pool.size() - pool.idleCount(), 32);
        // Reaching 32 is not enough: the pause shows that the number stays there and that the
        // waiting requests are not let in later.
        QTest::qWait(500);
        QCOMPARE(pool.size() - pool.idleCount(), 32);

        HttpTestClient other;
        QVERIFY(other.connectTo(server.port(), kRemoteAddress));
        other.send(getRequest("/other", server.port(), "Connection: close\r\n"));
        QCOMPARE(other.readResponse().body, QByteArray("served"));

        int refused = 0;
        QElapsedTimer clock;
        clock.start();
        while (refused < 8 && clock.elapsed() < 20000) {
            QTest::qWait(100);
            // Counted afresh in each round from the answers gathered so far. These are kept as a
            // property on each socket, so an answer arriving in pieces is still recognised.
            refused = 0;
            for (auto &socket : holders) {
                socket->setProperty("answer", socket->property("answer").toByteArray() + socket->readAll());
                refused += socket->property("answer").toByteArray().startsWith("HTTP/1.1 503 ") ? 1 : 0;
            }
        }
        QCOMPARE(refused, 8);
        QCOMPARE(pool.size() - pool.idleCount(), 32);
        QCOMPARE(handler.calls(), QStringList({"service /other"}));
    }

    // Clients waiting for their heads are bounded; once half the room is
    // taken, a peer that already has maxConnectionsPerPeer waiting is turned
    // away at once, so a peer new to the server still gets in.
    void waitingRoomKeepsRoomForNewPeers()
    {
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("served", true); });
        TestServer server({{"host", "0.0.0.0"}, {"maxPendingConnections", 40}, {"readTimeout", 30000}}, &handler);
        const quint16 port = server.port();
        // Linux accepts any 127.x.x.x address as a source on the loopback device, so each one
        // appears as a separate peer. The source port is left at zero for the kernel to choose.
        auto openFrom = [port](const char *source) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in from {};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
                || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        // What the server sent within waitMs (nothing when it said nothing).
        auto answerOf = [](int fd, int waitMs) {
            pollfd p {fd, POLLIN, 0};
            char buffer[512] = {};
            if (::poll(&p, 1, waitMs) <= 0)
                return QByteArray();
            const ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, MSG_DONTWAIT);
            return got > 0 ? QByteArray(buffer, int(got)) : QByteArray();
        };
        std::vector<int> crowd;
        for (int i = 0; i < 40; ++i) {
            crowd.push_back(openFrom("127.0.0.5"));
            QVERIFY(crowd.back() >= 0);
        }
        int refused = 0;
        for (size_t i = 0; i < crowd.size(); ++i) {
            // With 40 places, half the room is 20 and the share of one peer 32. The first 32
            // connections get in, and the remaining eight find the room over half full and their
            // share used up. Only those eight are given time to answer.
            const QByteArray answer = answerOf(crowd[i], i < 32 ? 0 : 10000);
            refused += answer.startsWith("HTTP/1.1 503 ") ? 1 : 0;
        }
        QCOMPARE(refused, 8);
        // Looked at again now that the eight refusals have arrived, since the first look did not
        // wait and could have come too early.
        for (size_t i = 0; i < 32; ++i)
            QVERIFY(answerOf(crowd[i], 0).isEmpty());

        // A new peer is let in and served.
        const int newcomer = openFrom("127.0.0.6");
        QVERIFY(newcomer >= 0);
        const QByteArray request = getRequest("/new", port, "Connection: close\r\n");
        QCOMPARE(::send(newcomer, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
        QVERIFY(answerOf(newcomer, 10000).startsWith("HTTP/1.1 200 "));

        // Full is full, for new peers too.
        for (int i = 0; i < 8; ++i) {
            crowd.push_back(openFrom("127.0.0.7"));
            QVERIFY(crowd.back() >= 0);
        }
        const int late = openFrom("127.0.0.8");
        QVERIFY(late >= 0);
        QVERIFY(answerOf(late, 10000).startsWith("HTTP/1.1 503 "));
        // Entries 40 to 47 are the eight connections just added. They must still be waiting in
        // silence, which shows that the late client was turned away and nobody was pushed out for
        // it.
        for (size_t i = 40; i < crowd.size(); ++i)
            QVERIFY(answerOf(crowd[i], 0).isEmpty());
        QCOMPARE(handler.calls(), QStringList({"service /new"}));
        ::close(newcomer);
        ::close(late);
        for (const int fd : crowd)
            ::close(fd);
    }
};

ORBICON_NETNS_TEST_MAIN(TestHttpServerSlowPeers)

#include "tst_httpserver_slowpeers.moc"
