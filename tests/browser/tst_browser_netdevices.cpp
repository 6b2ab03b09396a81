// The network-devices panel as a user drives it: in headless Chromium against
// the real Orbicon, in a network namespace of the test's own (loopback with
// 192.0.2.10/32 and a default route over it) where two fake network devices
// answer the scan's broadcast probe. Skipped with the reason where
// namespaces are refused or Chromium is missing.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "BrowserTestSupport.h"
#include "ChromiumDriver.h"
#include "FakeIpCamera.h"
#include "NetNamespace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

namespace {

constexpr quint16 kReplyPort = 6010;
constexpr quint16 kProbePort = 8000;
// A name from the network that looks like markup: the page shows it as text.
const QByteArray kMarkupName = "OPT51 <b>bold</b>";

// The panel's rows, one "model|kind|address|button|elements" text per row;
// the last part counts the element children of the row's cells (the button).
QStringList rowsOf(ChromiumDriver &browser)
{
    const QJsonValue rows = browser.evaluate(
        "Array.from(document.querySelectorAll('#netdev-rows tr')).map((r) => Array.from(r.cells)"
        ".map((c) => c.textContent).concat([String(r.querySelectorAll('td *').length)]).join('|'))");
    QStringList out;
    for (const QJsonValue &row : rows.toArray())
        out << row.toString();
    return out;
}

} // namespace

class TestBrowserNetDevices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        if (ChromiumDriver::program().isEmpty())
            QSKIP("Debian's chromium is not installed (apt-get install chromium)");
        QString error;
        QVERIFY2(NetNamespace::run({"ip", "addr", "add", "192.0.2.10/32", "dev", "lo"}, &error), qPrintable(error));
        QVERIFY2(NetNamespace::run({"ip", "route", "add", "default", "dev", "lo"}, &error), qPrintable(error));
        // The namespace holds everything: the probe goes to the system's broadcast address.
        qunsetenv("ORBICON_DISCOVERY_BROADCAST");
    }

    void scanListsTheDevicesThatAnswerAndStopClearsThem()
    {
        FakeIpCamera camera(kProbePort, kReplyPort, QHostAddress("127.0.0.20"));
        FakeIpCamera speakerphone(kProbePort, kReplyPort, QHostAddress("127.0.0.21"));
        QVERIFY(camera.isListening() && speakerphone.isListening());
        camera.replies = {FakeIpCamera::reply(kMarkupName)};
        speakerphone.replies = {FakeIpCamera::reply("K27")};

        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('netdev-scan').disabled").toBool(); }));
        QVERIFY(browser.evaluate("document.getElementById('netdev-table').hidden").toBool());
        QVERIFY(browser.evaluate("document.getElementById('netdev-stop').disabled").toBool());

        QVERIFY(browser.evaluate("document.getElementById('netdev-scan').click(), true").toBool());
        QVERIFY(eventually([&] { return rowsOf(browser).size() == 2; }));
        QStringList rows = rowsOf(browser);
        rows.sort();
        QCOMPARE(rows, (QStringList{"HALO80|Speakerphone|127.0.0.21|Use as virtual stream|1",
                                    QString::fromLatin1(kMarkupName) + "|Camera|127.0.0.20|Use as virtual stream|1"}));
        QVERIFY(browser.evaluate("document.getElementById('netdev-scan').disabled").toBool());
        QVERIFY(!camera.probes.isEmpty());
        QCOMPARE(camera.probes.first().data().size(), 240);

        QVERIFY(browser.evaluate("document.getElementById('netdev-stop').click(), true").toBool());
        QVERIFY(eventually([&] { return rowsOf(browser).isEmpty(); }));
        QVERIFY(eventually([&] { return browser.evaluate("document.getElementById('netdev-status').textContent").toString() == "Scan stopped"; }));
        QCOMPARE(QJsonDocument::fromJson(get("/list?action=getipdevlist").body).object().value("Count").toInt(), 0);
        QVERIFY(!browser.evaluate("document.getElementById('netdev-scan').disabled").toBool());

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }
};

ORBICON_NETNS_TEST_MAIN(TestBrowserNetDevices)
#include "tst_browser_netdevices.moc"
