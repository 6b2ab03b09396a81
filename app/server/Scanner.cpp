/*
 * Answers UDP requests made of semicolon-separated text, through which servers find this computer,
 * invite it to connect and ask for its cameras. A datagram passes processPendingDatagrams(), which
 * limits and normalises it, then handle(), which picks the answer method by sender kind and verb;
 * the reply leaves through send(). The slot index, request size and log flag set for the current
 * datagram are members that the answer methods rely on, so handle() must run after they are set.
 * An accepted invitation ends in the connectWebSocket signal, and the connection slots feed the
 * link's state back into later answers.
 */
#include "Scanner.h"

#include "AgentLog.h"
#include "SecretMask.h"
#include "ServerPairing.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSettings>
#include <QTimer>
#include <QUdpSocket>

namespace {

constexpr int kKeepAliveMs = 30000;
const QString kFromServer = QStringLiteral("Vantor2ToOrbicon2");
const QString kFromPtzClient = QStringLiteral("ZoltPTZToOrbicon2");
const QString kVantor = QStringLiteral("Vantor2");
const QString kZoltPtz = QStringLiteral("ZoltPTZ");
const QString kSep = QStringLiteral(";");

// Missing fields read empty: nothing outside the list is touched.
QString field(const QStringList &fields, int n) { return fields.value(n); }

// A request headed "Vantor2ToOrbicon2" is answered under "Orbicon2ToVantor2".
QString answerHead(const QString &peer) { return QStringLiteral("Orbicon2To") + peer; }

// Fields of this computer's own whose length no request decides.
constexpr int kHostNameChars = 63;
constexpr int kVersionChars = 32;
constexpr int kHardwareAddressChars = 32;

QString bracketed(const QStringList &texts)
{
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// A missing file or key gives the text "NULL", so the version field of a scan answer is filled
// even then.
QString applicationVersion()
{
    const QSettings version(Paths::resourcesDir() + QStringLiteral("/Version.ini"), QSettings::IniFormat);
    return version.value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL")).toString();
}

// Takes the first interface that is not loopback and has an address, in the system's order; the
// result is empty when there is none.
QString hardwareAddress()
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : all) {
        if (!(i.flags() & QNetworkInterface::IsLoopBack) && !i.hardwareAddress().isEmpty())
            return i.hardwareAddress();
    }
    return QString();
}

// The access code of an invitation and the installation identifier (also
// the web-login key) never reach the log in the clear.
QString maskedForLog(const QString &text)
{
    // The positions count from 0: in "Vantor2ToOrbicon2;Invite.2;a;CODE;8080;ID" fields 3 and 5,
    // CODE and ID, are masked. Other verbs pass unchanged, so a new message that carries a secret
    // needs its own entry here.
    QStringList fields = text.split(kSep);
    const QString verb = field(fields, 1);
    QList<int> secret;
    if (verb == QLatin1String("Invite.2"))
        secret = {3, 5};
    else if (verb == QLatin1String("ScanAck.2"))
        secret = {8};
    // A truncated message may lack the field, hence the bound check before writing to it.
    for (int n : qAsConst(secret)) {
        if (n < fields.size())
            fields[n] = SecretMask::mask(fields.at(n));
    }
    return fields.join(kSep);
}

// Decodes the Base64 field and cuts it at the first zero byte, so "1234" followed by padding zeros
// gives "1234". An empty field gives an empty code.
QString accessCodeOf(const QString &base64)
{
    QByteArray code = QByteArray::fromBase64(base64.toLatin1());
    const int zero = code.indexOf('\0');
    if (zero >= 0)
        code.truncate(zero);
    return QString::fromLatin1(code);
}

} // namespace

Scanner::Scanner()
    : m_pairing(&ServerPairing::shared())
{
    construct(true);
}

Scanner::Scanner(const Ports &ports, bool watchNetwork)
    : m_ports(ports)
    , m_pairing(&ServerPairing::shared())
{
    construct(watchNetwork);
}

Scanner::~Scanner() = default;

