#pragma once

#include "CommandHub.h"
#include "LogCapture.h"
#include "ZirAgent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>

// A wall clock that moves only when the test moves it.
class FakeClock
{
public:
    FakeClock() : m_now(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59))) {}
    QDateTime now() const
    {
        QMutexLocker locker(&m_mutex);
        return m_now;
    }
    void advance(qint64 ms)
    {
        QMutexLocker locker(&m_mutex);
        m_now = m_now.addMSecs(ms);
    }
    void set(const QDateTime &t)
    {
        QMutexLocker locker(&m_mutex);
        m_now = t;
    }
    std::function<QDateTime()> source()
    {
        return [this]() { return now(); };
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
};

// Stands where the executor stands: takes commands on the GUI thread and
// answers those it has an answer for inside the call, as the executor does.
class FakeExecutor : public QObject
{
    Q_OBJECT
public:
    explicit FakeExecutor(ZirAgent *agent)
    {
        connect(agent, &ZirAgent::sendCmdToManager, this, &FakeExecutor::onCmdProcedure);
        connect(this, &FakeExecutor::sendCmdToAgent, agent, &ZirAgent::receiveCmdFromManager);
    }
    void answer(int cmd, std::function<QString(const QString &)> reply) { m_answers.insert(cmd, reply); }
    void answer(int cmd, const QString &text)
    {
        m_answers.insert(cmd, [text](const QString &) { return text; });
    }
    QList<QPair<int, QString>> received;

signals:
    void sendCmdToAgent(int cmd, QString parameters);

public slots:
    void onCmdProcedure(int cmd, QString param)
    {
        Q_ASSERT(QThread::currentThread() == thread());
        received.append({cmd, param});
        if (m_answers.contains(cmd))
            emit sendCmdToAgent(cmd, m_answers.value(cmd)(param));
    }

private:
    QHash<int, std::function<QString(const QString &)>> m_answers;
};

// Runs runCommand on a worker thread while the test's (GUI) thread serves
// events; with a fake clock, time moves on in steps until the caller returns.
struct WorkerCall
{
    QString result;
    ZirAgent::CommandOutcome outcome = ZirAgent::CommandOutcome::Answered;
    QThread *thread = nullptr;

    void start(ZirAgent *agent, int cmd, const QString &params, int interval, int timeout)
    {
        thread = QThread::create([=]() {
            result = agent->runCommand(cmd, params, interval, timeout, &outcome);
        });
        thread->start();
    }
    // False when the caller did not return within a generous real-time guard.
    bool finish(FakeClock *clock = nullptr, qint64 step = 100)
    {
        QElapsedTimer guard;
        guard.start();
        while (!thread->isFinished()) {
            QCoreApplication::processEvents();
            if (clock)
                clock->advance(step);
            QThread::msleep(1);
            if (guard.elapsed() > 20000)
                return false;
        }
        thread->wait();
        QCoreApplication::processEvents();
        delete thread;
        thread = nullptr;
        return true;
    }
};

// A hub that does nothing; tests override what they look at.
class StubCommandHub : public CommandHub
{
public:
    void notifyRemoteAccess() override {}
    void setRemoteISPRunning(bool) override {}
    void setHidBlocked(bool) override {}
    int playAudio(bool) override { return 0; }
    void setVirtualStreamVideo(bool) override {}
    int setSDM1Enable(bool) override { return 0; }
    int startVirtaulStream(const QString &, bool) override { return 0; }
    int startVirtaulStream_K27(const QString &, bool) override { return 0; }
    QString startSG(const QString &, bool) override { return QString(); }
};
