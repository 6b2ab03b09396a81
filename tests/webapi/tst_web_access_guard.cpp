// The web API guard on a real listener: which Host and Origin pairs reach a
// controller.
#include "TestMain.h"

#include "WebApiFixture.h"

#include "HttpServer.h"
#include "PtzThread.h"
#include "RemoteAccess.h"
#include "RequestMapper.h"
#include "ZirAgent.h"

// The server and its bundle are made anew for each row, while one PtzThread serves all rows. The
// server is given a plain pointer to that thread, so the thread is declared before it and is
// destroyed after it.
class TestWebAccessGuard : public QObject
{
    Q_OBJECT

    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<PtzThread> ptzThread;
    std::unique_ptr<HttpServer> server;

private slots:
    void initTestCase()
    {
        ZirAgent::instance(); // the bridge lives on this (the GUI) thread
        ptzThread = std::make_unique<PtzThread>();
    }

    // Runs after each row, also after one whose check failed, so the server is gone before the
    // next row replaces the bundle whose path it was given.
    void cleanup() { server.reset(); }

    void hostAndOrigin_data()
    {
        QTest::addColumn<bool>("remoteLogin");
        QTest::addColumn<QString>("headers"); // %1: the server's port
        QTest::addColumn<int>("status");
        QTest::newRow("the page") << false << "Host: localhost:%1\r\nOrigin: http://localhost:%1" << 200;
        // The two names differ only in the closing dot of a fully written host name, and still
        // have to count as the same host.
        QTest::newRow("trailing dot") << false << "Host: localhost.:%1\r\nOrigin: http://localhost:%1" << 200;
        QTest::newRow("own address, v4-mapped") << true << "Host: [::ffff:192.0.2.7]:%1" << 200;
        QTest::newRow("origin of another name for this machine")
            << false << "Host: localhost:%1\r\nOrigin: http://127.0.0.1:%1" << 403;
        // HTTP/1.1 must name its host.
        QTest::newRow("origin without a host") << false << "Origin: http://127.0.0.1:%1" << 400;
        QTest::newRow("no host at all") << false << "Accept: */*" << 400;
        QTest::newRow("origin with a path") << false << "Host: localhost:%1\r\nOrigin: http://localhost:%1/" << 403;
        QTest::newRow("origin with a user") << false << "Host: localhost:%1\r\nOrigin: http://u@localhost:%1" << 403;
        QTest::newRow("other loopback address") << false << "Host: 127.0.0.2:%1" << 403;
        QTest::newRow("v4-mapped loopback") << false << "Host: [::ffff:127.0.0.1]:%1" << 403;
        QTest::newRow("v6 without brackets") << false << "Host: ::1" << 403;
        QTest::newRow("v6 loopback written long") << false << "Host: [0:0::1]:%1" << 403;
        QTest::newRow("empty port") << false << "Host: localhost:" << 403;
        // The address is the machine's own and remote login is on, so the port alone decides this
        // row.
        QTest::newRow("own address, other port") << true << "Host: 192.0.2.7:1" << 403;
        // What an image or a link of another page sends.
        QTest::newRow("the page's referer") << false << "Host: localhost:%1\r\nReferer: http://localhost:%1/index.html" << 200;
        // The host part ends at the question mark here. Cutting at the first slash instead would
        // leave "?x=" attached to the port.
        QTest::newRow("referer with a query") << false << "Host: localhost:%1\r\nReferer: http://localhost:%1?x=/" << 200;
        QTest::newRow("own address referer") << true << "Host: 192.0.2.7:%1\r\nReferer: http://192.0.2.7:%1/" << 200;
        QTest::newRow("foreign referer") << false << "Host: localhost:%1\r\nReferer: http://evil.example/x.html" << 403;
        QTest::newRow("referer of another port") << false << "Host: localhost:%1\r\nReferer: http://localhost:1/" << 403;
        QTest::newRow("referer of another scheme") << false << "Host: localhost:%1\r\nReferer: https://localhost:%1/" << 403;
        // A plain search for the host's text anywhere in the referer would let this one through.
        QTest::newRow("referer naming this host in its path")
            << false << "Host: localhost:%1\r\nReferer: http://evil.example/localhost:%1/" << 403;
        QTest::newRow("cross-site no-cors") << false << "Host: localhost:%1\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors" << 403;
    }
    void hostAndOrigin()
    {
        QFETCH(bool, remoteLogin);
        QFETCH(QString, headers);
        QFETCH(int, status);
        bundle = std::make_unique<BundleFixture>(QVariantMap{{"host", remoteLogin ? "" : "127.0.0.1"}});
        // Written for false as well as true, so that no row rests on what an earlier one left
        // behind.
        QVERIFY(RemoteAccess(RemoteAccess::defaultFile()).setEnabled(remoteLogin));
        server = std::make_unique<HttpServer>(ptzThread.get(), QStringList{bundle->etc}, recordingTable());
        QVERIFY(server->isListening());
        QCOMPARE(server->mapper()->accessGuard().remoteLoginPossible(), remoteLogin);
        // Replaces the machine's real addresses by the one the rows use, so the result does not
        // depend on where the test runs.
        server->mapper()->accessGuard().setOwnAddresses([] { return QList<QHostAddress>({QHostAddress("192.0.2.7")}); });
        // Empties the log, so that the count below is of this request alone.
        ControllerLog::take();
        const quint16 port = server->serverPort();
        // arg() fills every %1 of the row with the port, in Host and Origin alike. The blank line
        // ends the request head.
        const RawResponse response =
            exchange(port, "GET /list HTTP/1.1\r\n" + headers.arg(port).toLatin1() + "\r\n\r\n");
        QCOMPARE(response.status, status);
        // The status alone would not show that a refused request stopped before the controller; an
        // empty log does.
        QCOMPARE(ControllerLog::take().size(), status == 200 ? 1 : 0);
    }
};

ORBICON_TEST_MAIN(TestWebAccessGuard)
#include "tst_web_access_guard.moc"
