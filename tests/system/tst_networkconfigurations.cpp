// The network configurations told by the machine's network state: each
// change is compared with the last look and only what differs is reported.
#include "TestMain.h"

#include "system/NetworkState.h"
#include "system/NetworkStateConfigurations.h"


namespace {

// Stands in for the machine: the test decides what a look returns. set() stores the snapshot
// before it emits changed(), so a listener that looks from its slot already gets the new one.
class ScriptedNetworkState : public NetworkState
{
public:
    bool start() override
    {
        // Counted so the test can tell that the configurations start their source exactly once.
        ++starts;
        return true;
    }
    NetworkSnapshot snapshot() override { return now; }
    void set(const NetworkSnapshot &snapshot)
    {
        now = snapshot;
        emit changed();
    }

    // Open to the test, which puts the first look here without a signal.
    NetworkSnapshot now;
    int starts = 0;
};

NetworkInterfaceInfo wired(const QString &name, const QStringList &ipv4)
{
    return NetworkInterfaceInfo{name, InterfaceType::Wired, ipv4};
}

NetworkInterfaceInfo wifi(const QString &name, const QStringList &ipv4)
{
    return NetworkInterfaceInfo{name, InterfaceType::WiFi, ipv4};
}

NetworkSnapshot snapshotOf(const QList<NetworkInterfaceInfo> &interfaces, bool satisfied = true)
{
    NetworkSnapshot s;
    s.interfaces = interfaces;
    s.satisfied = satisfied;
    return s;
}

// One line per event, with the state in hexadecimal: 14 is written "e". The three texts are filled
// in by one arg() call, so a percent sign in a name is not taken for a place marker.
QString describe(const QString &what, const NetworkConfiguration &c)
{
    return QStringLiteral("%1 %2 %3 %4").arg(what, c.name, c.bearerTypeName()).arg(c.state, 0, 16);
}

} // namespace


class TestNetworkConfigurations : public QObject
{
    Q_OBJECT
private slots:
    void reportsWhatDiffers_data()
    {
        QTest::addColumn<NetworkSnapshot>("before");
        QTest::addColumn<NetworkSnapshot>("after");
        QTest::addColumn<QStringList>("reported");

        // The starting point of every row: eth0 has an address, wlan0 has none. In the expected
        // texts a state of e goes with an address, 6 with an interface that has none, and 2 with
        // one that is gone.
        const NetworkSnapshot office = snapshotOf({wired("eth0", {"10.0.0.2"}), wifi("wlan0", {})});
        QTest::newRow("nothing differs") << office << office << QStringList();
        QTest::newRow("new address")
            << office << snapshotOf({wired("eth0", {"10.0.0.3"}), wifi("wlan0", {})})
            << QStringList{"changed eth0 Ethernet e"};
        QTest::newRow("address gone")
            << office << snapshotOf({wired("eth0", {}), wifi("wlan0", {})}) << QStringList{"changed eth0 Ethernet 6"};
        QTest::newRow("interface up")
            << office << snapshotOf({wired("eth0", {"10.0.0.2"}), wifi("wlan0", {}), wired("eth1", {})})
            << QStringList{"added eth1 Ethernet 6"};
        QTest::newRow("interface down") << office << snapshotOf({wired("eth0", {"10.0.0.2"})})
                                        << QStringList{"removed wlan0 WLAN 2"};
        // Only the online state is reported; eth0 keeps its address and so is not reported as
        // changed.
        QTest::newRow("offline, interfaces kept")
            << office << snapshotOf({wired("eth0", {"10.0.0.2"}), wifi("wlan0", {})}, false) << QStringList{"online 0"};
        // The events are compared as a list, so their order counts too: added, changed, removed,
        // and the online state last.
        QTest::newRow("everything at once")
            << office << snapshotOf({wifi("wlan0", {"192.168.1.4"}), NetworkInterfaceInfo{"wwan0", InterfaceType::Cellular, {}}}, false)
            << QStringList{"added wwan0 Cellular 6", "changed wlan0 WLAN e", "removed eth0 Ethernet 2", "online 0"};
        // Its interface list is empty, so taking it for a real look would report both office
        // interfaces as removed.
        NetworkSnapshot unreadable;
        unreadable.readable = false;
        QTest::newRow("a look that failed tells nothing") << office << unreadable << QStringList();
    }

    void reportsWhatDiffers()
    {
        QFETCH(NetworkSnapshot, before);
        QFETCH(NetworkSnapshot, after);
        QFETCH(QStringList, reported);

        ScriptedNetworkState state;
        // Has to be in place before the configurations are made, as later looks are compared with
        // this one.
        state.now = before;
        NetworkStateConfigurations configurations(&state);
        QCOMPARE(state.starts, 1);
        QStringList events;
        connect(&configurations, &NetworkConfigurationManager::configurationAdded, this,
                [&](const NetworkConfiguration &c) { events << describe("added", c); });
        connect(&configurations, &NetworkConfigurationManager::configurationChanged, this,
                [&](const NetworkConfiguration &c) { events << describe("changed", c); });
        connect(&configurations, &NetworkConfigurationManager::configurationRemoved, this,
                [&](const NetworkConfiguration &c) { events << describe("removed", c); });
        connect(&configurations, &NetworkConfigurationManager::onlineStateChanged, this,
                [&](bool online) { events << QStringLiteral("online %1").arg(int(online)); });

        // The signals arrive by direct calls within set(), so the events are complete when it
        // returns and no event loop is needed.
        state.set(after);
        QCOMPARE(events, reported);
        // Compared with the last good look: the same state again tells nothing.
        events.clear();
        // After a failed look the "before" state is sent again. Silence then shows that the failed
        // look did not replace the one kept for comparison.
        state.set(after.readable ? after : before);
        QCOMPARE(events, QStringList());
    }
};

ORBICON_TEST_MAIN(TestNetworkConfigurations)
#include "tst_networkconfigurations.moc"
