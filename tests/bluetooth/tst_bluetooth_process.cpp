// The Bluetooth actions of the web page through the real application: a
// TX35+ whose scripted phone pairs two seconds after pairing starts, seen in
// the simulated world's state file.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "SharedPortLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace AppProcess;

namespace {

// Finds the device in the state file and also selects it on the page as uvcid.
const QByteArray kSerial = "35100001";

// The bar's Bluetooth state in the world's state file; null when absent.
QJsonObject moduleState(const QString &stateFile)
{
    // An absent entry becomes an empty object, so linkState falls back to -1 in the tests and
    // cannot be mistaken for 0, the link being off.
    return deviceState(stateFile, QLatin1String(kSerial)).value("bluetooth").toObject();
}

} // namespace

class TestBluetoothProcess : public QObject
{
    Q_OBJECT

    SharedPortLock portLock{kPort};

private slots:
    void initTestCase()
    {
        // Skips instead of failing when the shared port cannot be had.
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void pairingThroughThePage()
    {
        ChildHome home;
        const QString stateFile = home.useStateFile();
        home.useDevices(QFINDTESTDATA("data/bluetooth-process-world.json"));
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        // The server may answer before the cameras are found, so the list is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!cameraList().isEmpty(), kServingMs);
        QVERIFY(openSession());
        // The requests to /diag name no camera; they act on the one selected here.
        QVERIFY(resultTrue(get("/list?action=set&uvcid=" + kSerial)));
        // The module starts at 1, on but idle, which the page calls "Linked".
        QCOMPARE(moduleState(stateFile).value("linkState").toInt(-1), 1);

        QJsonObject reply = json(get("/diag?action=getbtstate"));
        QCOMPARE(reply.value("State").toString(), QStringLiteral("Linked"));

        // With the link already on, linked=1 starts pairing: the state goes from 1 to 2, then to 3
        // once the phone is there.
        QVERIFY(json(get("/diag?action=setbtstate&linked=1")).value("Result").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(moduleState(stateFile).value("linkState").toInt(-1), 2, kServingMs);
        // The phone pairs two seconds of world time later.
        QTRY_COMPARE_WITH_TIMEOUT(moduleState(stateFile).value("linkState").toInt(-1), 3, kServingMs);
        QCOMPARE(moduleState(stateFile).value("remembered").toArray().first().toString(), QStringLiteral("Pixel 7"));

        reply = json(get("/diag?action=getbtdevname"));
        QCOMPARE(reply.value("BTDevice").toString(), QStringLiteral("Pixel 7"));

        QVERIFY(json(get("/diag?action=unpairbtdev")).value("Result").toBool());
        // Clearing keeps the four slots and empties their names, so the expected array has four
        // empty strings.
        const QJsonArray empty{"", "", "", ""};
        QTRY_COMPARE_WITH_TIMEOUT(moduleState(stateFile).value("remembered").toArray(), empty, kServingMs);
        // Unpairing ends the connection but leaves the link on: 3 becomes 1, not 0.
        QCOMPARE(moduleState(stateFile).value("linkState").toInt(-1), 1);
        reply = json(get("/diag?action=getbtdevname"));
        QCOMPARE(reply.value("Result").toBool(), false);

        // Switching the link off is a separate step and brings the state to 0.
        QVERIFY(json(get("/diag?action=setbtstate&linked=0")).value("Result").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(moduleState(stateFile).value("linkState").toInt(-1), 0, kServingMs);
        QCOMPARE(json(get("/diag?action=getbtstate")).value("State").toString(), QStringLiteral("Unlinked"));
        terminate(*app);
    }
};

ORBICON_TEST_MAIN(TestBluetoothProcess)
#include "tst_bluetooth_process.moc"
