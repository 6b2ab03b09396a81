// The Linux system services on this machine: /proc, the autostart entry,
// detached starts by path, the service registry over a real relay, agents,
// extensions, running programs, and logind's sleep signal on a private bus.
#include "TestMain.h"

#include "system/Paths.h"
#include "system/linux/LinuxLaunchAgents.h"
#include "system/linux/LinuxProcessServices.h"
#include "system/linux/LinuxServiceRegistry.h"
#include "system/linux/LinuxSystemExtensionManager.h"
#include "system/linux/LogindPowerEvents.h"
#include "system/linux/ProcRunningApplications.h"
#include "system/sim/SimSystemServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// Upper limit in milliseconds for the polling checks. They go on as soon as their condition holds,
// so a large value costs time only when a test fails.
constexpr int kWait = 20000;

// Private copies of the programs, so the processes of other tests running
// the same build's programs are never counted or stopped here.
QString privateBin() { return TestEnv::home() + QStringLiteral("/bin"); }
// Path of a private copy, which initTestCase puts there. Processes are matched by this full path,
// so a program of the same name in another folder does not count.
QString standIn(const QString &name) { return privateBin() + QLatin1Char('/') + name; }

// True when at least one process runs the program, whichever login session it belongs to;
// agentsRunning is the narrower question, limited to this session.
bool running(LinuxProcessServices &services, const QString &program)
{
    return !LinuxLaunchAgents::processesRunning(&services, program).isEmpty();
}

// Records what a request answered.
class RecordingDelegate : public ExtensionRequestDelegate
{
public:
    QStringList events;
    // The answer given to the replace question. Set it before submitting the request, as the
    // question may come at any time after that.
    bool replace = true;
    bool requestActionForReplacing(const QString &installed, const QString &next) override
    {
        // Both values are filled in by one arg call, so a percent sign in the first is not taken
        // for a placeholder. Upgrading 1.0.5 to 1.0.12 is recorded as "replace 1.0.5 1.0.12".
        events << QStringLiteral("replace %1 %2").arg(installed, next);
        return replace;
    }
    void requestNeedsUserApproval() override { events << QStringLiteral("approval"); }
    void requestDidFinishWithResult(int result) override { events << QStringLiteral("finished %1").arg(result); }
    void requestDidFailWithError(const QString &error) override { events << QStringLiteral("failed ") + error; }
};

} // namespace

// A private message bus for one test, ended with it.
class PrivateBus
{
public:
    // Returns false when dbus-daemon is not found, does not start or prints no address, which the
    // caller turns into a skipped test. On success the address has been read, so connections can
    // be made at once.
    bool start()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            return false;
        // With --nofork the daemon stays our direct child, so the destructor's terminate reaches
        // it. --print-address=1 writes the address to standard output, where it is read below. The
        // counter gives each bus its own socket: test-bus-1, then test-bus-2.
        m_process.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                 "--address=unix:path=" + TestEnv::home() + "/run/test-bus-" +
                                     QString::number(++s_count)});
        if (!m_process.waitForStarted())
            return false;
        // Up to 200 rounds of 100 ms, about 20 seconds in all, and no event loop is needed. If the
        // daemon ends early the line read below is empty and start() returns false.
        for (int i = 0; i < 200 && !m_process.canReadLine(); ++i)
            m_process.waitForReadyRead(100);
        address = QString::fromUtf8(m_process.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        m_process.terminate();
        // Waiting lets the daemon exit by itself; a QProcess destroyed while its program still
        // runs kills it.
        m_process.waitForFinished();
    }
    QString address;

private:
    QProcess m_process;
    static inline int s_count = 0;
};

// logind's Inhibit on a private bus: answers with a pipe's write end, or
// holds every call unanswered.
class FakeLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Chooses between the two behaviours of Inhibit. It is set before the object is registered on
    // the bus, so no call can see the wrong value.
    bool answers = true;
    QStringList asked;
    QList<QDBusMessage> held;
    // Read end of the pipe whose write end was handed out, or -1 before the first answer. It is
    // owned here and closed in the destructor.
    int readEnd = -1;
    ~FakeLogind() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

