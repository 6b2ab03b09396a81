#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

// Receives the camera-control notices a microphone sends to its multicast
// group. Lives on the manager's notice thread: made there by start(), its
// socket closed (leaving the group) when the thread ends. Only datagrams
// from the microphone's own address count, since notices steer cameras.
class MulticastNoticeListener : public QObject
{
    Q_OBJECT
public:
    MulticastNoticeListener(QString group, int port, QString microphoneIp);
    ~MulticastNoticeListener() override;

    // A group that is not IPv4 multicast, or a port outside 1 to 65535,
    // starts no listener.
    static bool acceptable(const QString &group, int port);

signals:
    void noticeReceived(QString message);
    void failed(QString message);

public slots:
    void start();
    void stop();

private:
    void readPending();

    const QHostAddress m_group;
    const quint16 m_port;
    const QHostAddress m_microphone;
    QUdpSocket *m_socket = nullptr;
};
