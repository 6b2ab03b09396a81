#pragma once

#include <QMutex>
#include <QThread>

#include <atomic>

class Updater;
class WebSocketClient;

// The worker of an application update the management server ordered: it
// downloads the installer with an Updater of its own, made on this thread,
// installs it (the application then quits and starts again) and, when that
// fails, tells its client. The object belongs to the client's (GUI) thread
// and is reused for every order; run() is the worker.
class UpdateThread : public QThread
{
    Q_OBJECT
public:
    // The parent is not used: the client keeps the thread and ends it.
    explicit UpdateThread(QObject *parent = nullptr);
    ~UpdateThread() override;

    // Set before each start, while the thread does not run.
    void setClient(WebSocketClient *reportTo) { client = reportTo; }
    void setType(int updaterType) { type = updaterType; }
    int updaterType() const { return type; }

    // The package an accepted download is installed from.
    static QString packagePath();

    // Ends a running download and waits for the thread; nothing is reported
    // afterwards. GUI thread.
    void stop();

protected:
    void run() override;

private:
    WebSocketClient *client = nullptr;
    int type = 2;
    // Made by run() and used there; stop() reaches it under the lock.
    Updater *updater = nullptr;
    QMutex updaterMutex;
    std::atomic<bool> stopping{false};
};
