// The virtual camera's plug-in fed by the real application: the relay, a
// stand-in video application that reads the plug-in (cmio-host) and Orbicon
// with cameras A and B of one colour each, its camera plug-in folder holding
// the build's plug-in. The page's smart director with both cameras makes
// the plug-in inside Orbicon compose them (two sources: Dual side by side),
// and the video application shows the composite, A on the left, B on the
// right.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "LineProcess.h"
#include "SharedPortLock.h"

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

// Cameras A and B of the maker, each one colour; the virtual camera is the
// plug-in's, not the world's.
QByteArray world()
{
    return QJsonDocument(QJsonObject {{"devices", QJsonArray {oneColourCamera(kSerialA, "0x14100000", kA),
                                                               oneColourCamera(kSerialB, "0x14200000", kB)}}})
        .toJson();
}

// "probe 420v <w> <h> Y/Cb/Cr ..." -> the size and the colours as "Y Cb Cr" texts.
QList<QByteArray> colours(const QByteArray &probe)
{
    const QList<QByteArray> f = probe.split(' ');
    QList<QByteArray> out {f.value(1) + ' ' + f.value(2) + 'x' + f.value(3)};
    for (int i = 4; i < f.size(); ++i)
        out << QByteArray(f.at(i)).replace('/', ' ');
    return out;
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
        const QString devices = home.path() + "/devices.json";
        {
            QFile f(devices);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(world());
        }
        home.extra.insert("ORBICON_SIM_DEVICES", devices);
        // The camera plug-in folder that capture discovery loads, as run.sh makes it.
        const QString plugIn = TestEnv::program("ZoltVirtualZir.so");
        const QString dal = home.path() + "/.local/share/ZoltOrbicon/DAL";
        QVERIFY(QDir().mkpath(dal));
        QVERIFY(QFile::link(plugIn, dal + "/ZoltVirtualZir.so"));
        const QProcessEnvironment env = home.environment();

        VideoRelay relay(home, home.path() + "/relay.log");
        QVERIFY(relay.waitUntilServing());

        LineProcess app(TestEnv::program("cmio-host"), {"--plugin", plugIn}, env);
        QVERIFY(app.ask("load", "loaded").startsWith("loaded 1 "));
        QCOMPARE(app.ask("start", "start"), QByteArray("start 1"));

        auto orbicon = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*orbicon, home, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(get("/list?action=getlist").body)
                                      .object().value("List").toArray().size(),
                                  2, kServingMs);
        QVERIFY(QJsonDocument::fromJson(get(QByteArray("/video?action=startsd&device1=") + kSerialA + "%2C%2C&device2=" +
                                            kSerialB + "%2C%2C")
                                            .body)
                    .object().value("Result").toBool());

        // Dual side by side: A on the left, B on the right, black above them.
        const QList<QByteArray> composite {"420v 1920x1080", kA, kB, kBlack};
        QList<QByteArray> seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kServingMs) {
            seen = colours(app.ask("probe 480 540 1440 540 100 100", "probe"));
            if (seen == composite)
                break;
        }
        QCOMPARE(seen, composite);

        QVERIFY(QJsonDocument::fromJson(get("/video?action=stopsd").body).object().value("Result").toBool());
        terminate(*orbicon);
    }
};

ORBICON_TEST_MAIN(TestVirtualCameraAppProcess)
#include "tst_virtualcamera_app_process.moc"
