// The hidden developer window offscreen: its buttons reach the relay, the
// agents, the extension and the play-through program; message pages open
// once; the network path becomes labels and developer messages.
#include "DesktopTestSupport.h"
#include "TestMain.h"

#include "AuthorizationObserver.h"
#include "CameraExtensionDelegate.h"
#include "MacAppServiceOC.h"
#include "MessageViewController.h"
#include "TestFeatureViewController.h"
#include "TestStorage.h"
#include "TestStorageBridge.h"
#include "XPCClientManager.h"
#include "sim/SimWorld.h"
#include "system/sim/SimSystemServices.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace DesktopTest;

namespace {

// Hidden widgets are skipped, so a page that was closed but still exists as an object does not
// count as an open window.
int windowsTitled(const QString &title)
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += (w->isVisible() && w->windowTitle() == title) ? 1 : 0;
    return count;
}

// Gives the first visible match or nullptr. The tests call close() on the result directly, so they
// first wait until windowsTitled() reports the window.
QWidget *windowTitled(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

// Both variants list the same interfaces, gateway and default interface; just flags and satisfied
// differ. Wi-Fi comes before wired in the array, and the expected texts depend on that order.
QJsonObject path(bool satisfied)
{
    return QJsonObject {
        {"flags", satisfied ? 2 : 0},
        {"satisfied", satisfied},
        {"defaultInterface", "wlan0"},
        {"interfaces", QJsonArray {QJsonObject {{"name", "wlan0"}, {"type", "WiFi"}, {"ipv4", QJsonArray {"10.1.1.5"}}},
                                   QJsonObject {{"name", "eth0"}, {"type", "Wired"}, {"ipv4", QJsonArray {"10.2.2.5"}}}}},
        {"gateways", QJsonArray {"10.1.1.1"}},
    };
}

// Narrows the stored messages of one type to one sender, in the order storage returns them, so
// entries written by other parts of the application cannot disturb an exact list comparison.
QStringList contentsFrom(qint64 type, const QString &sender)
{
    QStringList out;
    for (const MessageObject &m : TestStorage::shared().getMessagesForType(type))
        if (m.sender() == sender)
            out << m.content();
    return out;
}

} // namespace

