/*
 * Accepts TCP clients and streams PCM to the newest one. A disconnect schedules the socket's
 * deletion, and its destroyed signal then clears m_client through zeropointer; writeData drops its
 * data while there is no client.
 */
#include "Server.h"

#include "VirtualAudioLog.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

Server::Server(quint16 port, QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &Server::newConnection);
    if (!m_server->listen(QHostAddress::LocalHost, port))
        qCWarning(lcVirtualAudio) << "Virtual speaker TCP port" << port << "not available:" << m_server->errorString();
}

bool Server::isListening() const
{
    return m_server->isListening();
}

quint16 Server::port() const
{
    return m_server->serverPort();
}

void Server::newConnection()
{
    QTcpSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    // An earlier client stays open but gets nothing more.
    m_client = socket;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SocketBufferBytes);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, SocketBufferBytes);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, &Server::zeropointer);
}

void Server::zeropointer(QObject *destroyed)
{
    // A replaced client may be destroyed long after a newer one took over; the comparison keeps
    // that from cutting off the newer one.
    if (destroyed == m_client)
        m_client = nullptr;
}

void Server::writeData(QByteArray data)
{
    if (!m_client)
        return;
    const int size = data.size();
    // Example: 4500 bytes go out as 2000, 2000 and 500 from positions 0, 2000 and 4000. The log
    // gives the end position for the earlier pieces and the start position for the last.
    for (int pos = 0, index = 0; pos < size; pos += PieceBytes, ++index) {
        const int len = qMin(PieceBytes, size - pos);
        m_client->write(data.constData() + pos, len);
        m_client->flush();
        if (pos + len < size)
            qCDebug(lcVirtualAudio).nospace() << "(0)ilop=" << index << " Send Max @dataPos=" << pos + len << " SendLen=" << len;
        else
            qCDebug(lcVirtualAudio).nospace() << "(1)ilop=" << index << " Send Max @dataPos=" << pos << " SendLen=" << len;
    }
}
