// The settings panel of the web page as a user drives it: in headless
// Chromium against the real Orbicon on the default simulated world.
#include "TestMain.h"

#include "BrowserTestSupport.h"

#include <QSettings>

using namespace AppProcess;

class TestBrowserSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    void commandHotKeysAndPositionFromThePanel()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("cmd-read"); }));

        // The white-balance preset of the camera: its own value, then the one written.
        QVERIFY(page.set("cmd-channel", "UVCX1"));
        QVERIFY(page.set("cmd-selector", "13"));
        QVERIFY(page.click("cmd-read"));
        QVERIFY(eventually([&] { return page.value("cmd-result") == "1"; }));
        QVERIFY(page.set("cmd-value", "3"));
        QVERIFY(page.click("cmd-write"));
        QVERIFY(eventually([&] { return page.value("cmd-result") == "written"; }));
        QVERIFY(page.click("cmd-read"));
        QVERIFY(eventually([&] { return page.value("cmd-result") == "3"; }));

        // A value the command text cannot carry is refused, in words.
        QVERIFY(page.set("cmd-value", "3,4"));
        QVERIFY(page.click("cmd-write"));
        QVERIFY(eventually([&] { return page.text("settings-status").endsWith("(ERROR_PARAMETERS)"); }));
        QCOMPARE(page.state("settings-status"), QStringLiteral("error"));
        QVERIFY(page.text("settings-status").startsWith("setcmd: A value holds a character"));

        // Hot keys are on until the user turns them off; the choice is kept.
        QVERIFY(eventually([&] { return page.js("document.getElementById('hotkey-enable').checked").toBool(); }));
        QVERIFY(page.click("hotkey-enable"));
        const QString ini = fixture.home.path() + "/Documents/Zolt/Zolt_Tevo/tevo_setting_info.ini";
        QVERIFY(eventually([&] {
            return QSettings(ini, QSettings::IniFormat).value("SETTING/numericKeyControl").toString() == "0";
        }));
        QVERIFY(eventually([&] { return page.text("settings-status") == "Number keys do not move the camera"; }));

        // The network fields wait for a fixed address.
        QVERIFY(!page.enabled("net-ip"));
        QCOMPARE(page.reason("net-ip"), QStringLiteral("The address comes from the network (DHCP)"));
        QVERIFY(page.set("net-mode", "0"));
        QVERIFY(page.enabled("net-ip"));

        QVERIFY(page.click("position-read"));
        QVERIFY(eventually([&] { return page.value("position-result").startsWith("pan "); }));
        QCOMPARE(page.text("settings-status"), QStringLiteral("Position read"));
        QCOMPARE(fixture.stop(), 0);
    }

    // The application's settings page shown in the panel: a change of its
    // flip row flips the simulated camera, and the camera's own read says so.
    void theSettingsPageFlipsTheCamera()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("settings-load"); }));
        QVERIFY(page.click("settings-load"));
        QVERIFY(eventually([&] { return page.js("!!document.getElementById('flipCombo')").toBool(); }));
        // Its rows' titles name their controls.
        QCOMPARE(page.js("document.getElementById('flipCombo').getAttribute('aria-label')").toString(),
                 QStringLiteral("Flip"));
        const QString before = page.value("flipCombo");
        const QString after = before == "1" ? "0" : "1";
        QVERIFY(page.set("flipCombo", after));
        QVERIFY(eventually([&] { return page.text("settings-result") == "flipCombo: OK"; }));

        // Flip is selector 15 of the first extension channel.
        QVERIFY(page.set("cmd-channel", "UVCX1"));
        QVERIFY(page.set("cmd-selector", "15"));
        QVERIFY(page.click("cmd-read"));
        QVERIFY(eventually([&] { return page.value("cmd-result") == after; }));
        QVERIFY(fixture.screenshots("settings"));

        // The next fragment shows the camera's new state.
        QVERIFY(page.js("document.getElementById('settings-page').replaceChildren(), true").toBool());
        QVERIFY(page.click("settings-load"));
        QVERIFY(eventually([&] {
            return page.js("!!document.getElementById('flipCombo')").toBool() && page.value("flipCombo") == after;
        }));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserSettings)
#include "tst_browser_settings.moc"
