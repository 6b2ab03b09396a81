// The hub's connections seen from the page in the real application on the
// simulated world: a calibration answers a picture taken for it, a camera's
// name given through the page comes back in the list, and a firmware upload
// holds Quit until the camera's refusal, which the page learns of at once.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "FirmwarePackages.h"
#include "SharedPortLock.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

using namespace AppProcess;

namespace {
// Bounds for the steps of one firmware update; the test function as a whole
// must end within Qt Test's own limit.
constexpr int kUpdateMs = 60000;
} // namespace

class TestHubWiringProcess : public QObject
{
    Q_OBJECT

    SharedPortLock portLock{kPort};

    static QByteArray firstSerial()
    {
        QJsonArray list;
        if (!QTest::qWaitFor([&list] { return !(list = cameraList()).isEmpty(); }, kServingMs))
            return QByteArray();
        return list.at(0).toObject().value("UvcId").toString().toUtf8();
    }

    static QJsonObject listed(const QByteArray &serial)
    {
        for (const QJsonValue &v : cameraList()) {
            if (v.toObject().value("UvcId").toString().toUtf8() == serial)
                return v.toObject();
        }
        return QJsonObject();
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void aCalibrationAnswersAPictureTakenForIt()
    {
        // A camera that shows one light grey: a picture of another source,
        // a placeholder or a black frame does not pass for it.
        constexpr int kLuma = 200;
        ChildHome home;
        QVERIFY(home.writeDevices(QJsonDocument(QJsonObject{{"devices", QJsonArray{oneColourCamera(
                                      "47000066", "0x14100000", QByteArray::number(kLuma) + " 128 128")}}})
                                      .toJson()));
        const QString stateFile = home.useStateFile();
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        const QByteArray serial = firstSerial();
        QCOMPARE(serial, QByteArray("47000066"));
        QVERIFY(openSession());
        QTRY_VERIFY_WITH_TIMEOUT(resultTrue(get("/video?action=start&streamindex=0")), kServingMs);
        QTRY_VERIFY_WITH_TIMEOUT(streaming(stateFile), kServingMs);

        // A picture of an earlier run stands where the new one goes.
        const QString picture = home.documents() + "/Zolt/Zolt_Tevo/live.jpg";
        QVERIFY(QDir().mkpath(QFileInfo(picture).absolutePath()));
        QFile stale(picture);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("an earlier picture");
        stale.close();

        const QByteArray query = "/setting?action=GetCalibrationResult&SN=" + serial
                                 + "&X=100&Y=200&Z=50&OrigPan=0&UpsideDown=0";
        for (int round = 0; round < 2; ++round) {
            const Reply r = get(query);
            QVERIFY2(r.status.contains(" 200"), r.status.constData());
            QVERIFY2(r.headers.contains("content-type: image/jpeg"), r.headers.constData());
            QImage image;
            QVERIFY2(image.loadFromData(r.body, "JPG"), qPrintable(QString::number(r.body.size())));
            QVERIFY(image.width() > 0 && image.height() > 0);
            const int grey = qGray(image.pixel(image.width() / 2, image.height() / 2));
            // The camera's video range may be stretched to full range on the way.
            QVERIFY2(grey >= kLuma - 12 && grey <= kLuma + 24, qPrintable(QString::number(grey)));
            QFile written(picture);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), r.body);
            // The next answer must be a new picture, not this file again.
            QVERIFY(written.remove());
            get("/list?action=listchanged");
        }
        QVERIFY(resultTrue(get("/video?action=stop&streamindex=0")));
        terminate(*app);
    }

    // The upload raises the exit guard (the executor's exit-disable code),
    // which reaches the window's Quit through the hub; the camera then
    // refuses the file while reprogramming ("0,3,": it does not fit).
    void anUploadHoldsQuitUntilTheCamerasRefusalIsReported()
    {
        const QString serial = QStringLiteral("47000065");
        const QString version = QStringLiteral("1.0.1040.1");
        const QJsonObject camera{
            {"vendorId", "0x34a1"},
            {"productId", 0x0102},
            {"serialNumber", serial},
            {"modelName", "OPT47"},
            {"name", "Zolt OPT47"},
            {"uvc", QJsonObject{{"profile", "maker"}}},
            {"firmware", QJsonObject{{"version", version}, {"reprogramMs", 1500}, {"rebootMs", 500},
                                     {"fault", "reprogramError"}}},
        };
        ChildHome home;
        QVERIFY(home.writeDevices(QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson()));
        const QString stateFile = home.useStateFile();
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QCOMPARE(QString::fromLatin1(firstSerial()), serial);
        QVERIFY(openSession());
        QVERIFY(resultTrue(get("/list?action=set&uvcid=" + serial.toLatin1())));
        const auto quitLines = [&home] { return home.appLog().split('\n').filter("Quit "); };
        QVERIFY(quitLines().isEmpty());

        const Reply r = uploadFirmware("1.0.1042.1.dat", FirmwarePackages::image("OPT47", "1.0.1042.1"));
        QCOMPARE(json(r).value("Reason").toString(), QStringLiteral("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(!quitLines().isEmpty(), kUpdateMs);
        QVERIFY2(quitLines().first().endsWith("onRemoteISP: 1, Quit disabled"), qPrintable(quitLines().join('\n')));

        // The device's answer is the error status its state file shows; the
        // page's status must follow within two seconds.
        constexpr int kIspError = 6;
        const auto refused = [&] {
            return deviceState(stateFile, serial).value("firmware").toObject().value("status").toInt() == kIspError;
        };
        const auto updateLines = [&home] {
            return QStringList(home.appLog().split('\n').filter(QRegularExpression("onUpdateMsg|upload|Upload|ISP|isp")))
                .mid(0, 40)
                .join('\n');
        };
        QTRY_VERIFY2_WITH_TIMEOUT(refused(), qPrintable(updateLines()), kUpdateMs);
        QElapsedTimer sinceRefusal;
        sinceRefusal.start();
        qint64 askedAt = -1;
        QString status;
        while (sinceRefusal.elapsed() < kUpdateMs) {
            const qint64 asked = sinceRefusal.elapsed();
            status = json(get("/update?action=getstatus")).value("Status").toString();
            if (status != QLatin1String("Updating")) {
                askedAt = asked;
                break;
            }
            QTest::qWait(50);
        }
        QCOMPARE(status, QStringLiteral("WrongFW"));
        QVERIFY2(askedAt <= 2000, qPrintable(QString::number(askedAt)));
        QCOMPARE(deviceState(stateFile, serial).value("firmware").toObject().value("version").toString(), version);

        // The update has ended: Quit is offered again.
        QTRY_VERIFY_WITH_TIMEOUT(quitLines().last().endsWith("onRemoteISP: 0, Quit enabled"), kUpdateMs);
        terminate(*app);
    }

    void aCameraNameComesBackInTheList()
    {
        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        const QByteArray serial = firstSerial();
        QVERIFY(!serial.isEmpty());
        QVERIFY(openSession());
        QCOMPARE(listed(serial).value("CameraName").toString(), QString());

        QVERIFY(resultTrue(get("/setting?action=SetCameraName&UVCID=" + serial + "&CameraName=Room%201,%20left")));
        QTRY_COMPARE_WITH_TIMEOUT(listed(serial).value("CameraName").toString(), QStringLiteral("Room 1, left"),
                                  kServingMs);
        QVERIFY(resultTrue(get("/setting?action=SetCameraName&UVCID=" + serial + "&CameraName=Hall")));
        QTRY_COMPARE_WITH_TIMEOUT(listed(serial).value("CameraName").toString(), QStringLiteral("Hall"), kServingMs);
        terminate(*app);
    }
};

ORBICON_TEST_MAIN(TestHubWiringProcess)
#include "tst_hubwiring_process.moc"
