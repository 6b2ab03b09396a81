// The live video road in the real application on the simulated default
// world: the page's requests start the camera, poll its pictures, change
// their quality and stop it; the world's state file shows the camera
// streaming meanwhile.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "SharedPortLock.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

namespace {

// The simulated picture's moving bar is the one white (Y 235) run of the
// middle row; its left edge, or -1.
int barLeft(const QImage &image)
{
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) > 228)
            return x;
    return -1;
}

} // namespace

class TestLiveVideoProcess : public QObject
{
    Q_OBJECT

    SharedPortLock portLock{kPort};

    // The next picture that differs from the last one; a null image when
    // none came in time.
    static QImage nextPicture(QByteArray *last)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kServingMs) {
            const Reply r = get("/video?action=show&streamindex=0");
            QImage image;
            if (r.headers.contains("camera-status: ok") && !r.body.isEmpty() && r.body != *last
                && image.loadFromData(r.body, "JPG")) {
                *last = r.body;
                return image;
            }
            QTest::qWait(kPollMs / 4);
        }
        return QImage();
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void thePageWatchesTheCamera()
    {
        ChildHome home;
        const QString stateFile = home.useStateFile();
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!cameraList().isEmpty(), kServingMs);
        QVERIFY(openSession());
        QVERIFY(!streaming(stateFile));

        QTRY_VERIFY_WITH_TIMEOUT(resultTrue(get("/video?action=start&streamindex=0")), kServingMs);
        QTRY_VERIFY_WITH_TIMEOUT(streaming(stateFile), kServingMs);
        QByteArray last;
        QList<int> bars;
        for (int i = 0; i < 4; ++i) {
            const QImage picture = nextPicture(&last);
            QCOMPARE(picture.size(), QSize(640, 360));
            bars << barLeft(picture);
            // Keep the page's session alive as the page does.
            get("/list?action=listchanged");
        }
        QVERIFY2(!bars.contains(-1), qPrintable(QString::number(bars.indexOf(-1))));
        bool advanced = false;
        for (int i = 1; i < bars.size(); ++i)
            advanced = advanced || bars.at(i) > bars.at(i - 1);
        QVERIFY2(advanced, qPrintable(QString("%1 %2 %3 %4").arg(bars[0]).arg(bars[1]).arg(bars[2]).arg(bars[3])));

        QVERIFY(resultTrue(get("/video?action=setquality&level=high")));
        // Pictures made before the change may still come first.
        QSize size;
        for (int i = 0; i < 50 && size != QSize(1920, 1080); ++i) {
            const QImage picture = nextPicture(&last);
            QVERIFY(!picture.isNull());
            size = picture.size();
        }
        QCOMPARE(size, QSize(1920, 1080));

        QVERIFY(resultTrue(get("/video?action=stop&streamindex=0")));
        QTRY_VERIFY_WITH_TIMEOUT(!streaming(stateFile), kServingMs);
        terminate(*app);
    }

    // The page's smart director in the world run.sh makes (the plug-in
    // linked): the program's own virtual camera, the plug-in inside it,
    // gives the page its pictures until the director stops, and the
    // program lives on.
    void theSmartDirectorShowsItsPicture()
    {
        ChildHome home;
        QVERIFY(QFileInfo(home.dalFolder() + "/ZoltVirtualZir.so").exists());
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QJsonArray list;
        QTRY_VERIFY_WITH_TIMEOUT(!(list = cameraList()).isEmpty(), kServingMs);
        const QByteArray serial = list.at(0).toObject().value("UvcId").toString().toUtf8();
        QVERIFY(!serial.isEmpty());
        QVERIFY(openSession());
        // No camera view was started: no picture before the director.
        QVERIFY(!get("/video?action=show&streamindex=0").headers.contains("camera-status: ok"));

        QVERIFY(resultTrue(get("/video?action=startsd&layout=dual&device1=" + serial + "%2C%2C")));
        QByteArray last;
        for (int i = 0; i < 4; ++i) {
            const QImage picture = nextPicture(&last);
            QVERIFY2(!picture.isNull(), app->state() == QProcess::Running ? "no picture in time"
                                                                           : "the program ended");
            QCOMPARE(picture.size(), QSize(640, 360));
            get("/list?action=listchanged");
        }
        QVERIFY(resultTrue(get("/video?action=stopsd")));
        // Still there, still serving, and it ends as asked.
        QTest::qWait(1000);
        QCOMPARE(app->state(), QProcess::Running);
        QVERIFY(get("/index.html").status.contains(" 200"));
        terminate(*app);
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    }
};

ORBICON_TEST_MAIN(TestLiveVideoProcess)
#include "tst_live_video_process.moc"