public slots:
    // Reached over the bus because the object is registered with ExportAllSlots, under the
    // interface named in Q_CLASSINFO. The four arguments are joined into one string, so a test can
    // compare the whole request at once.
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        asked << QStringList {what, who, why, mode}.join('/');
        if (!answers) {
            // A delayed reply stops Qt from sending the return value, so the empty descriptor
            // below never reaches the caller. The message is kept as proof that the call arrived
            // and is still open.
            setDelayedReply(true);
            held << message();
            return {};
        }
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        readEnd = fds[0];
        // QDBusUnixFileDescriptor duplicates the number it is given, so our own write end can be
        // closed right after. What remains is the copy that travels with the reply.
        QDBusUnixFileDescriptor descriptor(fds[1]);
        ::close(fds[1]);
        return descriptor;
    }
};

// Tests start real processes, so they share one process service and a list of process ids to end.
// cleanup() runs after each test, failed ones included, so a program left behind is asked to end
// before the next test counts processes.
class TestSystemServices : public QObject
{
    Q_OBJECT
private:
    LinuxProcessServices services;
    // Process ids started directly by a test. Programs started through agents, the registry or the
    // extension manager are not listed here; the sweep by path in endPrivatePrograms covers them.
    QList<qint64> started;

    void endStarted()
    {
        for (qint64 pid : qAsConst(started))
            services.terminate(pid, LinuxProcessServices::executableOf(pid));
        // Emptied so that a later cleanup does not signal the same numbers again, which the system
        // may by then have given to other processes.
        started.clear();
    }

    void endPrivatePrograms()
    {
        // The closing slash limits the match to this folder: without it "/bin" would also match a
        // neighbour such as "/bin2/tool".
        const QString prefix = privateBin() + QLatin1Char('/');
        for (const ProcessEntry &entry : services.processes())
            if (entry.executablePath.startsWith(prefix))
                services.terminate(entry.pid, entry.executablePath);
    }

private slots:
    void initTestCase()
    {
        // The folder has to exist before the copies are made. QFile::copy does not overwrite, so a
        // file already standing at the target fails the setup. The first failed copy ends this
        // function, and Qt Test then runs none of the tests.
        QDir().mkpath(privateBin());
        const QString tests = QCoreApplication::applicationDirPath();
        for (const QString name : {"ZoltRTSPAssistant", "OrbiconExtension", "ZoltAudioSyncPlayThrough"})
            QVERIFY(QFile::copy(tests + '/' + name, standIn(name)));
        QVERIFY(QFile::copy(TestEnv::program("ZoltXPCService"), standIn("ZoltXPCService")));
        // The copied relay finds the project's libraries where the build put them.
        qputenv("LD_LIBRARY_PATH", QFile::encodeName(TestEnv::binDir()));
    }

    void cleanup()
    {
        endStarted();
        endPrivatePrograms();
    }

    void cleanupTestCase() { endPrivatePrograms(); }

    void cpuLoadFollowsWork()
    {
        QVERIFY(services.cpuLoad() >= 0);
        // CPU time of the process over wall time, as the clocks of this
        // process measure them over the same stretch, on a loaded machine too.
        const auto cpuMs = [] {
            timespec t {};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
        };
        // CPU time of this thread alone. The loop below runs until this clock has moved 400 ms, so
        // a busy machine stretches the wall time but does not shrink the work done.
        const auto threadMs = [] {
            timespec t {};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
        };
        // The load is expected to cover the time since the previous call, so this call opens the
        // measured stretch just before the clocks are read.
        services.cpuLoad();
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = cpuMs();
        const double threadStart = threadMs();
        // volatile makes each addition a real read and write, so the compiler cannot drop the
        // loop.
        volatile double sink = 0;
        while (threadMs() - threadStart < 400)
            sink = sink + 1.0;
        const float busyLoad = services.cpuLoad();
        // Nanoseconds are turned into milliseconds to match cpuMs. With 400 ms of CPU time over
        // 500 ms of wall time, expected is 80, and a load between 51 and 109 passes. The extra 5
        // on either side keeps the range from closing up when the expected load is small.
        const double expected = (cpuMs() - cpuStart) / double(wall.nsecsElapsed() / 1e6) * 100.0;
        QVERIFY2(busyLoad > expected * 0.7 - 5 && busyLoad < expected * 1.3 + 5,
                 qPrintable(QString("%1 against %2").arg(busyLoad).arg(expected)));
    }

