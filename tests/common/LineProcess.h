#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

// A child driven one command a line on standard input; its answers are
// lines on standard output. ask() waits for the first new line that begins
// with the answer's prefix.
class LineProcess
{
public:
    LineProcess(const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_process.waitForStarted(30000);
    }
    ~LineProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }

    QByteArray ask(const QByteArray &command, const QByteArray &prefix, int timeoutMs = 60000)
    {
        m_process.write(command + '\n');
        return waitFor(prefix, timeoutMs);
    }
    // The answer to a command sent before.
    QByteArray waitFor(const QByteArray &prefix, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(prefix))
                    return line;
            }
            if (m_process.state() != QProcess::Running)
                return {};
            m_process.waitForReadyRead(200);
        }
        return {};
    }
    void send(const QByteArray &command) { m_process.write(command + '\n'); }

private:
    QProcess m_process;
};
