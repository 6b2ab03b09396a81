#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QUdpSocket;

// Receives the camera-control notices a microphone sends to its multicast
// group. Lives on the manager's notice thread: start() runs there as the
// thread starts, its socket is closed (leaving the group) when the thread
// ends. Only datagrams from the microphone's own address count, since
// notices steer cameras.
//
// Calls to the manager are queued while `handoff` is held, and the manager's
// slots take it too: a standard lock, so ThreadSanitizer sees the order that
// Qt's event queue gives.
class MulticastNoticeListener : public QObject
{
    Q_OBJECT
public:
    using Handoff = std::shared_ptr<std::mutex>;

    // `started` is called on the listener's thread once start() has bound and
    // joined, or failed to.
    MulticastNoticeListener(QString group, int port, QString microphoneIp, Handoff handoff,
                            std::function<void()> started);
    ~MulticastNoticeListener() override;

    // A group that is not IPv4 multicast, or a port outside 1 to 65535,
    // starts no listener.
    static bool acceptable(const QString &group, int port);

signals:
    void noticeReceived(QString message);
    void failed(QString message);

public slots:
    void start();

private:
    void readPending();
    void fail(const QString &message);
    void bindAndJoin();

    const QHostAddress m_group;
    const quint16 m_port;
    const QHostAddress m_microphone;
    const Handoff m_handoff;
    std::function<void()> m_started;
    QUdpSocket *m_socket = nullptr;
};
