// The stream modes through the real application: the relay service, a relay
// client standing for the virtual camera and the tests' RTSP source beside
// it. The page's requests start a virtual stream from the source, the smart
// director on the simulated camera and keystone correction.
#include "TestMain.h"

#include "TestFiles.h"

#include "AppProcessFixture.h"
#include "RtspTestServer.h"
#include "PlistFile.h"
#include "SharedPortLock.h"
#include "relaypeer/RelayClientProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUrl>

using namespace AppProcess;

namespace {

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("p@ss:w/rd");

QByteArray encoded(const QString &text) { return QUrl::toPercentEncoding(text); }

} // namespace

class TestStreamModesProcess : public QObject
{
    Q_OBJECT

    SharedPortLock portLock{kPort};

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void streamModesThroughThePage()
    {
        ChildHome home;
        VirtualCameraBundle bundle(home);
        QVERIFY(bundle.isMade());
        const QProcessEnvironment env = home.environment();
        VideoRelay relay(home);
        QVERIFY(relay.waitUntilServing());
        RelayClientProcess plugin("ZoltVirtualZir", env, {"--black-rows"});
        QVERIFY(plugin.started());
        RtspTestServer source;
        QVERIFY2(source.start({"--frames", "100000", "--user", kUser, "--password", kPassword}),
                 qPrintable(source.errors()));

        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QJsonArray list;
        QTRY_VERIFY_WITH_TIMEOUT(!(list = cameraList()).isEmpty(), kServingMs);
        const QString serial = list.at(0).toObject().value("UvcId").toString();
        QVERIFY(!serial.isEmpty());
        QVERIFY(openSession());
        QVERIFY(json(get("/list?action=set&uvcid=" + serial.toUtf8())).value("Result").toBool());

        // ------------------------------------------------ virtual stream
        const QByteArray host = "127.0.0.1:" + QByteArray::number(source.port());
        struct Case
        {
            QByteArray ip;
            QString password;
            QString reason;
        };
        const Case cases[] = {
            {host, "wrong", "WRONG_ACCOUNT"},
            {"127.0.0.1:" + QByteArray::number(RtspTestServer::closedPort()), kPassword, "INVALID_IP"},
            {host, kPassword, "OK"},
        };
        for (const Case &c : cases) {
            const QJsonObject reply = json(get("/list?action=startvc&name=ZV20&ip=" + c.ip + "&id=" + encoded(kUser) +
                                               "&pw=" + encoded(c.password)));
            QCOMPARE(reply.value("Reason").toString(), c.reason);
            QCOMPARE(reply.value("Result").toBool(), c.reason == "OK");
        }
        // The camera object's settings list the source; the stored choice
        // holds no password in clear.
        const QString settings = home.path() + "/.config/ZoltOrbicon/VirtualZirSettings.plist";
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::readFile(settings).contains(source.url(kUser, kPassword).toUtf8()), kServingMs);
        // Stored after the answer has left.
        const QString appInfo = home.documents() + "/Zolt/Zolt_Tevo/tevo_app_info.ini";
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::readFile(appInfo).contains("ZV20," + host), kServingMs);
        const QByteArray stored = TestFiles::readFile(appInfo);
        QVERIFY(!stored.contains(kPassword.toUtf8()));
        QVERIFY(!stored.contains(encoded(kPassword)));
        QVERIFY(json(get("/list?action=stopvc&name=ZV20")).value("Result").toBool());

        // ------------------------------------------------ smart director
        // The camera object is told the source list and the switch, and the
        // camera's frames go to the relay's clients tagged with its serial.
        const auto director = [&settings] {
            return PlistFile::read(settings).value("smart_director_setting").toMap();
        };
        const QString multi = QStringLiteral("receiveNV12PlannarForMultiStream");
        const int sdFrom = plugin.mark();
        QVERIFY(json(get("/video?action=startsd&layout=pip_tr&device1=" + serial.toUtf8() + "%2C%2C")).value("Result").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(director().value("smart_director_type_sequence").toStringList() ==
                                     QStringList{"uvc://" + serial},
                                 kServingMs);
        QCOMPARE(director().value("smart_director_enable").toBool(), true);
        QCOMPARE(director().value("smart_director_layout").toInt(), 3); // "pip_tr"
        QTRY_VERIFY_WITH_TIMEOUT(plugin.callsSince(multi, sdFrom).size() >= 3, kServingMs);
        for (const QString &line : plugin.callsSince(multi, sdFrom)) {
            const QStringList f = line.split(' ');
            QCOMPARE(f.value(1), serial);
            QCOMPARE(f.value(2), QStringLiteral("3110400"));
        }
        QVERIFY(json(get("/video?action=stopsd")).value("Result").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!director().value("smart_director_enable").toBool(), kServingMs);

        // ------------------------------------------------ keystone
        // Corrected whole frames go to the relay's clients, the rows above
        // the corrected picture black.
        const int kscFrom = plugin.mark();
        const QJsonObject ksc = json(get("/video?action=startksc"));
        QVERIFY(ksc.value("Result").toBool());
        // The camera has no keystone switch on: "<id>,0,<default quad>".
        QCOMPARE(ksc.value("Status").toString(), serial + ",0,660,390;1260,390;1260,690;660,690;");
        QTRY_VERIFY_WITH_TIMEOUT(plugin.callsSince("blackRows", kscFrom).size() >= 3, kServingMs);
        for (const QString &line : plugin.callsSince("blackRows", kscFrom)) {
            const QStringList f = line.split(' ');
            QCOMPARE(f.value(2), QStringLiteral("8294400"));
            QCOMPARE(f.value(1).toInt(), 60);
        }
        QVERIFY(json(get("/video?action=stopksc")).value("Result").toBool());

        terminate(*app);
    }
};

ORBICON_TEST_MAIN(TestStreamModesProcess)
#include "tst_stream_modes_process.moc"
