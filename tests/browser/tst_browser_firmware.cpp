// The firmware panel of the web page as a user drives it: in headless
// Chromium against the real Orbicon on a simulated camera, with the
// download host on this test's own loopback server; and the whole page
// while an update runs.
#include "TestMain.h"

#include "BrowserTestSupport.h"
#include "FirmwarePackages.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

using namespace AppProcess;

namespace {

const QString kOld = QStringLiteral("1.0.1040.1");
const QString kNew = QStringLiteral("1.0.1042.1");
const QByteArray kConfigPath = "/USBZir/check4Update/TevoUpdate.cfg";
const QByteArray kPackagePath = "/pkg/OPT47_1.0.1042.1.zip";

QByteArray worldJson(int reprogramMs)
{
    const QJsonObject camera{
        {"vendorId", "0x34a1"},
        {"productId", 0x0102},
        {"serialNumber", "47000010"},
        {"modelName", "OPT47"},
        {"name", "Zolt OPT47"},
        {"uvc", QJsonObject{{"profile", "maker"}}},
        // Ready to restart for longer than the updater polls (each second), as a camera is.
        {"firmware", QJsonObject{{"version", kOld}, {"reprogramMs", reprogramMs}, {"rebootMs", 2500}}},
    };
    return QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson();
}

// The camera's new firmware on the test's download host, and Orbicon's
// settings pointing there.
bool offerNewFirmware(LoopbackHttpServer &host, BrowserPage &fixture, int reprogramMs)
{
    if (!host.listen())
        return false;
    const QByteArray image = FirmwarePackages::image(QStringLiteral("OPT47"), kNew);
    const QByteArray package = FirmwarePackages::zipOf(kNew + QStringLiteral(".dat"), image);
    if (package.isEmpty())
        return false;
    host.setFile(QString::fromLatin1(kPackagePath), package);
    host.setFile(QString::fromLatin1(kConfigPath),
                 FirmwarePackages::configSection(QStringLiteral("Q7N0E"), kNew,
                                                 host.url(QString::fromLatin1(kPackagePath)).toString(),
                                                 FirmwarePackages::crcText(package)));
    fixture.setWorld(worldJson(reprogramMs));
    QDir().mkpath(fixture.home.documents() + "/Zolt/Zolt_Tevo");
    QSettings ini(fixture.home.documents() + "/Zolt/Zolt_Tevo/tevo_setting_info.ini", QSettings::IniFormat);
    ini.setValue("SETTING/downloadHost", host.url("/").toString());
    return true;
}

} // namespace

