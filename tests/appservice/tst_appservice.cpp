// The desktop services over scripted system back ends: version checks,
// version comparison, the three detectors, the relay registration road to
// the real relay, the extension's replacement and the assistant's watchdog.
#include "DesktopTestSupport.h"
#include "TestMain.h"

#include "AppBundle.h"
#include "AuthorizationObserver.h"
#include "CameraExtensionDelegate.h"
#include "CheckAuthViewController.h"
#include "HostWindow.h"

#include <QPushButton>
#include "IniKeys.h"
#include "IniSettings.h"
#include "MacAppService.h"
#include "MacAppServiceOC.h"
#include "MacReachability.h"
#include "RunningAppsDetection.h"
#include "TestStorage.h"
#include "XPCClientManager.h"
#include "XPCWrapper.h"
#include "sim/SimWorld.h"
#include "system/sim/SimSystemServices.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

using namespace DesktopTest;

namespace {

// These names are the keys under which the tests script a service's status and errors and look up
// its calls in the registry's log.
const QString kVideoPlist = QStringLiteral("com.Zolt.VirtualCamera.ZoltXPCService.plist");
const QString kAudioPlist = QStringLiteral("com.zolt.Audio.PlayThroughHelper.plist");

// Log lines collected since the last clear. Tests that search or count them clear the list first,
// because it otherwise keeps lines from earlier tests.
QStringList s_log;
QtMessageHandler s_previous = nullptr;
// Keeps the message and hands it on to the handler that was installed before, so the test's normal
// output is not lost.
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    s_log << message;
    if (s_previous)
        s_previous(type, context, message);
}

// Builds the simulated network. An empty address gives no interface and no default interface,
// which stands for a machine without a network. The flags go in as a double because JSON numbers
// are doubles, which hold 32-bit values exactly.
QJsonObject network(quint32 flags, const QString &address, const QString &type = QStringLiteral("WiFi"))
{
    QJsonArray interfaces;
    if (!address.isEmpty())
        interfaces << QJsonObject {{"name", "en0"}, {"type", type}, {"ipv4", QJsonArray {address}}};
    return QJsonObject {{"flags", double(flags)}, {"defaultInterface", address.isEmpty() ? "" : "en0"},
                        {"interfaces", interfaces}};
}

// Sets network and running applications together, so leaving out the second argument empties the
// list of applications. Listeners are told during this call, which is why tests can compare counts
// right after it.
void setSystem(const QJsonObject &net, const QJsonArray &apps = {})
{
    SimWorld::instance()->setSystemSection(QJsonObject {{"network", net}, {"runningApplications", apps}});
}

class NetReceiver : public QObject
{
    Q_OBJECT
public:
    int reports = 0;
public slots:
    void onUpdateNetStateChanged() { ++reports; }
};

// Hidden windows are left out, so a panel that was closed but still exists does not count.
int windowsTitled(const QString &title)
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += (w->isVisible() && w->windowTitle() == title) ? 1 : 0;
    return count;
}

} // namespace