void Scanner::construct(bool watchNetwork)
{
    if (watchNetwork) {
        NetworkConfigurationManager *network = NetworkConfigurationManager::shared();
        connect(network, &NetworkConfigurationManager::configurationAdded, this, &Scanner::onNetworkConfigurationAdded);
        connect(network, &NetworkConfigurationManager::configurationChanged, this,
                &Scanner::onNetworkConfigurationChanged);
    }
    // The socket has to exist before the first keep-alive, which goes out at once instead of after
    // the first 30 seconds.
    rebindSocket(false);
    keepUdpAlive();
    m_keepAliveTimer = new QTimer(this);
    connect(m_keepAliveTimer, &QTimer::timeout, this, &Scanner::keepUdpAlive);
    m_keepAliveTimer->start(kKeepAliveMs);
}

// Fills slot 0 only; the other slots stay null, and the loops over kSlots skip them. With closeOld
// the old sockets are deleted immediately, so pointers read earlier are invalid afterwards.
void Scanner::rebindSocket(bool closeOld)
{
    for (QUdpSocket *&socket : m_sockets) {
        if (closeOld && socket) {
            socket->close();
            delete socket;
        }
        socket = nullptr;
    }
    m_sockets[0] = new QUdpSocket(this);
    // Any accepts IPv6 as well as IPv4, which is why senders can arrive in IPv6-mapped form.
    m_sockets[0]->bind(QHostAddress::Any, m_ports.listen, QAbstractSocket::ShareAddress);
    connect(m_sockets[0], &QUdpSocket::readyRead, this, &Scanner::processPendingDatagrams);
}

// Broadcasts a numbered text to the scanner's own listening port and uses the result as a test of
// the socket: a failed write leads to a new one. The returning text matches no known sender in
// handle() and ends there.
void Scanner::keepUdpAlive()
{
    if (!socketAt(m_socketIndex))
        return;
    ++m_keepAliveCount;
    const QByteArray text = QStringLiteral("keep alive: %1").arg(m_keepAliveCount).toLatin1();
    for (int slot = 0; slot < kSlots; ++slot) {
        QUdpSocket *socket = m_sockets[slot];
        if (!socket)
            continue;
        const qint64 written = socket->writeDatagram(text, m_ports.broadcast, m_ports.listen);
        if (written < 0) {
            agentLog(QStringLiteral("socket %1 write socket return %2 error %3 , rebind socket!")
                         .arg(slot)
                         .arg(written)
                         .arg(socket->errorString()));
            // The failed text is not sent again; the new socket is first used for this at the next
            // timer tick.
            rebindSocket(true);
        }
    }
}

void Scanner::send(const QString &text, const QHostAddress &to, const QString &logLine)
{
    // The reply goes to the fixed answer port, whatever port the request came from. It leaves
    // through the socket that received the request, as m_socketIndex was set before handle().
    if (QUdpSocket *socket = socketAt(m_socketIndex))
        socket->writeDatagram(text.toLatin1(), to, m_ports.answer);
    if (!m_datagramQuiet)
        agentLog(logLine + maskedForLog(text));
}

void Scanner::sendBroadcast(const QString &text)
{
    send(text, m_ports.broadcast,
         QStringLiteral("message sent to broadcast(socket index:%1): ").arg(m_socketIndex));
}

void Scanner::sendToAddress(const QString &text, const QString &ip)
{
    send(text, QHostAddress(ip),
         QStringLiteral("message sent to device(IP:%1, socket index:%2): ").arg(ip).arg(m_socketIndex));
}

