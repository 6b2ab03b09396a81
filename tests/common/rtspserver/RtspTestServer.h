#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The tests' RTSP source (TestRtspServer) as a child process: started with
// its arguments ("--size", "--frames", "--segment", "--user", "--password"),
// it serves "/live_st1" on a loopback port it picks itself.
class RtspTestServer
{
public:
    RtspTestServer() = default;
    ~RtspTestServer();
    RtspTestServer(const RtspTestServer &) = delete;
    RtspTestServer &operator=(const RtspTestServer &) = delete;

    // Starts the server and waits until it listens; false when it did not.
    bool start(const QStringList &arguments);
    void stop();
    // SIGSTOP / SIGCONT: a camera that stalls and comes back.
    void pause();
    void resume();

    int port() const { return m_port; }
    // rtsp://127.0.0.1:<port>/live_st1
    QString url() const;
    // The same address with an account; user and password are
    // percent-encoded as an address must carry them.
    QString url(const QString &user, const QString &password) const;
    QString errors() const { return m_errors; }

    // A loopback port where nothing listens.
    static int closedPort();

private:
    QProcess m_process;
    int m_port = 0;
    QString m_errors;
};
