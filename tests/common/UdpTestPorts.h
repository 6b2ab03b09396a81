#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace UdpTestPorts {

// The discovery sockets share their ports (SO_REUSEADDR), and a datagram to
// one address then goes to one of the sharing sockets: a port from the
// system's ephemeral range can be handed meanwhile to a socket of another
// test. So ports come from below that range, checked unused on any address;
// 0 when none was found.
inline quint16 freePort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(10000));
        QUdpSocket probe;
        if (probe.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
            return port;
    }
    return 0;
}

} // namespace UdpTestPorts