void Scanner::processPendingDatagrams()
{
    // The lowest slot with data wins, and one datagram is handled per call.
    int index = -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (m_sockets[slot] && m_sockets[slot]->hasPendingDatagrams()) {
            index = slot;
            break;
        }
    }
    if (index < 0)
        return;
    m_socketIndex = index;

    QUdpSocket *socket = m_sockets[index];
    if (socket->pendingDatagramSize() > kMaxRequestBytes) {
        // Read away unanswered: nothing this large is a request.
        socket->readDatagram(nullptr, 0);
        return;
    }
    const QNetworkDatagram datagram = socket->receiveDatagram(kMaxRequestBytes);
    // The plain IPv4 form matters beyond the log: the rate limit, the pairing check and the
    // comparison with the connected server all work on this address.
    QHostAddress sender = datagram.senderAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
    if (isIpv4)
        sender = QHostAddress(ipv4);
    // A flood is dropped unread and unlogged.
    if (!m_rateLimit.take(sender))
        return;

    QByteArray bytes = datagram.data();
    // Taken before the cut at the zero byte, because answer() measures against what the sender
    // really transmitted.
    m_requestBytes = bytes.size();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes);

    // The scanner's own keep-alive comes back unlogged and uncounted.
    const bool keepAlive = text.contains(QLatin1String("keep alive"));
    int suppressed = 0;
    // The order of the operands keeps keep-alives from using up the log budget. A quiet datagram
    // is still handled; only its lines, including that of its answer, are left out.
    m_datagramQuiet = !keepAlive && !m_datagramLog.admit(sender.toString(), &suppressed);
    if (suppressed > 0)
        agentLog(LogRateLimit::summary(sender.toString(), suppressed));
    if (!m_datagramQuiet && !keepAlive) {
        agentLog(QStringLiteral("socket index %1 receive message(from %2:%3): ")
                     .arg(index)
                     .arg(sender.toString())
                     .arg(datagram.senderPort())
                 + maskedForLog(text));
    }
    handle(text.split(kSep), sender);
    // Reset so that a later message not caused by a datagram is logged again.
    m_datagramQuiet = false;
}

// Sends only what stays within the request's size plus kAnswerHeaderBytes. UDP senders can be
// forged, and a larger answer would let a small request direct more traffic at someone else. For a
// 60-byte request, 60 plus that allowance is still sent and one byte more is not.
void Scanner::answer(const QString &text, const QHostAddress &sender)
{
    if (text.toLatin1().size() > m_requestBytes + kAnswerHeaderBytes) {
        agentLog(QStringLiteral("answer to %1 would outgrow its request, not sent").arg(sender.toString()));
        return;
    }
    sendToAddress(text, sender.toString());
}

void Scanner::handle(const QStringList &fields, const QHostAddress &sender)
{
    // The first field decides the name used in the answer's head and in the pairing check of an
    // invitation. Unknown senders and verbs get no answer at all.
    const QString from = field(fields, 0);
    QString peer;
    if (from == kFromServer)
        peer = kVantor;
    else if (from == kFromPtzClient)
        peer = kZoltPtz;
    else
        return;

    const QString verb = field(fields, 1);
    if (verb == QLatin1String("Scan.2"))
        answerScan(fields, peer, sender);
    else if (verb == QLatin1String("Invite.2"))
        answerInvite(fields, peer, sender);
    else if (verb == QLatin1String("UvcList.1"))
        answerUvcList(fields, peer, sender);
}

void Scanner::answerScan(const QStringList &fields, const QString &peer, const QHostAddress &sender)
{
    // Field 8 once held the installation identifier, the key of the
    // invitations: it stays, empty. The hardware address goes to the paired
    // server only.
    const bool paired = m_pairing && m_pairing->isPaired(sender);
    // Fields 2 and 3 are echoed from the request. For an unpaired sender the last two fields are
    // empty, so an answer ends like "host;Free;1.0;;;", which keeps the field positions fixed.
    const QStringList answerFields{answerHead(peer),
                                   QStringLiteral("ScanAck.2"),
                                   field(fields, 2),
                                   field(fields, 3),
                                   QHostInfo::localHostName().left(kHostNameChars),
                                   m_paired ? QStringLiteral("Paired") : QStringLiteral("Free"),
                                   applicationVersion().left(kVersionChars),
                                   paired ? hardwareAddress().left(kHardwareAddressChars) : QString(),
                                   QString()};
    // To the sender alone, for every peer: a broadcast answer multiplies a
    // spoofed request over the whole network.
    answer(answerFields.join(kSep) + kSep, sender);
}

