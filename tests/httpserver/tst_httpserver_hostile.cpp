/*
 * Sends malformed, oversized, slow or half-finished requests to a server running in this process
 * and checks both the answer and what is left behind. Apart from the tests that drive the handler
 * pool or HttpRequest directly, a test builds a ScriptedHandler, starts a TestServer on it and
 * writes raw bytes through HttpTestClient or a plain socket. A refusal is judged by its status, by
 * the connection closing and by handler.calls() staying empty, which shows that the request never
 * reached the handler. The handler is declared before the server, so it is still alive while the
 * server shuts down.
 */
#include "TestMain.h"

#include "HttpTestClient.h"
#include "LogCapture.h"
#include "TestServer.h"

#include "httpserver/HttpConnectionHandlerPool.h"
#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QSettings>
#include <QTemporaryDir>

#include <new>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Resident memory of the whole process, or 0 when it cannot be read. The second field of statm
// counts resident pages, so with the page size taken as 4096, 2500 pages give 10,240,000 bytes.
// Server and test client share the process, so the figure covers both and is useful only as a
// difference between two readings.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

// The length is pasted in as text, so a caller can send a value that is no number at all. Extra
// must be whole header lines, each ending in CRLF, because the blank line that ends the head
// follows it directly. No body is added.
QByteArray postHead(const QByteArray &target, quint16 port, const QByteArray &length,
                    const QByteArray &extra = QByteArray())
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + length + "\r\n" + extra
        + "\r\n";
}

// A request with one thing the server must refuse, and the answer it must give.
struct Served
{
    int status = 0;
    bool closed = false;
};

// Sends the bytes on a fresh connection, reads one response and then waits for the server to
// close. When the connection fails, the defaults 0 and false come back, which match no expected
// status. Requests that are to be served carry "Connection: close" where the wait for the close
// should end early.
Served ask(quint16 port, const QByteArray &bytes)
{
    HttpTestClient client;
    Served served;
    if (!client.connectTo(port))
        return served;
    client.send(bytes);
    served.status = client.readResponse().status;
    served.closed = client.waitClosed();
    return served;
}

// What a client that sends its whole request before reading got: whether
// every byte went out, the bytes that came back, and whether the connection
// ended in an orderly close rather than a reset.
struct RawExchange
{
    bool sentAll = false;
    QByteArray received;
    bool orderlyEnd = false;
};

// Uses a blocking socket so that nothing is read until the last byte is out. If the server closed
// while unread request bytes were still arriving, the kernel would answer with a reset, and the
// send or the later read would fail. The three fields of the result tell these cases apart.
RawExchange sendAllThenRead(quint16 port, const QByteArray &bytes)
{
    RawExchange exchange;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return exchange;
    // Each single send or receive may block for at most 30 seconds, so a server that stops reading
    // or never ends the connection makes the test fail instead of hang.
    timeval limit {30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        qint64 sent = 0;
        while (sent < bytes.size()) {
            // A send may take only part of the data, so the loop goes on from the offset reached.
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the test process.
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        exchange.sentAll = sent == bytes.size();
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // recv returns 0 only when the peer has finished sending in order. A reset and the
                // 30 second timeout both give -1 and leave orderlyEnd false.
                exchange.orderlyEnd = n == 0;
                break;
            }
            exchange.received.append(buffer, int(n));
        }
    }
    ::close(fd);
    return exchange;
}

// A file part whose bytes look like delimiters and have a line longer than
// the parser's read.
QByteArray trickyFileBytes()
{
    QByteArray bytes;
    // The factor 37 is odd, so every run of 256 bytes holds each byte value exactly once (11, 48,
    // 85 and so on). The file part therefore contains zero bytes, lone carriage returns and lone
    // line feeds.
    for (int i = 0; i < 3000; ++i)
        bytes += char((i * 37 + 11) % 256);
    // Near misses of the delimiter "--bnd": one with a letter after it, one cut short and one with
    // a single closing dash. All of them must stay in the file. The long run of 'k' has no line
    // end, and the last four bytes put a lone CR right before the CRLF of the real delimiter. In
    // total the file is 3000 + 26 + 70000 + 4 = 73030 bytes.
    bytes += "\r\n--bndx\r\n\r\n--bn\r\n--bnd-\r\n";
    bytes += QByteArray(70000, 'k');
    bytes += "\n\r\n\r";
    return bytes;
}

