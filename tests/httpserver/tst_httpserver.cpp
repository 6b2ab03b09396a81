/*
 * Checks the HTTP server from outside, mostly by sending hand-written bytes over loopback and
 * comparing the bytes that return. A typical test builds a ScriptedHandler, starts a TestServer
 * with the settings under test, connects an HttpTestClient and then compares the answer with the
 * handler's call log. Scripts run on server threads, so results they hand back through captured
 * variables are guarded by a mutex. A few tests leave out part of that chain and drive
 * HttpResponse, the handler pool or the listener directly.
 */
#include "TestMain.h"

#include "HttpTestClient.h"
#include "LogCapture.h"
#include "TestServer.h"

#include "httpserver/HttpConnectionHandlerPool.h"
#include "httpserver/HttpListener.h"
#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {

// Records every write() that reaches the socket.
class CountingSocket : public QTcpSocket
{
public:
    int writes = 0;

protected:
    // QIODevice passes a write() on to this virtual method, so the count shows how often the
    // response code wrote, not how many packets left.
    qint64 writeData(const char *data, qint64 size) override
    {
        ++writes;
        return QTcpSocket::writeData(data, size);
    }
};

// Builds a text field followed by a file part. The CRLF after fileBytes belongs to the next
// delimiter, so a correct parser returns the file without it.
QByteArray multipartBody(const QByteArray &boundary, const QByteArray &fileBytes)
{
    return "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"filename\"\r\n\r\n"
        "../fw/TX35_v1.2.bin\r\n"
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"fwFile\"; filename=\"TX35_v1.2.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n"
        + fileBytes + "\r\n"
        "--" + boundary + "--\r\n";
}

// Returns the head alone; the body serves for its size and is sent by the caller. A non-negative
// announcedLength replaces that size in Content-Length.
QByteArray multipartRequest(const QByteArray &target, quint16 port, const QByteArray &body,
                            const QByteArray &boundary, qint64 announcedLength = -1)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: "
        + QByteArray::number(announcedLength < 0 ? body.size() : announcedLength) + "\r\n\r\n";
}

