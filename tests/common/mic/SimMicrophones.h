#pragma once

// Simulated microphones of the vendors the link speaks to, on a loopback
// address: each answers its commands with its device's bytes (MicMessages),
// records what it receives, and offers the faults a real one may show.
// They live on the test's thread.

#include "MicMessages.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

// A TCP device: commands end with `separator`.
class SimTcpMicrophone : public QObject
{
    Q_OBJECT
public:
    explicit SimTcpMicrophone(QByteArray separator, QObject *parent = nullptr);

    // Port 0: any free one. False when the address and port are taken.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }

    // Connections accepted so far, and the bytes received (all connections).
    int connections() const { return m_connections; }
    QByteArray received() const { return m_received; }
    // The commands received, without their separators, in order.
    QStringList commands() const { return m_commands; }
    void clearReceived();
    bool hasClient() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }

    // Sends bytes to the connected client.
    void push(const QByteArray &bytes);
    // Sends the bytes in pieces of `piece` bytes, each flushed on its own.
    void pushSplit(const QByteArray &bytes, int piece);
    void closeClient();

    // Faults.
    bool closeOnConnect = false; // accept, then close at once
    bool silent = false;         // answer nothing

signals:
    void commandReceived(QString command);

protected:
    // Answers one command (without its separator); the default answers nothing.
    virtual void answer(const QByteArray &command) { Q_UNUSED(command) }
    virtual void greet() {}

private:
    void onNewConnection();
    void onReadyRead();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    const QByteArray m_separator;
    QByteArray m_pending;
    QByteArray m_received;
    QStringList m_commands;
    int m_connections = 0;
};

class SimShure : public SimTcpMicrophone
{
    Q_OBJECT
public:
    explicit SimShure(QObject *parent = nullptr) : SimTcpMicrophone(">", parent) {}
    QByteArray modelName = "MXA310";
    bool muted = false;
    bool coverage = false;

protected:
    void answer(const QByteArray &command) override;
};

class SimSennheiser : public SimTcpMicrophone
{
    Q_OBJECT
public:
    explicit SimSennheiser(QObject *parent = nullptr) : SimTcpMicrophone("\r\n", parent) {}
    int azimuth = 45;
    int peak = -20;

protected:
    void answer(const QByteArray &command) override;
};

class SimYamaha : public SimTcpMicrophone
{
    Q_OBJECT
public:
    explicit SimYamaha(QByteArray name, QObject *parent = nullptr)
        : SimTcpMicrophone("\n", parent), deviceName(std::move(name))
    {
    }
    QByteArray deviceName;
    QMap<int, QByteArray> peripherals; // number 1-16 -> address

protected:
    void answer(const QByteArray &command) override;
};

// A ClearOne processor: login prompts, then commands echoed behind its prompt.
class SimClearOne : public SimTcpMicrophone
{
    Q_OBJECT
public:
    explicit SimClearOne(QObject *parent = nullptr) : SimTcpMicrophone("\r\n", parent) {}
    QByteArray user = "clearone";
    QByteArray password = "tamarind";
    QByteArray processorModel; // set by the test: the name the link expects
    bool muted = false;
    bool loggedIn() const { return m_stage == Stage::In; }
    bool subscribed() const { return m_subscribed; }

protected:
    void greet() override;
    void answer(const QByteArray &command) override;

private:
    enum class Stage { User, Password, In };
    Stage m_stage = Stage::User;
    QByteArray m_givenUser;
    bool m_subscribed = false;
};

class SimAudioTechnica : public SimTcpMicrophone
{
    Q_OBJECT
public:
    explicit SimAudioTechnica(QObject *parent = nullptr) : SimTcpMicrophone(" \r", parent) {}
    QByteArray group = "239.255.10.1";
    int groupPort = 17500;

    // A camera-control notice to the group, sent from `from`.
    static bool sendNotice(const QHostAddress &from, const QHostAddress &group, quint16 port, const QByteArray &notice);

protected:
    void answer(const QByteArray &command) override;
};

// A WebSocket device on one port; records the messages it receives.
class SimWebSocketMicrophone : public QObject
{
    Q_OBJECT
public:
    explicit SimWebSocketMicrophone(QObject *parent = nullptr);
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }

    int connections() const { return m_connections; }
    QStringList messages() const { return m_messages; }
    QString lastPath() const { return m_lastPath; }
    bool hasClient() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }
    void push(const QString &message);
    void closeClient();

protected:
    virtual void answer(const QString &message) { Q_UNUSED(message) }

private:
    QWebSocketServer m_server;
    QPointer<QWebSocket> m_client;
    QStringList m_messages;
    QString m_lastPath;
    int m_connections = 0;
};

class SimNureva : public SimWebSocketMicrophone
{
    Q_OBJECT
public:
    using SimWebSocketMicrophone::SimWebSocketMicrophone;
    QJsonValue azimuth = 0;
    QJsonValue power = 60;

protected:
    void answer(const QString &message) override;
};
