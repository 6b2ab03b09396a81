// The application update end to end, inside a private network namespace:
// the real Orbicon runs from a copy of the built tree (version 2.0.0, the
// test's signing key) with a loopback download host that serves a signed
// 2.0.1 package. Invited by a test server and ordered to update, it
// installs the package, quits, and the copy started again answers the
// discovery scan as 2.0.1; the web page's update does the same by the
// hub's download; a tampered package leaves the tree and the program as
// they were.
#include "TestMain.h"

#include "AppPackages.h"
#include "AppProcessFixture.h"
#include "LoopbackHttpServer.h"
#include "NetNamespace.h"
#include "TestVantorServer.h"

#include <QDirIterator>
#include <QNetworkDatagram>
#include <QSettings>
#include <QUdpSocket>

#include <csignal>
#include <memory>

using namespace AppPackages;

namespace {

constexpr quint16 kScanPort = 6009;
constexpr quint16 kAnswerPort = 9006;
constexpr int kLongMs = 120000;
const QByteArray kPackage = "/pkg/OrbiconV2_Mac.zip";
const QByteArray kTampered = "/bad/OrbiconV2_Mac.zip";

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    return tool.waitForFinished(kLongMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool isElf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f" "ELF");
}

// The processes whose command line names something under the folder (the
// program the test started, the relaunch's shell and what it started).
QList<qint64> processesUnder(const QString &folder)
{
    QList<qint64> out;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid())
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &arg : cmdline.readAll().split('\0')) {
            if (arg.startsWith(prefix)) {
                out << pid;
                break;
            }
        }
    }
    return out;
}

// The agent side's log of every run in the home.
QString agentLog(const AppProcess::ChildHome &home)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        QFile file(home.documents() + QString("/Zolt/Zolt_Tevo/log/agentLog_%1.txt").arg(i));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// The log lines about downloads, packages and the install.
QString updateLines(const AppProcess::ChildHome &home)
{
    QStringList out;
    for (const QString &line : (home.appLog() + agentLog(home)).split('\n')) {
        if (line.contains("ownload") || line.contains("ackage") || line.contains("tarCmd")
            || line.contains("installCmd") || line.contains("restart") || line.contains("relaunch"))
            out << line;
    }
    return out.join('\n');
}

void endProcessesUnder(const QString &folder)
{
    for (qint64 pid : processesUnder(folder))
        ::kill(pid_t(pid), SIGTERM);
    if (!QTest::qWaitFor([&] { return processesUnder(folder).isEmpty(); }, 30000)) {
        for (qint64 pid : processesUnder(folder))
            ::kill(pid_t(pid), SIGKILL);
    }
}

} // namespace