// Puts the file between two plain fields, so the parser has to enter and leave the file part. The
// CRLF before each delimiter belongs to the delimiter and not to the value, while the bare line
// feed in f2 is part of its value. The preamble before the first delimiter must be skipped.
QByteArray multipartBody(const QByteArray &fileBytes)
{
    return "preamble\r\n--bnd\r\nContent-Disposition: form-data; name=\"f1\"\r\n\r\nvalue one\r\n"
           "--bnd\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"fw.dat\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n"
        + fileBytes + "\r\n--bnd\r\nContent-Disposition: form-data; name=\"f2\"\r\n\r\nvalue\ntwo\r\n--bnd--\r\n";
}

// Takes the finished body because Content-Length must match it exactly; build the body first and
// send head and body together.
QByteArray multipartHead(const QByteArray &body)
{
    return "POST /update HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=bnd\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n";
}

// The temporary folder of this process for the life of the object.
class PrivateTempFolder
{
public:
    // Members are initialised in the order they are declared: the folder is created first, under
    // the old TMPDIR, then the old value is saved, and only then does the variable change. The
    // environment belongs to the whole process, so create this object before the server makes any
    // temporary file.
    PrivateTempFolder() : before(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(dir.path())); }
    ~PrivateTempFolder()
    {
        // A null value means that TMPDIR was not set at all, so it is removed again instead of
        // being left behind as an empty string. The folder itself is deleted after this body has
        // run, when the member is destroyed.
        if (before.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", before);
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    // The modes of this process's open files in the folder, named or not
    // (a temporary file may have no name until it is asked for one).
    QList<int> openFileModes() const
    {
        QList<int> modes;
        const QString fdDir = QStringLiteral("/proc/self/fd");
        // QDir::System is needed because descriptors that link to sockets, pipes or nameless files
        // have no existing target and are not listed as plain files.
        for (const QString &fd : QDir(fdDir).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
            const QString target = QFile::symLinkTarget(fdDir + '/' + fd);
            struct stat st {};
            // The slash after the folder path keeps a folder whose name merely begins the same
            // from matching. The stat call goes through the /proc link and so reaches the open
            // file even when it has no name in the folder.
            if (target.startsWith(dir.path() + '/')
                && ::stat(QFile::encodeName(fdDir + '/' + fd).constData(), &st) == 0)
                modes << int(st.st_mode & 0777);
        }
        return modes;
    }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    const QByteArray before;
};

} // namespace

