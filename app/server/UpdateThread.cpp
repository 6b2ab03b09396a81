/*
 * Runs one download and installation on a worker thread. run() makes the Updater there and
 * publishes its address under the mutex, so that stop(), called from another thread, can ask it to
 * abort and then wait. The stopping flag covers the moments when no updater is published.
 */
#include "UpdateThread.h"

#include "AgentLog.h"
#include "Updater.h"
#include "WebSocketClient.h"
#include "ZirAgent.h"

#include <QFile>

#include <memory>

UpdateThread::UpdateThread(QObject *)
    : QThread(nullptr)
{
}

UpdateThread::~UpdateThread()
{
    stop();
}

QString UpdateThread::packagePath() { return Updater::updaterFolder() + QStringLiteral("OrbiconV2_Mac.zip"); }

void UpdateThread::stop()
{
    stopping = true;
    {
        // The flag is set before the lock is taken: a run() that has yet to publish its updater
        // then sees it and skips the download.
        QMutexLocker locker(&updaterMutex);
        if (updater)
            QMetaObject::invokeMethod(updater, &Updater::abortDownloading, Qt::QueuedConnection);
    }
    wait();
    // Cleared only after the worker has ended, so the object can be started again.
    stopping = false;
}

void UpdateThread::run()
{
    const auto made = std::make_unique<Updater>(type);
    {
        QMutexLocker locker(&updaterMutex);
        updater = made.get();
    }
    // The percentages reach the client on its own thread, in order.
    connect(made.get(), &Updater::swUpdateProgress, client, &WebSocketClient::onSwUpdateProgress);

    bool ok = !stopping && made->downloadInstaller();
    if (!ok) {
        agentLog(QStringLiteral("download Orbicon failed!"));
    } else if (!stopping) {
        const QString package = packagePath();
        ok = QFile::exists(package) && made->installUpdate(package);
        if (!ok)
            agentLog(QStringLiteral("install Orbicon failed!"));
    }
    {
        // Withdrawn before the updater is destroyed, so stop() cannot post to a dead object.
        QMutexLocker locker(&updaterMutex);
        updater = nullptr;
    }
    if (ok || stopping)
        return;
    ZirAgent::instance()->setAppUpdating(false);
    // Queued behind the percentages already on their way, so none of them
    // overwrites the failure; the client outlives the thread.
    WebSocketClient *reportTo = client;
    QMetaObject::invokeMethod(
        client,
        [reportTo] {
            reportTo->setAppUpdateProgress(-1);
            emit reportTo->uiDisabled(false);
        },
        Qt::QueuedConnection);
}