// Qt runs the test slots in the order they are declared, and the services under test are
// singletons that keep their state between them. A test that changes the system version, a
// scripted status, a permission or the settings file therefore puts it back before it ends.
class TestAppService : public QObject
{
    Q_OBJECT
private:
    // The scripted back ends are members so that they outlive the individual tests; the services
    // reach them through the override pointers set in initTestCase().
    SimProcessServices processes;
    SimServiceRegistry registry;
    SimSystemExtensionManager extensions;
    SimLaunchAgents agents;
    // Counts requests to quit, which the quit handler records instead of ending the test program.
    int quits = 0;

private slots:
    void initTestCase()
    {
        s_previous = qInstallMessageHandler(keepLog);
        // The overrides are set before the shared service is first used below, so its calls go to
        // the scripted objects.
        ProcessServices::setOverride(&processes);
        ServiceRegistry::setOverride(&registry);
        SystemExtensionManager::setOverride(&extensions);
        LaunchAgents::setOverride(&agents);
        // The state the registration tests start from: version 13 needs "virtual_installed" as
        // well before anything is registered. nothingRegistered() turns it off for a while and
        // writes this again.
        QVERIFY(writePlist(documentsSettings(), {{"virtual_installed", true}, {"debug_enable", true}}));
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::BlackApps, "com.b, com.a");
        // With 20 ms between tries, a pause of 100 ms in a test covers several rounds of a
        // registration loop.
        MacAppServiceOC::shared()->setRegistrationRetryMs(20);
        MacAppServiceOC::shared()->setQuitHandler([this] { ++quits; });
    }

    void cleanupTestCase()
    {
        // The loops are stopped before the overrides go, because a loop still running would
        // otherwise call into back ends that are no longer set.
        MacAppServiceOC::shared()->stopRegistrations();
        ProcessServices::setOverride(nullptr);
        ServiceRegistry::setOverride(nullptr);
        SystemExtensionManager::setOverride(nullptr);
        LaunchAgents::setOverride(nullptr);
    }

    // Each version is held against two limits, 13.0.0 and 13.0.5, so the rows show which part of
    // the number decides.
    void osVersion_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        QTest::addColumn<bool>("atLeast13");
        QTest::addColumn<bool>("atLeast13_0_5");
        QTest::newRow("13.0") << 13 << 0 << 0 << true << false;
        QTest::newRow("14.1") << 14 << 1 << 0 << true << true;
        // The minor number 7 is above the limit's 0, but the lower major number decides first.
        QTest::newRow("12.7") << 12 << 7 << 0 << false << false;
        QTest::newRow("13.0.5") << 13 << 0 << 5 << true << true;
        QTest::newRow("13.0.4") << 13 << 0 << 4 << true << false;
        // The patch number 0 is below 5, yet the version passes because the higher minor number is
        // decided before it.
        QTest::newRow("13.1.0") << 13 << 1 << 0 << true << true;
    }

    void osVersion()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, patch);
        processes.setSystemVersion({major, minor, patch});
        QTEST(MacAppService::isOSVersionAtLeast(13, 0, 0), "atLeast13");
        QTEST(MacAppService::isOSVersionAtLeast(13, 0, 5), "atLeast13_0_5");
        // Version 13.0.0 is the one the other tests expect to find.
        processes.setSystemVersion({13, 0, 0});
    }

    void compareVersion_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        // Parts are compared as numbers: 5 is less than 12, although as text "12" would sort
        // before "5".
        QTest::newRow("1.0.5 < 1.0.12") << "1.0.5" << "1.0.12" << -1;
        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << 1;
        // Missing parts count as zero, and by the same rule an empty version equals 0 and is below
        // 0.0.1.
        QTest::newRow("1.2 = 1.2.0") << "1.2" << "1.2.0" << 0;
        QTest::newRow("both empty") << "" << "" << 0;
        QTest::newRow("empty < 0.0.1") << "" << "0.0.1" << -1;
        QTest::newRow("2 > 1.9.9") << "2" << "1.9.9" << 1;
        QTest::newRow("first difference decides") << "1.2.0" << "1.1.9" << 1;
    }

    void compareVersion()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(CameraExtensionDelegate::compareVersion(a, b), result);
        // Swapping the two versions must turn the sign round, so each row checks both directions
        // and an equal pair stays 0.
        QCOMPARE(CameraExtensionDelegate::compareVersion(b, a), -result);
    }

    // The flags are bit sums and the row names tell the bits. The two result columns are what the
    // internet object and the link-local object make of the same flags.
    void reachabilityFlags_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("internet");
        QTest::addColumn<int>("linkLocal");
        QTest::newRow("none") << 0u << 0 << 0;
        QTest::newRow("reachable") << 0x2u << 1 << 0;
        // Link-local needs both bits, 0x2 for reachable and 0x20000 for direct; the next row shows
        // that the direct bit without the reachable one gives nothing.
        QTest::newRow("reachable direct") << 0x20002u << 1 << 1;
        QTest::newRow("direct only") << 0x20000u << 0 << 0;
        // 0x6 is 0x2 + 0x4: reachable, but a connection must be made first, so it counts as not
        // reachable.
        QTest::newRow("connection required") << 0x6u << 0 << 0;
        // Adding 0x8 means that traffic brings the connection up by itself, so the result is 1
        // again. The on-demand bit 0x20 in the next row does the same.
        QTest::newRow("required, on traffic") << 0xEu << 1 << 0;
        QTest::newRow("required, on demand") << 0x26u << 1 << 0;
        // 0x1E is 0xE + 0x10: the user would have to step in, so the automatic connection no
        // longer counts.
        QTest::newRow("on traffic, intervention") << 0x1Eu << 0 << 0;
    }

    void reachabilityFlags()
    {
        QFETCH(quint32, flags);
        QTEST(int(SCNetworkReachability::networkReachabilityForInternet()->networkReachableForFlags(flags)), "internet");
        QTEST(int(SCNetworkReachability::networkReachabilityForLinkLocal()->networkReachableForFlags(flags)), "linkLocal");
        QVERIFY(SCNetworkReachability::networkReachabilityForLinkLocal()->isLinkLocalInternetAddress());
        QVERIFY(!SCNetworkReachability::networkReachabilityForInternet()->isLinkLocalInternetAddress());
    }

    // Follows one running count of reports. The system's notice and the poll tick are separate
    // sources, and the tick compares the current address with the one it noted last, so one change
    // can be reported by both.
    void reachabilityReports()
    {
        setSystem(network(0, QString()));
        NetReceiver receiver;
        s_log.clear();
        MacAppService::startListeningNetwork(&receiver);
        // Down at the start: one report, "Not Reachable".
        QCOMPARE(receiver.reports, 1);
        QCOMPARE(s_log.filter("SCNetwork receive internet changed:"), QStringList {"SCNetwork receive internet changed: Not Reachable"});
        MacReachability *reach = MacReachability::sharedInstance();
        // The timer's interval is checked here, and the ticks are then made by calling the slot
        // directly, which saves waiting eight seconds for each.
        QVERIFY(reach->pollTimer());
        QCOMPARE(reach->pollTimer()->interval(), 8000);
        QCOMPARE(reach->getIPAddress(), QString("error"));
        // The first tick finds "error" where no address had been noted and counts that as a
        // change; the second finds "error" again and reports nothing.
        reach->onPollTimer(); // none -> "error"
        QCOMPARE(receiver.reports, 2);
        reach->onPollTimer();
        QCOMPARE(receiver.reports, 2);

        // The system's change notice reports at once.
        s_log.clear();
        setSystem(network(0x2, "10.0.0.2"));
        QCOMPARE(receiver.reports, 3);
        QCOMPARE(s_log.filter("SCNetwork receive internet changed:"), QStringList {"SCNetwork receive internet changed: Reachable Via Wi-Fi"});
        reach->onPollTimer();
        QCOMPARE(receiver.reports, 4);

        // A new address with the same flags, unnoticed by the system: the next tick reports it.
        reach->internetReachability()->stopNotifier();
        setSystem(network(0x2, "10.0.0.3"));
        // With the notifier stopped the change goes unseen until the tick below, so the count
        // stays at 4 here.
        QCOMPARE(receiver.reports, 4);
        reach->onPollTimer();
        QCOMPARE(receiver.reports, 5);
        QCOMPARE(reach->getIPAddress(), QString("10.0.0.3"));

        // The setting names another interface.
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::NetworkInterface, "eth7");
        // The simulated system has no "eth7", so the result is "error" even though "en0" has an
        // address.
        QCOMPARE(reach->getIPAddress(), QString("error"));
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::NetworkInterface, "en0");
        QCOMPARE(reach->getIPAddress(), QString("10.0.0.3"));
        // Unreadable flags: the tick notes the address but reports nothing.
        QJsonObject unreadable = network(0x2, "10.0.0.4");
        unreadable.insert("readable", false);
        setSystem(unreadable);
        reach->onPollTimer();
        QCOMPARE(receiver.reports, 5);
        // The reachability object is shared, so its notifier is switched on again for whatever
        // runs later.
        reach->internetReachability()->startNotifier();
    }

    // The names follow the order of the running applications, not that of the setting. The setting
    // lists com.b before com.a, yet the first row expects "A, B".
    void blackApps_data()
    {
        QTest::addColumn<QJsonArray>("apps");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("names");
        const auto app = [](const char *id, const char *name) {
            return QJsonObject {{"bundleIdentifier", id}, {"localizedName", name}};
        };
        QTest::newRow("two, in the system's order") << QJsonArray {app("com.a", "A"), app("com.x", "X"), app("com.b", "B")}
                                                 << true << "A, B";
        QTest::newRow("one") << QJsonArray {app("com.x", "X"), app("com.b", "B")} << true << "B";
        QTest::newRow("none listed") << QJsonArray {app("com.x", "X")} << false << "";
        QTest::newRow("nothing runs") << QJsonArray {} << false << "";
    }

    void blackApps()
    {
        QFETCH(QJsonArray, apps);
        // The setting was stored as "com.b, com.a", so this also shows that the space after the
        // comma is dropped.
        QCOMPARE(RunningAppsDetection::sharedInstance()->blackAppsBundleIdArray(), (QStringList {"com.b", "com.a"}));
        // Detection starts with an unlisted application running, which gives the row's own list
        // something to differ from, even when that list is empty.
        setSystem(network(0x2, "10.0.0.2"), {QJsonObject {{"bundleIdentifier", "com.init"}, {"localizedName", "Init"}}});
        MacAppService facade;
        QSignalSpy spy(&facade, &MacAppService::updateBlackApps);
        MacAppService::startDetectingBlackApps(&facade);
        // Starting the detection reports the present state at once; that report is cleared so that
        // the checks below see the later change.
        QCOMPARE(spy.count(), 1);
        spy.clear();
        setSystem(network(0x2, "10.0.0.2"), apps);
        // A change may be reported more than once, so the last report is the one compared. A
        // report is due even when no listed application runs.
        QVERIFY(spy.count() >= 1);
        QTEST(spy.last().at(0).toBool(), "running");
        QTEST(spy.last().at(1).toString(), "names");
    }

    void sleepAndWake()
    {
        auto *power = qobject_cast<SimPowerEvents *>(PowerEvents::shared());
        QVERIFY(power);
        MacAppService facade;
        QSignalSpy spy(&facade, &MacAppService::updateSleepWakeState);
        MacAppService::startDetectingSleepWake(&facade);
        // The second start must not connect the receiver again: one sleep and one wake give two
        // reports, not four.
        MacAppService::startDetectingSleepWake(&facade);
        power->sleep();
        power->wake();
        QCOMPARE(spy.count(), 2);
        // The reported value is false for going to sleep and true for waking.
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
    }

    // "tried" tells whether the registry was asked to register, "registered" what the client
    // returned. A denied launch has the first true and the second false.
    void relayRegistrationRules_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<bool>("tried");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("message");
        QTest::newRow("not registered") << 13 << 0 << 0 << true << true
                                        << "Status: SMAppServiceStatusNotRegistered, Error: None";
        // A service that is already enabled is registered again, not skipped.
        QTest::newRow("enabled") << 14 << 1 << 0 << true << true << "Status: SMAppServiceStatusEnabled, Error: None";
        // While approval is pending no registration is attempted, and the call returns false.
        QTest::newRow("waits for approval") << 13 << 2 << 0 << false << false
                                            << "Status: SMAppServiceStatusRequiresApproval, Error: None";
        QTest::newRow("launch denied") << 13 << 0 << 11 << true << false
                                       << "Status: SMAppServiceStatusNotRegistered, Error: kSMErrorLaunchDeniedByUser";
        QTest::newRow("other error") << 13 << 3 << 4 << true << false
                                     << "Status: SMAppServiceStatusNotFound, Error: Unspecified error broken";
        // Before version 13 nothing is attempted and no status is recorded; the empty message
        // tells the test to expect the earlier text unchanged.
        QTest::newRow("before 13") << 12 << 0 << 0 << false << false << "";
    }

    void relayRegistrationRules()
    {
        QFETCH(int, major);
        QFETCH(int, status);
        QFETCH(int, errorCode);
        QFETCH(bool, tried);
        QFETCH(QString, message);
        processes.setSystemVersion({major, 0, 0});
        registry.scriptStatus(kVideoPlist, {ServiceStatus(status)});
        registry.setRegisterError(kVideoPlist, errorCode, "broken");
        registry.log.clear();
        XPCClientManager *client = XPCClientManager::sharedInstance();
        // The client is a singleton that keeps its last status text, so the text is taken before
        // the call for the row that must leave it as it was.
        const QString before = client->getServiceCurrentStatusMessage();
        QTEST(client->registerSMAppService(), "registered");
        QCOMPARE(registry.log.count("register " + kVideoPlist), tried ? 1 : 0);
        QCOMPARE(client->getServiceCurrentStatusMessage(), message.isEmpty() ? before : message);
        // The audio relay's wrapper follows the same rules.
        registry.scriptStatus(kAudioPlist, {ServiceStatus(status)});
        registry.setRegisterError(kAudioPlist, errorCode, "broken");
        QTEST(XPCWrapper::sharedInstance()->registerSMAppService(), "registered");
        if (!message.isEmpty())
            QCOMPARE(XPCWrapper::sharedInstance()->getServiceCurrentStatusMessage(), message);
        // 7 is none of the statuses used in the table. It yields "Empty" from version 13 on, while
        // an older system gives the version text whatever the status is.
        QCOMPARE(XPCClientManager::vcamAppServiceStatus(7),
                 QString(major < 13 ? "macOS version was before 13.0" : "Empty"));
        QCOMPARE(client->unregisterSMAppService(), major >= 13);
        // The errors, statuses and version are put back, as the registry and the clients are
        // shared with the tests that follow.
        registry.setRegisterError(kVideoPlist, 0, QString());
        registry.setRegisterError(kAudioPlist, 0, QString());
        registry.scriptStatus(kVideoPlist, {});
        registry.scriptStatus(kAudioPlist, {});
        processes.setSystemVersion({13, 0, 0});
    }

    // A failing registration is repeated once and then given up, which the two log entries show; a
    // successful one is not repeated.
    void helperInstallTriesTwice()
    {
        registry.setRegisterError(kVideoPlist, 3, "signature");
        registry.log.clear();
        s_log.clear();
        XPCClientManager *client = XPCClientManager::sharedInstance();
        QVERIFY(!client->installHelperWithAuth(AuthorizationRef {}));
        QCOMPARE(registry.log.count("register " + kVideoPlist), 2);
        QVERIFY(s_log.contains("ZoltVirtualCameraXPC job bless error: kSMErrorInvalidSignature"));
        // With the error gone the first try succeeds, so there is a single entry and the success
        // line is logged.
        registry.setRegisterError(kVideoPlist, 0, QString());
        registry.log.clear();
        QVERIFY(client->authorizationCreate());
        QCOMPARE(registry.log.count("register " + kVideoPlist), 1);
        QVERIFY(s_log.contains("Job bless success"));
    }

    // Each row fails one of the two conditions and meets the other, so each is shown to stop the
    // registrations by itself.
    void nothingRegistered_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<bool>("installed");
        QTest::newRow("version 12") << 12 << true;
        QTest::newRow("no virtual_installed") << 13 << false;
    }

    void nothingRegistered()
    {
        QFETCH(int, major);
        QFETCH(bool, installed);
        processes.setSystemVersion({major, 7, 0});
        QVERIFY(writePlist(documentsSettings(), {{"virtual_installed", installed}, {"debug_enable", true}}));
        registry.log.clear();
        extensions.log.clear();
        processes.log.clear();
        MacAppService::requestMediaPermissions();
        // Nothing is expected to happen, so there is no event to wait for; the pause gives a
        // wrongly started loop time to leave an entry in a log.
        QTest::qWait(100);
        QVERIFY(!MacAppServiceOC::shared()->registrationsRunning());
        QCOMPARE(registry.log.lines(), QStringList());
        QCOMPARE(extensions.log.lines(), QStringList());
        QCOMPARE(processes.log.lines(), QStringList());
        // The approval panel must stay closed as well, since there is nothing to approve.
        QCOMPARE(windowsTitled("Orbicon 2"), 0);
        processes.setSystemVersion({13, 0, 0});
        QVERIFY(writePlist(documentsSettings(), {{"virtual_installed", true}, {"debug_enable", true}}));
    }

    void refusedCameraRegistersNoRelay()
    {
        // The camera permission is undecided and the scripted answer to the request is no, while
        // the microphone is denied from the start. This covers the path through the question as
        // well as a stored refusal.
        processes.setMediaAuthorization(MediaType::Video, MediaAuthorization::NotDetermined);
        processes.setAccessAnswer(MediaType::Video, false);
        processes.setMediaAuthorization(MediaType::Audio, MediaAuthorization::Denied);
        registry.log.clear();
        s_log.clear();
        MacAppService::requestMediaPermissions();
        QTest::qWait(100);
        QVERIFY(s_log.contains("Camera permission denied"));
        // Not even a status is read, so the refusal ends the process before the registration loops
        // begin.
        QCOMPARE(registry.log.lines(), QStringList());
        processes.setMediaAuthorization(MediaType::Video, MediaAuthorization::Authorized);
        processes.setMediaAuthorization(MediaType::Audio, MediaAuthorization::Authorized);
    }

    // Approval does not come, so the loops go on asking without registering. The test stops them
    // as a quit would and checks that they are really over.
    void loopWaitingForApprovalEndsWhenAsked()
    {
        registry.scriptStatus(kVideoPlist, {ServiceStatus::RequiresApproval});
        registry.scriptStatus(kAudioPlist, {ServiceStatus::RequiresApproval});
        registry.log.clear();
        MacAppService::requestMediaPermissions();
        // Several status reads show that the loop is repeating, so the stop below meets it at work
        // and not before its start.
        QTRY_VERIFY_WITH_TIMEOUT(registry.log.count("status " + kVideoPlist) >= 4, kWait);
        QVERIFY(MacAppServiceOC::shared()->registrationsRunning());
        // What the application's quit does: the loops end without registering.
        MacAppServiceOC::shared()->stopRegistrations();
        QVERIFY(!MacAppServiceOC::shared()->registrationsRunning());
        QCOMPARE(registry.log.count("register " + kVideoPlist), 0);
        QCOMPARE(registry.log.count("register " + kAudioPlist), 0);
        // The length of the whole log is remembered; if it is the same after several retry
        // periods, no loop is left that still asks.
        const int tries = registry.log.lines().size();
        QTest::qWait(100);
        QCOMPARE(registry.log.lines().size(), tries);
        registry.scriptStatus(kVideoPlist, {});
        registry.scriptStatus(kAudioPlist, {});
        HostWindow *panel = qobject_cast<HostWindow *>(CheckAuthViewController::shared()->window());
        QVERIFY(panel);
        panel->close();
        // The panel notices the closing through the event loop, so this waits for it; the next
        // test then starts with the panel closed.
        QTRY_VERIFY_WITH_TIMEOUT(!CheckAuthViewController::shared()->panelIsOpening(), kWait);
    }

    // Follows the whole road once with a real relay process: approval, registration, the settings
    // sent to the extension, its activation, the audio helper and finally the restart after an
    // update.
    void registersOnceApprovedAndSendsTheSettings()
    {
        Relay relay;
        QVERIFY(relay.start());
        RelayPeer extension("OrbiconExtension");
        QVERIFY(extension.registerWithRelay());
        QVERIFY(writePlist(sharedSettings(), {{"rtsp_enable", true}, {"rtsp_url", "c2VjcmV0"}}));

        // Each try reads the status twice (before, and for the status text).
        registry.scriptStatus(kVideoPlist, {ServiceStatus::RequiresApproval, ServiceStatus::RequiresApproval,
                                            ServiceStatus::RequiresApproval, ServiceStatus::RequiresApproval,
                                            ServiceStatus::Enabled});
        // The logs are cleared right before the request, so the exact counts and lists below
        // belong to this run alone.
        registry.log.clear();
        extensions.log.clear();
        processes.log.clear();
        s_log.clear();
        MacAppService::requestMediaPermissions();

        // The message is the last link of the relay's chain, so once it has arrived the
        // registration checks below need no waits of their own.
        QTRY_VERIFY_WITH_TIMEOUT(!extension.messages().isEmpty(), kWait);
        QCOMPARE(registry.log.count("register " + kVideoPlist), 1);
        // Two tries without approval use four reads, and the fifth read finds the service enabled.
        // Hence at least five reads, but a single registration.
        QVERIFY(registry.log.count("status " + kVideoPlist) >= 5);
        QCOMPARE(XPCClientManager::sharedInstance()->getServiceCurrentStatusMessage(),
                 QString("Status: SMAppServiceStatusEnabled, Error: None"));
        // Several tries were made while approval was pending, yet they must share one panel.
        QCOMPARE(windowsTitled("Orbicon 2"), 1);
        QVERIFY(CheckAuthViewController::shared()->panelIsOpening());
        QCOMPARE(XPCClientManager::sharedInstance()->bundleName(), QString("Orbicon"));

        // The message has the form "<path>=<base64 of the property list>". The prefix is checked
        // first, because the rest is cut off by its length.
        const QString message = extension.messages().first();
        const QString prefix = AppBundle::sharedSettingsPath() + "=";
        QVERIFY2(message.startsWith(prefix), qPrintable(message.left(200)));
        const QByteArray xml = QByteArray::fromBase64(message.mid(prefix.size()).toLatin1());
        QVERIFY(xml.contains("<key>rtsp_enable</key>"));
        QVERIFY(xml.contains("<string>c2VjcmV0</string>"));
        // The log names the file, never the settings' text.
        for (const QString &line : qAsConst(s_log))
            QVERIFY2(!line.contains(message.mid(prefix.size(), 40)), qPrintable(line));

        const QString version = AppBundle::version();
        QVERIFY(!version.isEmpty());
        // The extension is activated once, with the application's own version.
        QCOMPARE(extensions.log.lines(), QStringList {"activate OrbiconExtension " + version});
        QTRY_COMPARE_WITH_TIMEOUT(int(CameraExtensionDelegate::sharedInstance()->getCameraExtensionState()),
                                  int(CameraExtensionDelegate::Activated), kWait);
        // The assistant's check is running by now, with a tick every ten seconds;
        // watchdogOnTicks() makes its ticks by hand instead.
        QVERIFY(AuthorizationObserver::sharedInstance()->processCheckTimer());
        QCOMPARE(AuthorizationObserver::sharedInstance()->processCheckTimer()->interval(), 10000);
        // The audio relay too, then the play-through program by path.
        QTRY_VERIFY_WITH_TIMEOUT(processes.log.lines().contains("start " + MacAppServiceOC::playThroughPath() + " /bin/bash"), kWait);
        // Once registered, the loops end by themselves, without stopRegistrations(). A first
        // activation must not restart the application either, so no quit has been asked for.
        QTRY_VERIFY_WITH_TIMEOUT(!MacAppServiceOC::shared()->registrationsRunning(), kWait);
        QCOMPARE(quits, 0);

        // An installed 1.0.5 replaced by 1.0.12: the application starts anew with -extupdated.
        CameraExtensionDelegate *delegate = CameraExtensionDelegate::sharedInstance();
        extensions.setInstalledVersion("1.0.5");
        // The request is submitted directly with a chosen version, so the delegate has to compare
        // the installed 1.0.5 with 1.0.12. The result is -1, and the older installed version leads
        // to the restart.
        SystemExtensionManager::shared()->submitActivation({"OrbiconExtension", "/x/OrbiconExtension", "1.0.12"}, delegate);
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kWait);
        QCOMPARE(delegate->versionResult(), -1);
        QCOMPARE(int(delegate->getCameraExtensionState()), int(CameraExtensionDelegate::Activated));
        QVERIFY(s_log.contains(QString("-[CameraExtensionDelegate request:actionForReplacingExtension:withExtension:] "
                                       "Replacing extension version 1.0.5 with 1.0.12")));
        // The shell waits two seconds before it starts the program again. The program's path
        // follows the command text and so becomes $0, which keeps it out of the text the shell
        // parses.
        QVERIFY(processes.log.lines().contains("start /bin/sh -c sleep 2; exec \"$0\" -extupdated "
                                               + AppBundle::program("Orbicon")));

        // The same version again: no restart.
        s_log.clear();
        // The installed version now equals the one the delegate activates, so the comparison gives
        // 0.
        extensions.setInstalledVersion(version);
        delegate->activateCameraExtension();
        QTRY_VERIFY_WITH_TIMEOUT(s_log.contains("The versions are the same."), kWait);
        // A restart would come after the log line, so the test leaves time for a late one before
        // it checks that the count is still 1.
        QTest::qWait(700);
        QCOMPARE(quits, 1);
    }

    // The panel checks every second only while it is on screen, shows the
    // state of each opening, can be closed, and does not open where
    // registering asks nobody's approval.
    void approvalPanelChecksWhileShown()
    {
        CheckAuthViewController *panel = CheckAuthViewController::shared();
        // window() returns the panel itself when it sits in no other window; then there is no host
        // to close. The previous test may have left one open.
        if (QWidget *w = panel->window(); w != panel)
            w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->panelIsOpening(), kWait);
        QVERIFY(!panel->checkAuthTimer()->isActive());

        registry.scriptStatus(kVideoPlist, {ServiceStatus::RequiresApproval});
        MacAppServiceOC::shared()->openApprovalPanel();
        auto *window = qobject_cast<HostWindow *>(panel->window());
        QVERIFY(window && window->isVisible());
        QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(panel->checkAuthTimer()->isActive());
        QVERIFY(!panel->isXpcEnabled());
        // Opening the panel has already read the status, so the log is cleared and the next entry
        // must come from the timer.
        registry.log.clear();
        QTRY_VERIFY_WITH_TIMEOUT(registry.log.count("status " + kVideoPlist) >= 1, kWait);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->panelIsOpening(), kWait);
        // A closed panel must stop its timer, or it would go on asking for the status with nobody
        // watching.
        QVERIFY(!panel->checkAuthTimer()->isActive());

        // Approved while closed: the next opening shows it at once.
        registry.scriptStatus(kVideoPlist, {ServiceStatus::Enabled});
        HostWindow *again = HostWindow::open(panel, "Orbicon 2", QSize(500, 300), QSize(), HostWindow::StatusLevel);
        // Checked right after opening, with no wait: the panel reads the status as it opens and
        // does not leave it to the first tick.
        QVERIFY(panel->isXpcEnabled());
        QCOMPARE(panel->xpcServiceAuthButton()->text(), CheckAuthViewController::localized("NameButtonSetComplete"));
        QVERIFY(panel->checkAuthTimer()->isActive());
        again->close();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->panelIsOpening(), kWait);

        // Approval is taken away again, so the panel has to follow the status in both directions
        // and may not hold on to an earlier yes.
        registry.scriptStatus(kVideoPlist, {ServiceStatus::RequiresApproval});
        panel->startListeningXPCServiceStatus();
        QVERIFY(!panel->isAuthAllApproved());
        // Where the registry asks nobody for approval, the panel would have nothing to wait for,
        // so the request to open it must show no window.
        registry.setAsksForApproval(false);
        MacAppServiceOC::shared()->openApprovalPanel();
        QCOMPARE(windowsTitled("Orbicon 2"), 0);
        registry.setAsksForApproval(true);
        registry.scriptStatus(kVideoPlist, {});
    }

    // Uses an observer of its own and calls its check directly, once per tick. The settings file
    // says whether the assistant is wanted, the process list whether it runs, and the log of
    // unload and load commands shows the decision.
    void watchdogOnTicks()
    {
        AuthorizationObserver observer;
        // The load comes some time after the unload; with a delay of 0 it still goes through the
        // event loop, so the test waits for it where one is expected.
        observer.setReloadDelayMs(0);
        const LaunchAgentJob job = AuthorizationObserver::rtspAssistantJob();
        const QString unload = "unload " + job.plistPath;
        const QString load = "load " + job.plistPath;
        TestStorage &store = TestStorage::shared();
        // Messages of this type left by earlier tests would spoil the counts below.
        store.clearMessagesForType(3);

        // Off: unloaded at every tick.
        QVERIFY(writePlist(sharedSettings(), {{"smart_director_setting", QVariantMap {{"smart_director_enable", false}}}}));
        agents.log.clear();
        observer.checkRTSPAssistant();
        observer.checkRTSPAssistant();
        // There is no memory of the last tick: the job is unloaded again although it was unloaded
        // before.
        QCOMPARE(agents.log.lines(), (QStringList {unload, unload}));

        // On and not running: unload, then load; one developer message per tick.
        QVERIFY(writePlist(sharedSettings(), {{"smart_director_setting", QVariantMap {{"smart_director_enable", true}}}}));
        // A process of the same name in another folder does not count as the assistant, so the job
        // is still reloaded.
        processes.setProcesses({{42, "/elsewhere/ZoltRTSPAssistant"}});
        agents.log.clear();
        observer.checkRTSPAssistant();
        QTRY_COMPARE_WITH_TIMEOUT(agents.log.lines(), (QStringList {unload, load}), kWait);
        // The store works through a queue, so the message may not be readable until that queue is
        // empty.
        store.waitForQueue();
        const QList<MessageObject> messages = store.getMessagesForType(3);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().sender(), QString("RTSP checker"));
        QCOMPARE(messages.first().content(), QString("RTSP is not running"));

        // On and running beside the application: nothing.
        processes.setProcesses({{43, QFileInfo(job.program).canonicalFilePath()}});
        agents.log.clear();
        observer.checkRTSPAssistant();
        // An unload would be logged at once, but a load would come later; the pause lets such a
        // load show itself before the log is compared.
        QTest::qWait(50);
        QCOMPARE(agents.log.lines(), QStringList());
        store.waitForQueue();
        // The one message is the one from the tick before, so a running assistant adds none.
        QCOMPARE(store.getMessagesForType(3).size(), 1);

        // Without the setting's dictionary the director counts as off.
        QVERIFY(writePlist(sharedSettings(), {{"rtsp_enable", false}}));
        observer.checkRTSPAssistant();
        // The log was cleared before the previous tick, which added nothing, so the single unload
        // comes from this tick.
        QCOMPARE(agents.log.lines(), QStringList {unload});

        // The single RTSP source on, the director off: the running assistant stays.
        QVERIFY(writePlist(sharedSettings(), {{"rtsp_enable", true},
                                              {"smart_director_setting", QVariantMap {{"smart_director_enable", false}}}}));
        agents.log.clear();
        observer.checkRTSPAssistant();
        QTest::qWait(50);
        QCOMPARE(agents.log.lines(), QStringList());
        // ...and a missing one is started again.
        processes.setProcesses({});
        // The process list is now empty while the settings are unchanged, so the same check goes
        // from doing nothing to unloading and loading.
        observer.checkRTSPAssistant();
        QTRY_COMPARE_WITH_TIMEOUT(agents.log.lines(), (QStringList {unload, load}), kWait);
        processes.setProcesses({});
    }
};

// The tests open real windows, so they need the main function with a GUI application.
ORBICON_TEST_MAIN_GUI(TestAppService)
#include "tst_appservice.moc"
