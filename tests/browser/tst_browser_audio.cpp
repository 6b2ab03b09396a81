// The audio panel of the web page: in headless Chromium against the real
// Orbicon on the default simulated world (one OPT47), whose sound goes to
// the computer's own speaker; the world's state file shows that speaker.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "BrowserTestSupport.h"
#include "ChromiumDriver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

namespace {

// The default output's volume in the state file as a percentage; -1 when not there.
int outputVolume(const QString &stateFile)
{
    QFile f(stateFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QJsonObject audio = QJsonDocument::fromJson(f.readAll()).object().value("audioSystem").toObject();
    const QString uid = audio.value("defaultOutput").toString();
    for (const QJsonValue &d : audio.value("devices").toArray()) {
        const QJsonObject o = d.toObject();
        if (o.value("uid").toString() == uid && o.contains("output"))
            return qRound(o.value("output").toObject().value("volume").toDouble(-0.01) * 100);
    }
    return -1;
}

} // namespace

class TestBrowserAudio : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString skip = browserSkipReason(portLock);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
    }

    void theVolumeIsSetFromThePanelAndReadBack()
    {
        ChildHome home;
        const QString stateFile = home.path() + "/sim-state.json";
        home.extra.insert("ORBICON_SIM_STATE", stateFile);
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);

        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('audio-volume').disabled").toBool(); }));
        // The first read shows what the speaker holds.
        const auto status = [&] { return browser.evaluate("document.getElementById('audio-status').textContent").toString(); };
        QVERIFY(eventually([&] { return !status().isEmpty(); }));
        QVERIFY(eventually([&] { return outputVolume(stateFile) >= 0; }));
        const int before = outputVolume(stateFile);
        QVERIFY2(eventually([&] { return valueOf(browser, "audio-volume-value") == QString::number(before); }),
                 qPrintable(QStringLiteral("panel %1 (%2), device %3")
                                .arg(valueOf(browser, "audio-volume-value"), status()).arg(before)));

        const int wanted = before == 35 ? 36 : 35;
        QVERIFY(browser.evaluate(QStringLiteral("(() => { const v = document.getElementById('audio-volume');"
                                                " v.value = '%1'; v.dispatchEvent(new Event('change'));"
                                                " return true; })()").arg(wanted)).toBool());
        QVERIFY(eventually([&] { return outputVolume(stateFile) == wanted; }));
        QVERIFY(eventually([&] { return browser.evaluate("document.getElementById('audio-status').textContent").toString()
                                        == QLatin1String("Volume set"); }));

        // Read again: the panel shows the device's value, not its own.
        QVERIFY(browser.evaluate("(() => { const v = document.getElementById('audio-volume'); v.value = '0';"
                                 " document.getElementById('audio-volume-value').value = '';"
                                 " document.getElementById('audio-refresh').click(); return true; })()").toBool());
        QVERIFY(eventually([&] { return valueOf(browser, "audio-volume-value") == QString::number(wanted); }));
        QCOMPARE(browser.evaluate("document.getElementById('audio-volume').value").toString(), QString::number(wanted));

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserAudio)
#include "tst_browser_audio.moc"