    void loginItemIsTheAutostartEntry()
    {
        const QString path = LinuxProcessServices::loginItemPath();
        QCOMPARE(path, TestEnv::home() + "/.config/autostart/Orbicon.desktop");
        // A space and double quotes in the path make the entry's quoting matter. On the Exec line
        // the whole path stands in quotes and each inner quote gets a backslash.
        const QString program = TestEnv::home() + "/my \"apps\"/Orbicon";
        QVERIFY(services.setLoginItem(true, program));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        file.close();
        QVERIFY(lines.contains("Type=Application"));
        QVERIFY(lines.contains("Exec=\"" + TestEnv::home() + "/my \\\"apps\\\"/Orbicon\""));
        // Another program's entry stays; its own goes.
        QVERIFY(services.setLoginItem(false, "/opt/other/Orbicon"));
        // The call before returned true although it removed nothing: an entry that belongs to
        // another program is not an error.
        QVERIFY(QFile::exists(path));
        QVERIFY(services.setLoginItem(false, program));
        QVERIFY(!QFile::exists(path));
    }

    void defaultBrowserFromDesktopEntry()
    {
        const QString apps = TestEnv::home() + "/.local/share/applications";
        QDir().mkpath(apps);
        QFile entry(apps + "/testbrowser.desktop");
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // The second group has a Name of its own. Only the one under [Desktop Entry] counts, so a
        // reader that took the last Name in the file would answer "Other".
        entry.write("[Desktop Entry]\nType=Application\nName=Test Browser\nExec=/bin/true\n[Desktop Action x]\nName=Other\n");
        entry.close();
        QCOMPARE(LinuxProcessServices::desktopEntryName("testbrowser.desktop"), QString("Test Browser"));
        // Without a desktop file the name falls back to the id with its ".desktop" ending cut off.
        QCOMPARE(LinuxProcessServices::desktopEntryName("missing.desktop"), QString("missing"));
        QCOMPARE(services.defaultBrowserName("not an address"), QString());
    }

    void processTableAndDetachedStarts()
    {
        // Resolved to its canonical form because /proc reports the real file behind a process,
        // while the path this test was started by may go through links.
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        bool seen = false;
        for (const ProcessEntry &entry : services.processes())
            seen = seen || (entry.pid == qint64(::getpid()) && entry.executablePath == self);
        QVERIFY(seen);
        // Both a relative path and a missing file give -1, so the caller learns of the failure
        // from the return value.
        QCOMPARE(services.startDetached("relative/program", {}), qint64(-1));
        QCOMPARE(services.startDetached(TestEnv::home() + "/missing", {}), qint64(-1));

        const QString program = standIn("ZoltRTSPAssistant");
        // A shell would split the first argument at its space and expand the second, so these two
        // show whether one stands in between.
        const qint64 pid = services.startDetached(program, {"one arg", "$HOME"});
        QVERIFY(pid > 0);
        started << pid;
        // The pid alone does not prove that the new program is in place. What is read from /proc
        // below describes it only once the path matches.
        QTRY_VERIFY_WITH_TIMEOUT(LinuxProcessServices::executableOf(pid) == program, kWait);
        // The arguments arrive as they are, one each.
        QFile cmdline(QString("/proc/%1/cmdline").arg(pid));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        // The kernel ends each argument with a zero byte, the last one included, and the program
        // path comes first.
        QCOMPARE(cmdline.readAll(), QByteArray(QFile::encodeName(program) + '\0' + "one arg" + '\0' + "$HOME" + '\0'));
        // Nothing of ours is handed to a detached program but its error stream.
        QCOMPARE(QFileInfo(QString("/proc/%1/fd/0").arg(pid)).symLinkTarget(), QString("/dev/null"));
        QCOMPARE(QFileInfo(QString("/proc/%1/fd/1").arg(pid)).symLinkTarget(), QString("/dev/null"));
        // Only a process that still runs the program is asked to end.
        QVERIFY(!services.terminate(pid, "/usr/bin/true"));
        QVERIFY(services.terminate(pid, program));
        // An empty path means the process is gone. This is polled because terminate only asks, and
        // the process takes a moment to end.
        QTRY_VERIFY_WITH_TIMEOUT(LinuxProcessServices::executableOf(pid).isEmpty(), kWait);
    }