// Checks in order: the sender is paired, the invitation names this computer's identifier, no other
// server is connected, and the first information is complete. Only a connected foreign server is
// told "Busy"; the other refusals stay silent towards the sender.
void Scanner::answerInvite(const QStringList &fields, const QString &peer, const QHostAddress &sender)
{
    if (!m_pairing || !m_pairing->isPaired(sender, peer)) {
        agentLog(QStringLiteral("invitation from %1, a server not paired on the page, dropped").arg(sender.toString()));
        if (m_pairing)
            m_pairing->noteRefusedInvitation(sender, peer, field(fields, 4).toInt());
        return;
    }
    // The size is checked first, since a missing field would read as empty and be compared as
    // such.
    if (fields.size() < 6 || field(fields, 5) != m_pcId)
        return;
    const QString head = answerHead(peer);
    const QString accept = QStringList{head, QStringLiteral("InviteAck.2"), field(fields, 2), QStringLiteral("Free")}
                               .join(kSep)
                           + kSep;
    if (m_paired) {
        bool serverIsIpv4 = false;
        const QHostAddress server(m_serverAddress.toIPv4Address(&serverIsIpv4));
        if (!serverIsIpv4 || server != sender) {
            answer(QStringList{head, QStringLiteral("InviteAck.2"), field(fields, 2), QStringLiteral("Reject.1"),
                               QStringLiteral("Busy")}
                       .join(kSep),
                   sender);
            return;
        }
        agentLog(QStringLiteral("receive VNT invitation, and its IP address is as same as current connected VNT!"));
    } else if (!m_firstInfoReady) {
        return;
    }
    const QString accessCode = accessCodeOf(field(fields, 3));
    // The acceptance is sent before the signal starts the connection, whose address is the
    // datagram's sender and not a field of the text.
    answer(accept, sender);
    emit connectWebSocket(sender.toString(), field(fields, 4).toInt(), accessCode, 2);
}

void Scanner::answerUvcList(const QStringList &fields, const QString &peer, const QHostAddress &sender)
{
    // The cameras' serial numbers and firmware versions are the paired
    // server's to know: anyone else hears of no camera.
    const bool paired = m_pairing && m_pairing->isPaired(sender);
    const QList<AgentCameraInfo> cameras = paired ? ZirAgent::instance()->cameraList() : QList<AgentCameraInfo>();
    // The three lists run in parallel: entry n of each belongs to the same camera. Two cameras
    // give "2;[id1,id2];[t1,t2];[v1,v2];", none gives "0;[];[];[];".
    QStringList ids, types, versions;
    for (const AgentCameraInfo &c : cameras) {
        ids << c.UvcId;
        types << c.DevType;
        versions << c.FwVer;
    }
    const QStringList answerFields{answerHead(peer),       QStringLiteral("UvcListAck.1"), field(fields, 2),
                                   QString::number(cameras.size()), bracketed(ids),     bracketed(types),
                                   bracketed(versions)};
    // The paired server's list is as long as the cameras make it.
    if (paired)
        sendToAddress(answerFields.join(kSep) + kSep, sender.toString());
    else
        answer(answerFields.join(kSep) + kSep, sender);
}

void Scanner::onWebSocketConnected(QHostAddress vntAddress)
{
    // From here on scans are answered "Paired", and invitations from other addresses are turned
    // down.
    m_paired = true;
    m_serverAddress = vntAddress;
}

void Scanner::onWebSocketDisconnected()
{
    m_paired = false;
    m_serverAddress.clear();
}

void Scanner::onFirstInfoCompleted()
{
    // Lets invitations through while no server is connected. A disconnect leaves it set, so a new
    // invitation is taken without waiting again.
    m_firstInfoReady = true;
}

void Scanner::onEthernetChange(const NetworkConfiguration &config, const QString &what)
{
    // Changes of other bearers, such as Wi-Fi, leave the socket as it is.
    if (config.bearerType != NetworkConfiguration::BearerEthernet)
        return;
    // Joined, not filled in: a "%" in the name stays as it is.
    agentLog(QStringLiteral("network device ") + what + QStringLiteral(", name:") + config.name
             + QStringLiteral(" type:") + config.bearerTypeName() + QStringLiteral(" purpose:")
             + QString::number(config.purpose) + QStringLiteral(" type:") + QString::number(config.type)
             + QStringLiteral(" state:") + QString::number(config.state) + QStringLiteral(" ,rebind socket!"));
    rebindSocket(true);
}

void Scanner::onNetworkConfigurationAdded(NetworkConfiguration config)
{
    onEthernetChange(config, QStringLiteral("added"));
}

void Scanner::onNetworkConfigurationChanged(NetworkConfiguration config)
{
    onEthernetChange(config, QStringLiteral("changed"));
}
