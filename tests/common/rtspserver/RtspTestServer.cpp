/*
 * Runs the RTSP server as a child process and learns its port from the first line it prints. The
 * addresses are built from that port, so they are of use only after start() has returned true.
 * Pausing and resuming are plain signals to the child, and stop() has to undo a pause before it
 * can end the child in good order.
 */
#include "RtspTestServer.h"

#include <QTcpServer>
#include <QUrl>

#include <csignal>

namespace {
// The limit of each single wait, not of a whole start or stop.
constexpr int kStartWaitMs = 30000;
}

RtspTestServer::~RtspTestServer() { stop(); }

bool RtspTestServer::start(const QStringList &arguments)
{
    stop();
    m_process.setProgram(QStringLiteral(ORBICON_TEST_RTSP_SERVER));
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartWaitMs))
        return false;
    // The line may arrive in pieces. A timeout or the child's exit ends the loop early, and the
    // parse below then decides.
    QByteArray line;
    while (!line.contains('\n')) {
        if (!m_process.waitForReadyRead(kStartWaitMs))
            break;
        line += m_process.readAllStandardOutput();
    }
    m_errors = QString::fromUtf8(m_process.readAllStandardError());
    const QUrl address(QString::fromUtf8(line.trimmed()).section(QLatin1Char(' '), 1, 1));
    m_port = address.port();
    return m_port > 0;
}

void RtspTestServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A stopped process does not act on SIGTERM until it is continued, so a paused server would
    // use up the whole wait.
    resume();
    m_process.terminate();
    if (!m_process.waitForFinished(kStartWaitMs)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void RtspTestServer::pause()
{
    // The id is 0 when no child runs, and kill(0, ...) would signal the test's own process group.
    if (m_process.processId() > 0)
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void RtspTestServer::resume()
{
    if (m_process.processId() > 0)
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

QString RtspTestServer::url() const { return QStringLiteral("rtsp://127.0.0.1:%1/live_st1").arg(m_port); }

QString RtspTestServer::url(const QString &user, const QString &password) const
{
    // Joined, not filled in with arg(): an encoded "%3A" would read as a placeholder.
    return QStringLiteral("rtsp://") + QString::fromLatin1(QUrl::toPercentEncoding(user)) + QLatin1Char(':') +
           QString::fromLatin1(QUrl::toPercentEncoding(password)) + QStringLiteral("@127.0.0.1:") +
           QString::number(m_port) + QStringLiteral("/live_st1");
}

// Lets the system pick a free port, then releases it; it stays closed only until something else
// binds it. Falls back to 1 when the probe cannot listen.
int RtspTestServer::closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}
