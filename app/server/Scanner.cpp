#include "Scanner.h"

#include "AgentLog.h"
#include "SecretMask.h"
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

QString answerHead(const QString &peer) { return QStringLiteral("Orbicon2To") + peer; }

QString bracketed(const QStringList &texts)
{
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString applicationVersion()
{
    const QSettings version(Paths::resourcesDir() + QStringLiteral("/Version.ini"), QSettings::IniFormat);
    return version.value(QStringLiteral("VERSION/UI_TAG_STRING"), QStringLiteral("NULL")).toString();
}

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
    QStringList fields = text.split(kSep);
    const QString verb = field(fields, 1);
    QList<int> secret;
    if (verb == QLatin1String("Invite.2"))
        secret = {3, 5};
    else if (verb == QLatin1String("ScanAck.2"))
        secret = {8};
    for (int n : qAsConst(secret)) {
        if (n < fields.size())
            fields[n] = SecretMask::mask(fields.at(n));
    }
    return fields.join(kSep);
}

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
{
    construct(true);
}

Scanner::Scanner(const Ports &ports, bool watchNetwork)
    : m_ports(ports)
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
    rebindSocket(false);
    keepUdpAlive();
    m_keepAliveTimer = new QTimer(this);
    connect(m_keepAliveTimer, &QTimer::timeout, this, &Scanner::keepUdpAlive);
    m_keepAliveTimer->start(kKeepAliveMs);
}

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
    m_sockets[0]->bind(QHostAddress::Any, m_ports.listen, QAbstractSocket::ShareAddress);
    connect(m_sockets[0], &QUdpSocket::readyRead, this, &Scanner::processPendingDatagrams);
}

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
            rebindSocket(true);
        }
    }
}

void Scanner::send(const QString &text, const QHostAddress &to, const QString &logLine)
{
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

    const QNetworkDatagram datagram = m_sockets[index]->receiveDatagram();
    QByteArray bytes = datagram.data();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes);

    QHostAddress sender = datagram.senderAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
    if (isIpv4)
        sender = QHostAddress(ipv4);

    // The scanner's own keep-alive comes back unlogged and uncounted.
    const bool keepAlive = text.contains(QLatin1String("keep alive"));
    int suppressed = 0;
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
    m_datagramQuiet = false;
}

void Scanner::handle(const QStringList &fields, const QHostAddress &sender)
{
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
    const QStringList answer{answerHead(peer),
                             QStringLiteral("ScanAck.2"),
                             field(fields, 2),
                             field(fields, 3),
                             QHostInfo::localHostName(),
                             m_paired ? QStringLiteral("Paired") : QStringLiteral("Free"),
                             applicationVersion(),
                             hardwareAddress(),
                             QString::fromLatin1(m_pcId.toUtf8().toBase64())};
    const QString text = answer.join(kSep) + kSep;
    if (peer == kVantor)
        sendBroadcast(text);
    else
        sendToAddress(text, sender.toString());
}

void Scanner::answerInvite(const QStringList &fields, const QString &peer, const QHostAddress &sender)
{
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
            sendToAddress(QStringList{head, QStringLiteral("InviteAck.2"), field(fields, 2),
                                      QStringLiteral("Reject.1"), QStringLiteral("Busy")}
                              .join(kSep),
                          sender.toString());
            return;
        }
        agentLog(QStringLiteral("receive VNT invitation, and its IP address is as same as current connected VNT!"));
    } else if (!m_firstInfoReady) {
        return;
    }
    const QString accessCode = accessCodeOf(field(fields, 3));
    sendToAddress(accept, sender.toString());
    emit connectWebSocket(sender.toString(), field(fields, 4).toInt(), accessCode, 2);
}

void Scanner::answerUvcList(const QStringList &fields, const QString &peer, const QHostAddress &sender)
{
    const QList<AgentCameraInfo> cameras = ZirAgent::instance()->cameraList();
    QStringList ids, types, versions;
    for (const AgentCameraInfo &c : cameras) {
        ids << c.UvcId;
        types << c.DevType;
        versions << c.FwVer;
    }
    const QStringList answer{answerHead(peer),       QStringLiteral("UvcListAck.1"), field(fields, 2),
                             QString::number(cameras.size()), bracketed(ids),     bracketed(types),
                             bracketed(versions)};
    sendToAddress(answer.join(kSep) + kSep, sender.toString());
}

void Scanner::onWebSocketConnected(QHostAddress vntAddress)
{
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
    m_firstInfoReady = true;
}

void Scanner::onEthernetChange(const NetworkConfiguration &config, const QString &what)
{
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
