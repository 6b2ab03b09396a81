// The firmware panel of the web page as a user drives it: in headless
// Chromium against the real Orbicon on a simulated camera, with the
// download host on this test's own loopback server.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "BrowserTestSupport.h"
#include "ChromiumDriver.h"
#include "FirmwarePackages.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

using namespace AppProcess;

namespace {

const QString kOld = QStringLiteral("1.0.1040.1");
const QString kNew = QStringLiteral("1.0.1042.1");
const QByteArray kConfigPath = "/USBZir/check4Update/TevoUpdate.cfg";
const QByteArray kPackagePath = "/pkg/OPT47_1.0.1042.1.zip";


QByteArray worldJson()
{
    const QJsonObject camera{
        {"vendorId", "0x34a1"},
        {"productId", 0x0102},
        {"serialNumber", "47000010"},
        {"modelName", "OPT47"},
        {"name", "Zolt OPT47"},
        {"uvc", QJsonObject{{"profile", "maker"}}},
        {"firmware", QJsonObject{{"version", kOld}, {"reprogramMs", 1500}, {"rebootMs", 500}}},
    };
    return QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson();
}

} // namespace

class TestBrowserFirmware : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString skip = browserSkipReason(portLock);
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
    }

    void automaticUpdateToSuccessFromThePanel()
    {
        LoopbackHttpServer host;
        QVERIFY(host.listen());
        const QByteArray image = FirmwarePackages::image(QStringLiteral("OPT47"), kNew);
        const QByteArray package = FirmwarePackages::zipOf(kNew + QStringLiteral(".dat"), image);
        QVERIFY(!package.isEmpty());
        host.setFile(QString::fromLatin1(kPackagePath), package);
        host.setFile(QString::fromLatin1(kConfigPath),
                     FirmwarePackages::configSection(QStringLiteral("Q7N0E"), kNew,
                                                     host.url(QString::fromLatin1(kPackagePath)).toString(),
                                                     FirmwarePackages::crcText(package)));

        ChildHome home;
        const QString world = home.path() + "/world.json";
        QFile worldFile(world);
        QVERIFY(worldFile.open(QIODevice::WriteOnly));
        worldFile.write(worldJson());
        worldFile.close();
        home.extra.insert("ORBICON_SIM_DEVICES", world);
        QDir().mkpath(home.documents() + "/Zolt/Zolt_Tevo");
        {
            QSettings ini(home.documents() + "/Zolt/Zolt_Tevo/tevo_setting_info.ini", QSettings::IniFormat);
            ini.setValue("SETTING/downloadHost", host.url("/").toString());
        }
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);

        ChromiumDriver browser;
        QString error;
        QVERIFY2(browser.start("http://localhost:36680/index.html", &error), qPrintable(error));
        QVERIFY(eventually([&] { return !browser.evaluate("document.getElementById('fw-auto').disabled").toBool(); }));
        QVERIFY(eventually([&] { return valueOf(browser, "fw-current") == kOld; }));
        const int asked = host.requests().size();

        QVERIFY(browser.evaluate("document.getElementById('fw-auto').click(), true").toBool());
        QVERIFY(eventually([&] { return !valueOf(browser, "fw-result").isEmpty(); }, 200000));
        QCOMPARE(valueOf(browser, "fw-result"), QStringLiteral("Success"));
        QCOMPARE(browser.evaluate("document.getElementById('fw-status').dataset.state").toString(), QStringLiteral("ok"));
        QVERIFY(eventually([&] {
            browser.evaluate("document.getElementById('fw-refresh').click(), true");
            return valueOf(browser, "fw-current") == kNew;
        }));

        // The update fetched the configuration again, then the package.
        QStringList paths;
        const QList<LoopbackHttpServer::Request> requests = host.requests();
        for (int i = asked; i < requests.size(); ++i)
            paths << QString::fromLatin1(requests.at(i).path);
        paths.removeDuplicates();
        QCOMPARE(paths, (QStringList{QString::fromLatin1(kConfigPath), QString::fromLatin1(kPackagePath)}));

        browser.stop();
        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }

private:
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestBrowserFirmware)
#include "tst_browser_firmware.moc"