    void agentsStartOnceAndStopAll()
    {
        LinuxLaunchAgents agents(&services);
        const LaunchAgentJob job {"~/Library/LaunchAgents/x.plist", standIn("ZoltRTSPAssistant"), {}};
        // Clears anything left from an earlier run, so that the counts below start from zero.
        agents.unload(job);
        QTRY_VERIFY_WITH_TIMEOUT(!running(services, job.program), kWait);
        agents.load(job);
        QTRY_VERIFY_WITH_TIMEOUT(running(services, job.program), kWait);
        agents.load(job);
        // Gives a wrongly started second process time to appear in the table. Counting at once
        // could pass before it showed up.
        QTest::qWait(300);
        QCOMPARE(LinuxLaunchAgents::processesRunning(&services, job.program).size(), 1);
        // One started elsewhere is stopped too.
        started << services.startDetached(job.program, {});
        QTRY_COMPARE_WITH_TIMEOUT(LinuxLaunchAgents::processesRunning(&services, job.program).size(), 2, kWait);
        agents.unload(job);
        QTRY_VERIFY_WITH_TIMEOUT(!running(services, job.program), kWait);
    }

    // The same program in another login session (another runtime folder)
    // is neither taken for this session's agent nor stopped with it.
    void agentsOfAnotherSessionAreLeftAlone()
    {
        LinuxLaunchAgents agents(&services);
        const LaunchAgentJob job {"~/Library/LaunchAgents/y.plist", standIn("ZoltRTSPAssistant"), {}};
        agents.unload(job);
        QTRY_VERIFY_WITH_TIMEOUT(!running(services, job.program), kWait);
        const QString otherRuntime = TestEnv::home() + QStringLiteral("/other-session");
        QVERIFY(QDir().mkpath(otherRuntime));
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
        other.setProcessEnvironment(env);
        other.setProgram(job.program);
        qint64 otherPid = 0;
        // The member form of startDetached is needed: it uses the environment set above, while the
        // static one would pass on our own runtime folder and put the process in this session.
        QVERIFY(other.startDetached(&otherPid));
        started << otherPid;
        QTRY_COMPARE_WITH_TIMEOUT(LinuxLaunchAgents::processesRunning(&services, job.program), QList<qint64>({otherPid}),
                                  kWait);
        // The same process is seen by processesRunning and not by agentsRunning. load() has to go
        // by the second, or it would take the foreign process for its own and start nothing.
        QVERIFY(LinuxLaunchAgents::agentsRunning(&services, job.program).isEmpty());

        agents.load(job);
        QTRY_COMPARE_WITH_TIMEOUT(LinuxLaunchAgents::agentsRunning(&services, job.program).size(), 1, kWait);
        const qint64 own = LinuxLaunchAgents::agentsRunning(&services, job.program).value(0);
        QVERIFY(own != otherPid);
        agents.unload(job);
        QTRY_VERIFY_WITH_TIMEOUT(LinuxProcessServices::executableOf(own).isEmpty(), kWait);
        // Exactly the foreign process remains: unload ended the one from this session and passed
        // over the other.
        QCOMPARE(LinuxLaunchAgents::processesRunning(&services, job.program), QList<qint64>({otherPid}));
    }

