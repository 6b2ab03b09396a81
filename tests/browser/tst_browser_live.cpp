// The page's live preview in headless Chromium against the real Orbicon on
// the default simulated world: it starts the video, shows changing
// 640 x 360 pictures, follows the quality and stops when the page is left.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "BrowserTestSupport.h"
#include "ChromiumDriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

class TestBrowserLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString skip = browserSkipReason(portLock);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
    }

    void thePreviewShowsTheCamera()
    {
        ChildHome home;
        const QString stateFile = home.path() + "/sim-state.json";
        home.extra.insert("ORBICON_SIM_STATE", stateFile);
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);

        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('live-start').disabled").toBool(); }));
        QVERIFY(browser.evaluate("document.getElementById('live-start').click(), true").toBool());
        QVERIFY(eventually([&] { return streaming(stateFile); }));

        // Pictures keep coming, and they differ: the simulated bar moves.
        const auto frames = [&] { return browser.evaluate("Number(document.getElementById('live-image').dataset.frames || 0)").toInt(); };
        QVERIFY(eventually([&] { return frames() >= 2; }));
        // Read at once: the next picture may be loading meanwhile.
        const QString size = "(() => { const i = document.getElementById('live-image');"
                             " return i.naturalWidth + 'x' + i.naturalHeight; })()";
        QVERIFY(eventually([&] { return browser.evaluate(size).toString() == "640x360"; }));
        // The shown picture's pixels, empty while a picture loads.
        const QString script = "(() => { const i = document.getElementById('live-image');"
                               " if (!i.complete || i.naturalWidth === 0) return '';"
                               " const c = document.createElement('canvas'); c.width = i.naturalWidth;"
                               " c.height = i.naturalHeight; c.getContext('2d').drawImage(i, 0, 0);"
                               " return c.toDataURL('image/png'); })()";
        QString first;
        QVERIFY(eventually([&] { return (first = browser.evaluate(script).toString()).startsWith("data:image/png"); }));
        QVERIFY(eventually([&] {
            const QString now = browser.evaluate(script).toString();
            return now.startsWith("data:image/png") && now != first;
        }));

        // A higher quality gives bigger pictures.
        QVERIFY(browser.evaluate("(() => { const q = document.getElementById('live-quality'); q.value = 'high';"
                                 " q.dispatchEvent(new Event('change')); return true; })()")
                    .toBool());
        QVERIFY(eventually([&] { return browser.evaluate(size).toString() == "1920x1080"; }));

        // Leaving the page stops the camera.
        QVERIFY(browser.evaluate("window.location.href = 'about:blank', true").toBool());
        QVERIFY(eventually([&] { return !streaming(stateFile); }));

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserLive)
#include "tst_browser_live.moc"
