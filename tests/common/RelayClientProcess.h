#pragma once

// One RelayTestClient process (tests/relay) registered under a name; every
// line it prints is kept. Texts in its lines are percent-encoded.

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

class RelayClientProcess
{
public:
    explicit RelayClientProcess(const QString &name)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(TestEnv::program(QStringLiteral("RelayTestClient")), {QStringLiteral("--name"), name});
        m_process.waitForStarted();
    }
    ~RelayClientProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    RelayClientProcess(const RelayClientProcess &) = delete;
    RelayClientProcess &operator=(const RelayClientProcess &) = delete;

    static QString pct(const QString &text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding()); }

    int mark() const { return m_lines.size(); }
    QStringList lines() const { return m_lines; }
    bool has(const QString &line, int from = 0) const { return m_lines.indexOf(line, from) >= 0; }
    // Waits with the event loop running.
    bool waitFor(const QString &line, int from, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return has(line, from); }, timeoutMs);
    }
    // Waits on the pipe alone: nothing queued on this thread's event loop
    // runs meanwhile.
    bool waitWithoutEventLoop(const QString &line, int from, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!has(line, from)) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return false;
            if (m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                readLines();
        }
        return true;
    }
    // The relay callbacks printed since from, "cb " left off.
    QStringList callbacksSince(int from, const QString &call = QString()) const
    {
        QStringList out;
        for (int i = from; i < m_lines.size(); ++i) {
            const QString &l = m_lines.at(i);
            if (l.startsWith(QLatin1String("cb ")) && (call.isEmpty() || l.section(QLatin1Char(' '), 1, 1) == call))
                out << l.mid(3);
        }
        return out;
    }

private:
    void readLines()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QStringList m_lines;
};
