#pragma once

#include <QObject>
#include <QString>

class QTcpSocket;

// The remote log collector: application-log lines over TCP to <host>:88.
// One connection attempt; after a disconnection lines are dropped.
class IfRemoteLog : public QObject
{
    Q_OBJECT
public:
    explicit IfRemoteLog(const QString &host, QObject *parent = nullptr);
    ~IfRemoteLog() override;

    static constexpr quint16 kPort = 88;

    // Writes the line as UTF-8 when connected; otherwise drops it.
    void sendLog(const QString &text);
    // sendLog on this object's thread, in call order, from any thread.
    void sendLogQueued(const QString &text);

    bool connected = false;

public slots:
    void onConnected();
    void onDisConnected();

private:
    QTcpSocket *m_socket = nullptr;
};
