#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

// A network camera of the maker for the scan tests: it listens for probes on
// its port (sharing it, so broadcasts reach it beside others) and answers
// each probe with every reply it plays, sent from its own address to the
// prober's address on the scanner's port (not to the prober's source port).
class FakeIpCamera : public QObject
{
public:
    FakeIpCamera(quint16 probePort, quint16 replyPort, const QHostAddress &address)
        : m_replyPort(replyPort)
    {
        m_listening = m_probes.bind(QHostAddress::AnyIPv4, probePort, QAbstractSocket::ShareAddress)
                      && m_replies.bind(address, 0);
        connect(&m_probes, &QUdpSocket::readyRead, this, [this] {
            while (m_probes.hasPendingDatagrams()) {
                const QNetworkDatagram probe = m_probes.receiveDatagram();
                probes << probe;
                for (const QByteArray &reply : qAsConst(replies))
                    m_replies.writeDatagram(reply, probe.senderAddress(), m_replyPort);
            }
        });
    }

    bool isListening() const { return m_listening; }
    QHostAddress address() const { return m_replies.localAddress(); }

    // A device's reply: the tag, 36 bytes not read, the model name at byte
    // 41 padded with zero bytes to 32, and bytes beyond it.
    static QByteArray reply(const QByteArray &model)
    {
        QByteArray bytes = "IPZir" + QByteArray(36, '\x11');
        bytes += model.left(32) + QByteArray(32 - qMin(32, model.size()), '\0');
        return bytes + QByteArray("\x01\x02tail", 6);
    }

    // The datagrams each probe is answered with.
    QList<QByteArray> replies;
    // Every probe taken, in arrival order.
    QList<QNetworkDatagram> probes;

private:
    QUdpSocket m_probes;
    QUdpSocket m_replies;
    quint16 m_replyPort;
    bool m_listening = false;
};
