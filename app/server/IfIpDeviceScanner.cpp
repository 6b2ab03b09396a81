/*
 * Broadcasts a probe over UDP, collects the replies and reports the recognised models with their
 * sender addresses. A one-second timer drives the scan: startScan() sends the first probe,
 * onTimeout() alternates between reporting m_found and clearing it for a new probe, and
 * processPendingDatagrams() fills that list through take() in between. The network change slots
 * rebuild the sockets through rebindSockets(), so a pointer taken from m_sockets must not be kept
 * across one. A listen-only object runs the same setup but gets neither sockets nor timer, so its
 * startScan() does nothing.
 */
#include "IfIpDeviceScanner.h"

#include "AgentLog.h"
#include "LogCategories.h"
#include "MacAppService.h"
#include "NetworkDeviceModels.h"
#include "system/Paths.h"

#include <QDebug>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSettings>
#include <QTimer>
#include <QUdpSocket>

namespace {

const QByteArray kReplyTag = QByteArrayLiteral("IPZir");
// The name field covers bytes 41 to 72 of a reply, counted from 0.
constexpr int kModelOffset = 41;
constexpr int kModelBytes = 32;

QString joinedConfig(const NetworkConfiguration &config)
{
    // Joined, not filled in: a "%" in the name stays as it is.
    return config.name + QStringLiteral(" type:") + config.bearerTypeName() + QStringLiteral(" purpose:")
           + QString::number(config.purpose) + QStringLiteral(" type:") + QString::number(config.type)
           + QStringLiteral(" state:") + QString::number(config.state);
}

} // namespace

IfIpDeviceScanner::IfIpDeviceScanner(bool listenOnly)
    : m_listenOnly(listenOnly)
{
    construct();
}

IfIpDeviceScanner::IfIpDeviceScanner(bool listenOnly, const Seams &seams)
    : m_listenOnly(listenOnly)
    , m_seams(seams)
{
    construct();
}

// The sockets and the timer are children.
IfIpDeviceScanner::~IfIpDeviceScanner() = default;

QString IfIpDeviceScanner::probe()
{
    return QStringLiteral("UENFZGl0AgAAAAAA") + QStringLiteral("AAAAAAAAAAAAAAAAAAIAAAAAAAACAAAA")
           + QStringLiteral("AAAAAAACAAAAAAAAAAAAAAAAAAAAAAAA") + QString(5 * 32, QLatin1Char('A'));
}

QString IfIpDeviceScanner::defaultSettingsPath()
{
    return Paths::executableDir() + QStringLiteral("/plugin/VZir/rmreg.ini");
}

void IfIpDeviceScanner::construct()
{
    // Queued signal connections can carry the struct only once its type is registered.
    qRegisterMetaType<IpDeviceInfo>("IpDeviceInfo");
    m_probe = probe();
    if (m_seams.settingsPath.isEmpty())
        m_seams.settingsPath = defaultSettingsPath();

    // Stands before the listen-only return, because that object too has to follow the network.
    if (m_seams.watchNetwork) {
        m_appService = new MacAppService(this);
        MacAppService::startListeningNetwork(m_appService);
        NetworkConfigurationManager *network = NetworkConfigurationManager::shared();
        connect(network, &NetworkConfigurationManager::configurationAdded, this, &IfIpDeviceScanner::onNetworkConfChanged);
        connect(network, &NetworkConfigurationManager::configurationChanged, this,
                &IfIpDeviceScanner::onNetworkConfChanged);
        connect(network, &NetworkConfigurationManager::configurationRemoved, this,
                &IfIpDeviceScanner::onNetworkConfChanged);
        connect(network, &NetworkConfigurationManager::onlineStateChanged, this,
                &IfIpDeviceScanner::onOnlineStateChanged);
        connect(m_appService, &MacAppService::notifyNetStateChanged, this, &IfIpDeviceScanner::onWifiStateChanged);
    }

    // Without a timer startScan() returns at once and isScanning() stays false.
    if (m_listenOnly)
        return;
    // The slots are still empty here, so there is nothing to close.
    rebindSockets(false);
    m_scanTimer = new QTimer(this);
    connect(m_scanTimer, &QTimer::timeout, this, &IfIpDeviceScanner::onTimeout);
}

