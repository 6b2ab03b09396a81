// The page session in headless Chromium against the real Orbicon: a reload
// keeps it, a second browser is refused with the time it may take over and
// takes over by itself once the first has gone quiet, and a hidden tab
// asks nothing.
#include "TestMain.h"

#include "BrowserTestSupport.h"

#include <QRegularExpression>
#include <QTime>

using namespace AppProcess;

namespace {

// The number of requests the page has made so far.
const char kRequests[] = "performance.getEntriesByType('resource').length";

double tiltOf(BrowserPage &fixture)
{
    const QJsonValue tilt = fixture.cameraState("position").toObject().value("tilt");
    return tilt.isDouble() ? tilt.toDouble() : qQNaN();
}

} // namespace

class TestBrowserSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    // Reloading is no new page: it keeps its session and is not refused.
    void aReloadKeepsTheSession()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        const QString session = page.js("sessionStorage.getItem('orbicon-session')").toString();
        QCOMPARE(session.size(), 32);
        QVERIFY(eventually([&] { return page.enabled("preset-store"); }));

        QVERIFY(fixture.browser.reload());
        // Within ten seconds of the last check-in, as another session would be refused.
        QVERIFY(eventually([&] { return page.owner(); }, 9000));
        QCOMPARE(page.js("sessionStorage.getItem('orbicon-session')").toString(), session);
        QCOMPARE(page.js("window.orbicon.refusedUntil").toDouble(), 0.0);
        QVERIFY(page.hidden("notice"));
        QVERIFY(eventually([&] { return page.enabled("preset-store"); }));
        QCOMPARE(fixture.stop(), 0);
    }

    // A second browser within ten seconds: refused, told when it may take
    // over, its controls disabled with that reason; once the first has
    // gone it takes over by itself and moves the camera.
    void aSecondBrowserWaitsThenTakesOver()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        QVERIFY(eventually([&] { return fixture.page.enabled("preset-store"); }));

        ChromiumDriver second;
        PageElements other(second);
        QString error;
        QVERIFY2(second.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !other.hidden("notice"); }));
        const QString notice = other.text("notice");
        QVERIFY2(notice.contains("in use on another page") && notice.contains("(Used)"), qPrintable(notice));
        const QRegularExpressionMatch at = QRegularExpression("(\\d\\d):(\\d\\d):(\\d\\d)").match(notice);
        QVERIFY2(at.hasMatch(), qPrintable(notice));
        const QTime when(at.captured(1).toInt(), at.captured(2).toInt(), at.captured(3).toInt());
        // Ten seconds after the refused check, which a loaded machine may have made a while ago.
        const int ahead = QTime::currentTime().secsTo(when);
        QVERIFY2(ahead >= -10 && ahead <= 11, qPrintable(notice));
        QVERIFY(!other.owner());
        QVERIFY(!other.enabled("preset-store"));
        QVERIFY2(other.reason("preset-store").contains("in use on another page"),
                 qPrintable(other.reason("preset-store")));
        QVERIFY(!other.hidden("presets-why"));
        QVERIFY(screenshots(second, "presets", "refused"));
        QVERIFY(screenshots(second, "notice", "refused"));
        // The first page still checks in: the second keeps waiting.
        QTest::qWait(6000);
        QVERIFY(!other.owner());
        QVERIFY(fixture.page.owner());

        fixture.browser.stop();
        QVERIFY(eventually([&] { return other.owner(); }, 60000));
        QVERIFY(eventually([&] { return other.hidden("notice"); }));
        QVERIFY(eventually([&] { return other.enabled("preset-store"); }));
        QVERIFY(eventually([&] { return !qIsNaN(tiltOf(fixture)); }));
        const double start = tiltOf(fixture);
        QVERIFY(other.js("document.activeElement.blur(), true").toBool());
        QVERIFY(second.key("keyDown", "ArrowUp"));
        QVERIFY(eventually([&] { return tiltOf(fixture) > start; }));
        QVERIFY(second.key("keyUp", "ArrowUp"));
        second.stop();
        QCOMPARE(fixture.stop(), 0);
    }

    // A hidden tab makes no requests; shown again it checks in at once.
    void aHiddenTabAsksNothing()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("preset-store"); }));
        QVERIFY(page.js("performance.setResourceTimingBufferSize(100000), true").toBool());

        QVERIFY(fixture.browser.hidePage());
        QVERIFY(eventually([&] { return page.js("document.visibilityState").toString() == "hidden"; }));
        // What was on its way when the tab was hidden may still end.
        QTest::qWait(1500);
        const int asked = page.js(kRequests).toInt();
        QTest::qWait(9000);
        QCOMPARE(page.js(kRequests).toInt(), asked);

        QVERIFY(fixture.browser.showPage());
        QVERIFY(eventually([&] { return page.js("document.visibilityState").toString() == "visible"; }));
        QVERIFY(eventually([&] { return page.js(kRequests).toInt() > asked; }, 10000));
        QVERIFY(eventually([&] { return page.owner() && page.enabled("preset-store"); }));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserSession)
#include "tst_browser_session.moc"
