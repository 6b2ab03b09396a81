// The speakerphone road through the real programs: Orbicon (which starts the
// real audio relay and play-through), an AudioRelayTestClient as
// "AudioPlayThrough" feeding the virtual speaker's buffers, a TCP client on
// the virtual speaker's port and the speakerphone stand-in on UDP 4433.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "AudioRelayClientProcess.h"
#include "FramePattern.h"
#include "QuicAudioFixtures.h"
#include "QuicAudioPacket.h"
#include "QuicTestCerts.h"
#include "QuicTestPeer.h"
#include "SharedPortLock.h"

#include <QDir>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

using namespace AppProcess;

namespace {

const QString kRelaySocket = QStringLiteral("/run/orbicon/com.zolt.Audio.PlayThroughHelper");
// Bytes of sound in one buffer, and in one packet behind its header, so the 20 buffers measured
// below come to 38400 bytes on the TCP side.
constexpr int kPcmBytes = 1920;


// Port 0 lets the kernel choose a free port. The probe closes on return, which leaves the number
// free for Orbicon to bind; a result of 0 means that listening failed.
quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void writePlist(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<plist version=\"1.0\"><dict><key>virtual_installed</key><true/></dict></plist>\n");
}

// The PCM of each 1940-byte packet, in order.
QList<QByteArray> pcmOfPackets(const QByteArray &stream)
{
    QList<QByteArray> out;
    // Whole packets count, so the stream may be read while data is still arriving: 3000 bytes give
    // one packet, and the remaining 1060 wait for a later call with more data.
    for (int pos = 0; pos + QuicAudioPacket::PacketBytes <= stream.size(); pos += QuicAudioPacket::PacketBytes)
        out << stream.mid(pos + QuicAudioPacket::HeaderBytes, kPcmBytes);
    return out;
}

// The programs Orbicon started in this home (relays, play-through, camera
// extension) outlive it; they are ended with the test.
void endProgramsOfHome(const QString &homePath)
{
    // The kernel lists the environment as NAME=value entries parted by zero bytes. Comparing a
    // whole entry keeps a home such as /tmp/a from matching /tmp/ab.
    const QByteArray entry = "HOME=" + QFile::encodeName(homePath);
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString &name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Names in /proc that aren't numbers belong to no process. The test skips its own pid so
        // that it can't kill itself.
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        QFile environ(QString("/proc/%1/environ").arg(pid));
        // Processes that have ended since the listing, or whose environment this user may not
        // read, fail to open and are left alone.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry))
            ::kill(pid_t(pid), SIGKILL);
    }
}

} // namespace

class TestQuicRelayRoad : public QObject
{
    Q_OBJECT

    SharedPortLock appPortLock {kPort};
    SharedPortLock udpLock {4433};
    QuicTestCerts certs;

private slots:
    void initTestCase()
    {
        // The application's port is claimed before UDP 4433; if either stays taken, the whole
        // class is skipped rather than failed.
        ORBICON_SKIP_IF(portSkipReason(appPortLock));
        if (!udpLock.acquire(kPortLockWaitMs))
            QSKIP("another build tree holds UDP port 4433 too long");
        QVERIFY2(certs.make(), qPrintable(certs.error()));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    // Follows sound both ways: buffers from the play-through client must reach the TCP client and
    // the QUIC peer, then packets from the peer must come back as microphone callbacks. The steps
    // build on one another, so their order matters.
    void speakerToPeerAndTcpMicrophoneBack()
    {
        QuicTestPeer peer;
        QuicTestPeer::Options options;
        options.certFile = certs.serverCert();
        options.keyFile = certs.serverKey();
        options.keyPassword = QString::fromLatin1(QuicTestCerts::KeyPassword);
        const QUIC_STATUS status = peer.start(options);
        if (status == QUIC_STATUS_ADDRESS_IN_USE)
            QSKIP("UDP port 4433 is taken");
        QVERIFY(QUIC_SUCCEEDED(status));

        ChildHome home;
        // Declared right after the home, so it runs before the home folder is destroyed, and it
        // also runs when a failed check returns early.
        const auto endPrograms = qScopeGuard([&home] { endProgramsOfHome(home.path()); });
        home.extra.insert("ORBICON_AUDIO_RELAY_CLIENTS", "AudioRelayTestClient");
        const QString settingsDir = home.documents() + "/Zolt/Zolt_Tevo";
        writePlist(settingsDir + "/VirtualZirSettings.plist");
        const quint16 speakerPort = freeTcpPort();
        QVERIFY(speakerPort != 0);
        {
            // The inner scope destroys the QSettings object, which writes the file out before
            // Orbicon starts.
            QSettings ini(settingsDir + "/tevo_setting_info.ini", QSettings::IniFormat);
            ini.setValue("SETTING/quicCaFile", certs.caFile());
            ini.setValue("SETTING/virtualSpeakerPort", speakerPort);
        }

        // Orbicon registers its relays and starts the audio relay itself.
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.path() + kRelaySocket), kServingMs);
        AudioRelayClientProcess speaker("AudioPlayThrough", TestEnv::program("AudioRelayTestClient"),
                                        home.environment());
        QVERIFY(!speaker.askIdentifier().isEmpty());

