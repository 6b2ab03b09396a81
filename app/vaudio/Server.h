#pragma once

#include <QByteArray>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// Writes the virtual speaker's raw PCM to the latest TCP client, in pieces
// of at most 2000 bytes. Listens on loopback only: it hands out whatever the
// computer plays, so it is not offered to the network.
class Server : public QObject
{
    Q_OBJECT
public:
    static constexpr int PieceBytes = 2000;
    static constexpr int SocketBufferBytes = 2097152;

    Server(quint16 port, QObject *parent = nullptr);

    bool isListening() const;
    // The port listened on (the given one, or the one the system chose for 0).
    quint16 port() const;
    QTcpSocket *currentClient() const { return m_client; }

public slots:
    void newConnection();
    void zeropointer(QObject *destroyed);
    void writeData(QByteArray data);
    void writeDataByte(quint8 *) {}

private:
    QTcpServer *m_server;
    QTcpSocket *m_client = nullptr;
};
