// The hub's connections seen from the page in the real application on the
// simulated default world: a calibration answers a picture taken for it,
// and a camera's name given through the page comes back in the list.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "SharedPortLock.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

using namespace AppProcess;

class TestHubWiringProcess : public QObject
{
    Q_OBJECT

    SharedPortLock portLock{kPort};

    static QByteArray firstSerial()
    {
        QJsonArray list;
        QTest::qWaitFor([&list] { return !(list = cameraList()).isEmpty(); }, kServingMs);
        return list.isEmpty() ? QByteArray() : list.at(0).toObject().value("UvcId").toString().toUtf8();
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
        ChildHome home;
        const QString stateFile = home.useStateFile();
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        const QByteArray serial = firstSerial();
        QVERIFY(!serial.isEmpty());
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
