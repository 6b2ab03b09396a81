// What the controller tests share: an answer without its time key, a
// receiver that records the usage events a controller reports, the
// commands the bridge sends, the executor side's replies and the
// application's busy state, and a request answered while the test's thread
// serves.
#pragma once

#include "HttpTestClient.h"
#include "ZirAgent.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QtConcurrent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariant>

#include <functional>

inline QJsonObject withoutKey(const QByteArray &body)
{
    QJsonObject o = QJsonDocument::fromJson(body).object();
    o.remove("Key");
    return o;
}

// The executor side's replies: each command the bridge hands over whose code
// `replies` holds is answered inside the call, as the executor does; `handed`
// hears every code handed over first.
inline void answerInsideTheCall(ZirAgent *agent, QObject *context, const QMap<int, QString> &replies,
                                std::function<void(int)> handed = {})
{
    QObject::connect(agent, &ZirAgent::sendCmdToManager, context, [agent, &replies, handed](int cmd, const QString &) {
        if (handed)
            handed(cmd);
        if (replies.contains(cmd))
            agent->receiveCmdFromManager(cmd, replies.value(cmd));
    });
}

// The application's state as the executor side reports it to the bridge.
inline void setAppBusy(ZirAgent *agent, bool on)
{
    agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, on ? QStringLiteral("BUSY") : QStringLiteral("READY"));
}

class UsageReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QVariantList> events;
public slots:
    void receiveCommand(int code, QVariant d1, QVariant d2, QVariant d3, QVariant d4, QVariant d5, QVariant d6,
                        QVariant d7)
    {
        events << QVariantList({code, d1, d2, d3, d4, d5, d6, d7});
    }
};

// What the bridge sends, as "code|text|interval|timeout", recorded on any thread.
class SentCommands
{
public:
    void observe(ZirAgent *agent)
    {
        agent->setCommandObserver([this](int cmd, const QString &text, int interval, int timeout) {
            QMutexLocker lock(&m_mutex);
            // One pass: a "%2" in the text stays as it is.
            m_sent << QStringLiteral("%1|%2|%3|%4").arg(QString::number(cmd), text, QString::number(interval),
                                                        QString::number(timeout));
        });
    }
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        QStringList out = m_sent;
        m_sent.clear();
        return out;
    }

private:
    QMutex m_mutex;
    QStringList m_sent;
};

// One request over loopback from a worker thread while this thread's events
// run (the server and the bridge live here); `eachTurn` runs between turns.
inline RawResponse requestWhileServing(quint16 port, const QByteArray &request,
                                       const std::function<void()> &eachTurn = {})
{
    QFuture<RawResponse> future = QtConcurrent::run([port, request] {
        HttpTestClient client;
        if (!client.connectTo(port))
            return RawResponse();
        client.send(request);
        return client.readResponse(60000);
    });
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (eachTurn)
            eachTurn();
    }
    return future.result();
}