class TestAppUpdateProcess : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QString installed; // the tree of 2.0.0
    QString offered;   // the tree of 2.0.1 in the package
    SigningKey key;
    LoopbackHttpServer host;
    QUdpSocket answers;
    int scanSequence = 0;

    // One run: a copy of the installed tree and a home of its own.
    struct Run
    {
        QTemporaryDir prefix;
        AppProcess::ChildHome home;
        std::unique_ptr<QProcess, AppProcess::ProcessEnder> process;
        Run() : prefix(TestEnv::home() + "/prefix-XXXXXX") {}
        ~Run() { endProcessesUnder(prefix.path()); }
    };

    // Copies the build's programs (without the debug information) and
    // resources into a tree of the version.
    bool makeInstalledTree(const QString &root, const QString &version)
    {
        if (!QDir().mkpath(root + "/bin"))
            return false;
        QDirIterator it(TestEnv::binDir(), QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName();
            if (name.startsWith("tst_") || name.startsWith("bench_"))
                continue;
            const QString target = root + "/bin/" + name;
            if (!QFile::copy(path, target) || !QFile::setPermissions(target, QFileInfo(path).permissions()))
                return false;
            if (isElf(target) && !runTool("/usr/bin/strip", {"--strip-debug", target}))
                return false;
        }
        return runTool("/bin/cp", {"-a", QDir::cleanPath(TestEnv::binDir() + "/../Resources"), root + "/Resources"})
               && writeFile(root + "/Resources/Version.ini", "[VERSION]\nUI_TAG_STRING=" + version.toLatin1() + "\n")
               && key.installInto(root);
    }

    void startIn(Run &run)
    {
        QVERIFY(run.prefix.isValid());
        QVERIFY(runTool("/bin/cp", {"-a", installed + "/.", run.prefix.path()}));
        QSettings settings(run.home.documents() + "/Zolt/Zolt_Tevo/tevo_setting_info.ini", QSettings::IniFormat);
        settings.setValue("SETTING/downloadHost", host.url("/").toString());
        settings.sync();
        run.home.program = run.prefix.path() + "/bin/Orbicon";
        run.process = run.home.start({"-noweb"});
        QVERIFY(run.process->waitForStarted(30000));
    }

    // Scans until an answer comes (from any copy that runs now); its fields.
    QStringList scan(int timeoutMs = kLongMs)
    {
        QElapsedTimer timer;
        timer.start();
        QUdpSocket asker;
        while (timer.elapsed() < timeoutMs) {
            const QByteArray request = "Vantor2ToOrbicon2;Scan.2;" + QByteArray::number(++scanSequence) + ";x;";
            asker.writeDatagram(request, QHostAddress::LocalHost, kScanPort);
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 1000) {
                while (answers.hasPendingDatagrams()) {
                    const QStringList fields = QString::fromUtf8(answers.receiveDatagram().data()).split(';');
                    if (fields.value(1) == "ScanAck.2" && fields.value(2).toInt() == scanSequence)
                        return fields;
                }
                QTest::qWait(50);
            }
        }
        return {};
    }

    // Invites the running copy to the server until its link comes.
    bool invite(TestVantorServer &server, const QString &pcId)
    {
        QUdpSocket asker;
        return QTest::qWaitFor(
            [&] {
                if (server.hasPeer())
                    return true;
                const QString text = QStringList{"Vantor2ToOrbicon2", "Invite.2", "7", "MTIzNA==",
                                                 QString::number(server.port()), pcId}
                                         .join(';');
                asker.writeDatagram(text.toUtf8(), QHostAddress::LocalHost, kScanPort);
                QTest::qWait(300);
                return server.hasPeer();
            },
            kLongMs);
    }

    QJsonObject ask(TestVantorServer &server, const QJsonObject &request)
    {
        const int before = server.frames.size();
        server.sendJson(request);
        QJsonObject answer;
        (void)QTest::qWaitFor(
            [&] {
                for (int i = before; i < server.frames.size(); ++i) {
                    const QJsonObject o = server.frames.at(i).json();
                    if (o.value("Sequence") == request.value("Sequence") && o.value("Cmd") == request.value("Cmd")) {
                        answer = o;
                        return true;
                    }
                }
                return false;
            },
            kLongMs);
        return answer;
    }

    // The server's order to update the application; the answer.
    QJsonObject orderUpdate(TestVantorServer &server, int sequence)
    {
        return ask(server, {{"Sequence", sequence}, {"Cmd", "SwVer"}, {"CmdType", "Set"},
                            {"Data", "Orbicon2"}, {"DataType", "String"}});
    }

    // Started, scanned, invited and connected; the program's identifier.
    void connectToServer(Run &run, TestVantorServer &server)
    {
        startIn(run);
        const QStringList fields = scan();
        QVERIFY2(!fields.isEmpty(), run.process->readAll().constData());
        QCOMPARE(fields.value(6), QString("2.0.0"));
        // Discovery gives no identifier: the server is paired on the page
        // first, and knows the identifier as a paired server would.
        ORBICON_VERIFY_SERVING(*run.process, run.home, nullptr);
        const QString pcId =
            QSettings(run.home.documents() + "/Zolt/Zolt_Tevo/Orbicon.plist", QSettings::NativeFormat).value("uuid").toString();
        QCOMPARE(pcId.size(), 36);
        const auto answer = [](const QByteArray &path) {
            return QJsonDocument::fromJson(AppProcess::get(path).body).object();
        };
        QVERIFY(answer("/list?action=checksession&session=0123456789abcdef").value("Result").toBool());
        const QJsonObject started = answer("/setting?action=startserverpairing&ip=127.0.0.1");
        QVERIFY2(started.value("Result").toBool(), QJsonDocument(started).toJson().constData());
        QVERIFY(answer("/setting?action=confirmserverpairing&pairingcode=" + started.value("PairingCode").toString().toLatin1())
                    .value("Result")
                    .toBool());
        QVERIFY(invite(server, pcId));
        QTRY_VERIFY_WITH_TIMEOUT(server.commands().contains("Login"), kLongMs);
    }

    void serveConfig(const QByteArray &installer)
    {
        const QString url = host.url(QString::fromLatin1(installer)).toString();
        host.setFile("/Orbicon/check4Update/updatev2.cfg",
                     QStringLiteral("MacVersion \"2.0.1\"\nMacPkgPath \"%1\"\nMacInstallerPath \"%1\"\n").arg(url).toUtf8());
    }

    // The installed copy ended, its tree is the offered one and the copy
    // started again answers as 2.0.1.
    void expectRelaunchedAsNew(Run &run)
    {
        // Waited for with events served: the download host is this process.
        QVERIFY2(QTest::qWaitFor([&] { return run.process->state() == QProcess::NotRunning; }, kLongMs),
                 qPrintable(updateLines(run.home)));
        QCOMPARE(run.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(describe(run.prefix.path()), describe(offered));
        const QStringList fields = scan();
        QVERIFY2(!fields.isEmpty(), qPrintable(agentLog(run.home).right(3000)));
        QCOMPARE(fields.value(6), QString("2.0.1"));
        const QList<qint64> running = processesUnder(run.prefix.path());
        QVERIFY(!running.isEmpty());
        QVERIFY(!running.contains(run.process->processId()));
    }

private slots:
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        QVERIFY(key.isValid());
        QVERIFY(host.listen());
        QVERIFY(answers.bind(QHostAddress::AnyIPv4, kAnswerPort, QAbstractSocket::ShareAddress));
        work = std::make_unique<QTemporaryDir>(TestEnv::home() + "/trees-XXXXXX");
        installed = work->path() + "/installed";
        offered = work->path() + "/offered";
        QVERIFY(makeInstalledTree(installed, "2.0.0"));
        QVERIFY(runTool("/bin/cp", {"-a", installed, offered}));
        QVERIFY(writeFile(offered + "/Resources/Version.ini", "[VERSION]\nUI_TAG_STRING=2.0.1\n"));
        const QByteArray package = pack(offered);
        QVERIFY(!package.isEmpty());
        host.setFile(QString::fromLatin1(kPackage), package);
        host.setFile(QString::fromLatin1(kPackage) + ".sig", key.sign(package));
        QByteArray tampered = package;
        tampered[tampered.size() / 3] = char(tampered.at(tampered.size() / 3) ^ 0x10);
        host.setFile(QString::fromLatin1(kTampered), tampered);
        host.setFile(QString::fromLatin1(kTampered) + ".sig", key.sign(package));
    }

    void theServersOrderInstallsAndRelaunches()
    {
        serveConfig(kPackage);
        Run run;
        TestVantorServer server;
        connectToServer(run, server);
        if (QTest::currentTestFailed())
            return;
        const QJsonObject answer = orderUpdate(server, 41);
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QString("Ok"));
        QCOMPARE(answer.value("Data").toObject().value("Interval").toInt(), 60);
        expectRelaunchedAsNew(run);
        QCOMPARE(host.requestsTo(kPackage + ".sig").isEmpty(), false);
    }

    void thePagesUpdateInstallsByTheHub()
    {
        serveConfig(kPackage);
        Run run;
        startIn(run);
        ORBICON_VERIFY_SERVING(*run.process, run.home, nullptr);
        // The start-up check that names the package runs before the page's
        // first answer; until the hub has it the update is refused.
        // Asked once it is accepted (a condition macro would ask again).
        QVERIFY(QTest::qWaitFor(
            [] {
                return QJsonDocument::fromJson(AppProcess::get("/update?action=swstartupdate").body)
                           .object()
                           .value("Reason")
                           .toString()
                       == "OK";
            },
            kLongMs));
        expectRelaunchedAsNew(run);
        // The download went beside the settings, the unpacking did not.
        QVERIFY(!QFile::exists(run.home.documents() + "/Zolt/Zolt_Tevo/OrbiconV2_Mac.zip"));
        QVERIFY(QDir(run.home.documents() + "/Zolt/Zolt_Tevo").entryList({"bin", "Resources"}).isEmpty());
    }

    void aTamperedPackageChangesNothing()
    {
        serveConfig(kTampered);
        Run run;
        TestVantorServer server;
        connectToServer(run, server);
        if (QTest::currentTestFailed())
            return;
        const QStringList before = describe(run.prefix.path());
        const QJsonObject answer = orderUpdate(server, 42);
        QCOMPARE(answer.value("Data").toObject().value("Result").toString(), QString("Ok"));
        int sequence = 50;
        QTRY_COMPARE_WITH_TIMEOUT(
            ask(server, {{"Sequence", ++sequence}, {"Cmd", "UvcObj"}, {"CmdType", "Get"}})
                .value("Data")
                .toObject()
                .value("Status")
                .toString(),
            QString("Fail"), kLongMs);
        QVERIFY(!host.requestsTo(kTampered + ".sig").isEmpty());
        QCOMPARE(run.process->state(), QProcess::Running);
        QCOMPARE(describe(run.prefix.path()), before);
        QCOMPARE(scan().value(6), QString("2.0.0"));
        QVERIFY(agentLog(run.home).contains("package refused"));
    }
};

ORBICON_NETNS_TEST_MAIN(TestAppUpdateProcess)
#include "tst_appupdate_process.moc"
