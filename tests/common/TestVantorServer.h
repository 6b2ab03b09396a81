#pragma once

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

// A management server on 127.0.0.1 (or the address given; a port of the
// system's choosing) for the link tests: it takes one connection at a time,
// records the URL each peer asked for and every frame it sent, and sends
// what the test scripts. It answers the link's Login unless told not to.
class TestVantorServer : public QObject
{
public:
    struct Frame
    {
        bool binary = false;
        QString text;
        QByteArray bytes;
        QJsonObject json() const { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    };

    explicit TestVantorServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
        : server(QStringLiteral("test-vantor"), QWebSocketServer::NonSecureMode)
    {
        server.listen(address, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this]() {
            while (QWebSocket *s = server.nextPendingConnection()) {
                s->setParent(this);
                peer = s;
                urls << s->requestUrl();
                connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString &t) {
                    Frame f;
                    f.text = t;
                    frames << f;
                    if (answerLogin && f.json().value(QStringLiteral("Cmd")).toString() == QLatin1String("Login"))
                        s->sendTextMessage(loginAnswer());
                });
                // The first form of the link logs in with its URL.
                if (answerLogin && s->requestUrl().path() == QLatin1String("/AgentSocket"))
                    s->sendTextMessage(loginAnswer());
                connect(s, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &b) {
                    Frame f;
                    f.binary = true;
                    f.bytes = b;
                    frames << f;
                });
                connect(s, &QWebSocket::disconnected, this, [this, s]() {
                    closeCodes << int(s->closeCode());
                    if (peer == s)
                        peer = nullptr;
                    ++disconnections;
                });
            }
        });
    }

    // The peers are children: they go before the records their handlers write.
    ~TestVantorServer() override
    {
        for (QWebSocket *s : findChildren<QWebSocket *>()) {
            s->disconnect(this);
            delete s;
        }
    }

    // The answer that lets the link obey the server's commands.
    static QString loginAnswer(const QString &result = QStringLiteral("OK"))
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("Sequence"), 0},
                                                           {QStringLiteral("Cmd"), QStringLiteral("Login")},
                                                           {QStringLiteral("CmdType"), QStringLiteral("Res")},
                                                           {QStringLiteral("Data"), result},
                                                           {QStringLiteral("DataType"), QStringLiteral("String")}})
                                     .toJson(QJsonDocument::Compact));
    }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return server.serverPort(); }
    bool hasPeer() const { return peer != nullptr; }

    void sendText(const QString &text)
    {
        if (peer)
            peer->sendTextMessage(text);
    }
    void sendJson(const QJsonObject &message)
    {
        sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    QList<Frame> textFrames() const
    {
        QList<Frame> out;
        for (const Frame &f : frames)
            if (!f.binary)
                out << f;
        return out;
    }
    QList<Frame> binaryFrames() const
    {
        QList<Frame> out;
        for (const Frame &f : frames)
            if (f.binary)
                out << f;
        return out;
    }
    // The Cmd of every text frame, in order.
    QStringList commands() const
    {
        QStringList out;
        for (const Frame &f : textFrames())
            out << f.json().value(QStringLiteral("Cmd")).toString();
        return out;
    }
    // Waits (events served) until n text frames arrived; the last one.
    bool waitTextFrames(int n, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&]() { return textFrames().size() >= n; }, timeoutMs);
    }
    void clear()
    {
        frames.clear();
        urls.clear();
        closeCodes.clear();
    }

    QWebSocketServer server;
    // Answers each Login with loginAnswer() as it arrives (the first form of
    // the link: as it connects).
    bool answerLogin = true;
    QWebSocket *peer = nullptr;
    QList<QUrl> urls;
    QList<Frame> frames;
    QList<int> closeCodes;
    int disconnections = 0;
};
