// The application's version and the server-ordered application update.

#include "WebSocketClient.h"

#include "AgentLog.h"
#include "UpdateThread.h"
#include "Updater.h"
#include "ZirAgent.h"

void WebSocketClient::sendSwVer(int sequence, const QString &cmdType)
{
    const QJsonObject data{{QStringLiteral("Version"), bridge->getAppInfo()},
                           {QStringLiteral("OtaVersion"), bridge->getLatestAppVersion()},
                           {QStringLiteral("Os"), QStringLiteral("Mac")}};
    // The caller picks cmdType, so this one payload can go out as more than one kind of SwVer
    // message.
    answer(sequence, QStringLiteral("SwVer"), cmdType, data, QStringLiteral("Json"));
}

void WebSocketClient::startAppUpdate(int sequence, const QString &order)
{
    appUpdateType = 2;
    const QString kOrbicon = QStringLiteral("Orbicon");
    // The type comes from what is left once the word is removed: "Orbicon3" leaves "3" and gives
    // type 3, while a bare "Orbicon" leaves text that does not parse and gives 0. An order without
    // the word keeps 2.
    if (order.contains(kOrbicon)) {
        QString rest = order;
        rest.remove(kOrbicon);
        bool ok = false;
        const int named = rest.toInt(&ok, 10);
        appUpdateType = ok ? named : 0;
    }

    QJsonObject data{{QStringLiteral("UvcId"), QJsonValue::Null}, {QStringLiteral("Method"), order}};
    // Each path that ends here sends one reply; insert() replaces a key, so UvcId and Method stay
    // as built and only the outcome differs.
    const auto reply = [&](int interval, const QString &result) {
        data.insert(QStringLiteral("Interval"), interval);
        data.insert(QStringLiteral("Version"), QString());
        data.insert(QStringLiteral("Result"), result);
        answer(sequence, QStringLiteral("SwVer"), QStringLiteral("Res"), data, QStringLiteral("Json"));
    };
    if (bridge->isBusy()) {
        reply(0, QStringLiteral("Fail"));
        return;
    }
    int result;
    {
        // Only for this check: it fetches the configuration of the order's type.
        Updater check(appUpdateType);
        QString latest, packagePath;
        result = check.checkAppUpdate(latest, packagePath);
    }
    // 1 means nothing newer, 0 lets the update go on, and any other result is answered as a
    // failure.
    if (result == 1) {
        reply(0, QStringLiteral("Latest"));
        return;
    }
    if (result != 0) {
        reply(0, QStringLiteral("Fail"));
        return;
    }
    // From here the order is accepted: progress starts again from zero and the Ok leaves before
    // the reconnect signal is raised.
    setAppUpdateProgress(0);
    reply(60, QStringLiteral("Ok"));
    emit uiDisabled(true);
    bridge->setAppUpdating(true);
    emit reconnectAfterUpdate();
    // One download at a time: a second order while it runs starts none.
    if (updateThread->isRunning())
        return;
    // The client and type are set before start(), so the new thread finds both in place.
    updateThread->setClient(this);
    updateThread->setType(appUpdateType);
    updateThread->start(QThread::InheritPriority);
}

void WebSocketClient::onSwUpdateProgress(int progress)
{
    agentLog(QStringLiteral("download:") + QString::number(progress));
    setAppUpdateProgress(progress);
}