// Bytes that look a little like the delimiter without being one.
QByteArray awkwardFileBytes()
{
    QByteArray bytes;
    // 37 is odd, so 256 steps in a row produce each byte value once (11, 48, 85 and so on). 3000
    // steps thus include zero bytes and bare line breaks.
    for (int i = 0; i < 3000; ++i)
        bytes += char((i * 37 + 11) % 256);
    // The last near-miss is one letter short of the delimiter "--XyZ-boundary", so a parser that
    // accepts a prefix would cut the file here.
    bytes += "\r\n--not-the-boundary\r\n\r\n--XyZ-boundar\r\n";
    bytes += QByteArray(70000, 'k'); // longer than one line read
    // Ends in line breaks, so a parser that strips more than the delimiter's own CRLF returns a
    // shorter file.
    bytes += "\n\r\n";
    return bytes;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row. QVERIFY and QCOMPARE return from the slot when
// they fail, so what follows them is skipped.
class TestHttpServer : public QObject
{
    Q_OBJECT
private slots:
    // The first column selects a case of the switch in responseFraming(). An empty contentLength
    // means that the header must be absent.
    void responseFraming_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentLength");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QByteArray>("wireBody");
        QTest::newRow("one last-part write") << 0 << 200 << QByteArray("5") << false << QByteArray("hello");
        QTest::newRow("nothing written") << 1 << 200 << QByteArray("0") << false << QByteArray();
        // Neither write is marked as the last, so the length is unknown when the first bytes
        // leave: chunks of 2 and 3 bytes follow, then the zero chunk.
        QTest::newRow("two writes") << 2 << 200 << QByteArray() << true << QByteArray("2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n");
        // A single write without the last-part flag is chunked too. The text is 7 characters plus
        // the line break, hence the size 8.
        QTest::newRow("one non-last write") << 3 << 200 << QByteArray() << true
                                            << QByteArray("8\r\n{\"a\":1}\n\r\n0\r\n\r\n");
        QTest::newRow("status and reason") << 4 << 404 << QByteArray("2") << false << QByteArray("nf");
    }

    void responseFraming()
    {
        QFETCH(int, script);
        QFETCH(int, status);
        QFETCH(QByteArray, contentLength);
        QFETCH(bool, chunked);
        QFETCH(QByteArray, wireBody);
        ScriptedHandler handler([script](HttpRequest &, HttpResponse &response) {
            switch (script) {
            case 0: response.write("hello", true); break;
            case 1: break;
            case 2: response.write("ab"); response.write("cde"); break;
            case 3: response.write("{\"a\":1}\n", false); break;
            case 4: response.setStatus(404, "Not found"); response.write("nf", true); break;
            }
        });
        // The server is declared after the handler and so destroyed before it; in the other order
        // a server thread could call a handler that is gone.
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(getRequest("/x", server.port()));
        const RawResponse response = client.readResponse();
        QVERIFY(response.valid);
        QCOMPARE(response.status, status);
        QVERIFY(response.raw.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '));
        QCOMPARE(response.header("Content-Length"), contentLength);
        QCOMPARE(response.header("Transfer-Encoding") == "chunked", chunked);
        // Taken from raw instead of the decoded body, so that the chunk sizes and line ends
        // themselves are compared.
        const QByteArray onWire = response.raw.mid(response.raw.indexOf("\r\n\r\n") + 4);
        QCOMPARE(onWire, wireBody);
        if (status == 404)
            QCOMPARE(response.reason, QByteArray("Not found"));
    }

    // Header names match without regard to case when set, and the later value wins. headerCount()
    // ignores case as well, so two differently spelled lines would count as 2.
    void headerSetTwiceKeepsTheLastValue()
    {
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) {
            response.setHeader("Cache-Control", "no-cache");
            response.setHeader("cache-control", "no-store");
            response.setHeader("Content-Type", "image/jpeg");
            response.write("x", true);
        });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(getRequest("/", server.port()));
        const RawResponse response = client.readResponse();
        QCOMPARE(response.headerCount("Cache-Control"), 1);
        QCOMPARE(response.header("Cache-Control"), QByteArray("no-store"));
        QCOMPARE(response.header("Content-Type"), QByteArray("image/jpeg"));
    }

    // Needs no server: HttpResponse writes straight to a counting socket whose other end is held
    // by this test.
    void singlePartAnswerLeavesInOneSocketWrite()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        CountingSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, peer.serverPort());
        QVERIFY(socket.waitForConnected(5000));
        QVERIFY(peer.waitForNewConnection(5000));
        // The socket belongs to peer, which deletes it.
        QTcpSocket *far = peer.nextPendingConnection();

        HttpResponse response(&socket);
        response.setHeader("Content-Type", "application/json");
        response.write("{\"Result\": true}", true);
        // Head and body have to go out together; writing them one after the other would give 2.
        QCOMPARE(socket.writes, 1);
        QVERIFY(response.hasSentLastPart());

        QByteArray received;
        // TCP may deliver the answer in pieces, so this reads on until the body's end shows up or
        // 5 seconds pass in silence.
        while (!received.endsWith("{\"Result\": true}") && far->waitForReadyRead(5000))
            received += far->readAll();
        // Compares the full text, which also proves that no further headers are added. The JSON
        // body is 16 characters long.
        QCOMPARE(received, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 16\r\n\r\n{\"Result\": true}"));
    }

    // Collects the threads that serve the requests, to show that one connection stays with one
    // handler.
    void keepAliveServesSeveralRequestsOnOneConnection()
    {
        QMutex mutex;
        QSet<QThread *> threads;
        ScriptedHandler handler([&](HttpRequest &request, HttpResponse &response) {
            {
                QMutexLocker lock(&mutex);
                threads.insert(QThread::currentThread());
            }
            // Not marked as the last part, so these answers are chunked; the client must find
            // their end without the connection closing.
            response.write("answer " + request.getParameter("n"), false);
        });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        for (int i = 1; i <= 3; ++i) {
            client.send(getRequest("/q?n=" + QByteArray::number(i), server.port()));
            const RawResponse response = client.readResponse();
            QVERIFY(response.valid);
            QCOMPARE(response.body, "answer " + QByteArray::number(i));
            // Staying open is the default in HTTP/1.1 and is not announced.
            QVERIFY(response.header("Connection").isEmpty());
            QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
        }
        // Two requests in one packet are answered in order.
        client.send(getRequest("/q?n=4", server.port()) + getRequest("/q?n=5", server.port()));
        // Both answers may arrive in one read. readResponse() cuts off just its own bytes, so the
        // second call finds the rest in the buffer.
        QCOMPARE(client.readResponse().body, QByteArray("answer 4"));
        QCOMPARE(client.readResponse().body, QByteArray("answer 5"));
        QCOMPARE(threads.size(), 1);
        QCOMPARE(server.listener()->connectionPool()->size(), 1);
        // Three single requests plus the two sent together; a notification would show up here as
        // an extra entry.
        QCOMPARE(handler.calls().size(), 5);
    }

    // HTTP/1.1 keeps the connection unless told to close, and HTTP/1.0 closes it unless told to
    // keep it. An empty connectionHeader stands for a header that must be absent.
    void connectionEnd_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("connectionHeader");
        QTest::newRow("1.1 default") << QByteArray("GET /a HTTP/1.1\r\nHost: h\r\n\r\n") << false << QByteArray();
        QTest::newRow("1.1 close") << QByteArray("GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n") << true
                                   << QByteArray("close");
        QTest::newRow("1.0 default") << QByteArray("GET /a HTTP/1.0\r\n\r\n") << true << QByteArray("close");
        // A 1.0 client cannot assume the connection stays open, so here the answer has to confirm
        // it.
        QTest::newRow("1.0 keep-alive") << QByteArray("GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n") << false
                                        << QByteArray("Keep-Alive");
    }

    void connectionEnd()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, closed);
        QFETCH(QByteArray, connectionHeader);
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("ok", true); });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(request);
        const RawResponse response = client.readResponse();
        QCOMPARE(response.body, QByteArray("ok"));
        QCOMPARE(response.header("Connection"), connectionHeader);
        if (closed) {
            QVERIFY(client.waitClosed());
        } else {
            // An open socket state alone could be out of date; a second answered request proves
            // that the connection still works.
            client.send(request);
            QCOMPARE(client.readResponse().body, QByteArray("ok"));
        }
    }

    // The client holds its body back until the interim answer arrives, so a server that ignored
    // the Expect header would leave both sides waiting.
    void expectContinueIsAnswered()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write("got " + request.getParameter("name"), true);
        });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        // Content-Length counts the encoded text, 23 bytes. The plus sign must reach the script as
        // a space.
        const QByteArray body = "name=Orbicon+Web&x=%2F1";
        client.send("POST /form HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Expect: 100-continue\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n");
        // The interim answer is read line by line, since readResponse() would take it for the
        // final one.
        QCOMPARE(client.readLine(), QByteArray("HTTP/1.1 100 Continue\r\n"));
        QCOMPARE(client.readLine(), QByteArray("\r\n"));
        // Has to be checked before the body is sent; afterwards a service call is expected.
        QVERIFY(handler.calls().isEmpty());
        client.send(body);
        const RawResponse response = client.readResponse();
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("got Orbicon Web"));
    }

    // Query and form values are looked up through the same getParameter(), both percent-decoded.
    void parameters()
    {
        QMutex mutex;
        QMap<QByteArray, QByteArray> seen;
        ScriptedHandler handler([&](HttpRequest &request, HttpResponse &response) {
            QMutexLocker lock(&mutex);
            for (const QByteArray &name : {QByteArray("action"), QByteArray("UVCID"), QByteArray("text"),
                                           QByteArray("missing"), QByteArray("dup")})
                seen.insert(name, request.getParameter(name));
            seen.insert("path", request.getPath());
            response.write("", true);
        });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        // "dup" is also in the query with the value "first", and that one must win over the body's
        // "second".
        const QByteArray body = "text=a%2Cb+c&dup=second";
        // The charset suffix on the content type must not keep the body from being parsed as a
        // form.
        client.send("POST /setting%20x?action=setsetting&UVCID=SN%201&dup=first HTTP/1.1\r\nHost: h\r\n"
                    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(client.readResponse().status, 200);
        // The script holds the mutex until it returns, which may be after its answer has arrived;
        // locking here waits for that.
        QMutexLocker lock(&mutex);
        QCOMPARE(seen.value("action"), QByteArray("setsetting"));
        QCOMPARE(seen.value("UVCID"), QByteArray("SN 1"));
        QCOMPARE(seen.value("text"), QByteArray("a,b c"));
        QCOMPARE(seen.value("missing"), QByteArray());
        QCOMPARE(seen.value("dup"), QByteArray("first"));
        // The path is decoded and comes without the query.
        QCOMPARE(seen.value("path"), QByteArray("/setting x"));
    }

    // The second row shows that the notification depends on the content type and not on the path
    // or action. It also sends head and body together, while the first row waits for the interim
    // answer.
    void multipartNotifiesOnceBeforeService_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("expectContinue");
        QTest::newRow("update upload") << QByteArray("/update?action=fwmanualupdate") << true;
        QTest::newRow("any path") << QByteArray("/setting?action=other") << false;
    }

    void multipartNotifiesOnceBeforeService()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, expectContinue);
        QMutex mutex;
        QByteArray filename, action, uploaded;
        bool hadFile = false;
        // Set before the server starts, so the script can read the call log of the handler it
        // belongs to.
        ScriptedHandler *handlerPtr = nullptr;
        QStringList callsAtService;
        ScriptedHandler handler([&](HttpRequest &request, HttpResponse &response) {
            QMutexLocker lock(&mutex);
            // Works because service() has released the handler's mutex by the time it runs the
            // script.
            callsAtService = handlerPtr->calls();
            filename = request.getParameter("filename");
            action = request.getParameter("action");
            QTemporaryFile *file = request.getUploadedFile("fwFile");
            hadFile = file != nullptr;
            if (file)
                uploaded = file->readAll();
            response.write("{}", false);
        });
        handlerPtr = &handler;
        TestServer server({{"maxMultiPartSize", 500000}}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        const QByteArray boundary = "XyZ-boundary";
        const QByteArray fileBytes = awkwardFileBytes();
        const QByteArray body = multipartBody(boundary, fileBytes);
        QByteArray head = multipartRequest(target, server.port(), body, boundary);
        if (expectContinue) {
            // The head ends in two CRLF pairs. Inserting 2 bytes before its end puts the new line
            // after the last header and ahead of the closing empty line.
            head.insert(head.size() - 2, "Expect: 100-continue\r\n");
            client.send(head);
            QCOMPARE(client.readLine(), QByteArray("HTTP/1.1 100 Continue\r\n"));
            QCOMPARE(client.readLine(), QByteArray("\r\n"));
            // The cut at 1000 bytes falls inside the file's content, so the parser has to carry on
            // across separate reads.
            client.send(body.left(1000));
            client.send(body.mid(1000));
        } else {
            client.send(head + body);
        }
        QCOMPARE(client.readResponse().status, 200);

        const QByteArray path = target.left(target.indexOf('?'));
        QCOMPARE(handler.calls(), QStringList({"notify FW Update Start", "service " + QString::fromUtf8(path)}));
        QMutexLocker lock(&mutex);
        // The log as the script saw it: the notification was already there, so it came before the
        // service call and not merely before the answer.
        QCOMPARE(callsAtService, QStringList({"notify FW Update Start", "service " + QString::fromUtf8(path)}));
        QCOMPARE(filename, QByteArray("../fw/TX35_v1.2.bin"));
        // Skips the 7 characters of "action=", which leaves "fwmanualupdate" in the first row and
        // "other" in the second.
        QCOMPARE(action, target.mid(target.indexOf("action=") + 7));
        QVERIFY(hadFile);
        // Compared first, so that a cut or lengthened file fails with two plain numbers.
        QCOMPARE(uploaded.size(), fileBytes.size());
        QCOMPARE(uploaded, fileBytes);
    }

    // The body looks like a file upload but is announced as plain text, and the GET carries the
    // update action without any body. Neither may count as multipart.
    void requestsThatAreNotMultipartNeverNotify()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write(request.getUploadedFile("fwFile") ? "file" : "none", true);
        });
        TestServer server({}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        const QByteArray body = "--b\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"a\"\r\n\r\nx\r\n--b--\r\n";
        client.send("POST /update HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(client.readResponse().body, QByteArray("none"));
        client.send(getRequest("/update?action=fwmanualupdate", server.port()));
        QCOMPARE(client.readResponse().status, 200);
        QCOMPARE(handler.calls(), QStringList({"service /update", "service /update"}));
    }

    // The limits set in the test are 5000 bytes for multipart and 2000 for other requests. Three
    // rows announce a body that is never sent, so the refusal must rest on the head alone.
    void oversizedBodyIsRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        // One byte over the limit of 5000.
        QTest::newRow("multipart over maxMultiPartSize")
            << QByteArray("POST /update HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=bnd\r\n"
                          "Content-Length: 5001\r\n\r\n");
        // Here the answer to the Expect header has to be the refusal; a 100 Continue would invite
        // the whole body.
        QTest::newRow("multipart announced, body follows")
            << QByteArray("POST /update HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=bnd\r\n"
                          "Expect: 100-continue\r\nContent-Length: 900000000\r\n\r\n");
        QTest::newRow("form over maxRequestSize")
            << QByteArray("POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 3000\r\n\r\n");
        // Has no body at all: the filler header by itself exceeds 2000 bytes.
        QTest::newRow("headers over maxRequestSize")
            << ("GET /f HTTP/1.1\r\nHost: h\r\nX-Filler: " + QByteArray(2100, 'f') + "\r\n\r\n");
    }

    void oversizedBodyIsRefused()
    {
        QFETCH(QByteArray, request);
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("served", true); });
        TestServer server({{"maxMultiPartSize", 5000}, {"maxRequestSize", 2000}}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(request);
        const RawResponse response = client.readResponse();
        QCOMPARE(response.status, 413);
        QCOMPARE(response.reason, QByteArray("Entity too large"));
        // An interim answer sent ahead of the refusal would be part of raw.
        QVERIFY(!response.raw.contains("100 Continue"));
        // A refused body may still be on its way and would be read as the next request, so the
        // connection must not be reused.
        QVERIFY(client.waitClosed());
        QVERIFY(handler.calls().isEmpty());
    }

    // The counterpart to the refusals above, with the same two limits.
    void multipartWithinLimitIsServed()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            QTemporaryFile *file = request.getUploadedFile("fwFile");
            response.write(file ? file->readAll() : QByteArray("none"), true);
        });
        TestServer server({{"maxMultiPartSize", 5000}, {"maxRequestSize", 2000}}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        // Larger than maxRequestSize, which only bounds ordinary bodies.
        const QByteArray content(4000, 'z');
        const QByteArray body = multipartBody("bnd", content);
        // The parts around the content add 212 bytes, making 4212: above maxRequestSize and below
        // maxMultiPartSize. The check guards this if multipartBody() changes.
        QVERIFY(body.size() <= 5000);
        client.send(multipartRequest("/update", server.port(), body, "bnd") + body);
        const RawResponse response = client.readResponse();
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, content);
        QCOMPARE(handler.calls(), QStringList({"notify FW Update Start", "service /update"}));
    }

    // A body that breaks off without its closing delimiter is still handed to the handler, after
    // the usual notification but without a file.
    void malformedMultipartStillNotifiesOnce()
    {
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write(request.getUploadedFile("fwFile") ? "file" : "none", true);
        });
        TestServer server({}, &handler);
        // Installed before the client connects, so that no line of this request is missed.
        LogCapture log;
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        // Content-Length matches this text exactly. What is missing is the closing delimiter, so
        // the server does not wait for more bytes.
        const QByteArray body = "--bnd\r\nContent-Disposition: form-data; name=\"fwFile\"; filename=\"a\"\r\n\r\ncut off";
        client.send(multipartRequest("/update", server.port(), body, "bnd") + body);
        QCOMPARE(client.readResponse().body, QByteArray("none"));
        QCOMPARE(handler.calls(), QStringList({"notify FW Update Start", "service /update"}));
        // contains() looks for a part of a line, so these texts need not be complete lines.
        QVERIFY(log.contains("[agent]HttpRequest: parsing multipart temp file"));
        QVERIFY(log.contains("HttpRequest: malformed multipart body"));
    }

    // Certain polling requests are left out of the log. Parameters after the action do not change
    // that, but the same parameters in another order do, as "stream first" shows.
    void requestLineLog_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("logged");
        QTest::newRow("frame poll") << QByteArray("/video?action=show") << false;
        QTest::newRow("frame poll with stream") << QByteArray("/video?action=show&streamindex=1") << false;
        QTest::newRow("stream first") << QByteArray("/video?streamindex=1&action=show") << true;
        QTest::newRow("people count") << QByteArray("/video?action=getpeoplecount") << false;
        QTest::newRow("list changed") << QByteArray("/list?action=listchanged") << false;
        // Same path as the row above with another action: the path alone does not silence a
        // request.
        QTest::newRow("other list action") << QByteArray("/list?action=getlist") << true;
        QTest::newRow("video start") << QByteArray("/video?action=start") << true;
        QTest::newRow("page") << QByteArray("/index.html") << true;
    }

    void requestLineLog()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, logged);
        // Without a script nothing is written, which gives an empty answer with status 200.
        ScriptedHandler handler;
        TestServer server({}, &handler);
        LogCapture log;
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(getRequest(target, server.port()));
        QCOMPARE(client.readResponse().status, 200);
        const QString line = "[agent]HttpRequest: from 127.0.0.1: GET " + QString::fromUtf8(target) + " HTTP/1.1";
        // QStringList::contains() compares whole lines, so a changed prefix or a missing protocol
        // version would fail the logged rows.
        QCOMPARE(log.lines().contains(line), logged);
        // Silent requests are served like the others; just their log line is left out.
        QCOMPARE(handler.calls().size(), 1);
    }

    // Each row breaks the form "method target HTTP/version" in one way: too few words, another
    // protocol, or one word too many.
    void brokenFirstLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("one word") << QByteArray("HELLO\r\n\r\n");
        QTest::newRow("no HTTP") << QByteArray("GET / FTP/1.0\r\n\r\n");
        QTest::newRow("four parts") << QByteArray("GET / x HTTP/1.1\r\n\r\n");
    }

    void brokenFirstLine()
    {
        QFETCH(QByteArray, line);
        ScriptedHandler handler;
        TestServer server({}, &handler);
        LogCapture log;
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(line);
        QCOMPARE(client.readResponse().status, 400);
        // After a broken first line the start of the next request cannot be found, so the
        // connection has to end.
        QVERIFY(client.waitClosed());
        QVERIFY(log.lines().contains("HttpRequest: received broken HTTP request, invalid first line"));
        QVERIFY(handler.calls().isEmpty());
    }

    void peerAddressIsIpv4Text_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("every address") << QString();
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1");
    }

    void peerAddressIsIpv4Text()
    {
        QFETCH(QString, host);
        ScriptedHandler handler([](HttpRequest &request, HttpResponse &response) {
            response.write(request.getPeerAddress().toString().toUtf8() + ' '
                               + request.getLocalAddress().toString().toUtf8(),
                           true);
        });
        // This key replaces the loopback address that TestServer writes by default.
        TestServer server({{"host", host}}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(getRequest("/", server.port()));
        // Peer address first, then the local one; over loopback they are equal.
        QCOMPARE(client.readResponse().body, QByteArray("127.0.0.1 127.0.0.1"));
    }

    // The upload notification may block its connection for a while; the
    // silence that counts starts again when it returns.
    void slowNotificationDoesNotTimeTheRequestOut()
    {
        // Derived locally so that the delay happens inside the notification, with the usual
        // logging kept.
        class SlowNotify : public ScriptedHandler
        {
        public:
            using ScriptedHandler::ScriptedHandler;
            void notifyEvent(QString event) override
            {
                // Three times the readTimeout of 200 ms set below, so a clock that kept running
                // during the call would have expired.
                QThread::msleep(600);
                ScriptedHandler::notifyEvent(event);
            }
        };
        SlowNotify handler([](HttpRequest &request, HttpResponse &response) {
            response.write(request.getUploadedFile("fwFile") ? "file" : "none", true);
        });
        TestServer server({{"readTimeout", 200}}, &handler);
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        const QByteArray body = multipartBody("bnd", "payload");
        client.send(multipartRequest("/update", server.port(), body, "bnd") + body);
        const RawResponse response = client.readResponse();
        QCOMPARE(response.status, 200);
        // The upload is complete and parsed despite the pause, so the request was not cut short.
        QCOMPARE(response.body, QByteArray("file"));
        QCOMPARE(handler.calls(), QStringList({"notify FW Update Start", "service /update"}));
    }

    // Covers two kinds of silence: after a finished request the connection is closed, and in the
    // middle of a head the client first gets a 408.
    void silentConnectionIsClosed()
    {
        ScriptedHandler handler;
        TestServer server({{"readTimeout", 200}}, &handler);
        HttpTestClient idle;
        QVERIFY(idle.connectTo(server.port()));
        idle.send(getRequest("/", server.port()));
        QCOMPARE(idle.readResponse().status, 200);
        QVERIFY(idle.waitClosed());

        HttpTestClient partial;
        QVERIFY(partial.connectTo(server.port()));
        // The empty line that would end the head is left out, so the server keeps waiting for
        // more.
        partial.send("GET /slow HTTP/1.1\r\nHost: h\r\n");
        const RawResponse response = partial.readResponse();
        QCOMPARE(response.status, 408);
        QVERIFY(partial.waitClosed());
        // The unfinished request must not reach the handler.
        QCOMPARE(handler.calls(), QStringList({"service /"}));
    }

    // Three connections compete for one handler: the first occupies it, the second waits in vain
    // and the third is served once the first has gone.
    void connectionsBeyondMaxThreadsWaitThenGet503()
    {
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("ok", true); });
        // The long readTimeout keeps the first connection from being closed during the test, so
        // the 1500 ms headTimeout is the limit that the second one meets.
        TestServer server({{"maxThreads", 1}, {"minThreads", 1}, {"readTimeout", 30000}, {"headTimeout", 1500},
                           {"minBodyRate", 0}},
                          &handler);
        // The first connection holds the only handler in the middle of its
        // body; an unfinished head would wait without one.
        HttpTestClient first;
        QVERIFY(first.connectTo(server.port()));
        // Announces 2 body bytes and holds them back.
        first.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n");
        // Polled, because the request is taken up on another thread. Going on too early could let
        // the second client get the handler.
        QTRY_COMPARE(server.listener()->connectionPool()->idleCount(), 0);

        // A complete request waits for a handler until the head deadline.
        QElapsedTimer clock;
        clock.start();
        HttpTestClient second;
        QVERIFY(second.connectTo(server.port()));
        second.send(getRequest("/", server.port()));
        const RawResponse refused = second.readResponse();
        QCOMPARE(refused.status, 503);
        // Allows 100 ms less than the deadline for timer inaccuracy. A server that refused at once
        // would fail here.
        QVERIFY(clock.elapsed() >= 1400);

        // One that finds the handler free in time is served.
        HttpTestClient third;
        QVERIFY(third.connectTo(server.port()));
        third.send(getRequest("/third", server.port()));
        // Long enough for the third request to be waiting, and well below its deadline of 1500 ms.
        QTest::qWait(300);
        first.send("xy");
        QCOMPARE(first.readResponse().body, QByteArray("ok"));
        // The connection would otherwise be kept open and go on holding the handler.
        first.socket.disconnectFromHost();
        QCOMPARE(third.readResponse().body, QByteArray("ok"));
        // The refused request also asked for "/", so a single such entry proves that it was not
        // served.
        QCOMPARE(handler.calls(), QStringList({"service /", "service /third"}));
    }

    // With minThreads at 0 the pool may shrink to nothing, and the 20 ms interval makes that
    // happen quickly.
    void idleHandlersAreCleanedUp()
    {
        ScriptedHandler handler;
        TestServer server({{"minThreads", 0}, {"cleanupInterval", 20}}, &handler);
        {
            HttpTestClient a, b;
            QVERIFY(a.connectTo(server.port()));
            QVERIFY(b.connectTo(server.port()));
            a.send(getRequest("/", server.port()));
            b.send(getRequest("/", server.port()));
            QCOMPARE(a.readResponse().status, 200);
            QCOMPARE(b.readResponse().status, 200);
            // Both clients are still connected, so their handlers are in use and the clean-up must
            // leave them alone.
            QCOMPARE(server.listener()->connectionPool()->size(), 2);
        }
        // The clients went out of scope above, which closed their connections. The handlers go at
        // some later clean-up, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(server.listener()->connectionPool()->size(), 0, 10000);
    }

    // A clean-up removes the handlers that have been idle since the one before it, all at once and
    // not one per round.
    void idleHandlersOfABurstRetireTogether_data()
    {
        QTest::addColumn<bool>("usedBetween"); // one handler serves again between the two clean-ups
        QTest::addColumn<int>("left");
        QTest::newRow("all idle for a whole interval") << false << 0;
        QTest::newRow("one used again in between") << true << 1;
    }

    void idleHandlersOfABurstRetireTogether()
    {
        QFETCH(bool, usedBetween);
        QFETCH(int, left);
        ScriptedHandler handler;
        // The timer never fires during the test: the clean-ups are the test's.
        TestServer server({{"minThreads", 0}, {"cleanupInterval", 3600000}}, &handler);
        HttpConnectionHandlerPool *pool = server.listener()->connectionPool();
        {
            // Four connections open at the same time force the pool to create four handlers.
            HttpTestClient clients[4];
            for (HttpTestClient &client : clients) {
                QVERIFY(client.connectTo(server.port()));
                client.send(getRequest("/", server.port()));
            }
            for (HttpTestClient &client : clients)
                QCOMPARE(client.readResponse().status, 200);
            QCOMPARE(pool->size(), 4);
        }
        // The server learns of the closed connections on its own threads. A clean-up before that
        // would still find handlers in use.
        QTRY_COMPARE_WITH_TIMEOUT(pool->idleCount(), 4, 20000);
        // Runs in the pool's own thread and returns when it is done, so the size can be compared
        // right away. This first pass marks the beginning of the idle interval.
        QVERIFY(QMetaObject::invokeMethod(pool, "cleanup", Qt::BlockingQueuedConnection));
        QCOMPARE(pool->size(), 4); // idle since the clean-up before is what goes
        // The extra request interrupts the idle time of one handler, which therefore has to
        // survive the second clean-up.
        if (usedBetween) {
            HttpTestClient again;
            QVERIFY(again.connectTo(server.port()));
            again.send(getRequest("/", server.port()));
            QCOMPARE(again.readResponse().status, 200);
            again.socket.disconnectFromHost();
            // Back to 4 idle means that the request reused a handler and its connection has ended.
            // Without this wait the handler could survive for being busy, not for having been
            // used.
            QTRY_COMPARE_WITH_TIMEOUT(pool->idleCount(), 4, 20000);
        }
        QVERIFY(QMetaObject::invokeMethod(pool, "cleanup", Qt::BlockingQueuedConnection));
        // 0 when the whole burst stayed idle, 1 when one handler worked in between.
        QCOMPARE(pool->size(), left);
    }

    // New connections must be accepted and served without help from the event loop of the
    // listener's thread.
    void acceptsWhileTheListenersThreadIsBusy()
    {
        ScriptedHandler handler([](HttpRequest &, HttpResponse &response) { response.write("served", true); });
        TestServer server({}, &handler);
        QSemaphore release;
        QSemaphore blocked;
        // Holds the listener's own thread until the answer has come (or long after).
        QMetaObject::invokeMethod(server.listener(), [&release, &blocked] {
            // Reports that the thread is really held; queueing this function does not yet mean
            // that it runs.
            blocked.release();
            // Limited to a minute, so a failure elsewhere cannot hold the thread for good.
            release.tryAcquire(1, 60000);
        });
        // Connecting before this point could let the listener's thread accept the client while it
        // is still free.
        QVERIFY(blocked.tryAcquire(1, 20000));
        HttpTestClient client;
        QVERIFY(client.connectTo(server.port()));
        client.send(getRequest("/", server.port()));
        const RawResponse response = client.readResponse();
        // Comes before the comparisons, since a failing one leaves the method and TestServer's
        // destructor needs this thread to run its deletes.
        release.release();
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("served"));
    }

    void listenerGroupDefaults_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QList<qint64>>("expected"); // readTimeout, maxRequestSize, maxMultiPartSize, min, max, cleanup
        QTest::addColumn<bool>("sslWarning");
        QTest::newRow("defaults") << QVariantMap() << QList<qint64>({10000, 16000, 1000000, 1, 100, 1000}) << false;
        // The six values differ from the defaults and from one another, so a key that is ignored
        // or mixed up shows.
        QTest::newRow("given") << QVariantMap({{"readTimeout", 500}, {"maxRequestSize", 123}, {"maxMultiPartSize", 300000000},
                                               {"minThreads", 4}, {"maxThreads", 9}, {"cleanupInterval", 70}})
                               << QList<qint64>({500, 123, 300000000, 4, 9, 70}) << false;
        // Either SSL key alone must bring the warning, and the other settings keep their defaults.
        QTest::newRow("ssl key") << QVariantMap({{"sslKeyFile", "key.pem"}})
                                 << QList<qint64>({10000, 16000, 1000000, 1, 100, 1000}) << true;
        QTest::newRow("ssl cert") << QVariantMap({{"sslCertFile", "cert.pem"}})
                                  << QList<qint64>({10000, 16000, 1000000, 1, 100, 1000}) << true;
    }

    void listenerGroupDefaults()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(QList<qint64>, expected);
        QFETCH(bool, sslWarning);
        QTemporaryDir dir;
        QSettings settings(dir.path() + "/httpSettings.ini", QSettings::IniFormat);
        // The group stays open, because the pool reads its keys relative to it.
        settings.beginGroup("listener");
        for (auto it = keys.begin(); it != keys.end(); ++it)
            settings.setValue(it.key(), it.value());
        // Created before the pool, whose constructor may already log the warning.
        LogCapture log;
        ScriptedHandler handler;
        HttpConnectionHandlerPool pool(&settings, &handler);
        // Index 3 is the minimum: the pool starts with that many handlers, 1 by default and 4 in
        // the "given" row.
        QCOMPARE(pool.size(), int(expected.at(3)));
        const HttpConnectionSettings values = pool.connectionSettings();
        // Collected in the order of the expected column and widened to qint64, so that one
        // comparison covers six settings.
        QCOMPARE(QList<qint64>({values.readTimeout, values.maxRequestSize, values.maxMultiPartSize,
                                pool.minThreads(), pool.maxThreads(), pool.cleanupInterval()}),
                 expected);
        QCOMPARE(log.lines().contains("HttpConnectionHandlerPool: SSL is not supported"), sslWarning);
    }

    // A stock HTTP client: chunked answers decode, the connection is reused,
    // and a form upload arrives whole.
    void stockClientTalksToTheKit()
    {
        QMutex mutex;
        QSet<QThread *> threads;
        ScriptedHandler handler([&](HttpRequest &request, HttpResponse &response) {
            {
                QMutexLocker lock(&mutex);
                threads.insert(QThread::currentThread());
            }
            QTemporaryFile *file = request.getUploadedFile("fwFile");
            // The two writes below are not marked as last, so the client gets a chunked answer and
            // has to join the pieces.
            response.setHeader("Content-Type", "application/json");
            response.write("{\"n\":\"" + request.getParameter("n") + "\"", false);
            // -1 stands for no uploaded file, which differs from an empty file of size 0.
            response.write(",\"file\":" + QByteArray::number(file ? file->size() : -1) + "}", false);
        });
        TestServer server({}, &handler);
        QNetworkAccessManager manager;
        const QString base = QString("http://127.0.0.1:%1").arg(server.port());
        for (int i = 1; i <= 3; ++i) {
            QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(base + "/q?n=" + QString::number(i))));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            // Runs the event loop that QNetworkAccessManager depends on. The signal cannot come
            // before this, so creating the spy after the request is early enough.
            QVERIFY(finished.wait(10000));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), "{\"n\":\"" + QByteArray::number(i) + "\",\"file\":-1}");
            reply->deleteLater();
        }
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"n\"");
        field.setBody("upload");
        QHttpPart filePart;
        filePart.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"fwFile\"; filename=\"fw.bin\"");
        // Qt picks the boundary itself here, so the parser has to take it from the header.
        filePart.setBody(awkwardFileBytes());
        multi->append(field);
        multi->append(filePart);
        QNetworkReply *reply = manager.post(QNetworkRequest(QUrl(base + "/update?action=fwmanualupdate")), multi);
        // The parts are read while the upload runs, so they must live as long as the reply. As its
        // child they are deleted with it.
        multi->setParent(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // The file is 73042 bytes: 3000 + 39 + 70000 + 3.
        QCOMPARE(reply->readAll(), "{\"n\":\"upload\",\"file\":" + QByteArray::number(awkwardFileBytes().size()) + "}");
        reply->deleteLater();
        QCOMPARE(handler.calls().count("notify FW Update Start"), 1);
        // Three GETs and the upload ran on one thread, as expected when the client reuses its
        // connection.
        QCOMPARE(threads.size(), 1);
    }

    // A port that cannot be bound leaves an object that exists but does not listen; the failure
    // shows in isListening() and the log.
    void portInUseLeavesTheListenerQuiet()
    {
        QTcpServer holder;
        // Keeps a port occupied for the whole test. The system chooses it, so the test does not
        // depend on a fixed number being free.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir dir;
        QSettings settings(dir.path() + "/httpSettings.ini", QSettings::IniFormat);
        settings.beginGroup("listener");
        settings.setValue("host", "127.0.0.1");
        settings.setValue("port", holder.serverPort());
        // Has to exist before the listener, which tries to bind in its constructor.
        LogCapture log;
        ScriptedHandler handler;
        HttpListener listener(&settings, &handler);
        QVERIFY(!listener.isListening());
        QVERIFY(log.contains(QString("HttpListener: Cannot bind on port %1").arg(holder.serverPort())));
    }
};

// TestHttpServer is a Q_OBJECT class declared in a .cpp file, so the .moc include below is needed
// to supply its meta-object code.
ORBICON_TEST_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
