// Requests per second and latency of the HTTP server kit on loopback for a
// small JSON answer written the way the web controllers write it, over one
// kept-alive connection and over a new connection per request.
//
//   bench_httpserver [requests per run, default 5000] [clients, default 1]

#include "httpserver/HttpListener.h"
#include "httpserver/HttpRequest.h"
#include "httpserver/HttpRequestHandler.h"
#include "httpserver/HttpResponse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// The handler keeps no state, so the single instance made in main can answer requests from several
// server threads at once. Adding members here would need locking.
class JsonHandler : public HttpRequestHandler
{
public:
    void service(HttpRequest &, HttpResponse &response) override
    {
        response.setHeader("Content-Type", "application/json");
        response.write("{\n    \"Key\": \"20240131_235959\",\n    \"Reason\": \"OK\",\n    \"Result\": true\n}\n", false);
    }
};

// Reads one chunked or Content-Length answer; false on a broken connection.
bool readAnswer(QTcpSocket &socket, QByteArray &buffer)
{
    for (;;) {
        // The buffer is searched before the socket is read, so bytes left over from an earlier
        // read are used first. Without a complete head the loop just waits for more.
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = buffer.left(headEnd);
            const int lengthAt = head.indexOf("Content-Length: ");
            int end = -1;
            if (lengthAt >= 0) {
                // 16 is the length of "Content-Length: ", so the number starts right behind it and
                // runs to the end of that header line.
                const int length = head.mid(lengthAt + 16, head.indexOf("\r\n", lengthAt) - lengthAt - 16).toInt();
                if (buffer.size() >= headEnd + 4 + length)
                    end = headEnd + 4 + length;
            } else {
                // Without a length the answer ends at the zero-size chunk. Searching from the
                // head's own end also finds it when the body is empty, and 7 is the length of the
                // searched pattern.
                const int last = buffer.indexOf("\r\n0\r\n\r\n", headEnd);
                if (last >= 0)
                    end = last + 7;
            }
            if (end >= 0) {
                // Only this answer is cut off; anything behind it stays in the buffer for the next
                // call.
                buffer.remove(0, end);
                return true;
            }
        }
        // The 10 seconds apply to each wait, not to the whole answer, so a slow but steady sender
        // does not time out.
        if (!socket.waitForReadyRead(10000))
            return false;
        buffer += socket.readAll();
    }
}

struct Result
{
    // Successful requests only; a failed one is counted below and leaves no sample.
    QVector<qint64> latenciesNs;
    qint64 failures = 0;
};

// Runs on a plain std::thread without an event loop, so the socket is created here and driven by
// the blocking waitFor calls alone.
Result runClient(quint16 port, int requests, bool keepAlive)
{
    Result result;
    result.latenciesNs.reserve(requests);
    const QByteArray request = "GET /list?action=getmode HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    QTcpSocket socket;
    QByteArray buffer;
    QElapsedTimer timer;
    for (int i = 0; i < requests; ++i) {
        // The clock starts before connecting, so the latency includes the TCP handshake whenever a
        // new connection is made: on each request without keep-alive, otherwise on the first one
        // and after a drop.
        timer.start();
        if (!keepAlive || socket.state() != QAbstractSocket::ConnectedState) {
            socket.abort();
            buffer.clear();
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000)) {
                ++result.failures;
                continue;
            }
            socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        socket.write(request);
        socket.flush();
        if (!readAnswer(socket, buffer)) {
            ++result.failures;
            // Dropping the connection forces a reconnect with an empty buffer; otherwise a late
            // answer could be taken for that of the next request.
            socket.abort();
            continue;
        }
        result.latenciesNs << timer.nsecsElapsed();
        // Waiting for the server's close comes after the sample is taken, so it adds to the wall
        // time but not to the latency.
        if (!keepAlive)
            socket.waitForDisconnected(1000);
    }
    return result;
}

void report(const char *name, int clients, const QVector<Result> &results, qint64 wallNs)
{
    QVector<qint64> all;
    qint64 failures = 0;
    for (const Result &r : results) {
        all += r.latenciesNs;
        failures += r.failures;
    }
    std::sort(all.begin(), all.end());
    // Picks a sorted sample by rounding the index down and turns nanoseconds into microseconds:
    // with 5000 samples, p99 is index int(4999 * 0.99) = 4949.
    auto pct = [&](double p) { return all.isEmpty() ? 0.0 : all.at(int((all.size() - 1) * p)) / 1000.0; };
    std::printf("%-22s clients=%d requests=%d failures=%lld  %.0f req/s  latency us: p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n",
                name, clients, int(all.size()), static_cast<long long>(failures), all.size() * 1e9 / double(wallNs),
                pct(0.5), pct(0.9), pct(0.99), pct(1.0));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    const int requests = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int clients = argc > 2 ? std::max(1, atoi(argv[2])) : 1;

    QTemporaryDir dir;
    QSettings settings(dir.path() + "/httpSettings.ini", QSettings::IniFormat);
    settings.beginGroup("listener");
    settings.setValue("host", "127.0.0.1");
    // Port 0 lets the system choose a free port, which is read back through serverPort() below.
    settings.setValue("port", 0);
    settings.setValue("minThreads", clients);
    settings.setValue("maxThreads", 100);

    // The listener runs its own event loop, as the application's GUI thread does.
    JsonHandler handler;
    QThread serverThread;
    serverThread.start();
    QObject context;
    context.moveToThread(&serverThread);
    HttpListener *listener = nullptr;
    // The context object lives in serverThread, so the lambda runs there. The blocking call
    // returns only once listener is set, which also keeps the captured references valid.
    QMetaObject::invokeMethod(&context, [&] { listener = new HttpListener(&settings, &handler); },
                              Qt::BlockingQueuedConnection);
    const quint16 port = listener->serverPort();

    for (bool keepAlive : {true, false}) {
        runClient(port, std::min(200, requests), keepAlive); // warm-up
        // Sized before the threads start, so each client writes its own element and nothing is
        // resized meanwhile.
        QVector<Result> results(clients);
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] { results[c] = runClient(port, requests, keepAlive); });
        for (auto &t : threads)
            t.join();
        report(keepAlive ? "keep-alive" : "connection per request", clients, results, wall.nsecsElapsed());
    }

    // The listener is deleted on the thread that created it. This must come before quit(), because
    // the blocking call needs that thread's event loop to run it.
    QMetaObject::invokeMethod(&context, [&] { delete listener; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