class TestBrowserFirmware : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(browserSkipReason(portLock));
    }

    void automaticUpdateToSuccessFromThePanel()
    {
        LoopbackHttpServer host;
        BrowserPage fixture;
        QVERIFY(offerNewFirmware(host, fixture, 1500));
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("fw-auto"); }));
        QVERIFY(eventually([&] { return page.value("fw-current") == kOld; }));
        const int asked = host.requests().size();

        QVERIFY(page.click("fw-auto"));
        QVERIFY(eventually([&] { return !page.value("fw-result").isEmpty(); }, 200000));
        QVERIFY2(page.value("fw-result") == QStringLiteral("Success"),
                 qPrintable(page.text("fw-status") + "\n" + fixture.home.appLog().right(4000)));
        QCOMPARE(page.state("fw-status"), QStringLiteral("ok"));
        QCOMPARE(page.text("fw-status"), QStringLiteral("Update ended: The update succeeded (Success)"));
        QVERIFY(eventually([&] {
            page.click("fw-refresh");
            return page.value("fw-current") == kNew;
        }));
        QVERIFY(fixture.screenshots("firmware"));

        // The update fetched the configuration again, then the package.
        QStringList paths;
        const QList<LoopbackHttpServer::Request> requests = host.requests();
        for (int i = asked; i < requests.size(); ++i)
            paths << QString::fromLatin1(requests.at(i).path);
        paths.removeDuplicates();
        QCOMPARE(paths, (QStringList{QString::fromLatin1(kConfigPath), QString::fromLatin1(kPackagePath)}));
        QCOMPARE(fixture.stop(), 0);
    }

    // An update started by someone else (here the test itself, over the
    // API): the page sees the application busy, disables what would
    // disturb the camera with the reason, follows the progress, and gives
    // the controls back with the result.
    void aBusyApplicationDisablesTheControlsWithItsMessage()
    {
        LoopbackHttpServer host;
        BrowserPage fixture;
        QVERIFY(offerNewFirmware(host, fixture, 20000));
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("fw-auto") && page.enabled("live-start"); }));
        QVERIFY(page.enabled("preset-store"));

        const QJsonObject started =
            QJsonDocument::fromJson(get("/update?action=fwautoupdate").body).object();
        QCOMPARE(started.value("Result").toBool(), true);

        QVERIFY(eventually([&] { return !page.hidden("notice") && page.text("notice").contains("firmware update"); }));
        for (const char *id : {"preset-store", "live-start", "cmd-read", "audio-rec-start", "fw-auto", "settings-load"}) {
            QVERIFY2(eventually([&] { return !page.enabled(id); }), id);
            QVERIFY2(page.reason(id).startsWith("A firmware update is running ("), qPrintable(page.reason(id)));
        }
        QVERIFY(!page.hidden("ptz-why"));
        QVERIFY(page.text("ptz-why").startsWith("A firmware update is running ("));
        QVERIFY(page.js("document.querySelector('button[data-move=\"up\"]').disabled").toBool());
        QCOMPARE(page.state("status"), QStringLiteral("busy"));
        // The update's progress shows in its panel.
        QVERIFY(eventually([&] { return page.text("fw-status").startsWith("Updating: "); }));
        QVERIFY(fixture.screenshots("firmware", "updating"));
        QVERIFY(fixture.screenshots("ptz", "updating"));

        // A request that slips through gets the busy answer in words.
        const QString refused = page.js("fetch('/ptz?action=setpreset&index=1').then((r) => r.json())"
                                        ".then((a) => a.Reason)").toString();
        QCOMPARE(refused, QStringLiteral("UPDATING"));

        QVERIFY2(eventually([&] { return page.value("fw-result") == "Success"; }, 200000),
                 qPrintable(page.value("fw-result") + " / " + page.text("fw-status") + " / "
                            + QString::fromUtf8(get("/update?action=getstatus").body)));
        QVERIFY(eventually([&] { return page.enabled("preset-store") && page.enabled("live-start"); }));
        QVERIFY(page.hidden("notice"));
        QVERIFY(page.hidden("ptz-why"));
        QCOMPARE(fixture.stop(), 0);
    }

    // A package with a link in it is refused after its download: the panel
    // ends the update with the result and the reason the application gives.
    void aRefusedPackageEndsWithItsReason()
    {
        LoopbackHttpServer host;
        BrowserPage fixture;
        QVERIFY(offerNewFirmware(host, fixture, 1500));
        const QByteArray package = FirmwarePackages::zipPackage(kNew + QStringLiteral(".dat"), QByteArray(),
                                                                FirmwarePackages::Flaw::SymbolicLink);
        host.setFile(QString::fromLatin1(kPackagePath), package);
        host.setFile(QString::fromLatin1(kConfigPath),
                     FirmwarePackages::configSection(QStringLiteral("Q7N0E"), kNew,
                                                     host.url(QString::fromLatin1(kPackagePath)).toString(),
                                                     FirmwarePackages::crcText(package)));
        ORBICON_OPEN_PAGE(fixture);
        PageElements &page = fixture.page;
        QVERIFY(eventually([&] { return page.enabled("fw-auto"); }));

        QVERIFY(page.click("fw-auto"));
        QVERIFY(eventually([&] { return !page.value("fw-result").isEmpty(); }, 200000));
        QCOMPARE(page.value("fw-result"), QStringLiteral("DownloadFailed"));
        QCOMPARE(page.state("fw-status"), QStringLiteral("error"));
        QVERIFY2(page.text("fw-status").endsWith(QStringLiteral("(link or special member: %1.dat)").arg(kNew)),
                 qPrintable(page.text("fw-status")));
        QVERIFY(eventually([&] {
            page.click("fw-refresh");
            return page.value("fw-current") == kOld;
        }));
        QCOMPARE(fixture.stop(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserFirmware)
#include "tst_browser_firmware.moc"
