// Video to the management server: 320x180 frames at 30 a second from a relay
// thread into the bridge, through the server link (decision and copy on the
// relay thread, the send on the link's thread) to a WebSocket server on
// loopback. Each frame carries its send time; the server notes its arrival.
// The reference, measured in the same run, sends the same frames from the
// same kind of thread through a plain QWebSocket: the transport alone.
//
//   bench_serverlink [frames, default 300]
//
// Prints frames per second received, the mean and worst frame latency of
// both roads and their ratio; the target is 30 frames a second, each under
// 50 ms.

#include "WebSocketClient.h"
#include "ZirAgent.h"
#include "ipc_frame.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

constexpr int kFrameBytes = 320 * 180 * 3 / 2; // one NV12 picture's worth
const QString kCamera = QStringLiteral("A1,RL46,S23,RL,1.0.23.4,READY,1,1,0,0,1,1,0,10.0.0.5,00:11:22:33:44:55");

struct Result
{
    int received = 0;
    double seconds = 0;
    double meanMs = 0;
    double worstMs = 0;
};

// The server's end of the first connection to it.
QWebSocket *acceptOne(QWebSocketServer &server)
{
    while (!server.hasPendingConnections())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return server.nextPendingConnection();
}

// Lets `sendFrame` push `frames` stamped frames from a thread at 30 a
// second, and collects their latencies at the server's end `peer`.
template <class Send>
Result measure(QWebSocket *peer, int frames, Send sendFrame)
{
    std::vector<double> latencies;
    qint64 firstAt = 0, lastAt = 0;
    QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer, [&](const QByteArray &m) {
        const qint64 at = nowUs();
        qint64 sent = 0;
        std::memcpy(&sent, m.constData(), sizeof sent);
        latencies.push_back(double(at - sent) / 1000.0);
        if (!firstAt)
            firstAt = at;
        lastAt = at;
    });
    QThread *relay = QThread::create([&]() {
        QByteArray picture(kFrameBytes, '\x5a');
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / 30));
            const qint64 t = nowUs();
            std::memcpy(picture.data(), &t, sizeof t);
            sendFrame(picture);
        }
    });
    relay->start();
    const auto deadline = Clock::now() + std::chrono::seconds(frames / 30 + 20);
    while ((!relay->isFinished() || int(latencies.size()) < frames) && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    relay->wait();
    delete relay;
    QObject::disconnect(peer, &QWebSocket::binaryMessageReceived, nullptr, nullptr);
    Result r;
    r.received = int(latencies.size());
    r.seconds = double(lastAt - firstAt) / 1e6;
    for (double l : latencies) {
        r.meanMs += l;
        r.worstMs = std::max(r.worstMs, l);
    }
    if (r.received)
        r.meanMs /= r.received;
    return r;
}

void print(const char *name, const Result &r)
{
    const double rate = r.seconds > 0 ? (r.received - 1) / r.seconds : 0;
    std::printf("%-10s %5d frames  %6.1f frames/s  mean %7.3f ms  worst %7.3f ms\n", name, r.received, rate,
                r.meanMs, r.worstMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 300;

    // The reference: a plain socket, the send handed to its thread.
    QWebSocketServer refServer(QStringLiteral("reference"), QWebSocketServer::NonSecureMode);
    refServer.listen(QHostAddress::LocalHost, 0);
    QWebSocket plain;
    plain.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(refServer.serverPort())));
    QWebSocket *refPeer = acceptOne(refServer);
    while (plain.state() != QAbstractSocket::ConnectedState)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const Result reference = measure(refPeer, frames, [&plain](const QByteArray &picture) {
        QMetaObject::invokeMethod(&plain, [&plain, copy = QByteArray(picture)]() { plain.sendBinaryMessage(copy); },
                                  Qt::QueuedConnection);
    });

    // The link: the bridge's relay with an executor that has one camera.
    ZirAgent *bridge = ZirAgent::instance();
    QObject::connect(bridge, &ZirAgent::sendCmdToManager, bridge, [bridge](int cmd, QString) {
        if (cmd == ZirAgent::CMD_GET_ZIR_INFO)
            bridge->receiveCmdFromManager(cmd, kCamera);
        else if (cmd == ZirAgent::CMD_RUN_VIDEO_START)
            bridge->receiveCmdFromManager(cmd, QStringLiteral("OK"));
    });
    bridge->receiveCmdFromManager(ZirAgent::CMD_GET_ALLCAM_INFO, kCamera);
    QWebSocketServer linkServer(QStringLiteral("vantor"), QWebSocketServer::NonSecureMode);
    linkServer.listen(QHostAddress::LocalHost, 0);
    WebSocketClient link(nullptr, nullptr);
    QObject::connect(bridge, &ZirAgent::receiveVideoToVnt, &link, &WebSocketClient::onReceiveVideo,
                     Qt::DirectConnection);
    link.setMode(2);
    link.connectServer(QStringLiteral("127.0.0.1"), linkServer.serverPort(), true);
    QWebSocket *linkPeer = acceptOne(linkServer);
    while (link.state() != QAbstractSocket::ConnectedState)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    link.startServerVideo(1, QStringLiteral("A1"), QStringLiteral("StartVideo"));
    const Result viaLink = measure(linkPeer, frames, [bridge](const QByteArray &picture) {
        ipc_frame f;
        f.size = picture.size();
        f.chid = 0;
        f.zirSN = QStringLiteral("A1");
        f.data = reinterpret_cast<unsigned char *>(const_cast<char *>(picture.constData()));
        bridge->receiveStreamFromManager(f);
    });

    print("reference", reference);
    print("link", viaLink);
    if (reference.meanMs > 0)
        std::printf("ratio (link / reference), mean latency: %.2f\n", viaLink.meanMs / reference.meanMs);
    const double rate = viaLink.seconds > 0 ? (viaLink.received - 1) / viaLink.seconds : 0;
    std::printf("target: 30 frames/s, each under 50 ms: %s\n",
                viaLink.received == frames && rate > 29.0 && viaLink.worstMs < 50.0 ? "met" : "not met");
    return 0;
}
