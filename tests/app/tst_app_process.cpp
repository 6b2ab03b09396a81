// Starts the real Orbicon program with a private home on the simulated device
// world and talks to its web server on the application's port.
#include "TestMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

const quint16 kPort = 36680;

// One GET on 127.0.0.1:36680; the status line and body, or empty texts when
// nothing answers.
struct Reply
{
    QByteArray status;
    QByteArray headers;
    QByteArray body;
};

Reply get(const QByteArray &path)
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

bool portIsFree()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, kPort);
}

QByteArray docrootFile(const QString &name)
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

    QString documents() const { return dir.path() + "/Documents"; }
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
bool waitUntilServing(QProcess &process, Reply *reply = nullptr)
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

void terminate(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TestAppProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!portIsFree())
            QSKIP("port 36680 on 127.0.0.1 is already in use (a running Orbicon?); "
                  "the process tests need the application's own port");
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
        QVERIFY(!docrootFile("index.html").isEmpty());
    }

    void secondStartLeavesTheFirstServing_data()
    {
        QTest::addColumn<QStringList>("secondArguments");
        QTest::addColumn<bool>("pageOpened");
        QTest::addColumn<bool>("markerWritten");
        QTest::newRow("-noweb") << QStringList{"-noweb"} << false << false;
        QTest::newRow("no options") << QStringList{} << true << false;
        QTest::newRow("-extupdated") << QStringList{"-extupdated"} << false << true;
    }

    void secondStartLeavesTheFirstServing()
    {
        QFETCH(QStringList, secondArguments);
        QFETCH(bool, pageOpened);
        QFETCH(bool, markerWritten);
        ChildHome home;
        auto first = home.start({"-noweb"});
        Reply page;
        QVERIFY2(waitUntilServing(*first, &page), first->readAll().constData());
        QCOMPARE(page.body, docrootFile("index.html"));
        QVERIFY(home.appLog().contains("This is the only instance"));

        auto second = home.start(secondArguments);
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(home.appLog().contains("This is not the first instance"));
        QCOMPARE(home.opened(),
                 pageOpened ? QStringList{"http://localhost:36680/index.html"} : QStringList{});
        const QString marker = home.documents() + "/Zolt/Zolt_Tevo/orbicon_reboot";
        QCOMPARE(QFile::exists(marker), markerWritten);
        if (markerWritten)
            QCOMPARE(QFileInfo(marker).size(), 0);

        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(get("/index.html").body, docrootFile("index.html"));
        terminate(*first);
    }

    void sigtermEndsCleanlyAndSigpipeDoesNot()
    {
        ChildHome home;
        auto first = home.start({"-noweb"});
        QVERIFY(waitUntilServing(*first));

        // A peer that went away must not end the application.
        ::kill(pid_t(first->processId()), SIGPIPE);
        QVERIFY(waitUntilServing(*first));
        QCOMPARE(first->state(), QProcess::Running);

        // The page's own files, as the browser gets them.
        const QList<QPair<QString, QByteArray>> files = {{"index.html", "text/html"},
                                                         {"orbicon.js", "text/javascript"},
                                                         {"orbicon.css", "text/css"}};
        for (const auto &file : files) {
            const Reply reply = get("/" + file.first.toLatin1());
            QVERIFY2(reply.status.contains(" 200"), reply.status.constData());
            QVERIFY2(reply.headers.contains("content-type: " + file.second), reply.headers.constData());
            QCOMPARE(reply.body, docrootFile(file.first));
        }

        ::kill(pid_t(first->processId()), SIGTERM);
        QVERIFY(first->waitForFinished(30000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        // The last line before the log files were closed reached the file.
        const QString log = home.appLog();
        QVERIFY2(log.contains("sighandler: 15"), qPrintable(log.right(2000)));
        QVERIFY(!QFile::exists(home.lockFile()));
        QVERIFY(portIsFree());
        QCOMPARE(home.opened(), QStringList{});

        // The next start is a first instance again.
        auto next = home.start({"-noweb"});
        QVERIFY(waitUntilServing(*next));
        terminate(*next);
        QCOMPARE(next->exitCode(), 0);
    }

    void startsAgainAfterSigkill()
    {
        ChildHome home;
        auto first = home.start({"-noweb"});
        QVERIFY(waitUntilServing(*first));
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(first->exitStatus(), QProcess::CrashExit);
        // The killed process had no chance to remove its lock.
        QVERIFY(QFile::exists(home.lockFile()));

        auto next = home.start({"-noweb"});
        Reply page;
        QVERIFY2(waitUntilServing(*next, &page), next->readAll().constData());
        QCOMPARE(page.body, docrootFile("index.html"));
        QCOMPARE(home.appLog().count("This is the only instance"), 2);
        QVERIFY(!home.appLog().contains("This is not the first instance"));
        terminate(*next);
        QCOMPARE(next->exitStatus(), QProcess::NormalExit);
        QCOMPARE(next->exitCode(), 0);
    }
};

ORBICON_TEST_MAIN(TestAppProcess)
#include "tst_app_process.moc"
