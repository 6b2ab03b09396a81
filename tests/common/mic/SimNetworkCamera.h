#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QWebSocketServer>

class QTcpSocket;
class QWebSocket;

// A network camera of the maker on 127.0.0.1: its HTTP interface on a test
// port (every request kept whole, answered by path) and its WebSocket server
// (messages kept). Lives on the test's thread.
class SimNetworkCamera : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray raw;    // request line and headers as received
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer
    {
        int status = 200;
        QByteArray body;
    };

    explicit SimNetworkCamera(QObject *parent = nullptr);
    bool listen();
    quint16 httpPort() const { return http.serverPort(); }
    quint16 webSocketPort() const { return ws.serverPort(); }

    // The answer for a path ("//login_name"); one-shot answers go first.
    void setAnswer(const QByteArray &path, Answer answer) { answers[path] = answer; }
    void queueAnswer(const QByteArray &path, Answer answer) { queued[path] << answer; }

    QList<Request> requests() const { return received; }
    QList<Request> requestsTo(const QByteArray &path) const;
    QStringList webSocketMessages() const { return messages; }
    int webSocketConnections() const { return wsConnections; }
    QByteArray webSocketPath() const { return wsPath; }
    void dropWebSockets();

signals:
    void requestReceived();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QTcpServer http;
    QWebSocketServer ws;
    QMap<QByteArray, Answer> answers;
    QMap<QByteArray, QList<Answer>> queued;
    QList<Request> received;
    QMap<QTcpSocket *, QByteArray> pending;
    QList<QPointer<QWebSocket>> clients;
    QStringList messages;
    int wsConnections = 0;
    QByteArray wsPath;
};
