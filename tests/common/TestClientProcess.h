/*
 * Runs a client program as a child process for a test: commands go down its standard input, and
 * its output is collected into a list of lines that the test searches. The list fills through
 * QProcess signals, so it grows while the test serves events, as waitFor() and
 * waitForLineStartingWith() do. A test takes mark() before a command and hands it to the searches,
 * so that lines of earlier commands can't satisfy them.
 */
#pragma once

#include "TestEnv.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

// One relay test client program (RelayTestClient, AudioRelayTestClient)
// driven a command a line; every line it prints is kept, and what it writes
// on standard error unless that goes to the test's own.
class TestClientProcess
{
public:
    static constexpr int kWaitMs = 20000;
    enum class StandardError { Kept, Forwarded };

    TestClientProcess(const QString &name, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment, StandardError standardError = StandardError::Kept)
        : m_name(name)
    {
        // A line still without its newline stays in the process's buffer until the rest arrives,
        // so m_lines holds whole lines; trimmed() takes the newline off, which lets has() compare
        // exact text.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        if (standardError == StandardError::Forwarded)
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            QObject::connect(&m_process, &QProcess::readyReadStandardError,
                             [this] { m_stderr += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    // The child has to be gone before the members are: m_lines and m_stderr are destroyed before
    // m_process, whose handlers write to them.
    ~TestClientProcess() { kill(); }
    TestClientProcess(const TestClientProcess &) = delete;
    TestClientProcess &operator=(const TestClientProcess &) = delete;

    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    void command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten();
    }
    // The index the next line will get: with 7 lines kept it is 7, and a search from there skips
    // indexes 0 to 6.
    int mark() const { return m_lines.size(); }
    bool has(const QString &line, int from = 0) const { return m_lines.indexOf(line, from) >= 0; }
    bool waitFor(const QString &line, int from = 0)
    {
        return QTest::qWaitFor([&] { return has(line, from); }, kWaitMs);
    }
    // Relay callbacks printed since mark, the sync texts left out.
    QStringList callbacksSince(int from) const
    {
        QStringList out;
        for (int i = from; i < m_lines.size(); ++i)
            if (m_lines.at(i).startsWith(QLatin1String("cb ")) && !m_lines.at(i).contains(QLatin1String("sync-")))
                out << m_lines.at(i).mid(3);
        return out;
    }
    QString identifier() const
    {
        // Searched from the end, because the client prints an id line at its start and again on
        // request, and the newest counts.
        for (int i = m_lines.size() - 1; i >= 0; --i)
            if (m_lines.at(i).startsWith(QLatin1String("id ")))
                return m_lines.at(i).mid(3);
        return QString();
    }
    // Asks the client for its identifier now.
    QString askIdentifier()
    {
        const int from = mark();
        command(QStringLiteral("id"));
        // The client prints the id line before its done line, so identifier() finds the fresh
        // answer by then; null on a timeout.
        return waitFor(QStringLiteral("done id"), from) ? identifier() : QString();
    }
    // The rest of the first line since mark that starts with head.
    QString lineAfter(const QString &head, int from = 0) const
    {
        for (int i = from; i < m_lines.size(); ++i)
            if (m_lines.at(i).startsWith(head))
                return m_lines.at(i).mid(head.size());
        // Null tells waitForLineStartingWith() that no line has matched yet.
        return QString();
    }
    bool waitForLineStartingWith(const QString &head, int from = 0)
    {
        return QTest::qWaitFor([&] { return !lineAfter(head, from).isNull(); }, kWaitMs);
    }
    // The rest of every line that starts with head.
    QStringList linesStartingWith(const QString &head) const
    {
        QStringList out;
        for (const QString &l : m_lines)
            if (l.startsWith(head))
                out << l.mid(head.size());
        return out;
    }
    QString name() const { return m_name; }
    QString standardError() const { return m_stderr; }
    qint64 pid() const { return m_process.processId(); }

private:
    QString m_name;
    QProcess m_process;
    QStringList m_lines;
    QString m_stderr;
};
