// The microphone-link panel as a user drives it: in headless Chromium against
// the real Orbicon, with the simulated Shure on its own port.
#include "TestMain.h"

#include "BrowserTestSupport.h"
#include "SimMicrophones.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

namespace {

const QString kShureIp = QStringLiteral("127.0.0.33");

// The camera's links as the web API lists them.
QJsonObject linksOf(const QString &camera)
{
    // The answer is JSON whose LinkList is itself a string of JSON, so it takes two parses. A
    // missing or malformed LinkList gives an empty object.
    const QJsonObject answer =
        QJsonDocument::fromJson(get("/setting?action=GetPTZLink&UVCID=" + camera.toLatin1()).body).object();
    return QJsonDocument::fromJson(answer.value("LinkList").toString().toUtf8()).object();
}

// Reads the first match among the panel's rows: an input's value, otherwise the text. It gives an
// empty string while no row matches, so it can be polled. The selector lands inside a
// single-quoted script string, so quotes within it must be double.
QString rowText(ChromiumDriver &browser, const char *selector)
{
    return browser.evaluate(QString("(() => { const e = document.querySelector('#miclink-rows tr %1');"
                                    " return e ? (e.value !== undefined && e.tagName !== 'TD' ? String(e.value)"
                                    " : e.textContent) : ''; })()")
                                .arg(selector))
        .toString();
}

} // namespace

// One link goes through its whole life: added, connected, turned off, renamed, removed. Each step
// acts on the page, then checks the result in the panel, through the web API, or both.
class TestBrowserMicLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip here, in initTestCase, skips the whole class.
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    void addAShureLinkAndSeeItConnected()
    {
        SimShure shure;
        // The simulated device listens before the page adds the link, so Orbicon finds it on its
        // first try.
        if (!shure.listen(QHostAddress(kShureIp), 2202))
            QSKIP("127.0.0.33:2202 is not free here");
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        ChromiumDriver &browser = fixture.browser;
        QVERIFY(eventually([&] { return fixture.page.enabled("miclink-add"); }));
        QVERIFY(eventually([&] { return !fixture.page.hidden("miclink-none"); }));
        const QString camera = browser.evaluate("window.orbicon.uvcId").toString();
        QVERIFY(!camera.isEmpty());

        // Trigger 2, return 15 and channel 3 bound to 4 are distinct, so a mixed-up field would
        // show in the checks below. The closing "true" gives the script a result to verify.
        QVERIFY(browser.evaluate("document.getElementById('miclink-name').value = 'Ceiling';"
                                 "document.getElementById('miclink-model').value = 'Shure (MXA310/710/910)';"
                                 "document.getElementById('miclink-address').value = '127.0.0.33';"
                                 "document.getElementById('miclink-trigger').value = '2';"
                                 "document.getElementById('miclink-return').value = '15';"
                                 "document.getElementById('miclink-channel3').value = '4';"
                                 "document.getElementById('miclink-add').click(), true")
                    .toBool());
        QVERIFY(eventually([&] { return rowText(browser, ".miclink-state") == "Connected"; }));
        QVERIFY(shure.connections() >= 1);
        QCOMPARE(rowText(browser, "input[aria-label=\"Name\"]"), QString("Ceiling"));

        const QJsonObject links = linksOf(camera);
        // Must come before begin() is read: a failed comparison leaves the test, so the first
        // entry exists.
        QCOMPARE(links.size(), 1);
        const QJsonObject link = links.begin().value().toObject();
        QCOMPARE(link.value("MicrophoneIP").toString(), kShureIp);
        QCOMPARE(link.value("PresetTriggerTime").toInt(), 2);
        QCOMPARE(link.value("ReturnToPreset0Time").toInt(), 15);
        QCOMPARE(link.value("PresetBindingChannel3").toInt(), 4);
        QCOMPARE(link.value("LinkEnable").toInt(), 1);

        QVERIFY(fixture.screenshots("miclink"));

        // Turned off from its row; then renamed.
        QVERIFY(browser.evaluate("document.querySelector('#miclink-rows input[aria-label=\"Enabled\"]').click(), true")
                    .toBool());
        QVERIFY(eventually([&] { return linksOf(camera).begin().value().toObject().value("LinkEnable").toInt() == 0; }));
        // Setting a value from script fires no change event, so it is sent by hand; the checkbox's
        // click above fires its own.
        QVERIFY(browser.evaluate("const n = document.querySelector('#miclink-rows input[aria-label=\"Name\"]');"
                                 "n.value = 'Hall'; n.dispatchEvent(new Event('change')), true")
                    .toBool());
        QVERIFY(eventually([&] { return linksOf(camera).begin().value().toObject().value("LinkName") == "Hall"; }));

        QVERIFY(browser.evaluate("document.getElementById('miclink-remove').click(), true").toBool());
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('miclink-none').hidden").toBool(); }));
        QVERIFY(linksOf(camera).isEmpty());
        QCOMPARE(fixture.page.text("miclink-status"), QStringLiteral("Links removed"));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserMicLink)
#include "tst_browser_miclink.moc"