// The window and the message storage are shared objects, so state carries over from one test
// function to the next. Qt Test runs the slots in declaration order, and the expected message
// lists and labels rely on it: moving a function can change what it finds.
class TestDevWindow : public QObject
{
    Q_OBJECT
private:
    SimProcessServices processes;
    SimLaunchAgents agents;
    SimSystemExtensionManager extensions;
    TestFeatureViewController *window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(writePlist(documentsSettings(), {{"debug_enable", true}}));
        // The three overrides and the denied camera go in before the window is first asked for, so
        // that what it reads at the start already comes from the simulators. authorizationLabels()
        // later expects exactly this denied state.
        ProcessServices::setOverride(&processes);
        LaunchAgents::setOverride(&agents);
        SystemExtensionManager::setOverride(&extensions);
        processes.setMediaAuthorization(MediaType::Video, MediaAuthorization::Denied);
        // One Wi-Fi and one wired interface when the window first looks.
        SimWorld::instance()->setSystemSection(QJsonObject {{"network", path(true)}});
        window = TestFeatureViewController::shared();
        MacAppServiceOC::shared()->showTestWindows();
        QTRY_VERIFY_WITH_TIMEOUT(window->panelIsOpening(), kWait);
        QCOMPARE(windowsTitled("Test Feature App"), 1);
    }

    void cleanupTestCase()
    {
        // Has to run while the process override is still set, so that stopping the play-through
        // program goes to the simulator that started it. The overrides are then cleared because
        // the simulators are members of this object and must not be reachable after it is gone.
        MacAppServiceOC::shared()->stopAudioPlayThroughApp();
        ProcessServices::setOverride(nullptr);
        LaunchAgents::setOverride(nullptr);
        SystemExtensionManager::setOverride(nullptr);
    }

    void pathBecomesLabelsAndOneMessage()
    {
        // Messages are stored through a queue; without this wait the list could be read before the
        // entry from the first path update has arrived.
        TestStorage::shared().waitForQueue();
        // A satisfied path leaves one message, naming the first interface and no status. The label
        // checked next ends on the last interface instead, so the message says WiFi while the
        // label says Wired for the same path.
        QCOMPARE(contentsFrom(4, "SystemSetting"), QStringList {"\tinterface: WiFi"});
        QTRY_COMPARE_WITH_TIMEOUT(window->networkInterfaceText()->text(), QString("\tinterface: Wired"), kWait);
        QCOMPARE(window->networkStatusText()->text(), QString("Network status: satisfied"));
        QCOMPARE(window->networkGatewaysText()->text(), QString("\tgateway: 10.1.1.1"));

        SimWorld::instance()->setSystemSection(QJsonObject {{"network", path(false)}});
        TestStorage::shared().waitForQueue();
        // Storage accumulates: the one message from the satisfied path stays, and the failed path
        // adds two, its status and again the first interface, which makes three.
        QCOMPARE(contentsFrom(4, "SystemSetting"),
                 (QStringList {"\tinterface: WiFi", "Network status: failed", "\tinterface: WiFi"}));
        QTRY_COMPARE_WITH_TIMEOUT(window->networkStatusText()->text(), QString("Network status: failed"), kWait);
    }

    void authorizationLabels()
    {
        // Video was set to denied in initTestCase(). Audio was never set, so its label shows what
        // the simulator reports by default.
        QTRY_COMPARE_WITH_TIMEOUT(window->cameraAuthLabel()->text(), QString("Video: AVAuthorizationStatusDenied"), kWait);
        QCOMPARE(window->micAuthLabel()->text(), QString("Audio: AVAuthorizationStatusAuthorized"));
        // The first argument goes to the camera label and the second to the microphone label. 7
        // matches no known status and empties the text, while 0 is the not-determined status.
        // Waiting on the camera label is enough, as the microphone label is expected to be current
        // by then.
        window->updateAuthStatus(7, 0);
        QTRY_COMPARE_WITH_TIMEOUT(window->cameraAuthLabel()->text(), QString(), kWait);
        QCOMPARE(window->micAuthLabel()->text(), QString("Audio: AVAuthorizationStatusNotDetermined"));
    }

    void buttonsReachTheSystem_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("line");
        // The plist path is taken from the job itself, so the expected lines follow the job
        // definition instead of repeating a path.
        const LaunchAgentJob job = AuthorizationObserver::rtspAssistantJob();
        QTest::newRow("Launch Rtsp") << "Launch Rtsp" << "agents" << "load " + job.plistPath;
        QTest::newRow("Suspend Rtsp") << "Suspend Rtsp" << "agents" << "unload " + job.plistPath;
        QTest::newRow("Install ZirEx") << "Install ZirEx" << "extensions" << "activate OrbiconExtension";
        QTest::newRow("Uninstall ZirEx") << "Uninstall ZirEx" << "extensions" << "deactivate OrbiconExtension";
        QTest::newRow("Load PlayThrough") << "Load PlayThrough" << "processes"
                                          << "start " + MacAppServiceOC::playThroughPath() + " /bin/bash";
        QTest::newRow("Open System Settings(Zir)") << "Open System Settings(Zir)" << "processes"
                                                   << "openSystemSettings x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";
    }

    void buttonsReachTheSystem()
    {
        QFETCH(QString, button);
        QFETCH(QString, which);
        QFETCH(QString, line);
        // Any name other than agents or extensions selects the process log. The reference points
        // at the simulator's own log, so clearing it removes what earlier rows left and the first
        // line afterwards belongs to this click.
        CallLog &log = which == "agents" ? agents.log : which == "extensions" ? extensions.log : processes.log;
        log.clear();
        QPushButton *b = window->button(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), kWait);
        // Compares the beginning only, because a start line goes on with further arguments after
        // the shell name.
        QVERIFY2(log.lines().first().startsWith(line), qPrintable(log.lines().join(" | ")));
    }

    void unloadStopsThePlayThroughItStarted()
    {
        processes.log.clear();
        QTest::mouseClick(window->button("Load PlayThrough"), Qt::LeftButton);
        QCOMPARE(processes.log.lines().size(), 1);
        const QList<ProcessEntry> running = processes.processes();
        QVERIFY(!running.isEmpty());
        // The newest process is taken from the end of the list. The Load PlayThrough row of the
        // previous test may have left its own copy running, so the first match by path could be
        // the wrong one.
        const qint64 pid = running.last().pid;
        QTest::mouseClick(window->button("Unload PlayThrough"), Qt::LeftButton);
        QVERIFY(processes.log.lines().contains(QString("terminate %1 %2").arg(pid).arg(MacAppServiceOC::playThroughPath())));
        // Nothing is left of what this application started.
        for (const ProcessEntry &entry : processes.processes())
            QVERIFY(entry.executablePath != MacAppServiceOC::playThroughPath());
    }

    // The expected counts build on each other: one message at opening, two after the add button,
    // still two shown but three held after one arrives while closed, three after reopening and
    // none after clearing.
    void openMessageTwiceOpensOneWindow()
    {
        TestStorageBridge::instance().addMessage(0, "tester", "first stored");
        TestStorage::shared().waitForQueue();
        QTest::mouseClick(window->button("Open Message"), Qt::LeftButton);
        QTest::mouseClick(window->button("Open Message"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(windowsTitled("XPC Message"), 1, kWait);
        // The wait above passes as soon as one window is there. This pause gives a second window
        // from the second click time to appear before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(windowsTitled("XPC Message"), 1);
        MessageViewController *page = window->xpcMessageViewController();
        QVERIFY(page->panelIsOpening());
        QCOMPARE(page->shownCount(), 1);

        // Live while open.
        QTest::mouseClick(page->addMessageButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->shownCount(), 2, kWait);
        QCOMPARE(page->messages().last().content(), MessageViewController::placeholderText());

        // Closed: stored but not shown; reopened: a new window with all of them.
        windowTitled("XPC Message")->close();
        QTRY_VERIFY_WITH_TIMEOUT(!page->panelIsOpening(), kWait);
        TestStorageBridge::instance().addMessage(0, "tester", "while closed");
        TestStorage::shared().waitForQueue();
        // The page object outlives its window and keeps collecting messages; shownCount() stays at
        // what the window displayed when it was closed. The same page pointer therefore remains
        // usable after the reopening below.
        QTRY_COMPARE_WITH_TIMEOUT(page->messages().size(), 3, kWait);
        QCOMPARE(page->shownCount(), 2);
        QTest::mouseClick(window->button("Open Message"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(windowsTitled("XPC Message"), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(page->shownCount(), 3, kWait);
        QTest::mouseClick(page->clearButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->shownCount(), 0, kWait);
        windowTitled("XPC Message")->close();
    }

    void sendMessageReachesAnotherClient()
    {
        // The relay is declared before the peer, so it is destroyed after it. The peer registers
        // before the click because the message has to find a registered receiver.
        Relay relay;
        QVERIFY(relay.start());
        RelayPeer peer("OrbiconExtension");
        QVERIFY(peer.registerWithRelay());
        XPCClientManager *client = XPCClientManager::sharedInstance();
        client->setBundleName("Orbicon");
        client->registerClient();
        QTest::mouseClick(window->button("Send Message"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(peer.messages().contains("Hello xpc !"), kWait);
        // The client is a shared object that outlives this function, so it says goodbye while the
        // local relay is still running.
        client->broadcastClientWillDisconnect();
    }
};

ORBICON_TEST_MAIN_GUI(TestDevWindow)
#include "tst_devwindow.moc"