    void agentByLabelAndItsPidFile()
    {
        const LaunchAgentJob byLabel = LaunchAgents::jobForLabel(LaunchAgents::rtspAssistantLabel());
        // The home folder stays written as "~" in the job; it is not expanded here.
        QCOMPARE(byLabel.plistPath,
                 QStringLiteral("~/Library/LaunchAgents/com.Zolt.Orbicon.VirtualCamera.Assistant.plist"));
        QCOMPARE(byLabel.program, Paths::executableDir() + "/ZoltRTSPAssistant");
        QVERIFY(byLabel.arguments.isEmpty());
        // An unknown label is not an error. It gives a job with an empty program, which callers
        // can test for.
        QVERIFY(LaunchAgents::jobForLabel("com.example.unknown").program.isEmpty());

        // Keeps the plist path of the real job but swaps in the private copy, so the installed
        // assistant is neither started nor stopped.
        const LaunchAgentJob job {byLabel.plistPath, standIn("ZoltRTSPAssistant"), {}};
        const QString pidFile = LinuxLaunchAgents::pidFileFor(job);
        {
            // The block destroys this object while its agent is still running. The agent must
            // outlive it, as the checks below read its pid and expect the process to be there.
            LinuxLaunchAgents agents(&services);
            agents.unload(job);
            QTRY_VERIFY_WITH_TIMEOUT(!running(services, job.program), kWait);
            agents.load(job);
            QTRY_VERIFY_WITH_TIMEOUT(running(services, job.program), kWait);
        }
        QVERIFY(pidFile.startsWith(Paths::runtimeDir() + "/"));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        file.close();
        QCOMPARE(LinuxLaunchAgents::processesRunning(&services, job.program), QList<qint64>({pid}));
        // Another instance (a later start of the application) ends it and the file goes.
        LinuxLaunchAgents later(&services);
        // This instance started nothing itself, so it has to find the process from what is on disk
        // and in the process table.
        later.unload(job);
        QTRY_VERIFY_WITH_TIMEOUT(LinuxProcessServices::executableOf(pid).isEmpty(), kWait);
        QVERIFY(!QFile::exists(pidFile));
    }

    void registryRunsTheRelay()
    {
        const QString name = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService");
        const ServiceDaemon relay {name + ".plist", standIn("ZoltXPCService"), Paths::serviceSocketPath(name)};
        const ServiceDaemon missing {"x.plist", TestEnv::home() + "/nothing", Paths::serviceSocketPath("x")};
        LinuxServiceRegistry registry(&services);
        // Status looks at the program file first: a daemon whose file does not exist is NotFound,
        // while one that exists but was not started is NotRegistered.
        QCOMPARE(registry.status(missing), ServiceStatus::NotFound);
        int code = 0;
        QString error;
        QVERIFY(!registry.registerService(missing, &code, &error));
        QCOMPARE(code, 11);
        QVERIFY(error.contains("nothing"));

        QCOMPARE(registry.status(relay), ServiceStatus::NotRegistered);
        QVERIFY2(registry.registerService(relay, &code, &error), qPrintable(error));
        // Checked without polling, so registerService may return success only once the relay is up
        // and its status reads as enabled.
        QCOMPARE(registry.status(relay), ServiceStatus::Enabled);
        QVERIFY(running(services, relay.program));
        // A second registration starts nothing more.
        QVERIFY(registry.registerService(relay, &code, &error));
        QCOMPARE(LinuxLaunchAgents::processesRunning(&services, relay.program).size(), 1);
        QVERIFY2(registry.unregisterService(relay, &error), qPrintable(error));
        QCOMPARE(registry.status(relay), ServiceStatus::NotRegistered);
        // The status changes as soon as unregisterService returns, but the process may need a
        // moment longer to end, so only this check polls.
        QTRY_VERIFY_WITH_TIMEOUT(!running(services, relay.program), kWait);
    }

