// Audio packets from zoltQUIC to the speakerphone stand-in over loopback
// QUIC (UDP 4433), beside a plain UDP exchange of the same datagrams with
// the same window measured in the same run. Prints packets/s unpaced (the
// send tick called back to back, at most the send buffers in flight) and
// the latency (p50, p99) at 50 packets a second through the 10 ms ticks,
// then the ratios. Certificates are made with openssl in a private folder.
//
//   bench_quic [--packets N] [--seconds S]
//     N: packets of the unpaced case (20000); S: length of the paced case (5)
#include "QuicAudioFixtures.h"
#include "QuicAudioPacket.h"
#include "QuicAudioReassembler.h"
#include "QuicTestCerts.h"
#include "QuicTestPeer.h"
#include "zoltQUIC.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindow = 16; // the bridge's send buffers

qint64 nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

// Plain UDP: datagrams of one packet's size, each answered by a one-byte
// acknowledgement, at most kWindow unanswered.
double referencePacketsPerSecond(int packets)
{
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
    connect(tx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::thread echo([&] {
        char buf[2048];
        for (int i = 0; i < packets; ++i) {
            sockaddr_in from {};
            socklen_t fromLen = sizeof from;
            if (recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) <= 0)
                break;
            sendto(rx, "a", 1, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        }
    });
    const QByteArray packet = QuicAudioFixtures::packet(1);
    const qint64 start = nowNs();
    int sent = 0;
    int acked = 0;
    char ack;
    while (acked < packets) {
        while (sent < packets && sent - acked < kWindow) {
            send(tx, packet.constData(), size_t(packet.size()), 0);
            ++sent;
        }
        if (recv(tx, &ack, 1, 0) == 1)
            ++acked;
    }
    const double seconds = double(nowNs() - start) / 1e9;
    echo.join();
    close(rx);
    close(tx);
    return packets / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orbicon.media.quic.debug=false"));
    int packets = 20000;
    int seconds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--packets"))
            packets = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atoi(argv[++i]);
    }

    QuicTestCerts certs;
    if (!certs.make()) {
        std::fprintf(stderr, "certificates: %s\n", qPrintable(certs.error()));
        return 1;
    }
    const double reference = referencePacketsPerSecond(packets);

    std::mutex latencyLock;
    std::vector<double> latenciesMs;
    QuicAudioReassembler reassembler;
    std::atomic<bool> paced {false};
    QuicTestPeer peer;
    peer.setReceiveHook([&](const char* data, int length) {
        if (!paced)
            return;
        const qint64 now = nowNs();
        for (const QByteArray& p : reassembler.feed(data, length)) {
            qint64 stamp;
            std::memcpy(&stamp, p.constData() + QuicAudioPacket::HeaderBytes, 8);
            std::lock_guard<std::mutex> lock(latencyLock);
            latenciesMs.push_back(double(now - stamp) / 1e6);
        }
    });
    QuicTestPeer::Options options;
    options.certFile = certs.serverCert();
    options.keyFile = certs.serverKey();
    options.keyPassword = QString::fromLatin1(QuicTestCerts::KeyPassword);
    options.keepBytes = false;
    const QUIC_STATUS status = peer.start(options);
    if (QUIC_FAILED(status)) {
        std::fprintf(stderr, "UDP port 4433: status %d\n", status);
        return 2;
    }

    zoltQUIC quic;
    ZoltQuicWaits waits;
    waits.closeSleepMs = 50;
    quic.setWaits(waits);
    quic.setTrust({certs.caFile(), {}});
    quic.setTargetAddress(QStringLiteral("127.0.0.1"));
    quic.setClientSenderStatus(true);
    quic.start();
    QElapsedTimer wait;
    wait.start();
    while (!quic.streamOpen() && wait.elapsed() < 20000)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!quic.streamOpen()) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }

    // Unpaced: the send tick back to back, waiting only for a free buffer.
    const QByteArray chunk = QuicAudioFixtures::pcmChunk(1);
    const qint64 start = nowNs();
    for (int i = 0; i < packets; ++i) {
        while (quic.sendsInFlight() >= kWindow)
            std::this_thread::yield();
        quic.updateClientSenderBuffer(chunk, true);
        quic.mac_clientStartSend_RodarerByTimer();
    }
    const qint64 expected = qint64(packets) * QuicAudioPacket::PacketBytes;
    while (peer.receivedBytes() < expected && double(nowNs() - start) / 1e9 < 120)
        std::this_thread::yield();
    const double unpaced = double(peer.receivedBytes() / QuicAudioPacket::PacketBytes) / (double(nowNs() - start) / 1e9);

    // Paced: one chunk every 20 ms through the ticks, stamped when queued.
    paced = true;
    int seq = 0;
    QTimer source;
    QObject::connect(&source, &QTimer::timeout, [&] {
        QByteArray pcm = QuicAudioFixtures::pcmChunk(++seq);
        const qint64 t = nowNs();
        std::memcpy(pcm.data(), &t, 8);
        quic.updateClientSenderBuffer(pcm, true);
    });
    source.start(20);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    source.stop();

    quic.setClientSenderStatus(false);
    while (quic.isRunning())
        app.processEvents(QEventLoop::AllEvents, 10);

    std::lock_guard<std::mutex> lock(latencyLock);
    std::printf("reference UDP (window %d): %.0f packets/s\n", kWindow, reference);
    std::printf("zoltQUIC unpaced: %.0f packets/s (%.1fx real time, ratio to reference %.3f)\n", unpaced, unpaced / 50.0,
                unpaced / reference);
    std::printf("zoltQUIC at 50/s: %zu packets, latency p50 %.2f ms, p99 %.2f ms\n", latenciesMs.size(),
                percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.99));
    return 0;
}
