// The diagnostics panel of the web page: in headless Chromium against the
// real Orbicon on the default simulated world (one OPT47).
#include "TestMain.h"

#include "BrowserTestSupport.h"

using namespace AppProcess;

class TestBrowserDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    void thePanelShowsTheCameraAndHandsOutTheBundle()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("diag-refresh"); }));

        // The status picture is drawn, the counts and the Bluetooth state read.
        QVERIFY(eventually([&] {
            return page.js("(() => { const p = document.getElementById('diag-picture');"
                           "  return !p.hidden && p.complete && p.naturalWidth > 0; })()").toBool();
        }));
        QVERIFY(eventually([&] { return page.value("diag-count") == "0 speakerphones, 0 microphones"; }));
        QVERIFY(eventually([&] { return page.value("diag-bt-state") == "Not supported by this camera (NoSupport)"; }));
        QCOMPARE(page.state("diag-status"), QStringLiteral("ok"));

        // The download link's answer is the zip archive.
        const QString got = fixture.browser.evaluate(
            "fetch(document.getElementById('diag-log').href).then(async (r) => {"
            "  const bytes = new Uint8Array(await r.arrayBuffer());"
            "  return r.headers.get('content-type') + ' ' + (bytes[0] === 0x50 && bytes[1] === 0x4b) + ' '"
            "         + document.getElementById('diag-log').getAttribute('download'); })",
            120000).toString();
        QCOMPARE(got, QStringLiteral("application/zip true info.zip"));

        // Clicked, it says what it made.
        QVERIFY(page.click("diag-log"));
        QVERIFY(eventually([&] { return page.text("diag-status").startsWith("Troubleshooting bundle saved ("); }));
        QCOMPARE(page.js("document.getElementById('diag-log').getAttribute('aria-disabled')").toString(),
                 QStringLiteral("false"));
        QVERIFY(fixture.screenshots("diagnostics"));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserDiagnostics)
#include "tst_browser_diagnostics.moc"
