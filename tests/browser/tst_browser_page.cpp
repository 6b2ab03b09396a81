// The web page as a user drives it: in headless Chromium against the real
// Orbicon on the default simulated world, watching the world's state file.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "BrowserTestSupport.h"
#include "ChromiumDriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

namespace {

// The number of presets the first simulated camera holds.
int presetCount(const QString &stateFile)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonArray devices = QJsonDocument::fromJson(file.readAll()).object()["devices"].toArray();
    for (const QJsonValue &device : devices) {
        const QJsonObject facets = device.toObject();
        for (const QString &key : facets.keys()) {
            const QJsonValue presets = facets[key].toObject()["presets"];
            if (presets.isObject())
                return presets.toObject().size();
        }
    }
    return -1;
}

QString pointer(const QString &type, const QString &move)
{
    return QString("document.querySelector('button[data-move=\"%2\"]').dispatchEvent("
                   "new PointerEvent('%1', {bubbles: true, pointerId: 1, button: 0, isPrimary: true})), true")
        .arg(type, move);
}

} // namespace

class TestBrowserPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString skip = browserSkipReason(portLock);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
    }

    void holdMovesReleaseStopsPresetReturns()
    {
        ChildHome home;
        const QString stateFile = home.path() + "/sim-state.json";
        home.extra.insert("ORBICON_SIM_STATE", stateFile);
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QVERIFY2(!get("/list?action=getappstate").body.trimmed().isEmpty(), "the list road answers nothing");

        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));

        QVERIFY(eventually([&] {
            return browser.evaluate("document.querySelectorAll('#camera-list button').length").toInt() >= 1;
        }));
        QVERIFY(eventually([&] {
            return !browser.evaluate("document.querySelector('button[data-move=\"up\"]').disabled").toBool();
        }));
        QVERIFY(eventually([&] { return !qIsNaN(tiltOf(stateFile)); }));
        const double start = tiltOf(stateFile);

        // Store the start as preset 1.
        QVERIFY(browser.evaluate("document.getElementById('preset-index').value = '1';"
                                 "document.getElementById('preset-store').click(), true").toBool());
        QVERIFY(eventually([&] { return presetCount(stateFile) == 1; }));

        // Holding "up" tilts the camera up; letting go stops it.
        QVERIFY(browser.evaluate(pointer("pointerdown", "up")).toBool());
        QVERIFY(eventually([&] { return tiltOf(stateFile) > start; }));
        QVERIFY(browser.evaluate(pointer("pointerup", "up")).toBool());
        double stopped = 0;
        QVERIFY(eventually([&] {
            const double before = tiltOf(stateFile);
            QTest::qWait(600);
            stopped = tiltOf(stateFile);
            return stopped == before;
        }));
        QVERIFY(stopped > start);

        // Recalling preset 1 brings it back.
        QVERIFY(browser.evaluate("document.getElementById('preset-recall').click(), true").toBool());
        QVERIFY(eventually([&] { return tiltOf(stateFile) == start; }));

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserPage)
#include "tst_browser_page.moc"
