// The diagnostics panel of the web page: in headless Chromium against the
// real Orbicon on the default simulated world (one OPT47).
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "BrowserTestSupport.h"
#include "ChromiumDriver.h"

#include <QJsonObject>

using namespace AppProcess;

class TestBrowserDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString skip = browserSkipReason(portLock);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
    }

    void thePanelShowsTheCameraAndHandsOutTheBundle()
    {
        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);

        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('diag-refresh').disabled").toBool(); }));

        // The status picture is drawn, the counts and the Bluetooth state read.
        QVERIFY(eventually([&] {
            return browser.evaluate("(() => { const p = document.getElementById('diag-picture');"
                                    "  return !p.hidden && p.complete && p.naturalWidth > 0; })()")
                .toBool();
        }));
        QVERIFY(eventually([&] { return valueOf(browser, "diag-count") == "0 speakerphones, 0 microphones"; }));
        QVERIFY(eventually([&] { return valueOf(browser, "diag-bt-state") == "NoSupport"; }));
        QCOMPARE(browser.evaluate("document.getElementById('diag-status').dataset.state").toString(), QStringLiteral("ok"));

        // The download link's answer is the zip archive.
        const QString got = browser.evaluate(
            "fetch(document.getElementById('diag-log').href).then(async (r) => {"
            "  const bytes = new Uint8Array(await r.arrayBuffer());"
            "  return r.headers.get('content-type') + ' ' + (bytes[0] === 0x50 && bytes[1] === 0x4b) + ' '"
            "         + document.getElementById('diag-log').getAttribute('download'); })",
            120000).toString();
        QCOMPARE(got, QStringLiteral("application/zip true info.zip"));

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserDiagnostics)
#include "tst_browser_diagnostics.moc"
