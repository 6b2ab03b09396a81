/*
 * Joins a multicast group on the interface nearest the microphone and emits each datagram that
 * comes from the microphone's address as text. start() runs on the notice thread, creates the
 * socket there and then reports back through a callback, whether or not the join worked. Failures
 * and notices leave as signals emitted under the shared handoff lock.
 */
#include "MulticastNoticeListener.h"

#include "LogCategories.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace {

// The interface whose subnet holds the address (the one towards it); an
// invalid interface when none does.
QNetworkInterface interfaceTowards(const QHostAddress &address)
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol
                && address.isInSubnet(entry.ip(), entry.prefixLength()))
                return iface;
    }
    return QNetworkInterface();
}

} // namespace

MulticastNoticeListener::MulticastNoticeListener(QString group, int port, QString microphoneIp, Handoff handoff,
                                                 std::function<void()> started)
    : m_group(group),
      m_port(quint16(port)),
      m_microphone(microphoneIp),
      m_handoff(std::move(handoff)),
      m_started(std::move(started))
{
}

MulticastNoticeListener::~MulticastNoticeListener()
{
    if (m_socket)
        m_socket->close(); // leaves the group
}

bool MulticastNoticeListener::acceptable(const QString &group, int port)
{
    const QHostAddress address(group);
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.isMulticast() && port >= 1
        && port <= 65535;
}

void MulticastNoticeListener::start()
{
    if (!m_socket)
        bindAndJoin();
    { std::lock_guard<std::mutex> taken(*m_handoff); }
    // Called after a failure too, because the manager's thread blocks until it runs. It is cleared
    // afterwards, since it refers to a promise that lives only as long as that wait.
    if (m_started)
        m_started();
    m_started = nullptr;
}

void MulticastNoticeListener::bindAndJoin()
{
    // Created here and not in the constructor, so that the socket belongs to the notice thread.
    m_socket = new QUdpSocket(this);
    connect(m_socket, &QUdpSocket::readyRead, this, &MulticastNoticeListener::readPending);
    // Bound to the IPv4 wildcard because Qt can't join an IPv4 group on a dual-stack socket.
    // Sharing the address lets several listeners use one port.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        fail(QStringLiteral("bind %1 failed: %2").arg(m_port).arg(m_socket->errorString()));
        return;
    }
    // Without a matching subnet, for instance when the microphone is behind a router, the system
    // picks the interface.
    const QNetworkInterface iface = interfaceTowards(m_microphone);
    const bool joined = iface.isValid() ? m_socket->joinMulticastGroup(m_group, iface)
                                        : m_socket->joinMulticastGroup(m_group);
    if (!joined) {
        fail(QStringLiteral("join %1 failed: %2").arg(m_group.toString(), m_socket->errorString()));
        return;
    }
    // Receive errors from here on (bind and join report once above).
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        fail(m_socket ? m_socket->errorString() : QString());
    });
}

void MulticastNoticeListener::fail(const QString &message)
{
    // Held just while the signal is queued; the slot runs later on the manager's thread.
    std::lock_guard<std::mutex> held(*m_handoff);
    emit failed(message);
}

void MulticastNoticeListener::readPending()
{
    // Drains the queue, as readyRead isn't emitted again while a datagram is left unread.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.senderAddress().isEqual(m_microphone, QHostAddress::ConvertV4MappedToIPv4)) {
            qCDebug(lcLink).noquote() << "notice from" << datagram.senderAddress().toString() << "ignored";
            continue;
        }
        QByteArray bytes = datagram.data();
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        // Taken only after receiveDatagram(), whose error signal would run fail() on this thread
        // and lock the same mutex again. It is released after each datagram.
        std::lock_guard<std::mutex> held(*m_handoff);
        emit noticeReceived(QString::fromUtf8(bytes));
    }
}
