// The camera extension fed by the real application: the relay, the
// extension, a stand-in video application that the extension takes for the
// application (so it joins the relay) and Orbicon with cameras A and B of
// one colour each. The page's smart director with both cameras (the grid
// layout, which two sources make Dual) shows A on
// the left and B on the right of the extension's camera.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "LineProcess.h"
#include "PlistFile.h"
#include "SharedPortLock.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

using namespace AppProcess;

namespace {

// Serial numbers as the maker's cameras carry them.
const char kSerialA[] = "4701000011";
const char kSerialB[] = "4701000012";
const QByteArray kA = "60 70 80";
const QByteArray kB = "160 170 180";

// Cameras A and B of the maker, each one colour.
QByteArray world()
{
    return QJsonDocument(QJsonObject {{"devices", QJsonArray {oneColourCamera(kSerialA, "0x14100000", kA), oneColourCamera(kSerialB, "0x14200000", kB),
                                                               QJsonObject {{"ownVirtualCamera", true}}}}})
        .toJson();
}

// "probe <ns> Y/Cb/Cr ..." -> the colours as "Y Cb Cr" texts.
QList<QByteArray> colours(const QByteArray &probe)
{
    QList<QByteArray> out;
    const QList<QByteArray> f = probe.split(' ');
    for (int i = 2; i < f.size(); ++i)
        out << QByteArray(f.at(i)).replace('/', ' ');
    return out;
}

} // namespace

class TestExtensionAppProcess : public QObject
{
    Q_OBJECT

    SharedPortLock portLock {kPort};

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(portSkipReason(portLock));
    }

    void smartDirectorOfTwoCamerasReachesTheVideoApplication()
    {
        ChildHome home;
        VirtualCameraBundle bundle(home);
        QVERIFY(bundle.isMade());
        const QString devices = home.path() + "/devices.json";
        {
            QFile f(devices);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(world());
        }
        home.extra.insert("ORBICON_SIM_DEVICES", devices);
        QProcessEnvironment env = home.environment();

        VideoRelay relay(home);
        QVERIFY(relay.waitUntilServing());
        QProcess extension;
        const auto end = qScopeGuard([&] { endHelper(extension); });

        // The stand-in video application carries the application's signing id.
        const QString hostProgram = QFileInfo(TestEnv::program("cmio-host")).canonicalFilePath();
        QVariantMap info = PlistFile::read(TestEnv::binDir() + "/../Resources/OrbiconExtension/Info.plist");
        QVERIFY(info.contains("ZoltVZirDeviceUUID"));
        info.insert("ZoltOrbiconSigningID", hostProgram);
        const QString infoPath = home.path() + "/Info.plist";
        QVERIFY(PlistFile::write(infoPath, info, QFile::ReadOwner | QFile::WriteOwner));
        QProcessEnvironment extensionEnv = env;
        extensionEnv.insert("ORBICON_EXTENSION_INFO", infoPath);
        extension.setProcessEnvironment(extensionEnv);
        extension.setStandardErrorFile(QProcess::nullDevice());
        extension.start(TestEnv::program("OrbiconExtension"), QStringList());
        QVERIFY(extension.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.path() + "/run/orbicon/com.Zolt.Orbicon.CameraExtension"),
                                 kServingMs);
        LineProcess app(hostProgram, {"--extension"}, env);
        QVERIFY(app.ask("connect", "connected").startsWith("connected 1"));
        QCOMPARE(app.ask("start 0", "start"), QByteArray("start 0 1"));

        auto orbicon = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*orbicon, home, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(get("/list?action=getlist").body)
                                      .object().value("List").toArray().size(),
                                  2, kServingMs);
        QVERIFY(QJsonDocument::fromJson(get(QByteArray("/video?action=startsd&device1=") + kSerialA + "%2C%2C&device2=" + kSerialB + "%2C%2C").body)
                    .object().value("Result").toBool());

        // The grid layout of two sources is Dual side by side: A on the left,
        // B on the right, black above them.
        QList<QByteArray> seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kServingMs) {
            seen = colours(app.ask("probe 480 540 1440 540 100 100", "probe"));
            if (seen == QList<QByteArray> {kA, kB, "0 128 128"})
                break;
            QTest::qWait(100);
        }
        QCOMPARE(seen, (QList<QByteArray> {kA, kB, "0 128 128"}));

        QVERIFY(QJsonDocument::fromJson(get("/video?action=stopsd").body).object().value("Result").toBool());
        terminate(*orbicon);
    }
};

ORBICON_TEST_MAIN(TestExtensionAppProcess)
#include "tst_extension_app_process.moc"