QList<QHostAddress> IfIpDeviceScanner::localAddresses() const
{
    return m_seams.localAddresses ? m_seams.localAddresses() : QNetworkInterface::allAddresses();
}

int IfIpDeviceScanner::socketCount() const
{
    int count = 0;
    for (QUdpSocket *socket : m_sockets)
        count += socket ? 1 : 0;
    return count;
}

bool IfIpDeviceScanner::isScanning() const
{
    return m_scanTimer && m_scanTimer->isActive();
}

// Empties every slot, then fills them from 0 upward with one socket per usable address. With
// closeOld the old sockets are deleted on the spot, so a caller must read its pointers from
// m_sockets again afterwards.
void IfIpDeviceScanner::rebindSockets(bool closeOld)
{
    for (QUdpSocket *&socket : m_sockets) {
        if (closeOld && socket) {
            socket->close();
            delete socket;
        }
        socket = nullptr;
    }
    if (m_listenOnly)
        return;
    int slot = 0;
    const QList<QHostAddress> addresses = localAddresses();
    for (const QHostAddress &address : addresses) {
        if (slot == kSlots)
            break;
        const QString text = address.toString();
        if (address.protocol() != QAbstractSocket::IPv4Protocol || text == QLatin1String("127.0.0.1")
            || text.contains(QLatin1String("169.254.")))
            continue;
        agentLog(QStringLiteral("IfIpDeviceScanner::bind IP address[%1]:").arg(slot) + text);
        // The address only counts the sockets: each listens on every address.
        QUdpSocket *socket = new QUdpSocket(this);
        // The sockets all bind the same port, which needs ShareAddress from the second one on.
        socket->bind(QHostAddress::AnyIPv4, m_seams.ports.listen, QAbstractSocket::ShareAddress);
        connect(socket, &QUdpSocket::readyRead, this, &IfIpDeviceScanner::processPendingDatagrams);
        m_sockets[slot++] = socket;
    }
}

void IfIpDeviceScanner::sendProbe(bool checked)
{
    const QByteArray bytes = m_probe.toLatin1();
    for (int slot = 0; slot < kSlots; ++slot) {
        // Read anew in each round, since a rebind below deletes the sockets of all slots.
        QUdpSocket *socket = m_sockets[slot];
        if (!socket)
            continue;
        const qint64 written = socket->writeDatagram(bytes, m_seams.ports.broadcast, m_seams.ports.probe);
        if (checked && written < 0) {
            agentLog(QStringLiteral(" IfIpDeviceScanner::socket %1 write socket return %2, rebind socket!")
                         .arg(slot)
                         .arg(written));
            // The probe is not repeated for the slots already passed: after a failure at slot 2
            // the loop goes on with the new socket of slot 3, and slots 0 to 2 send again with the
            // next periodic probe.
            rebindSockets(true);
        }
    }
}

void IfIpDeviceScanner::startScan()
{
    if (!m_scanTimer)
        return;
    // Counting from 0 puts the first report two ticks after the probe sent here, also when a
    // running scan is started again.
    m_tickCount = 0;
    m_found.clear();
    sendProbe(true);
    m_scanTimer->start(kTickMs);
}

void IfIpDeviceScanner::stopScan()
{
    m_found.clear();
    if (m_scanTimer)
        m_scanTimer->stop();
}

void IfIpDeviceScanner::onTimeout()
{
    ++m_tickCount;
    // Ticks 2, 7, 12 and so on report, ticks 5, 10, 15 probe again. Replies thus have two seconds
    // to arrive before they are reported; later ones are dropped by the clearing at the next
    // probe.
    const int phase = m_tickCount % kProbeTicks;
    if (phase == kReportTick) {
        emit deviceClear();
        // A copy: a receiver may stop the scan, which clears the list.
        const QList<IpDeviceInfo> found = m_found;
        for (const IpDeviceInfo &device : found)
            emit deviceFound(device);
    } else if (phase == 0) {
        m_found.clear();
        sendProbe(false);
    }
}

// A missing file leaves both kinds reported, as the struct's defaults say. A file that exists but
// lacks a key turns that kind off, because the key then reads 0.
IfIpDeviceScanner::Reporting IfIpDeviceScanner::readReporting() const
{
    Reporting reporting;
    if (!QFile::exists(m_seams.settingsPath))
        return reporting;
    // An unreadable file reads as one without keys.
    const QSettings file(m_seams.settingsPath, QSettings::IniFormat);
    reporting.cameras = file.value(QStringLiteral("VZir/Enable"), 0).toInt() != 0;
    reporting.speakerphones = file.value(QStringLiteral("VAudio/Enable"), 0).toInt() != 0;
    return reporting;
}