        QTcpSocket tcp;
        QByteArray tcpBytes;
        connect(&tcp, &QTcpSocket::readyRead, [&] { tcpBytes += tcp.readAll(); });
        tcp.connectToHost(QHostAddress::LocalHost, speakerPort);
        QVERIFY2(tcp.waitForConnected(kConnectMs), qPrintable(tcp.errorString()));

        // Buffers reach the TCP client once Orbicon has joined the relay.
        int seed = 1;
        // Buffers sent too early are lost, so one new buffer goes out per attempt, followed by up
        // to 500 ms of waiting, until something arrives.
        QVERIFY(QTest::qWaitFor(
            [&] {
                speaker.command(QString("buffers %1 1").arg(seed++));
                return QTest::qWaitFor([&] { return !tcpBytes.isEmpty(); }, 500);
            },
            kServingMs));

        // The page starts the speakerphone's virtual speaker.
        QCOMPARE(json(get("/list?action=startvc&name=HALO80&ip=127.0.0.1")).value("Reason").toString(),
                 QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), kServingMs);
        // The client sends once its stream exists; buffers from before are dropped.
        QVERIFY(QTest::qWaitFor(
            [&] {
                speaker.command(QString("buffers %1 1").arg(seed++));
                return QTest::qWaitFor([&] { return peer.receivedBytes() > 0; }, 500);
            },
            kServingMs));

        // The warm-up seeds count up from 1, so seeds 100 to 119 tell the measured buffers from
        // late warm-up ones.
        const int first = 100;
        const int count = 20;
        tcpBytes.clear();
        const int peerBefore = peer.received().size();
        speaker.command(QString("buffers %1 %2").arg(first).arg(count));
        QTRY_VERIFY_WITH_TIMEOUT(tcpBytes.size() >= count * kPcmBytes, kServingMs);
        for (int i = 0; i < count; ++i)
            QVERIFY2(tcpBytes.contains(FramePattern::make(first + i, kPcmBytes)), qPrintable(QString::number(i)));
        // Every buffer leaves as one packet, in order.
        QList<QByteArray> sent;
        // The assignment refreshes the list at each poll, and the wait ends when the last pattern,
        // seed 119, has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(
            (sent = pcmOfPackets(peer.received().mid(peerBefore))).contains(FramePattern::make(first + count - 1, kPcmBytes)),
            kServingMs);
        const QByteArray all = peer.received().mid(peerBefore);
        for (int pos = 0; pos + QuicAudioPacket::PacketBytes <= all.size(); pos += QuicAudioPacket::PacketBytes)
            QVERIFY(QuicAudioPacket::headerValid(all.constData() + pos, QuicAudioPacket::PacketBytes));
        // Other packets may lie between, but the patterns must follow one another: for 100, 102,
        // 101 the counter stops at 2, because 102 went by before its turn.
        int next = 0;
        for (const QByteArray &pcm : sent)
            if (next < count && pcm == FramePattern::make(first + next, kPcmBytes))
                ++next;
        QCOMPARE(next, count);

        // The speakerphone's packets come back as the play-through's microphone data.
        const int mark = speaker.mark();
        QVERIFY(peer.send(QuicAudioFixtures::packets(11, 3), 700));
        QStringList expected;
        for (int i = 0; i < 3; ++i)
            expected << "onReceiveMicrophoneData:byIdentifier: " + QString::number(kPcmBytes) + ' ' +
                            QString::fromLatin1(FramePattern::digest(QuicAudioFixtures::pcmChunk(11 + i)));
        // Cuts the last word off each callback line, leaving the size and digest that the expected
        // lines hold. Comparing whole lists also catches doubled or reordered chunks.
        const auto microphone = [&] {
            QStringList got;
            for (const QString &line : speaker.callbacksSince(mark))
                if (line.startsWith("onReceiveMicrophoneData"))
                    got << line.left(line.lastIndexOf(' '));
            return got;
        };
        QTRY_COMPARE_WITH_TIMEOUT(microphone(), expected, kServingMs);

        // Stopping the virtual speaker ends the connection.
        QVERIFY(json(get("/list?action=stopvc&name=HALO80")).value("Result").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!peer.connected(), kServingMs);

        terminate(*app);
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    }
};

ORBICON_TEST_MAIN(TestQuicRelayRoad)
#include "tst_quicrelayroad_process.moc"