    void extensionActivationRecordsAndReplaces()
    {
        LinuxSystemExtensionManager manager(&services);
        const QString program = standIn("OrbiconExtension");
        // Each request gets its own recorder, so its events can be compared as a whole list. The
        // manager holds a pointer to it, so the recorder has to live until the final answer has
        // come.
        RecordingDelegate first;
        manager.submitActivation({"OrbiconExtension", program, "1.0.5"}, &first);
        QTRY_COMPARE_WITH_TIMEOUT(first.events, QStringList {"finished 0"}, kWait);
        QCOMPARE(LinuxSystemExtensionManager::installedVersion("OrbiconExtension"), QString("1.0.5"));
        QTRY_VERIFY_WITH_TIMEOUT(running(services, program), kWait);
        const qint64 oldPid = LinuxLaunchAgents::processesRunning(&services, program).value(0);

        RecordingDelegate second;
        // Compared as text, 1.0.12 would sort before 1.0.5. The delegate is asked first and
        // agrees, so the order of events is the question, then the result.
        manager.submitActivation({"OrbiconExtension", program, "1.0.12"}, &second);
        QTRY_COMPARE_WITH_TIMEOUT(second.events, (QStringList {"replace 1.0.5 1.0.12", "finished 0"}), kWait);
        QCOMPARE(LinuxSystemExtensionManager::installedVersion("OrbiconExtension"), QString("1.0.12"));
        QTRY_VERIFY_WITH_TIMEOUT(LinuxProcessServices::executableOf(oldPid).isEmpty(), kWait);
        // The old process has to go and a single new one has to take its place; the count alone
        // would not tell a replacement from a process that was left running.
        QTRY_COMPARE_WITH_TIMEOUT(LinuxLaunchAgents::processesRunning(&services, program).size(), 1, kWait);

        RecordingDelegate refused;
        refused.replace = false;
        manager.submitActivation({"OrbiconExtension", program, "2.0"}, &refused);
        // Two events: the replace question, answered with no, and then the failure. The refusal
        // must leave the recorded version at 1.0.12, which is checked below.
        QTRY_COMPARE_WITH_TIMEOUT(refused.events.size(), 2, kWait);
        QVERIFY(refused.events.last().startsWith("failed"));
        QCOMPARE(LinuxSystemExtensionManager::installedVersion("OrbiconExtension"), QString("1.0.12"));

        RecordingDelegate off;
        manager.submitDeactivation({"OrbiconExtension", program, "1.0.12"}, &off);
        QTRY_COMPARE_WITH_TIMEOUT(off.events, QStringList {"finished 0"}, kWait);
        QCOMPARE(LinuxSystemExtensionManager::installedVersion("OrbiconExtension"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!running(services, program), kWait);

        RecordingDelegate none;
        manager.submitActivation({"OrbiconExtension", TestEnv::home() + "/none", "1"}, &none);
        QTRY_COMPARE_WITH_TIMEOUT(none.events.size(), 1, kWait);
        // A missing program fails without a replace question, since the deactivation above already
        // cleared the recorded version.
        QVERIFY(none.events.first().startsWith("failed"));
    }

    // An extension this manager started ends with the application; one that
    // ran already (another run's) is left running.
    void startedExtensionEndsWithTheApplication()
    {
        const QString program = standIn("OrbiconExtension");
        LinuxSystemExtensionManager first(&services);
        // This local recorder hides the fixture's list of process ids for the rest of the
        // function.
        RecordingDelegate started;
        first.submitActivation({"OrbiconExtension", program, "1.0.12"}, &started);
        QTRY_COMPARE_WITH_TIMEOUT(started.events, QStringList {"finished 0"}, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(running(services, program), kWait);

        LinuxSystemExtensionManager second(&services);
        RecordingDelegate again;
        second.submitActivation({"OrbiconExtension", program, "1.0.12"}, &again);
        // The same version is already installed, so no replace question comes and the request
        // simply finishes. The second manager started no process, so its termination below has
        // nothing to end.
        QTRY_COMPARE_WITH_TIMEOUT(again.events, QStringList {"finished 0"}, kWait);
        second.applicationWillTerminate();
        QCOMPARE(LinuxLaunchAgents::processesRunning(&services, program).size(), 1);

        first.applicationWillTerminate();
        QTRY_VERIFY_WITH_TIMEOUT(!running(services, program), kWait);
        RecordingDelegate off;
        // Termination ends the process but is not a deactivation. Deactivating here takes back the
        // recorded version, so later tests do not find one.
        first.submitDeactivation({"OrbiconExtension", program, "1.0.12"}, &off);
        QTRY_COMPARE_WITH_TIMEOUT(off.events, QStringList {"finished 0"}, kWait);
    }

    void runningProgramSeenThenGone()
    {
        ProcRunningApplications apps(&services);
        apps.start();
        QSignalSpy changed(&apps, &RunningApplications::applicationsChanged);
        const auto names = [&apps] {
            QStringList out;
            for (const RunningApplication &app : apps.applications())
                out << app.bundleIdentifier;
            return out;
        };
        // Other programs of this user come and go too: only ours is looked at.
        // A name of this run alone: the real play-through of other tests may be running.
        const QString name = QStringLiteral("PlayThroughStandIn%1").arg(QCoreApplication::applicationPid());
        const QString program = standIn(name);
        // A copy left by an earlier call is reused, as QFile::copy would fail on an existing file.
        QVERIFY(QFile::exists(program) || QFile::copy(standIn("ZoltAudioSyncPlayThrough"), program));
        QVERIFY(!names().contains(name));
        const qint64 pid = services.startDetached(program, {});
        started << pid;
        QTRY_VERIFY_WITH_TIMEOUT(LinuxProcessServices::executableOf(pid) == program, kWait);
        // Polling by hand makes the result appear now and not at the next turn of a timer.
        apps.poll();
        QVERIFY(names().contains(name));
        // At least one and not exactly one, because other programs of the user may start in the
        // meantime and raise the signal too. For the same reason the later check only asks for
        // more than before.
        QVERIFY(changed.count() >= 1);
        const int seen = changed.count();
        services.terminate(pid, program);
        QTRY_VERIFY_WITH_TIMEOUT(LinuxProcessServices::executableOf(pid).isEmpty(), kWait);
        apps.poll();
        QVERIFY(!names().contains(name));
        QVERIFY(changed.count() > seen);
    }

    void runningProgramsReportOnlyChanges()
    {
        SimProcessServices table;
        ProcRunningApplications apps(&table);
        // Processes 10 and 12 run the same program and must merge into one entry, placed where the
        // first of them stands.
        table.setProcesses({{10, "/usr/bin/alpha"}, {11, "/opt/beta/beta"}, {12, "/usr/bin/alpha"}});
        apps.start();
        QSignalSpy changed(&apps, &RunningApplications::applicationsChanged);
        QStringList ids;
        for (const RunningApplication &app : apps.applications())
            ids << app.bundleIdentifier + "/" + app.localizedName;
        // One entry per program, in process order.
        QCOMPARE(ids, (QStringList {"alpha/alpha", "beta/beta"}));
        apps.poll();
        QCOMPARE(changed.count(), 0);
        // A program replaced on disk still counts under its name.
        table.setProcesses({{10, "/usr/bin/alpha (deleted)"}, {11, "/opt/beta/beta"}});
        // Process 12 is gone as well, but alpha still runs as process 10. The list of programs is
        // therefore the same, and no signal may come.
        apps.poll();
        QCOMPARE(changed.count(), 0);
        table.setProcesses({{11, "/opt/beta/beta"}});
        apps.poll();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(apps.applications().size(), 1);
    }

    // The idle inhibitor is asked of logind without waiting for it: a logind
    // that takes its time holds neither the caller nor its event loop, and
    // the descriptor is kept once the answer comes.
    void inhibitorIsAskedWithoutWaiting_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("logind answers") << true;
        QTest::newRow("logind is silent") << false;
    }
    void inhibitorIsAskedWithoutWaiting()
    {
        QFETCH(bool, answers);
        PrivateBus bus;
        if (!bus.start())
            QSKIP("dbus-daemon is not installed");
        // The names become "logind-1" and "logind-0". They have to differ between the rows because
        // Qt hands back an existing connection when a name is used again.
        const QString serviceName = QStringLiteral("logind-%1").arg(answers);
        const QString clientName = QStringLiteral("client-%1").arg(answers);
        {
            QDBusConnection service = QDBusConnection::connectToBus(bus.address, serviceName);
            QDBusConnection client = QDBusConnection::connectToBus(bus.address, clientName);
            QVERIFY(service.isConnected() && client.isConnected());
            FakeLogind logind;
            logind.answers = answers;
            QVERIFY(service.registerService("org.freedesktop.login1"));
            QVERIFY(service.registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));

            LinuxProcessServices services(client);
            bool ticked = false;
            // Fires only when the event loop runs, so it shows that the loop is still free after
            // the request was made.
            QTimer::singleShot(0, [&ticked] { ticked = true; });
            QElapsedTimer took;
            took.start();
            // The fake lives in this same thread and can answer only once the event loop turns.
            // True therefore means that the request went out, not that the inhibitor is held.
            QVERIFY(services.beginActivity("Not sleepy"));
            // A blocking call would take the five seconds it allows logind.
            QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
            QTRY_VERIFY_WITH_TIMEOUT(ticked, kWait);
            QTRY_COMPARE_WITH_TIMEOUT(logind.asked, QStringList {"idle/Orbicon/Not sleepy/block"}, kWait);
            if (answers) {
                QTRY_VERIFY_WITH_TIMEOUT(services.holdsInhibitor(), kWait);
            } else {
                QTest::qWait(300);
                QVERIFY(!services.holdsInhibitor());
                // The request did arrive and is still open, so the missing inhibitor comes from
                // the silence and not from a call that was never made.
                QCOMPARE(logind.held.size(), 1);
            }
        }
        // Disconnecting only drops Qt's named reference; the connection closes when the last
        // QDBusConnection copy is gone. The block above ends those copies first.
        QDBusConnection::disconnectFromBus(serviceName);
        QDBusConnection::disconnectFromBus(clientName);
    }

