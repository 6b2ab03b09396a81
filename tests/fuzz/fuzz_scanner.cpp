#include "FuzzRegistry.h"

#include "Scanner.h"

#include <QByteArray>
#include <QList>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <poll.h>

// The discovery peer's datagrams, through its own socket on loopback: an
// input is a state byte (paired or free, paired to this sender or another
// server), then up to eight datagrams separated by the byte 0x01, each sent
// to the scanner and handled before the next. Rules: only an invitation from
// a known sender that names this computer's identifier connects, to its
// sender; every answer names a known peer and an answer verb.

namespace {

constexpr int kDatagrams = 8;
const QString kPcId = QStringLiteral("3f2c9a1e-7b44-4d0e-9c1a-5e6f7a8b9c0d");

void broken(const QString &what)
{
    FuzzHarness::onViolation()(what);
}

// The scanner shares its port, so it takes one from below the system's
// ephemeral range that no socket holds.
quint16 unusedPort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(10000));
        QUdpSocket probe;
        if (probe.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
            return port;
    }
    return 0;
}

struct Peer
{
    QUdpSocket sender;
    QUdpSocket answers;
    Scanner::Ports ports;
    Scanner *scanner = nullptr;
    QList<QVariantList> invitations;

    Peer()
    {
        sender.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress);
        answers.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress);
        ports.listen = unusedPort();
        ports.answer = answers.localPort();
        ports.broadcast = QHostAddress(QHostAddress::LocalHost);
        // Kept for the process: its sockets outlive the application object.
        scanner = new Scanner(ports, false);
        scanner->setPcId(kPcId);
        scanner->onFirstInfoCompleted();
        QObject::connect(scanner, &Scanner::connectWebSocket,
                         [this](QString ip, int port, QString code, int version) {
                             invitations.append({ip, port, code, version});
                         });
    }

    bool arrived(int ms) const
    {
        QUdpSocket *socket = scanner->socketAt(0);
        if (!socket)
            return false;
        pollfd p{int(socket->socketDescriptor()), POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // Handles what is waiting (the scanner's own keep-alive, a late datagram).
    void drain()
    {
        for (int n = 0; n < 16 && arrived(0); ++n)
            scanner->processPendingDatagrams();
        while (arrived(0))
            scanner->socketAt(0)->receiveDatagram();
        invitations.clear();
    }

    void checkAnswers()
    {
        while (answers.hasPendingDatagrams()) {
            const QList<QByteArray> fields = answers.receiveDatagram().data().split(';');
            const QByteArray head = fields.value(0);
            const QByteArray verb = fields.value(1);
            if (head != "Orbicon2ToVantor2" && head != "Orbicon2ToZoltPTZ")
                broken(QStringLiteral("an answer to %1").arg(QString::fromLatin1(head.left(40))));
            if (verb != "ScanAck.2" && verb != "InviteAck.2" && verb != "UvcListAck.1")
                broken(QStringLiteral("an answer %1").arg(QString::fromLatin1(verb.left(40))));
        }
    }
};

} // namespace

ORBICON_FUZZ_TARGET(fuzz_scanner)
{
    FuzzHarness::ensureApplication();
    static Peer &peer = *new Peer;
    if (size < 1 || peer.ports.listen == 0 || !peer.scanner->socketAt(0))
        return 0;
    if (data[0] & 1)
        peer.scanner->onWebSocketConnected(QHostAddress(data[0] & 2 ? QStringLiteral("127.0.0.1") : QStringLiteral("10.0.0.9")));
    else
        peer.scanner->onWebSocketDisconnected();
    const QList<QByteArray> datagrams =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), int(size - 1)).split('\x01');
    for (int i = 0; i < datagrams.size() && i < kDatagrams; ++i) {
        const QByteArray bytes = datagrams.at(i);
        peer.drain();
        if (peer.sender.writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), peer.ports.listen) != bytes.size()
            || !peer.arrived(1000))
            continue;
        peer.scanner->processPendingDatagrams();
        // What the scanner read: the text up to a zero byte, split at ";".
        const int zero = bytes.indexOf('\0');
        const QStringList fields = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero)).split(QLatin1Char(';'));
        const bool knownSender = fields.value(0) == QLatin1String("Vantor2ToOrbicon2")
                                 || fields.value(0) == QLatin1String("ZoltPTZToOrbicon2");
        const bool invitesUs = knownSender && fields.value(1) == QLatin1String("Invite.2") && fields.size() >= 6
                               && fields.value(5) == kPcId;
        if (!peer.invitations.isEmpty() && !invitesUs)
            broken(QStringLiteral("connected on a datagram that invites no one here"));
        for (const QVariantList &call : qAsConst(peer.invitations)) {
            if (call.value(0).toString() != QLatin1String("127.0.0.1") || call.value(3).toInt() != 2)
                broken(QStringLiteral("connected to %1").arg(call.value(0).toString()));
        }
        peer.checkAnswers();
    }
    return 0;
}
