// The routing-socket back end in a network namespace of the test's own,
// changed with "ip": reachability follows the default route, addresses and
// changes are reported. Skipped where the machine allows no namespace.
#include "TestEnv.h"

#include "system/linux/NetlinkNetworkState.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <sched.h>
#include <unistd.h>

namespace {

// Milliseconds, both for one "ip" command and for a change to be reported.
constexpr int kWait = 20000;
// Set by isolate() before the test object exists and read in initTestCase, which skips everything
// with s_why when it is still false.
bool s_isolated = false;
QString s_why;

bool writeFile(const char *path, const QByteArray &text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Before any thread exists: a user and network namespace of our own.
void isolate()
{
    // Read before unshare: inside the new user namespace the ids show as unmapped until the maps
    // are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        s_why = QStringLiteral("no network namespace allowed here");
        return;
    }
    // The kernel refuses an unprivileged process its gid_map until setgroups is denied, so this
    // comes first.
    writeFile("/proc/self/setgroups", "deny");
    // For uid 1000 the line reads "0 1000 1": one id, root inside and the caller outside. As root,
    // the "ip" child keeps the rights over the namespace when it is executed.
    if (!writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
        || !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
        s_why = QStringLiteral("no user mapping allowed here");
        return;
    }
    s_isolated = true;
}

bool ip(const QStringList &arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable("ip"), arguments);
    return process.waitForFinished(kWait) && process.exitCode() == 0;
}

} // namespace

// One scenario told in steps: each works on the addresses and routes the earlier ones left behind.
class TestNetlink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!s_isolated)
            QSKIP(qPrintable(s_why));
        if (QStandardPaths::findExecutable("ip").isEmpty())
            QSKIP("ip (iproute2) is not installed");
    }

    void followsRoutesAndAddresses()
    {
        NetlinkNetworkState state;
        QVERIFY(state.start());
        QSignalSpy changed(&state, &NetworkState::changed);

        NetworkSnapshot down = state.snapshot();
        QVERIFY(down.readable);
        // A fresh network namespace has only a loopback interface, which is down, and no routes.
        QCOMPARE(down.flags, quint32(0));
        QVERIFY(!down.satisfied);
        QVERIFY(down.defaultInterface.isEmpty());

        QVERIFY(ip({"link", "set", "lo", "up"}));
        QVERIFY(ip({"addr", "add", "10.9.8.7/24", "dev", "lo"}));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, kWait);
        NetworkSnapshot addressed = state.snapshot();
        QCOMPARE(addressed.ipv4AddressOf("lo"), QString("10.9.8.7"));
        QCOMPARE(addressed.flags, quint32(0));
        // The loopback interface is no path to the network.
        for (const NetworkInterfaceInfo &info : addressed.interfaces)
            QVERIFY(info.name != "lo");

        // Cleared before each change, so that a signal from an earlier step cannot end the wait.
        changed.clear();
        QVERIFY(ip({"route", "add", "default", "via", "10.9.8.1"}));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, kWait);
        NetworkSnapshot up = state.snapshot();
        QCOMPARE(up.flags, ReachabilityFlags::Reachable);
        QVERIFY(up.satisfied);
        // "lo" is left out of the interfaces but still named here, because the default route
        // leaves through it.
        QCOMPARE(up.defaultInterface, QString("lo"));
        QCOMPARE(up.gateways, QStringList {"10.9.8.1"});

        changed.clear();
        // The first address stays in place; the lookup is expected to give the later one.
        QVERIFY(ip({"addr", "add", "10.9.8.20/24", "dev", "lo"}));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, kWait);
        QCOMPARE(state.snapshot().ipv4AddressOf("lo"), QString("10.9.8.20"));

        changed.clear();
        // The addresses remain, so reachability must fall with the route alone.
        QVERIFY(ip({"route", "del", "default"}));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, kWait);
        QCOMPARE(state.snapshot().flags, quint32(0));
    }
};

int main(int argc, char **argv)
{
    // Must stay ahead of the application object: unshare refuses a new user namespace to a process
    // with more than one thread.
    isolate();
    TestEnv::setUp();
    QCoreApplication app(argc, argv);
    TestNetlink tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnv::exec(&tc, argc, argv);
}
#include "tst_netlink.moc"
