// The virtual camera's plug-in fed by the real application: the relay, a
// stand-in video application that reads the plug-in (cmio-host) and Orbicon
// with cameras A and B of one colour each, its camera plug-in folder holding
// the build's plug-in. The page's smart director with both cameras makes
// the plug-in inside Orbicon compose them (two sources: Dual side by side),
// and the video application shows the composite, A on the left, B on the
// right.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "CameraHost.h"
#include "LineProcess.h"
#include "SharedPortLock.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

using namespace AppProcess;

namespace {

const char kSerialA[] = "4701000021";
const char kSerialB[] = "4701000022";
const QByteArray kA = "60 70 80";
const QByteArray kB = "160 170 180";
const QByteArray kBlack = "0 128 128";

// "probe 420v <w> <h> Y/Cb/Cr ..." -> the size and the colours as "Y Cb Cr" texts.
QList<QByteArray> colours(const QByteArray &probe)
{
    const QList<QByteArray> f = probe.split(' ');
    return QList<QByteArray> {f.value(1) + ' ' + f.value(2) + 'x' + f.value(3)} + CameraHost::colours(probe, 4);
}

} // namespace

class TestVirtualCameraAppProcess : public QObject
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
        // The virtual camera is the plug-in's, not the world's.
        QVERIFY(home.writeDevices(twoCameraWorld(kSerialA, kA, kSerialB, kB)));
        // The home links the plug-in where capture discovery loads it, as run.sh does.
        const QString plugIn = TestEnv::program("ZoltVirtualZir.so");
        QCOMPARE(QFileInfo(home.dalFolder() + "/ZoltVirtualZir.so").canonicalFilePath(), QFileInfo(plugIn).canonicalFilePath());
        const QProcessEnvironment env = home.environment();

        VideoRelay relay(home, home.path() + "/relay.log");
        QVERIFY(relay.waitUntilServing());

        LineProcess app(TestEnv::program("cmio-host"), {"--plugin", plugIn}, env);
        QVERIFY(app.ask("load", "loaded").startsWith("loaded 1 "));
        QCOMPARE(app.ask("start", "start"), QByteArray("start 1"));

        auto orbicon = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*orbicon, home, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(cameraList().size(), 2, kServingMs);
        QVERIFY(resultTrue(get(smartDirectorOf(kSerialA, kSerialB))));

        // Dual side by side: A on the left, B on the right, black above them.
        const QList<QByteArray> composite {"420v 1920x1080", kA, kB, kBlack};
        QCOMPARE(CameraHost::probeUntil(composite, kServingMs,
                                        [&] { return colours(app.ask("probe 480 540 1440 540 100 100", "probe")); }),
                 composite);

        QVERIFY(resultTrue(get("/video?action=stopsd")));
        terminate(*orbicon);
    }
};

ORBICON_TEST_MAIN(TestVirtualCameraAppProcess)
#include "tst_virtualcamera_app_process.moc"
