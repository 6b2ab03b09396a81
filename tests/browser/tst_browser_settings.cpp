// The settings panel of the web page as a user drives it: in headless
// Chromium against the real Orbicon on the default simulated world.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "BrowserTestSupport.h"
#include "ChromiumDriver.h"

#include <QJsonObject>
#include <QSettings>

using namespace AppProcess;

class TestBrowserSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString skip = browserSkipReason(portLock);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
    }

    void commandHotKeysAndPositionFromThePanel()
    {
        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);

        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('cmd-read').disabled").toBool(); }));

        // The white-balance preset of the camera: its own value, then the one written.
        QVERIFY(browser.evaluate("document.getElementById('cmd-channel').value = 'UVCX1';"
                                 "document.getElementById('cmd-selector').value = '13';"
                                 "document.getElementById('cmd-read').click(), true").toBool());
        QVERIFY(eventually([&] { return valueOf(browser, "cmd-result") == "1"; }));
        QVERIFY(browser.evaluate("document.getElementById('cmd-value').value = '3';"
                                 "document.getElementById('cmd-write').click(), true").toBool());
        QVERIFY(eventually([&] { return valueOf(browser, "cmd-result") == "written"; }));
        QVERIFY(browser.evaluate("document.getElementById('cmd-read').click(), true").toBool());
        QVERIFY(eventually([&] { return valueOf(browser, "cmd-result") == "3"; }));

        // Hot keys are on until the user turns them off; the choice is kept.
        QVERIFY(eventually([&] { return browser.evaluate("document.getElementById('hotkey-enable').checked").toBool(); }));
        QVERIFY(browser.evaluate("document.getElementById('hotkey-enable').click(), true").toBool());
        const QString ini = home.path() + "/Documents/Zolt/Zolt_Tevo/tevo_setting_info.ini";
        QVERIFY(eventually([&] {
            return QSettings(ini, QSettings::IniFormat).value("SETTING/numericKeyControl").toString() == "0";
        }));

        QVERIFY(browser.evaluate("document.getElementById('position-read').click(), true").toBool());
        QVERIFY(eventually([&] { return valueOf(browser, "position-result").startsWith("pan "); }));
        QVERIFY(browser.evaluate("document.getElementById('settings-status').dataset.state").toString() != "error");

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

    // The application's settings page shown in the panel: a change of its
    // flip row flips the simulated camera, and the camera's own read says so.
    void theSettingsPageFlipsTheCamera()
    {
        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);

        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('settings-load').disabled").toBool(); }));
        QVERIFY(browser.evaluate("document.getElementById('settings-load').click(), true").toBool());
        QVERIFY(eventually([&] { return browser.evaluate("!!document.getElementById('flipCombo')").toBool(); }));
        const QString before = valueOf(browser, "flipCombo");
        const QString after = before == "1" ? "0" : "1";
        QVERIFY(browser.evaluate(QString("const f = document.getElementById('flipCombo'); f.value = '%1';"
                                         "f.dispatchEvent(new Event('change', { bubbles: true })), true")
                                     .arg(after))
                    .toBool());
        QVERIFY(eventually([&] {
            return browser.evaluate("document.getElementById('settings-result').textContent").toString()
                   == "flipCombo: OK";
        }));

        // Flip is selector 15 of the first extension channel.
        QVERIFY(browser.evaluate("document.getElementById('cmd-channel').value = 'UVCX1';"
                                 "document.getElementById('cmd-selector').value = '15';"
                                 "document.getElementById('cmd-read').click(), true").toBool());
        QVERIFY(eventually([&] { return valueOf(browser, "cmd-result") == after; }));

        // The next fragment shows the camera's new state.
        QVERIFY(browser.evaluate("document.getElementById('settings-page').replaceChildren();"
                                 "document.getElementById('settings-load').click(), true").toBool());
        QVERIFY(eventually([&] {
            return browser.evaluate("!!document.getElementById('flipCombo')").toBool()
                   && valueOf(browser, "flipCombo") == after;
        }));

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserSettings)
#include "tst_browser_settings.moc"
