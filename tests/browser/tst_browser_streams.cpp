// The streams panel as a user drives it: in headless Chromium against the
// real Orbicon, with the tests' RTSP source as the network camera.
#include "TestMain.h"

#include "TestFiles.h"

#include "BrowserTestSupport.h"
#include "RtspTestServer.h"

#include <QFile>

using namespace AppProcess;

namespace {

const QString kUser = QStringLiteral("admin");
// The password holds characters that also separate the parts of a URL, so the settings file
// matches below only if the product writes them into the address as the test source does.
const QString kPassword = QStringLiteral("p@ss:w/rd");

// JavaScript text of a quoted string.
QString quoted(const QString &text)
{
    // Backslashes go first: a'b becomes a\'b. In the other order the backslash added for the quote
    // would itself be doubled, and the quote would end the JavaScript string early.
    QString out = text;
    out.replace('\\', "\\\\").replace('\'', "\\'");
    return "'" + out + "'";
}

} // namespace

class TestBrowserStreams : public QObject
{
    Q_OBJECT

    SharedPortLock portLock{kPort};

private slots:
    void initTestCase()
    {
        // A skip in initTestCase leaves out all tests of the class.
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    void startAndStopAVirtualStream()
    {
        // Declared before the fixture, so it is destroyed after it and the camera outlives the
        // page on an early return too.
        RtspTestServer source;
        QVERIFY2(source.start({"--frames", "100000", "--user", kUser, "--password", kPassword}),
                 qPrintable(source.errors()));
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        ChromiumDriver &browser = fixture.browser;
        QVERIFY(eventually([&] { return fixture.page.enabled("ksc-on"); }));
        // The director's first source is the current camera.
        const QString camera = browser.evaluate("window.orbicon.uvcId").toString();
        // Without this check two empty values would pass the comparison below.
        QVERIFY(!camera.isEmpty());
        QCOMPARE(browser.evaluate("document.querySelector('#sd-sources .sd-address').value").toString(), camera);

        const QString address = QString("127.0.0.1:%1").arg(source.port());
        // Clears the status first, so a later wait cannot match the text of an earlier attempt.
        // One arg call fills all three places, so a percent sign in a field is not taken for a
        // placeholder. True means only that the click was made; the outcome is read from status().
        const auto startWith = [&](const QString &password) {
            return browser
                .evaluate(QString("document.getElementById('vs-status').textContent = '';"
                                  "document.getElementById('vs-address').value = %1;"
                                  "document.getElementById('vs-account').value = %2;"
                                  "document.getElementById('vs-password').value = %3;"
                                  "document.getElementById('vs-start').click(), true")
                              .arg(quoted(address), quoted(kUser), quoted(password)))
                .toBool();
        };
        const auto status = [&] { return browser.evaluate("document.getElementById('vs-status').textContent").toString(); };
        const auto state = [&] {
            return browser.evaluate("document.getElementById('vs-status').dataset.state").toString();
        };

        const auto mode = [&] { return fixture.page.value("stream-mode"); };
        QVERIFY(eventually([&] { return !mode().isEmpty(); }));
        QCOMPARE(mode(), QString("Camera picture"));
        // Emptied by hand, so that a filled field after the refusal proves the page wrote the mode
        // again; the old text would pass at once.
        QVERIFY(browser.evaluate("document.getElementById('stream-mode').value = '', true").toBool());
        QVERIFY(startWith("wrong"));
        QVERIFY(eventually([&] { return status() == "The camera refused the account or password (WRONG_ACCOUNT)"; }));
        QCOMPARE(state(), QString("error"));
        // The stream did not start: the camera's own picture is what runs now.
        QVERIFY(eventually([&] { return !mode().isEmpty(); }));
        QCOMPARE(mode(), QString("Camera picture"));

        const QString settings = fixture.home.path() + "/.config/ZoltOrbicon/VirtualZirSettings.plist";
        QVERIFY(startWith(kPassword));
        QVERIFY(eventually([&] { return status() == "Running (OK)"; }));
        QVERIFY(eventually([&] { return fixture.page.value("stream-mode").startsWith("Virtual stream"); }));
        QVERIFY(fixture.screenshots("streams"));
        QCOMPARE(state(), QString("ok"));
        QVERIFY(TestFiles::readFile(settings).contains(source.url(kUser, kPassword).toUtf8()));

        QVERIFY(browser.evaluate("document.getElementById('vs-stop').click(), true").toBool());
        QVERIFY(eventually([&] { return status() == "Stopped"; }));
        // The file may change later than the status text, so it is read again until the address is
        // gone.
        QVERIFY(eventually([&] { return !TestFiles::readFile(settings).contains(source.url(kUser, kPassword).toUtf8()); }));

        // A separator in a field is refused on the page, before any request.
        QVERIFY(startWith("a,b"));
        // Compared without waiting: the click handler runs inside startWith, which had cleared the
        // status, so the text must come from this click.
        QCOMPARE(status(), QString("Password cannot hold \",\""));
        QCOMPARE(fixture.stop(), 0);
    }
};

ORBICON_TEST_MAIN(TestBrowserStreams)
#include "tst_browser_streams.moc"
