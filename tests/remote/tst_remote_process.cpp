// The remote-key bridge in the real application: an OPT47 whose remote
// presses keys at set world times and a HALO63, seen in the simulated
// world's state file as the speakerphone's last forwarded key; and a world
// whose remote belongs to a camera of another family, where nothing is
// forwarded.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "SharedPortLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

namespace {

const QString kCameraSerial = QStringLiteral("47000001");
const QString kSpeakerphoneSerial = QStringLiteral("63000002");
const QString kConferenceSerial = QStringLiteral("21000001");
constexpr int kStatePollMs = 25;

QString keyText(const QJsonObject &key)
{
    if (key.isEmpty())
        return QString();
    return QStringLiteral("%1%2").arg(key.value("longKey").toInt() ? "long " : "").arg(key.value("key").toInt());
}

} // namespace

class TestRemoteProcess : public QObject
{
    Q_OBJECT

    // The program serves its page on the shared port: the other process
    // tests must not find it taken.
    SharedPortLock portLock{kPort};

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void thePtzCamerasKeysReachTheSpeakerphone()
    {
        ChildHome home;
        const QString stateFile = home.useStateFile();
        home.useDevices(QFINDTESTDATA("data/remote-process-world.json"));
        auto app = home.start({"-noweb"});
        QVERIFY(app->waitForStarted(kConnectMs));

        // Every last key the speakerphone shows, in order, until the remote's last.
        QStringList shown;
        QElapsedTimer deadline;
        deadline.start();
        while (!shown.contains("93") && deadline.elapsed() < kServingMs && app->state() == QProcess::Running) {
            const QString now = keyText(deviceState(stateFile, kSpeakerphoneSerial).value("speakerphone").toObject()
                                            .value("remoteKey").toObject());
            if (!now.isEmpty() && (shown.isEmpty() || shown.last() != now))
                shown << now;
            QTest::qWait(kStatePollMs);
        }
        // 92 is no key of the speakerphone: it changes nothing.
        QCOMPARE(shown, QStringList({"91", "long 120", "93"}));
        QCOMPARE(keyText(deviceState(stateFile, kCameraSerial).value("remote").toObject().value("lastPressed").toObject()),
                 QStringLiteral("93"));
        terminate(*app);
        const QString log = home.appLog();
        QVERIFY2(log.contains("long key 0 key 91") && log.contains("long key 1 key 120"), qPrintable(log.right(2000)));
        QVERIFY(!log.contains("key 92"));
    }

    void withoutAPtzCameraNothingIsForwarded()
    {
        ChildHome home;
        const QString stateFile = home.useStateFile();
        home.useDevices(QFINDTESTDATA("data/remote-process-no-ptz.json"));
        auto app = home.start({"-noweb"});
        QVERIFY(app->waitForStarted(kConnectMs));
        // The conference camera's remote has pressed all its keys, the first
        // three seconds of world time before its last: polls of a PTZ camera
        // at index 0 would have forwarded it by then.
        QTRY_COMPARE_WITH_TIMEOUT(
            keyText(deviceState(stateFile, kConferenceSerial).value("remote").toObject().value("lastPressed").toObject()),
            QStringLiteral("93"), kServingMs);
        QVERIFY(app->state() == QProcess::Running);
        const QJsonObject speakerphone = deviceState(stateFile, kSpeakerphoneSerial).value("speakerphone").toObject();
        QVERIFY(!speakerphone.isEmpty());
        QVERIFY(!speakerphone.contains("remoteKey"));
        terminate(*app);
        QVERIFY(!home.appLog().contains("long key"));
    }
};

ORBICON_TEST_MAIN(TestRemoteProcess)
#include "tst_remote_process.moc"
