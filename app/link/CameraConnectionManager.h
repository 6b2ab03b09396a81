#pragma once

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QWebSocket>

class QNetworkReply;

// Client of one network camera of the maker: logs in over its HTTP
// interface, keeps the access token, recalls presets (sent and forgotten)
// and holds its WebSocket open while the camera keeps it. GUI thread only.
class CameraConnectionManager : public QObject
{
    Q_OBJECT
public:
    CameraConnectionManager(QString ip, QString account, QString password, QObject *parent = nullptr,
                            quint16 httpPort = 80, quint16 webSocketPort = 9187);

    // What one reply of the camera says, read apart from the reply object:
    // the request's path, whether the reply failed, its HTTP status as text
    // and its body.
    struct ReplyReading
    {
        bool loginAgain = false;
        bool tokenGiven = false; // the login answered: token below, the socket follows
        QString token;
        bool systemNameGiven = false;
        QString systemName;
    };
    static ReplyReading readReply(const QString &path, bool failed, const QString &status, const QByteArray &body);

    QString accessTokenForTest() const { return accessToken; }
    QString systemNameForTest() const { return systemName; }
    // The camera's answers and messages are a few hundred bytes; one beyond
    // this is dropped and its connection closed before it fills memory.
    static constexpr qint64 kMaxIncomingMessage = 1024 * 1024;
    // A body read to its connection's end is cut if flow control held it, so
    // the buffer holds a whole answer up to the cap.
    static constexpr qint64 kReplyReadBuffer = kMaxIncomingMessage;

    QAbstractSocket::SocketState webSocketState() const { return webSocket.state(); }
    QWebSocketProtocol::CloseCode webSocketCloseCode() const { return webSocket.closeCode(); }
    int repliesHandledForTest() const { return repliesHandled; }

public slots:
    void LoginCamera();
    void SetPreset(int PresetNumber);
    void GetOptionString(QString OptionName);
    void ConncetWebsocket();
    void RequestReply(QNetworkReply *reply);
    void onConnectedWebsocket();
    void onDisconnectedWebsocket();
    void onMessageWebsocket(QString Msg);
    QString GetCameraIP() const { return ip; }

private:
    void post(const QString &path, const QByteArray &body, bool withToken);
    void capReply(QNetworkReply *reply);

    QString ip;
    QString account;
    QString password;
    quint16 httpPort;
    quint16 webSocketPort;
    QNetworkAccessManager manager;
    QWebSocket webSocket;
    QString accessToken;
    QString systemName;
    int repliesHandled = 0;
    QHash<QNetworkReply *, QByteArray> bodies; // what each reply's body brought so far
};
