/*
 * Starts a private daemon and blocks in the constructor until pactl gets a reply from it or a
 * limit passes. Nothing is thrown on failure, so a test checks isUp() right after construction and
 * can show whyNot() when it is false. Clients connect to the address from server(), which pactl()
 * uses too. The destructor ends the daemon before the temporary folder holding its socket, script
 * and log is removed.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>

// A PulseAudio server of the test's own, in a private folder, listening on
// one socket (no desktop session, no autospawn). `script` holds extra lines
// of its start-up script (load-module ...). pactl() asks that server.
class PulseServer
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("pulseaudio")); }

    explicit PulseServer(const QStringList &script = {})
    {
        // Leaving here means no process was started: isUp() stays false and the destructor has
        // nothing to stop.
        if (program().isEmpty() || !m_dir.isValid())
            return;
        const QString rt = m_dir.filePath(QStringLiteral("rt"));
        QDir().mkpath(rt);
        // mkpath leaves the mode to the umask; a runtime folder is expected to be open to its
        // owner alone (0700).
        QFile::setPermissions(rt, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
        m_socket = m_dir.filePath(QStringLiteral("native"));
        QFile config(m_dir.filePath(QStringLiteral("server.pa")));
        config.open(QIODevice::WriteOnly);
        // With -n the default script is skipped, so this line is what gives clients a socket. It
        // comes before the extra lines, and auth-anonymous=1 lets clients in without a shared
        // cookie.
        config.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n").arg(m_socket).toUtf8());
        for (const QString &line : script)
            config.write(line.toUtf8() + '\n');
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), rt);
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The channels are merged, so what the daemon logs to stderr lands in this file, where
        // log() finds it, and no pipe has to be drained.
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")));
        // Staying in the foreground keeps the daemon a direct child that terminate() and kill()
        // can reach; an idle time of -1 keeps it alive while no client is connected.
        m_process.start(program(), {QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(),
                                    QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                                    QStringLiteral("--log-target=stderr"), QStringLiteral("--realtime=no"),
                                    QStringLiteral("--high-priority=no")});
        if (!m_process.waitForStarted(30000))
            return;
        // Up once pactl gets an answer; loaded under load, so the bound is generous.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && m_process.state() == QProcess::Running) {
            // The file test spares a pactl launch while there is no socket yet. The time limit is
            // checked between attempts, so one slow pactl call can carry the wait past 60 seconds.
            if (QFile::exists(m_socket) && pactl({QStringLiteral("info")}, nullptr)) {
                m_up = true;
                return;
            }
            QThread::msleep(50);
        }
    }
    ~PulseServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Records how start-up ended; kill() does not reset it.
    bool isUp() const { return m_up; }
    // What a test that needs the server says when it cannot run.
    QString whyNot() const
    {
        if (program().isEmpty())
            return QStringLiteral("pulseaudio is not installed");
        return m_up ? QString() : QStringLiteral("the private PulseAudio server did not start: ") + log();
    }
    QString server() const { return QStringLiteral("unix:") + m_socket; }
    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("server.log")));
        f.open(QIODevice::ReadOnly);
        // Keeps the last 2000 bytes, so the text may begin in the middle of a line.
        return QString::fromUtf8(f.readAll().right(2000));
    }
    // Stops the server at once, under its clients' feet.
    void kill()
    {
        m_process.kill();
        // Waits so that the process is normally gone when the caller goes on to check its clients.
        m_process.waitForFinished(10000);
    }

    // Runs pactl against this server; its output in `out`; false when it failed.
    bool pactl(const QStringList &arguments, QString *out) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server()} + arguments);
        // Also false when pactl could not be started; `out` is then left untouched, as after a
        // timeout.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        // Filled before the exit code is judged, so a failed command still hands over its error
        // text.
        if (out)
            *out = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Drops the success flag: a timeout and a command that prints nothing both give an empty
    // string.
    QString pactlText(const QStringList &arguments) const
    {
        QString out;
        pactl(arguments, &out);
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_process;
    bool m_up = false;
};