void IfIpDeviceScanner::processPendingDatagrams()
{
    // Read on every call, so a changed settings file takes effect with the next reply, without a
    // restart of the scan.
    const Reporting reporting = readReporting();
    for (QUdpSocket *socket : m_sockets) {
        if (socket && socket->hasPendingDatagrams())
            take(socket->receiveDatagram(), reporting);
    }
}

QString IfIpDeviceScanner::modelOf(const QByteArray &data)
{
    if (!data.startsWith(kReplyTag))
        return QString();
    // A short reply is no error: mid() returns what there is. If the bytes from 41 on are "ABCD",
    // a zero and leftovers, the zero is found at index 4 and "ABCD" remains.
    QByteArray nameBytes = data.mid(kModelOffset, kModelBytes);
    const int zero = nameBytes.indexOf('\0');
    if (zero >= 0)
        nameBytes.truncate(zero);
    // A reply without a name must give an empty text, not a null one, since null tells take() that
    // the datagram is no reply.
    return QString::fromLatin1(nameBytes.isNull() ? QByteArray("") : nameBytes);
}

void IfIpDeviceScanner::take(const QNetworkDatagram &datagram, const Reporting &reporting)
{
    QString model = modelOf(datagram.data());
    if (model.isNull())
        return;

    // An IPv4 address in its IPv6-mapped form is turned into the plain one, so log budget and
    // reported device use the same dotted text.
    QHostAddress sender = datagram.senderAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
    if (isIpv4)
        sender = QHostAddress(ipv4);
    int suppressed = 0;
    // The budget governs the log lines only; an unlogged reply is still evaluated below.
    const bool logged = m_datagramLog.admit(sender.toString(), &suppressed);
    if (suppressed > 0)
        qCDebug(lcServer).noquote() << LogRateLimit::summary(sender.toString(), suppressed);
    if (logged) {
        qCDebug(lcServer).noquote() << QStringLiteral("scan message from ") + sender.toString() + QLatin1Char(':')
                                           + QString::number(datagram.senderPort()) + QStringLiteral(" device name:")
                                           + model;
    }

    // Translated before the two lookups below, which both expect the listed name.
    const QString listed = NetworkDeviceModels::listedName(model);
    if (listed != model) {
        if (logged)
            qCDebug(lcServer).noquote() << QStringLiteral("Trans ") + model + QStringLiteral(" to ") + listed;
        model = listed;
    }
    const NetworkDeviceModels::Family family = NetworkDeviceModels::familyOf(model);
    const bool speakerphone = family == NetworkDeviceModels::Family::Speakerphone;
    // Each family obeys its own switch; whatever is not a speakerphone counts as a camera here.
    if (speakerphone ? !reporting.speakerphones : !reporting.cameras)
        return;
    if (!NetworkDeviceModels::isListed(model))
        return;
    m_found.append(IpDeviceInfo{model, NetworkDeviceModels::familyText(family), sender.toString()});
}

void IfIpDeviceScanner::onNetworkConfChanged(NetworkConfiguration config)
{
    qCDebug(lcServer).noquote() << QStringLiteral("onNetworkConfChanged ") + joinedConfig(config)
                                       + QStringLiteral(" ,rebind socket!");
    // Receivers connected directly run before the sockets are replaced.
    emit changeIPNotify();
    onUpdateSocket();
}

void IfIpDeviceScanner::onOnlineStateChanged(bool isOnline)
{
    Q_UNUSED(isOnline)
    emit changeIPNotify();
    onUpdateSocket();
}

void IfIpDeviceScanner::onWifiStateChanged()
{
    // Addresses settle a little after reachability changes.
    QTimer::singleShot(kReachabilityNotifyMs, Qt::PreciseTimer, this, &IfIpDeviceScanner::changeIPNotify);
    // Only the notification waits; the sockets are renewed at once.
    onUpdateSocket();
}

void IfIpDeviceScanner::onUpdateSocket()
{
    qCDebug(lcServer, "onUpdateSocket ");
    rebindSockets(true);
}
