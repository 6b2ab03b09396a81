// The camera extension fed by the real application: the relay, the
// extension, a stand-in video application that the extension takes for the
// application (so it joins the relay) and Orbicon with cameras A and B of
// one colour each. The page's smart director with both cameras (the grid
// layout, which two sources make Dual) shows A on
// the left and B on the right of the extension's camera.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "CameraHost.h"
#include "ExtensionInfo.h"
#include "LineProcess.h"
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
        QVERIFY(home.writeDevices(twoCameraWorld(kSerialA, kA, kSerialB, kB, {QJsonObject {{"ownVirtualCamera", true}}})));
        QProcessEnvironment env = home.environment();

        VideoRelay relay(home);
        QVERIFY(relay.waitUntilServing());
        QProcess extension;
        const auto end = qScopeGuard([&] { endHelper(extension); });

        // The stand-in video application carries the application's signing id.
        const QString hostProgram = QFileInfo(TestEnv::program("cmio-host")).canonicalFilePath();
        const QString infoPath = home.path() + "/Info.plist";
        QVERIFY(ExtensionInfo::write(infoPath, hostProgram));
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
        QTRY_COMPARE_WITH_TIMEOUT(cameraList().size(), 2, kServingMs);
        QVERIFY(resultTrue(get(smartDirectorOf(kSerialA, kSerialB))));

        // The grid layout of two sources is Dual side by side: A on the left,
        // B on the right, black above them.
        const QList<QByteArray> dual {kA, kB, "0 128 128"};
        QCOMPARE(CameraHost::probeUntil(dual, kServingMs,
                                        [&] { return CameraHost::colours(app.ask("probe 480 540 1440 540 100 100", "probe")); }),
                 dual);

        QVERIFY(resultTrue(get("/video?action=stopsd")));
        terminate(*orbicon);
    }
};

ORBICON_TEST_MAIN(TestExtensionAppProcess)
#include "tst_extension_app_process.moc"