class TestHttpServerHostile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the _data function first and then the test of the same name once per row. The
    // second row is 107 below the int64 maximum, less than the length of the head, so adding the
    // head size to it would overflow. The last row is 30 characters long but has the value 100000,
    // which is still expected to be too large.
    void hugeContentLengthIsRefusedBeforeTheBody_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::newRow("int64 max") << QByteArray("9223372036854775807");
        QTest::newRow("int64 max minus head") << QByteArray("9223372036854775700");
        QTest::newRow("past int64") << QByteArray("9223372036854775808");
        QTest::newRow("twenty digits") << QByteArray("99999999999999999999");
        QTest::newRow("leading zeros, large") << QByteArray("000000000000000000000000100000");
    }

    void hugeContentLengthIsRefusedBeforeTheBody()
    {
        QFETCH(QByteArray, length);
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("served", true); });
        TestServer server({}, &handler);
        // Measured once the server is up, so its start-up memory does not count. Up to 64 blocks
        // of 1 MiB follow, and the limit of 16 MiB is far enough below that to reveal a server
        // that keeps them.
        const qint64 before = residentBytes();
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(postHead("/f", server.port(), length));
        // The answer comes before a single body byte is sent.
        const RawResponse refused = client.readResponse();
        QCOMPARE(refused.status, 413);
        // What a hostile client streams afterwards is not kept.
        const QByteArray block(1 << 20, 'a');
        // The server may close at any moment, so the state is checked before each block. The short
        // wait lets the bytes go out instead of piling up in the client's own buffer, which would
        // count towards the same memory reading.
        for (int i = 0; i < 64 && client.socket.state() == QAbstractSocket::ConnectedState; ++i) {
            client.socket.write(block);
            client.socket.waitForBytesWritten(200);
        }
        QVERIFY(client.waitClosed());
        QVERIFY(handler.calls().isEmpty());
        QVERIFY2(residentBytes() - before < 16 * 1024 * 1024, "the refused body was buffered");

        // A second connection shows that the refusal ended only the first one and that the server
        // still accepts and serves.
        HttpTestClient next;
        QVERIFY(next.connectTo(server.port()));
        next.send(getRequest("/next", server.port()));
        QCOMPARE(next.readResponse().body, QByteArray("served"));
    }

    void contentLengthIsDigitsOnly_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::newRow("plus sign") << QByteArray("+5");
        QTest::newRow("minus") << QByteArray("-1");
        QTest::newRow("hex") << QByteArray("0x5");
        QTest::newRow("list") << QByteArray("5, 5");
        QTest::newRow("inner space") << QByteArray("5 5");
        QTest::newRow("letters after") << QByteArray("5abc");
    }

    // The body "a=b&c" is exactly five bytes long. A lenient number parser that read "+5", "5abc"
    // or "5, 5" as 5 would find a complete request and call the handler, so the 400 and the empty
    // call list prove the strict reading.
    void contentLengthIsDigitsOnly()
    {
        QFETCH(QByteArray, length);
        ScriptedHandler handler;
        TestServer server({}, &handler);
        const Served served = ask(server.port(), postHead("/f", server.port(), length) + "a=b&c");
        QCOMPARE(served.status, 400);
        QVERIFY(served.closed);
        QVERIFY(handler.calls().isEmpty());
    }

    // Each row holds all the header lines of its request, and the test adds only the request line
    // and the closing blank line. Repetition alone is refused: the names are compared without
    // regard to case, and two equal Content-Length values are no exception.
    void duplicateHeadersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("host") << QByteArray("Host: 127.0.0.1\r\nHost: evil.example\r\n");
        QTest::newRow("host, other case") << QByteArray("Host: 127.0.0.1\r\nhOsT: 127.0.0.1\r\n");
        QTest::newRow("origin") << QByteArray("Host: h\r\nOrigin: http://h\r\nOrigin: http://evil.example\r\n");
        QTest::newRow("sec-fetch-site") << QByteArray("Host: h\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n");
        QTest::newRow("content-length, same value") << QByteArray("Host: h\r\nContent-Length: 0\r\nContent-Length: 0\r\n");
    }

    void duplicateHeadersAreRefused()
    {
        QFETCH(QByteArray, headers);
        ScriptedHandler handler;
        TestServer server({}, &handler);
        const Served served = ask(server.port(), "GET /list HTTP/1.1\r\n" + headers + "\r\n");
        QCOMPARE(served.status, 400);
        QVERIFY(served.closed);
        QVERIFY(handler.calls().isEmpty());
        // One of each is still served.
        QCOMPARE(ask(server.port(), getRequest("/list", server.port(), "Origin: http://h\r\n")).status, 200);
    }

    void onlyHttp10And11_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("status");
        QTest::newRow("1.1") << QByteArray("HTTP/1.1") << 200;
        QTest::newRow("1.0") << QByteArray("HTTP/1.0") << 200;
        QTest::newRow("2.0") << QByteArray("HTTP/2.0") << 400;
        QTest::newRow("1.2") << QByteArray("HTTP/1.2") << 400;
        QTest::newRow("0.9") << QByteArray("HTTP/0.9") << 400;
        QTest::newRow("lower case") << QByteArray("http/1.1") << 400;
        QTest::newRow("suffix") << QByteArray("HTTP/1.1x") << 400;
    }

    // "Connection: close" lets the accepted rows end as quickly as the refused ones, since ask()
    // waits for the close. The call count is checked as well, so a version that is refused only
    // after the handler has run would fail.
    void onlyHttp10And11()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, status);
        ScriptedHandler handler;
        TestServer server({}, &handler);
        QCOMPARE(ask(server.port(), "GET /v " + version + "\r\nHost: h\r\nConnection: close\r\n\r\n").status, status);
        QCOMPARE(handler.calls().size(), status == 200 ? 1 : 0);
    }

    // The rule is about the presence of the header, not its value: an empty Host line is enough
    // for 1.1, and 1.0 may leave it out altogether.
    void http11NamesItsHost_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("1.1 without Host") << QByteArray("GET /v HTTP/1.1\r\nConnection: close\r\n\r\n") << 400;
        QTest::newRow("1.1 with an empty Host") << QByteArray("GET /v HTTP/1.1\r\nHost:\r\nConnection: close\r\n\r\n") << 200;
        QTest::newRow("1.0 without Host") << QByteArray("GET /v HTTP/1.0\r\n\r\n") << 200;
    }
    void http11NamesItsHost()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        ScriptedHandler handler;
        TestServer server({}, &handler);
        QCOMPARE(ask(server.port(), request).status, status);
        QCOMPARE(handler.calls().size(), status == 200 ? 1 : 0);
    }

    void tricklingHeadMeetsAnAbsoluteDeadline()
    {
        ScriptedHandler handler;
        // The loop below sends a line about every 100 ms. A timeout of 600 ms that restarted with
        // each read would never fire, so a 408 within the 20 second bound can only come from a
        // deadline fixed for the whole head.
        TestServer server({{"readTimeout", 600}}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send("GET /slow HTTP/1.1\r\n");
        // Each line comes well inside readTimeout; the head never ends.
        QByteArray answer;
        QElapsedTimer sent;
        sent.start();
        for (int i = 0; sent.elapsed() < 20000 && answer.isEmpty(); ++i) {
            if (client.socket.state() == QAbstractSocket::ConnectedState) {
                client.socket.write("X-Trickle-" + QByteArray::number(i) + ": b\r\n");
                client.socket.flush();
            }
            // The answer is collected over several rounds because it may arrive in pieces. Reading
            // comes before the state check, so a 408 that arrives together with the close is kept.
            answer += client.readAvailable(100);
            if (client.socket.state() != QAbstractSocket::ConnectedState)
                break;
        }
        QVERIFY2(answer.startsWith("HTTP/1.1 408 "), answer.constData());
        QVERIFY(client.waitClosed());
        QVERIFY(handler.calls().isEmpty());
    }

    // Drives the pool without a listener. Handlers are never given back, so each successful call
    // uses up one of the 20 places. Peers that are not loopback run dry at 20 minus the reserve,
    // loopback peers then get exactly the reserve, and after that both get null.
    void poolKeepsRoomForLoopbackPeers()
    {
        QTemporaryDir dir;
        QSettings config(dir.path() + "/listener.ini", QSettings::IniFormat);
        config.setValue("maxThreads", 20);
        config.setValue("minThreads", 0);
        ScriptedHandler handler;
        HttpConnectionHandlerPool pool(&config, &handler);
        // With a reserve of zero the checks below would pass without testing anything.
        QVERIFY(pool.loopbackReserve() > 0);
        QList<HttpConnectionHandler *> taken;
        while (HttpConnectionHandler *h = pool.getConnectionHandler(false))
            taken << h;
        QCOMPARE(taken.size(), 20 - pool.loopbackReserve());
        for (int i = 0; i < pool.loopbackReserve(); ++i)
            QVERIFY(pool.getConnectionHandler(true));
        QVERIFY(!pool.getConnectionHandler(true));
        QVERIFY(!pool.getConnectionHandler(false));
    }

    void idleKeptAliveConnectionsCloseWhenThePoolIsNearlyFull()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write(request.getPath(), true);
        });
        // The read timeout of 60 seconds is long enough that the closes seen below must come from
        // the pool filling up. Count the busy handlers when changing the numbers: midRequest takes
        // one, the six idle clients make seven, and last is the eighth. The fresh client has sent
        // nothing and holds none.
        TestServer server({{"maxThreads", 10}, {"minThreads", 0}, {"readTimeout", 60000}}, &handler);
        // The handler answers with the path it was asked for, so comparing the body also shows
        // that each answer belongs to this request and not to an earlier one on the same
        // connection.
        auto served = [&](HttpTestClient &client, const QByteArray &path) {
            client.send(getRequest(path, server.port()));
            return client.readResponse().body == path;
        };
        // Never sent a request yet: not idle, only new (and waiting for its
        // head without a handler).
        HttpTestClient fresh;
        QVERIFY(fresh.connectTo(server.port()));
        // Served once, then half-way through its next request.
        HttpTestClient midRequest;
        QVERIFY(midRequest.connectTo(server.port()));
        QVERIFY(served(midRequest, "/first"));
        midRequest.send("GET /second HTTP/1.1\r\n");
        // Served and kept alive with nothing more to say.
        HttpTestClient idle[6];
        for (HttpTestClient &client : idle) {
            QVERIFY(client.connectTo(server.port()));
            QVERIFY(served(client, "/once"));
        }
        QVERIFY(served(idle[0], "/again")); // still open below the mark
        // The eighth busy handler of ten reaches the mark.
        HttpTestClient last;
        QVERIFY(last.connectTo(server.port()));
        QVERIFY(served(last, "/last"));
        for (HttpTestClient &client : idle)
            QVERIFY(client.waitClosed());
        // This completes the head begun before the idle connections were closed. A connection in
        // the middle of a request must survive the clearing even though it has been served once
        // already.
        midRequest.send("Host: h\r\n\r\n");
        QCOMPARE(midRequest.readResponse().body, QByteArray("/second"));
        QVERIFY(served(fresh, "/late"));
    }

    void badAllocEndsOnlyItsConnection()
    {
        // Throwing from the script stands for memory running out in the middle of a request. The
        // exception has to be caught on the connection's side: the client still gets a 503 and a
        // close, and a later connection is served as usual.
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            if (request.getPath() == "/exhaust")
                throw std::bad_alloc();
            response.write("served", true);
        });
        TestServer server({}, &handler);
        LogCapture log;
        const Served failed = ask(server.port(), getRequest("/exhaust", server.port()));
        QCOMPARE(failed.status, 503);
        QVERIFY(failed.closed);
        QVERIFY(log.contains("HttpConnectionHandler: out of memory while serving a request"));
        HttpTestClient next;
        QVERIFY(next.connectTo(server.port()));
        next.send(getRequest("/next", server.port()));
        QCOMPARE(next.readResponse().body, QByteArray("served"));
    }

    void refusedHeadNeverGetsToSendItsBody()
    {
        // A non-zero return from refuseBody is the status of the refusal, and 0 lets the body in.
        // The local class has only its default constructor, so the script is set afterwards with
        // setScript.
        class Refusing : public ScriptedHandler
        {
        public:
            int refuseBody(const HttpRequest &head) override { return head.getPath() == "/no" ? 403 : 0; }
        } handler;
        handler.setScript([](HttpRequest &request, HttpResponse &response) { response.write(request.getBody(), true); });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        // Announces ten bytes and sends none of them. An answer can therefore only come from the
        // head, before the server waits for a body.
        client.send(postHead("/no", server.port(), "10"));
        QCOMPARE(client.readResponse().status, 403);
        QVERIFY(client.waitClosed());
        QVERIFY(handler.calls().isEmpty());

        HttpTestClient allowed;
        QVERIFY(allowed.connectTo(server.port()));
        allowed.send(postHead("/yes", server.port(), "10") + "0123456789");
        QCOMPARE(allowed.readResponse().body, QByteArray("0123456789"));
    }

    void refusedClientStillSendingGetsTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("maxRequestSize");
        QTest::addColumn<int>("status");
        // The limit of 16 << 20 (16,777,216) is above the 8 MiB body, so in this row only
        // refuseBody can refuse. In the second row refuseBody returns 0 and the limit of 16000 is
        // what refuses.
        QTest::newRow("refused from the head") << QByteArray("/no") << (16 << 20) << 403;
        QTest::newRow("over the size limit") << QByteArray("/big") << 16000 << 413;
    }

    // The refusal goes out while the client is still sending its body; the
    // client sends all of it, then reads the refusal and an orderly end.
    void refusedClientStillSendingGetsTheAnswer()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, maxRequestSize);
        QFETCH(int, status);
        class Refusing : public ScriptedHandler
        {
        public:
            int refuseBody(const HttpRequest &head) override { return head.getPath() == "/no" ? 403 : 0; }
        } handler;
        handler.setScript([](HttpRequest &, HttpResponse &response) { response.write("served", true); });
        // Long enough for any loaded machine: the client's close ends it here.
        TestServer server({{QStringLiteral("lingerTimeout"), 60000}, {QStringLiteral("maxRequestSize"), maxRequestSize}},
                          &handler);
        const int bodyBytes = 8 << 20;
        const QByteArray bytes = postHead(path, server.port(), QByteArray::number(bodyBytes)) + QByteArray(bodyBytes, 'b');
        // The receive limit in sendAllThenRead is 30 seconds and the linger time 60, so the
        // orderly end has to arrive before the linger time runs out. A server that finished its
        // side only afterwards would fail here.
        const RawExchange exchange = sendAllThenRead(server.port(), bytes);
        QVERIFY2(exchange.sentAll, "the body could not be sent: the connection was reset");
        QVERIFY2(exchange.received.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '),
                 exchange.received.left(80).constData());
        QVERIFY2(exchange.orderlyEnd, "the connection ended in a reset");
        QVERIFY(handler.calls().isEmpty());
    }

    // A refused client that never stops sending is cut off after the linger time.
    void refusedClientThatKeepsSendingIsClosed()
    {
        class Refusing : public ScriptedHandler
        {
        public:
            int refuseBody(const HttpRequest &) override { return 403; }
        } handler;
        TestServer server({{QStringLiteral("lingerTimeout"), 300}}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(postHead("/no", server.port(), "10000"));
        QCOMPARE(client.readResponse().status, 403);
        const QByteArray block(64 * 1024, 'b');
        QElapsedTimer sending;
        sending.start();
        // Until the server gives up on it (generously bounded for a loaded machine).
        while (client.socket.state() == QAbstractSocket::ConnectedState && sending.elapsed() < 60000) {
            client.socket.write(block);
            client.socket.waitForBytesWritten(100);
            client.socket.readAll();
            client.socket.waitForReadyRead(10);
        }
        QVERIFY(client.socket.state() != QAbstractSocket::ConnectedState);
    }

    // The body fits well within maxMultiPartSize, so the request itself succeeds with 200. The
    // single field of 200000 bytes is over what is kept for a field, and the handler sees it as
    // empty, hence the answer "0".
    void multipartFieldsAreCapped()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write(QByteArray::number(request.getParameter("big").size()), true);
        });
        TestServer server({{"maxMultiPartSize", 1000000}}, &handler);
        const QByteArray body = "--bnd\r\nContent-Disposition: form-data; name=\"big\"\r\n\r\n" + QByteArray(200000, 'f')
            + "\r\n--bnd--\r\n";
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send("POST /update HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=bnd\r\n"
                    "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        const RawResponse response = client.readResponse();
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("0"));
    }

    void multipartArrivingInAnyPiecesParsesTheSame_data()
    {
        // Piece 0 stands for the whole request at once. With one byte at a time, every delimiter
        // and header is split at every possible place; 65536 splits the request of a little over
        // 73,000 bytes in two.
        QTest::addColumn<int>("piece");
        QTest::newRow("whole") << 0;
        QTest::newRow("1 byte") << 1;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("4093 bytes") << 4093;
        QTest::newRow("65536 bytes") << 65536;
    }

    void multipartArrivingInAnyPiecesParsesTheSame()
    {
        QFETCH(int, piece);
        const QByteArray fileBytes = trickyFileBytes();
        const QByteArray body = multipartBody(fileBytes);
        const QByteArray all = multipartHead(body) + body;
        HttpRequest request(16000, 1000000);
        QByteArray arrived;
        QBuffer device(&arrived);
        device.open(QIODevice::ReadWrite);
        const int step = piece == 0 ? all.size() : piece;
        for (int at = 0; at < all.size() && request.getStatus() != HttpRequest::Complete; at += step) {
            // A QBuffer has one position for reading and writing. It is saved, moved to the end to
            // append the next piece and put back, so the parser continues exactly where it stopped
            // reading.
            const qint64 readAt = device.pos();
            device.seek(arrived.size());
            device.write(all.mid(at, step));
            device.seek(readAt);
            // Called again while it takes bytes: it stops once after the head.
            for (qint64 left = -1; device.bytesAvailable() > 0 && device.bytesAvailable() != left;) {
                left = device.bytesAvailable();
                request.readFromDevice(&device);
            }
            QVERIFY(request.getStatus() != HttpRequest::AbortBroken && request.getStatus() != HttpRequest::AbortSize);
        }
        QCOMPARE(request.getStatus(), HttpRequest::Complete);
        QCOMPARE(request.getParameter("f1"), QByteArray("value one"));
        QCOMPARE(request.getParameter("f2"), QByteArray("value\ntwo"));
        QCOMPARE(request.getParameter("fwFile"), QByteArray("fw.dat"));
        // The file is read without seeking first, so the request must hand it over positioned at
        // its start.
        QTemporaryFile *file = request.getUploadedFile("fwFile");
        QVERIFY(file);
        const QByteArray stored = file->readAll();
        QCOMPARE(stored.size(), fileBytes.size());
        QVERIFY(stored == fileBytes);
    }

    void filePartIsWrittenOnceToOnePrivateFile()
    {
        // Must come before the server, so that the upload lands in the private folder. As it is
        // also destroyed after the server, the folder outlasts the files the server opens in it.
        PrivateTempFolder temp;
        QMutex mutex;
        QList<int> modes;
        QByteArray uploaded;
        // The folder is inspected while the handler runs, because the upload's file exists only as
        // long as its request. The mutex guards the results, which are filled during the request
        // and read by the test afterwards.
        ScriptedHandler handler([&](HttpRequest &request, HttpResponse &response) {
            QMutexLocker lock(&mutex);
            modes = temp.openFileModes();
            if (QTemporaryFile *file = request.getUploadedFile("fwFile"))
                uploaded = file->readAll();
            response.write("done", true);
        });
        TestServer server({{"maxMultiPartSize", 4000000}}, &handler);
        QByteArray fileBytes = trickyFileBytes();
        // Doubling 73030 bytes five times gives 2,336,960, which is past two million and still
        // below the limit of 4,000,000 set for the server.
        while (fileBytes.size() < 2000000)
            fileBytes += fileBytes;
        const QByteArray body = multipartBody(fileBytes);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(multipartHead(body) + body);
        QCOMPARE(client.readResponse().body, QByteArray("done"));
        QMutexLocker lock(&mutex);
        // The part's own file only: the body is never staged in a second one.
        QCOMPARE(modes, QList<int>({0600}));
        QVERIFY(uploaded == fileBytes);
        // The answer can reach the client before the server has finished with the request, so the
        // removal of the file is waited for instead of being checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(temp.openFileModes().isEmpty() && temp.files().isEmpty(), 10000);
    }

    void requestLineLogMasksSecretsAndControls_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("logged");   // the request line's part after "GET "
        QTest::addColumn<QByteArray>("absent");
        QTest::newRow("pw") << QByteArray("/list?action=startvc&pw=hunter2") << "/list?action=startvc&pw=****"
                            << QByteArray("hunter2");
        QTest::newRow("pw2") << QByteArray("/list?pw2=hunter2&a=1") << "/list?pw2=****&a=1" << QByteArray("hunter2");
        QTest::newRow("login key") << QByteArray("/list?action=login&key=K3y-V4lue") << "/list?action=login&key=****"
                                   << QByteArray("K3y-V4lue");
        QTest::newRow("session") << QByteArray("/list?action=checksession&session=page-77")
                                 << "/list?action=checksession&session=****" << QByteArray("page-77");
        QTest::newRow("encoded name") << QByteArray("/list?pass%77ord=hunter2") << "/list?password=****"
                                      << QByteArray("hunter2");
        // The value decodes to "hunter2", so looking for "hunt" finds a leak of the decoded form.
        // In the last row the mask itself is the text that must be absent, which shows that
        // harmless parameters are left readable.
        QTest::newRow("encoded value") << QByteArray("/list?pw=hun%74er2") << "/list?pw=****" << QByteArray("hunt");
        QTest::newRow("name with a zero byte") << QByteArray("/list?pw%00=hunter2") << "/list?pw\\x00=****"
                                               << QByteArray("hunter2");
        QTest::newRow("name in capitals") << QByteArray("/list?SESSION=page-77") << "/list?SESSION=****"
                                          << QByteArray("page-77");
        QTest::newRow("line break in the path") << QByteArray("/a%0d%0aFORGED line")
                                               << "/a\\x0d\\x0aFORGED line" << QByteArray("\n");
        QTest::newRow("escape in a value") << QByteArray("/list?name=%1b[31m") << "/list?name=\\x1b[31m"
                                           << QByteArray("\x1b");
        QTest::newRow("plain") << QByteArray("/list?action=getlist") << "/list?action=getlist" << QByteArray("****");
    }

    // A name a lenient reader would take for a secret's hides its value too.
    void secretNamesJudgedOnTheirLetters_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("plus") << QByteArray("/list?pw+=hunter2") << QByteArray("/list?pw =****");
        QTest::newRow("zero byte") << QByteArray("/list?pw%00=hunter2") << QByteArray("/list?pw\\x00=****");
        QTest::newRow("space before") << QByteArray("/list?+session=page-77") << QByteArray("/list? session=****");
        QTest::newRow("tab in a token name") << QByteArray("/list?to%09ken=T") << QByteArray("/list?to\\x09ken=****");
        QTest::newRow("not a secret") << QByteArray("/list?pwx=1") << QByteArray("/list?pwx=1");
    }

    // Calls the formatter directly, without a server, so the raw target goes in unchanged. Names
    // are decoded before they are judged: "pw+" becomes "pw" and a space and is still masked,
    // while "pwx" is a different name and keeps its value.
    void secretNamesJudgedOnTheirLetters()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, logged);
        QCOMPARE(HttpRequest::loggableRequestLine("GET", target, "HTTP/1.1"), "GET " + logged + " HTTP/1.1");
    }

    void requestLineLogMasksSecretsAndControls()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, logged);
        QFETCH(QByteArray, absent);
        ScriptedHandler handler;
        TestServer server({}, &handler);
        // The capture has to exist before the request is sent, or the line would be missed. The
        // response is read before the log is searched, so the request has been handled by then.
        LogCapture log;
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        QByteArray wire = target;
        // A bare space would end the target within the request line, so it travels as %20. The log
        // shows the path decoded, with the space back in place.
        wire.replace(' ', "%20");
        client.send(getRequest(wire, server.port()));
        QCOMPARE(client.readResponse().status, 200);
        QString expected = logged;
        expected.replace(' ', "%20").replace("FORGED%20line", "FORGED line");
        const QString line = "[agent]HttpRequest: from 127.0.0.1: GET " + expected + " HTTP/1.1";
        QVERIFY2(log.lines().contains(line), qPrintable(log.lines().join('\n')));
        // Checks all captured lines, not only the request line, so a secret written by some other
        // message during the request would be found too.
        for (const QString &l : log.lines())
            QVERIFY2(!l.toUtf8().contains(absent), qPrintable(l));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
ORBICON_TEST_MAIN(TestHttpServerHostile)
#include "tst_httpserver_hostile.moc"