    void inhibitorNeedsABus()
    {
        // An unknown name gives a connection object that is not connected, so the request fails at
        // once without any bus.
        LinuxProcessServices services(QDBusConnection(QStringLiteral("never-connected")));
        QVERIFY(!services.beginActivity("Not sleepy"));
        QVERIFY(!services.holdsInhibitor());
    }

    void sleepOnlyFromLogindsOwner()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                           "--address=unix:path=" + TestEnv::home() + "/run/test-bus"});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), kWait);
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        {
            // Three separate connections give three senders on the bus. Only the first takes
            // logind's name, so it alone may be believed.
            QDBusConnection owner = QDBusConnection::connectToBus(address, "owner");
            QDBusConnection other = QDBusConnection::connectToBus(address, "other");
            QDBusConnection listener = QDBusConnection::connectToBus(address, "listener");
            QVERIFY(owner.isConnected() && other.isConnected() && listener.isConnected());
            QVERIFY(owner.registerService("org.freedesktop.login1"));

            LogindPowerEvents events(listener);
            QSignalSpy sleeps(&events, &PowerEvents::willSleep);
            QSignalSpy wakes(&events, &PowerEvents::didWake);
            QVERIFY(events.start());
            const auto send = [](QDBusConnection &from, bool sleeping) {
                // Both senders use the same path, interface and signal name. The sender is the
                // only thing that tells a real signal from a foreign one.
                QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                                 "org.freedesktop.login1.Manager", "PrepareForSleep");
                signal << sleeping;
                from.send(signal);
            };
            send(other, true);
            send(owner, true);
            QTRY_COMPARE_WITH_TIMEOUT(sleeps.count(), 1, kWait);
            send(other, false);
            send(owner, false);
            QTRY_COMPARE_WITH_TIMEOUT(wakes.count(), 1, kWait);
            // The other sender's two signals, sent first each time, never counted.
            QTest::qWait(200);
            QCOMPARE(sleeps.count(), 1);
            // Each count stays at one: the owner's true gave the sleep and its false gave the
            // wake.
            QCOMPARE(wakes.count(), 1);
        }
        QDBusConnection::disconnectFromBus("owner");
        QDBusConnection::disconnectFromBus("other");
        QDBusConnection::disconnectFromBus("listener");
        // The daemon ends last, after the connections to it have been dropped.
        bus.terminate();
        bus.waitForFinished();
    }
};

// The moc file included below holds the meta-objects for the Q_OBJECT classes defined here. Both
// the test slots and the bus slot of the fake logind are found through them.
ORBICON_TEST_MAIN(TestSystemServices)
#include "tst_systemservices.moc"
