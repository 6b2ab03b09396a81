#pragma once

// Starts the real Orbicon program with a home of its own on the simulated
// device world and talks to its web server on the application's port.
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace AppProcess {

constexpr quint16 kPort = 36680;

// One GET on 127.0.0.1:36680; the status line and body, or empty texts when
// nothing answers.
struct Reply
{
    QByteArray status;
    QByteArray headers;
    QByteArray body;
};

inline Reply get(const QByteArray &path)
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kPort);
    if (!socket.waitForConnected(1000))
        return reply;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost:36680\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
        all += socket.readAll();
    all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    reply.status = all.left(all.indexOf("\r\n"));
    reply.headers = all.left(end).toLower();
    QByteArray body = all.mid(end + 4);
    if (all.left(end).toLower().contains("transfer-encoding: chunked")) {
        QByteArray plain;
        int pos = 0;
        for (;;) {
            const int lineEnd = body.indexOf("\r\n", pos);
            if (lineEnd < 0)
                break;
            bool ok = false;
            const int size = body.mid(pos, lineEnd - pos).trimmed().toInt(&ok, 16);
            if (!ok || size == 0)
                break;
            plain += body.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        body = plain;
    }
    reply.body = body;
    return reply;
}

inline bool portIsFree()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, kPort);
}

inline QByteArray docrootFile(const QString &name)
{
    QFile file(TestEnv::binDir() + "/../Resources/etc/docroot/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program left running by a failed check must not keep the port.
struct ProcessEnder
{
    void operator()(QProcess *process) const
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        delete process;
    }
};

// A home of its own for the program, and a stand-in for the desktop's page
// opener that only notes what it was asked to open.
class ChildHome
{
public:
    ChildHome()
        : dir(TestEnv::home() + "/child-XXXXXX")
    {
        QDir root(dir.path());
        root.mkpath("Documents");
        root.mkpath(".config");
        root.mkpath("run");
        QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        root.mkpath("fakebin");
        QFile opener(dir.path() + "/fakebin/xdg-open");
        opener.open(QIODevice::WriteOnly);
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/.config");
        env.insert("XDG_RUNTIME_DIR", dir.path() + "/run");
        env.insert("XDG_DATA_HOME", dir.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", dir.path() + "/.cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ORBICON_PLATFORM", "sim");
        env.insert("PATH", dir.path() + "/fakebin:/usr/bin:/bin");
        env.remove("ORBICON_SIM_DEVICES");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        return env;
    }

    std::unique_ptr<QProcess, ProcessEnder> start(const QStringList &arguments) const
    {
        std::unique_ptr<QProcess, ProcessEnder> process(new QProcess);
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(TestEnv::program("Orbicon"), arguments);
        return process;
    }

    QString path() const { return dir.path(); }
    QString documents() const { return dir.path() + "/Documents"; }
    // Further variables for the program's environment.
    QProcessEnvironment extra;
    QString lockFile() const { return dir.path() + "/run/orbicon/Orbicon.lock"; }

    // What the stand-in opener was asked to open, one line per start.
    QStringList opened() const
    {
        QFile file(dir.path() + "/fakebin/opened.txt");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The application log of every run in this home, in file order.
    QString appLog() const
    {
        QString text;
        for (int i = 0; i < 4; ++i) {
            QFile file(documents() + QString("/Zolt/Zolt_Tevo/log/TevoLog_%1.txt").arg(i));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

private:
    QTemporaryDir dir;
};

// Waits (with a generous deadline) until the page is served or the process ends.
inline bool waitUntilServing(QProcess &process, Reply *reply = nullptr)
{
    QElapsedTimer deadline;
    deadline.start();
    while (deadline.elapsed() < 60000) {
        if (process.state() == QProcess::NotRunning)
            return false;
        const Reply r = get("/index.html");
        if (r.status.contains(" 200")) {
            if (reply)
                *reply = r;
            return true;
        }
        QTest::qWait(200);
    }
    return false;
}

inline void terminate(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace AppProcess
