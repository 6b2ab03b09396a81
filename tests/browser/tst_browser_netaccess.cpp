// The page's section on access from other computers as a user drives it: in
// headless Chromium against the real Orbicon, in a network namespace of the
// test's own (opening the port to the network reaches nothing outside it),
// where 192.0.2.1 plays the other computer.
#include "TestMain.h"

#include "BrowserTestSupport.h"
#include "NetNamespace.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

using namespace AppProcess;

namespace {

const QHostAddress kOtherMachine(QStringLiteral("192.0.2.1"));

bool reachableFromOtherMachine()
{
    QTcpSocket socket;
    if (!socket.bind(kOtherMachine))
        return false;
    socket.connectToHost(kOtherMachine, kPort);
    return socket.waitForConnected(kConnectMs);
}

// The section's own words (not the key or the address it shows), one text
// per element.
const char kSectionWords[] =
    "[...document.querySelectorAll('#netaccess h2, #netaccess .hint, #netaccess label, #netaccess button,"
    " #netaccess-status, #netaccess-address, nav a[href=\"#netaccess\"]')].map((e) => e.textContent.trim())";

} // namespace

class TestBrowserNetAccess : public QObject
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
        QVERIFY2(NetNamespace::run({"ip", "addr", "add", "192.0.2.1/32", "dev", "lo"}, &error), qPrintable(error));
    }

    void turnOnSeeTheKeyRenewItTurnOff()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        const QString file = fixture.home.path() + "/.config/ZoltOrbicon/WebAccess.ini";
        auto storedKey = [&] { return QSettings(file, QSettings::IniFormat).value("network/loginKey").toString(); };

        // Off at first, the key shown all the same.
        QVERIFY(eventually([&] { return page.enabled("netaccess-enable") && !page.value("netaccess-key").isEmpty(); }));
        QVERIFY(!page.js("document.getElementById('netaccess-enable').checked").toBool());
        const QString key = page.value("netaccess-key");
        QVERIFY(QRegularExpression("^[A-Za-z2-9]{20}$").match(key).hasMatch());
        QCOMPARE(key, storedKey());
        QVERIFY(!reachableFromOtherMachine());
        // The namespace has no network interface but loopback.
        QCOMPARE(page.value("netaccess-address"), QStringLiteral("No network address now"));

        QVERIFY(page.click("netaccess-enable"));
        QVERIFY(eventually([&] { return page.text("netaccess-status") == "Other computers can open this page with the key"; }));
        QVERIFY(eventually([&] { return reachableFromOtherMachine(); }));
        QVERIFY(QSettings(file, QSettings::IniFormat).value("network/access").toBool());
        QVERIFY(fixture.screenshots("netaccess", "on"));

        QVERIFY(page.click("netaccess-renew"));
        QVERIFY(eventually([&] { return page.text("netaccess-status") == "New key made: the old key no longer logs in"; }));
        const QString renewed = page.value("netaccess-key");
        QVERIFY(renewed != key);
        QCOMPARE(renewed, storedKey());

        // The page goes on driving the camera after its port was reopened.
        QVERIFY(eventually([&] { return page.enabled("position-read"); }));
        QVERIFY(page.click("position-read"));
        QVERIFY(eventually([&] { return page.value("position-result").startsWith("pan "); }));

        QVERIFY(page.click("netaccess-enable"));
        QVERIFY(eventually([&] { return page.text("netaccess-status") == "Only this computer can open this page"; }));
        QVERIFY(eventually([&] { return !reachableFromOtherMachine(); }));
        QVERIFY(!page.js("document.getElementById('netaccess-enable').checked").toBool());

        // Every word of the section in each of the page's languages; the
        // key stays as it is.
        for (const QString language : {"JP", "SC", "TC"}) {
            QVERIFY(page.set("language", language));
            QVERIFY(eventually([&] { return page.value("language") == language && page.text("language-status") != ""; }));
            QVERIFY(eventually([&] {
                for (const QJsonValue &text : page.js(kSectionWords).toArray())
                    if (text.toString().contains(QRegularExpression("[A-Za-z]{3,}")))
                        return false;
                return true;
            }, 20000));
            QCOMPARE(page.value("netaccess-key"), renewed);
        }
        QVERIFY(page.click("netaccess-renew"));
        QVERIFY(eventually([&] { return page.value("netaccess-key") != renewed; }));
        QVERIFY(!page.text("netaccess-status").contains(QRegularExpression("[A-Za-z]{3,}")));
        QVERIFY(fixture.screenshots("netaccess", "zh-Hant"));
        QVERIFY(page.set("language", "EN"));
        QCOMPARE(fixture.stop(), 0);
    }
};

ORBICON_NETNS_TEST_MAIN(TestBrowserNetAccess)
#include "tst_browser_netaccess.moc"
