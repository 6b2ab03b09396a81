#include "TestMain.h"

#include "HttpTestClient.h"
#include "NetNamespace.h"
#include "TestServer.h"

#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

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
        const int clients = 100;
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        std::vector<QByteArray> answers(clients);
        for (int i = 0; i < clients; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(kRemoteAddress)));
            socket->connectToHost(QHostAddress(kRemoteAddress), server.port());
            QVERIFY(socket->waitForConnected(10000));
            socket->write("GET /slow HTTP/1.1\r\n");
            socket->flush();
            peers.push_back(std::move(socket));
        }
        auto refusedCount = [&] {
            int refused = 0;
            for (const QByteArray &answer : answers)
                refused += answer.startsWith("HTTP/1.1 503 ") ? 1 : 0;
            return refused;
        };
        // A byte now and then to each that has no answer yet; none when
        // round is negative (only reading).
        auto trickle = [&](int round) {
            for (int i = 0; i < clients; ++i) {
                QTcpSocket &socket = *peers[size_t(i)];
                answers[size_t(i)] += socket.readAll();
                if (round >= 0 && socket.state() == QAbstractSocket::ConnectedState && answers[size_t(i)].isEmpty()) {
                    socket.write(round % 2 ? "X" : "-slow: 1\r\n");
                    socket.flush();
                }
            }
            QTest::qWait(200);
        };
        // Those beyond the room kept for loopback peers are turned away at
        // once (read before anything more is written: a write to the closed
        // connection would reset it and lose the answer).
        QElapsedTimer waited;
        waited.start();
        while (refusedCount() < 10 && waited.elapsed() < 30000)
            trickle(-1);
        QCOMPARE(refusedCount(), 10);

        // The others still hold their threads: the page is answered all the same.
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
                if (answers[i].isEmpty() && peers[i]->state() == QAbstractSocket::ConnectedState)
                    return false;
            return true;
        };
        for (int round = 0; !settled() && waited.elapsed() < 50000; ++round)
            trickle(round);
        QVERIFY(settled());
        int timedOut = 0;
        for (const QByteArray &answer : answers) {
            QVERIFY2(answer.isEmpty() || answer.startsWith("HTTP/1.1 408 ") || answer.startsWith("HTTP/1.1 503 "),
                     answer.constData());
            timedOut += answer.startsWith("HTTP/1.1 408 ") ? 1 : 0;
        }
        QVERIFY(timedOut > 0);
        QCOMPARE(refusedCount(), 10);
        QCOMPARE(handler.calls(), QStringList({"service /list"}));
    }
};

ORBICON_NETNS_TEST_MAIN(TestHttpServerSlowPeers)

#include "tst_httpserver_slowpeers.moc"
