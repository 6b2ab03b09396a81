// The audio panel of the web page: in headless Chromium against the real
// Orbicon on the default simulated world (one OPT47), whose sound goes to
// the computer's own speaker; the world's state file shows that speaker.
#include "TestMain.h"

#include "BrowserTestSupport.h"

#include <QJsonArray>

using namespace AppProcess;

namespace {

// The default output's volume in the state file as a percentage; -1 when not there.
int outputVolume(BrowserPage &fixture)
{
    const QJsonObject audio = fixture.state().value("audioSystem").toObject();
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
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    void theVolumeIsSetFromThePanelAndReadBack()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("audio-volume"); }));
        // The first read shows what the speaker holds.
        QVERIFY(eventually([&] { return !page.text("audio-status").isEmpty(); }));
        QVERIFY(eventually([&] { return outputVolume(fixture) >= 0; }));
        const int before = outputVolume(fixture);
        QVERIFY2(eventually([&] { return page.value("audio-volume-value") == QString::number(before); }),
                 qPrintable(QStringLiteral("panel %1 (%2), device %3")
                                .arg(page.value("audio-volume-value"), page.text("audio-status")).arg(before)));

        const int wanted = before == 35 ? 36 : 35;
        QVERIFY(page.set("audio-volume", QString::number(wanted)));
        QVERIFY(eventually([&] { return outputVolume(fixture) == wanted; }));
        QVERIFY(eventually([&] { return page.text("audio-status") == QLatin1String("Volume set"); }));

        // Read again: the panel shows the device's value, not its own.
        QVERIFY(page.js("(() => { document.getElementById('audio-volume').value = '0';"
                        " document.getElementById('audio-volume-value').value = ''; return true; })()").toBool());
        QVERIFY(page.click("audio-refresh"));
        QVERIFY(eventually([&] { return page.value("audio-volume-value") == QString::number(wanted); }));
        QCOMPARE(page.value("audio-volume"), QString::number(wanted));
        QVERIFY(fixture.screenshots("audio"));
        QCOMPARE(fixture.stop(), 0);
    }

    // Orbicon answers a stop with OK whether or not anything ran: the panel
    // says "stopped" only for what it started.
    void theTestStopsSayWhatRan()
    {
        BrowserPage fixture;
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("audio-rec-stop"); }));
        const auto saysAfter = [&](const QString &button, const QString &text) {
            page.js("document.getElementById('audio-status').textContent = '', true");
            return page.click(button) && eventually([&] { return page.text("audio-status") == text; });
        };
        QVERIFY(saysAfter("audio-rec-stop", "No recording was running"));
        QVERIFY(saysAfter("audio-play-stop", "No playback was running"));

        // The default world's camera has nothing to record from: the start
        // fails, and nothing runs after it either.
        QVERIFY(saysAfter("audio-rec-start", "The audio test did not run: There is no device to record from (NO_DEVICE)"));
        QCOMPARE(page.state("audio-status"), QStringLiteral("error"));
        QVERIFY(saysAfter("audio-rec-stop", "No recording was running"));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserAudio)
#include "tst_browser_audio.moc"
