// The real Orbicon in a bundle folder of its own (Orbicon, the relay and
// the assistant side by side): with the virtual camera chosen it starts the
// relay, registers with it and sends the settings to the relay's clients;
// the watchdog runs the assistant while the smart director is on and stops
// it when it is off. Where the assistant is not built, a test-only
// stand-in takes its place.
#include "AppProcessFixture.h"
#include "DesktopTestSupport.h"
#include "TestMain.h"

#include "system/linux/LinuxProcessServices.h"
#include "system/linux/LinuxServiceRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace AppProcess;
using namespace DesktopTest;

namespace {

constexpr int kProcessWaitMs = 90000;
const QString kRelayService = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService");

bool linkOrCopy(const QString &from, const QString &to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

} // namespace

class TestDesktopProcess : public QObject
{
    Q_OBJECT
private:
    SharedPortLock portLock {kPort};
    std::unique_ptr<QTemporaryDir> bundle;
    ChildHome home;
    LinuxProcessServices services;

    QString bundleProgram(const QString &name) const { return bundle->path() + "/bin/" + name; }

    // The bundle's processes (any started from it), by program.
    QList<qint64> running(const QString &name)
    {
        QList<qint64> pids;
        for (const ProcessEntry &entry : services.processes())
            if (entry.executablePath == bundleProgram(name))
                pids << entry.pid;
        return pids;
    }

    QString relaySocket() const { return home.path() + "/run/orbicon/" + kRelayService; }

    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment env = home.environment();
        // The bundle's programs find the project's libraries where the build put them.
        env.insert("LD_LIBRARY_PATH", TestEnv::binDir());
        return env;
    }

    std::unique_ptr<QProcess, ProcessEnder> startOrbicon()
    {
        std::unique_ptr<QProcess, ProcessEnder> process(new QProcess);
        process->setProcessEnvironment(childEnvironment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(bundleProgram("Orbicon"), {"-noweb"});
        return process;
    }

    void setSmartDirector(bool on)
    {
        QVERIFY(writePlist(home.path() + "/.config/ZoltOrbicon/VirtualZirSettings.plist",
                           {{"rtsp_enable", false},
                            {"smart_director_setting", QVariantMap {{"smart_director_enable", on}}}}));
    }

private slots:
    void initTestCase()
    {
        if (!portLock.acquire(kPortLockWaitMs))
            QSKIP("another build tree's process tests kept the port lock");
        // In the build tree, so the programs can be hard links.
        bundle = std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + "/desktop-bundle-XXXXXX");
        QVERIFY(bundle->isValid());
        QVERIFY(QDir().mkpath(bundle->path() + "/bin"));
        QVERIFY(QFile::link(QDir::cleanPath(TestEnv::binDir() + "/../Resources"), bundle->path() + "/Resources"));
        QVERIFY(linkOrCopy(TestEnv::program("Orbicon"), bundleProgram("Orbicon")));
        QVERIFY(linkOrCopy(TestEnv::program("ZoltXPCService"), bundleProgram("ZoltXPCService")));
        QVERIFY(linkOrCopy(TestEnv::program("OrbiconExtension"), bundleProgram("OrbiconExtension")));
        const QString assistant = QFileInfo::exists(TestEnv::program("ZoltRTSPAssistant"))
            ? TestEnv::program("ZoltRTSPAssistant")
            : QCoreApplication::applicationDirPath() + "/ZoltRTSPAssistant";
        QVERIFY(linkOrCopy(assistant, bundleProgram("ZoltRTSPAssistant")));
        QVERIFY(writePlist(home.documents() + "/Zolt/Zolt_Tevo/VirtualZirSettings.plist", {{"virtual_installed", true}}));
        QDir().mkpath(home.path() + "/.config/ZoltOrbicon");
        QFile::setPermissions(home.path() + "/.config/ZoltOrbicon", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void cleanupTestCase()
    {
        if (!bundle)
            return;
        // Only what runs from this test's own bundle.
        for (const QString &name : QStringList {"ZoltXPCService", "ZoltRTSPAssistant", "OrbiconExtension", "Orbicon"})
            for (qint64 pid : running(name))
                services.terminate(pid, bundleProgram(name));
        QTRY_VERIFY_WITH_TIMEOUT(running("ZoltXPCService").isEmpty() && running("ZoltRTSPAssistant").isEmpty()
                                     && running("OrbiconExtension").isEmpty(),
                                 kWait);
    }

    void startsTheRelayAndTheAssistant()
    {
        setSmartDirector(true);
        auto orbicon = startOrbicon();
        ORBICON_VERIFY_SERVING(*orbicon, home, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(LinuxServiceRegistry::socketAccepts(relaySocket()), kProcessWaitMs);
        QCOMPARE(running("ZoltXPCService").size(), 1);
        // The first watchdog pass after the registration starts the assistant.
        QTRY_COMPARE_WITH_TIMEOUT(running("ZoltRTSPAssistant").size(), 1, kProcessWaitMs);
        // The registration activates the camera extension: its program runs.
        QTRY_COMPARE_WITH_TIMEOUT(running("OrbiconExtension").size(), 1, kProcessWaitMs);
        terminate(*orbicon);
        QCOMPARE(orbicon->exitStatus(), QProcess::NormalExit);
        // The assistant and the extension it started end with it.
        QTRY_COMPARE_WITH_TIMEOUT(running("ZoltRTSPAssistant").size(), 0, kProcessWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(running("OrbiconExtension").size(), 0, kProcessWaitMs);
    }

    void clientGetsTheSettingsAndTheWatchdogFollowsTheSetting()
    {
        // The application's last words ended the first run's relay. This one
        // runs before the application, with a client waiting on it.
        QTRY_VERIFY_WITH_TIMEOUT(running("ZoltXPCService").isEmpty(), kProcessWaitMs);
        QProcess relay;
        relay.setProcessEnvironment(childEnvironment());
        relay.start(bundleProgram("ZoltXPCService"), QStringList());
        QVERIFY(relay.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(LinuxServiceRegistry::socketAccepts(relaySocket()), kProcessWaitMs);
        RelayPeer peer("OrbiconExtension", childEnvironment());
        QVERIFY(peer.registerWithRelay());
        setSmartDirector(true);

        auto orbicon = startOrbicon();
        ORBICON_VERIFY_SERVING(*orbicon, home, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!peer.messages().isEmpty(), kProcessWaitMs);
        const QString settingsPath = home.path() + "/.config/ZoltOrbicon/VirtualZirSettings.plist";
        const QString message = peer.messages().first();
        QVERIFY2(message.startsWith(settingsPath + "="), qPrintable(message.left(200)));
        const QByteArray xml = QByteArray::fromBase64(message.mid(settingsPath.size() + 1).toLatin1());
        QVERIFY(xml.contains("<key>smart_director_enable</key>"));
        // One relay: the running one was used, not a second started.
        QCOMPARE(running("ZoltXPCService").size(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(running("ZoltRTSPAssistant").size(), 1, kProcessWaitMs);
        setSmartDirector(false);
        QTRY_VERIFY_WITH_TIMEOUT(running("ZoltRTSPAssistant").isEmpty(), kProcessWaitMs);
        terminate(*orbicon);
        relay.terminate();
        if (!relay.waitForFinished(kWait))
            relay.kill();
    }
};

ORBICON_TEST_MAIN(TestDesktopProcess)
#include "tst_desktop_process.moc"
