// The page's live preview in headless Chromium against the real Orbicon on
// the default simulated world: it starts the video, shows changing
// 640 x 360 pictures, follows the quality, stops while the tab is hidden
// and when the page is left.
#include "TestMain.h"

#include "BrowserTestSupport.h"

using namespace AppProcess;

namespace {

const char kSize[] = "(() => { const i = document.getElementById('live-image');"
                     " return i.naturalWidth + 'x' + i.naturalHeight; })()";
// The shown picture's pixels, empty while a picture loads.
const char kPixels[] = "(() => { const i = document.getElementById('live-image');"
                       " if (!i.complete || i.naturalWidth === 0) return '';"
                       " const c = document.createElement('canvas'); c.width = i.naturalWidth;"
                       " c.height = i.naturalHeight; c.getContext('2d').drawImage(i, 0, 0);"
                       " return c.toDataURL('image/png'); })()";

// Where the green bar starts on the shown picture's middle line (-1: none).
// At the camera's home that is 240 of 640.
const char kGreenStart[] = "(() => { const i = document.getElementById('live-image');"
                           " if (!i.complete || i.naturalWidth !== 640) return -1;"
                           " const c = document.createElement('canvas'); c.width = 640; c.height = 1;"
                           " const g = c.getContext('2d'); g.drawImage(i, 0, 180, 640, 1, 0, 0, 640, 1);"
                           " const d = g.getImageData(0, 0, 640, 1).data;"
                           " for (let x = 0; x < 640; ++x)"
                           "   if (d[x * 4] < 100 && d[x * 4 + 1] > 180 && d[x * 4 + 2] < 100) return x;"
                           " return -1; })()";

QString pointer(const QString &type, const QString &move)
{
    return QString("document.querySelector('button[data-move=\"%2\"]').dispatchEvent("
                   "new PointerEvent('%1', {bubbles: true, pointerId: 1, button: 0, isPrimary: true})), true")
        .arg(type, move);
}

} // namespace

class TestBrowserLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    void thePreviewShowsTheCamera()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("live-start"); }));
        QVERIFY(!page.enabled("live-quality"));
        QCOMPARE(page.reason("live-quality"), QStringLiteral("Start the video first"));
        QVERIFY(page.click("live-start"));
        QVERIFY(eventually([&] { return streaming(fixture.stateFile); }));

        // Pictures keep coming, and they differ: the simulated bar moves.
        const auto frames = [&] { return page.js("Number(document.getElementById('live-image').dataset.frames || 0)").toInt(); };
        QVERIFY(eventually([&] { return frames() >= 2; }));
        QVERIFY(eventually([&] { return page.js(kSize).toString() == "640x360"; }));
        QString first;
        QVERIFY(eventually([&] { return (first = page.js(kPixels).toString()).startsWith("data:image/png"); }));
        QVERIFY(eventually([&] {
            const QString now = page.js(kPixels).toString();
            return now.startsWith("data:image/png") && now != first;
        }));
        QVERIFY(fixture.screenshots("live"));

        // A higher quality gives bigger pictures.
        QVERIFY(page.set("live-quality", "high"));
        QVERIFY(eventually([&] { return page.js(kSize).toString() == "1920x1080"; }));

        // Hidden, the tab shows nobody the video: the camera stops, and
        // starts again when the tab is back.
        QVERIFY(fixture.browser.hidePage());
        QVERIFY(eventually([&] { return !streaming(fixture.stateFile); }));
        QVERIFY(fixture.browser.showPage());
        QVERIFY(eventually([&] { return streaming(fixture.stateFile); }));
        const int shown = frames();
        QVERIFY(eventually([&] { return frames() > shown; }));

        // Leaving the page stops the camera.
        QVERIFY(page.js("window.location.href = 'about:blank', true").toBool());
        QVERIFY(eventually([&] { return !streaming(fixture.stateFile); }));
        QCOMPARE(fixture.stop(), 0);
    }

    // Stop leaves no picture behind; a reload while the video runs starts it
    // again, and pictures come; a reload after Stop keeps it stopped.
    void stopClearsAndAReloadResumes()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        const auto frames = [&] { return page.js("Number(document.getElementById('live-image').dataset.frames || 0)").toInt(); };
        const auto pictureShown = [&] {
            return page.js("(() => { const i = document.getElementById('live-image');"
                           " return !i.hidden && !!i.getAttribute('src'); })()").toBool();
        };
        QVERIFY(eventually([&] { return page.enabled("live-start"); }));
        QVERIFY(page.click("live-start"));
        QVERIFY(eventually([&] { return frames() >= 2 && pictureShown(); }));
        QVERIFY(page.hidden("live-idle"));

        QVERIFY(page.click("live-stop"));
        QVERIFY(eventually([&] { return page.text("live-status") == "Stopped"; }));
        QVERIFY(!pictureShown());
        QVERIFY(!page.hidden("live-idle"));
        QVERIFY(page.value("live-size").isEmpty());
        QVERIFY(eventually([&] { return !streaming(fixture.stateFile); }));

        // Running when the page is reloaded: it runs again after.
        QVERIFY(page.click("live-start"));
        QVERIFY(eventually([&] { return frames() >= 2; }));
        QVERIFY(fixture.browser.reload());
        QVERIFY(eventually([&] { return page.owner(); }));
        QVERIFY(eventually([&] { return frames() >= 2 && pictureShown(); }));
        QVERIFY(streaming(fixture.stateFile));
        QCOMPARE(page.text("live-status"), QStringLiteral("Live"));
        QVERIFY(!page.enabled("live-start"));

        // Stopped when reloaded: stays stopped.
        QVERIFY(page.click("live-stop"));
        QVERIFY(eventually([&] { return !streaming(fixture.stateFile); }));
        QVERIFY(fixture.browser.reload());
        QVERIFY(eventually([&] { return page.owner() && page.enabled("live-start"); }));
        QTest::qWait(1500);
        QCOMPARE(frames(), 0);
        QVERIFY(!streaming(fixture.stateFile));
        QCOMPARE(fixture.stop(), 0);
    }

    // The simulated camera's picture shows where it points: held "right",
    // the camera pans right and the scene moves left in the picture, by
    // five pixels a pan unit at 640 wide.
    void theLivePictureShowsAMove()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        const auto pan = [&] {
            const QJsonValue v = fixture.cameraState("position").toObject().value("pan");
            return v.isDouble() ? v.toDouble() : qQNaN();
        };
        QVERIFY(eventually([&] { return page.enabled("live-start"); }));
        QVERIFY(page.click("live-start"));
        QVERIFY(eventually([&] { return !qIsNaN(pan()); }));
        QCOMPARE(pan(), 0.0);
        const auto greenStart = [&] { return page.js(kGreenStart).toInt(); };
        // The moving white bar may cover the edge in one picture, not in all.
        QVERIFY(eventually([&] { return qAbs(greenStart() - 240) <= 3; }));

        QVERIFY(page.js(pointer("pointerdown", "right")).toBool());
        QVERIFY(eventually([&] { return pan() >= 4; }));
        QVERIFY(page.js(pointer("pointerup", "right")).toBool());
        double settled = qQNaN();
        QVERIFY(eventually([&] {
            const double before = pan();
            QTest::qWait(600);
            settled = pan();
            return settled == before;
        }));
        QVERIFY2(settled > 0, qPrintable(QString::number(settled)));
        // The scene repeats every 640 pixels (128 pan units); a green bar cut
        // by the left edge starts the picture.
        const int shifted = ((240 - qRound(settled * 5)) % 640 + 640) % 640;
        const int expected = shifted + 80 > 640 ? 0 : shifted;
        QVERIFY2(eventually([&] { return qAbs(greenStart() - expected) <= 3; }),
                 qPrintable(QStringLiteral("green starts at %1, pan %2").arg(greenStart()).arg(settled)));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserLive)
#include "tst_browser_live.moc"
