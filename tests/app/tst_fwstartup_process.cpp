// The camera firmware check of the real Orbicon at start-up, with the
// download host on this test's loopback server and a simulated camera whose
// state the program writes to a file: the check fetches the configuration by
// itself and keeps the offer, and the update that follows (the program
// started again) reaches the camera as exactly the packaged file.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "FirmwarePackages.h"
#include "LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <functional>

using namespace AppProcess;

namespace {

const QString kSerial = QStringLiteral("47000012");
const QString kOld = QStringLiteral("1.0.1040.1");
const QString kNew = QStringLiteral("1.0.1042.1");
const QString kConfigPath = QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg");
const QString kPackagePath = QStringLiteral("/pkg/OPT47_1.0.1042.1.zip");
constexpr int kUpdateMs = 200000;

QByteArray worldJson()
{
    const QJsonObject camera{
        {"vendorId", "0x34a1"},
        {"productId", 0x0102},
        {"serialNumber", kSerial},
        {"modelName", "OPT47"},
        {"name", "Zolt OPT47"},
        {"uvc", QJsonObject{{"profile", "maker"}}},
        // The camera holds its reboot-ready status for three of the dialog's
        // one-second polls: a shorter window can fall between two polls.
        {"firmware", QJsonObject{{"version", kOld}, {"reprogramMs", 1500}, {"rebootMs", 3000}}},
    };
    return QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson();
}

bool eventually(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(kPollMs);
    }
    return true;
}

QJsonObject jsonReply(const QByteArray &path)
{
    return QJsonDocument::fromJson(get(path).body).object();
}

// The simulated camera's firmware state from the program's state file.
QJsonObject firmwareState(const QString &stateFile)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue &d : QJsonDocument::fromJson(file.readAll()).object().value("devices").toArray()) {
        if (d.toObject().value("serialNumber").toString() == kSerial)
            return d.toObject().value("firmware").toObject();
    }
    return {};
}

QString listedVersion()
{
    for (const QJsonValue &v : jsonReply("/list?action=getlist").value("List").toArray()) {
        if (v.toObject().value("UvcId").toString() == kSerial)
            return v.toObject().value("FwVer").toString();
    }
    return QString();
}

} // namespace

class TestFwStartupProcess : public QObject
{
    Q_OBJECT
    SharedPortLock portLock{kPort};

    // The firmware download's paths from request from on, each once. The
    // application's update checks (the agent's, at start) ask the same host
    // for their configurations (under /Orbicon/) and the firmware lists
    // (TevoUpdate.cfg, ZirUpdate.cfg): those are left out.
    QStringList pathsFrom(const LoopbackHttpServer &host, int from)
    {
        QStringList out;
        const QList<LoopbackHttpServer::Request> all = host.requests();
        for (int i = from; i < all.size(); ++i) {
            const QString path = QString::fromLatin1(all.at(i).path);
            if (!path.startsWith(QLatin1String("/Orbicon/")) && path != QLatin1String("/Kespa/check4Update/ZirUpdate.cfg"))
                out << path;
        }
        out.removeDuplicates();
        return out;
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(portSkipReason(portLock));
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
    }

    void startUpCheckOffersAndTheCameraGetsTheExactFile()
    {
        LoopbackHttpServer host;
        QVERIFY(host.listen());
        const QByteArray image = FirmwarePackages::image(QStringLiteral("OPT47"), kNew);
        const QByteArray package = FirmwarePackages::zipOf(kNew + QStringLiteral(".dat"), image);
        QVERIFY(!package.isEmpty());
        host.setFile(kPackagePath, package);
        host.setFile(kConfigPath, FirmwarePackages::configSection(QStringLiteral("Q7N0E"), kNew,
                                                                  host.url(kPackagePath).toString(),
                                                                  FirmwarePackages::crcText(package)));

        ChildHome home;
        const QString world = home.path() + "/world.json";
        const QString state = home.path() + "/state.json";
        QFile worldFile(world);
        QVERIFY(worldFile.open(QIODevice::WriteOnly));
        worldFile.write(worldJson());
        worldFile.close();
        home.extra.insert("ORBICON_SIM_DEVICES", world);
        home.extra.insert("ORBICON_SIM_STATE", state);
        const QString folder = home.documents() + "/Zolt/Zolt_Tevo";
        QDir().mkpath(folder);
        {
            QSettings ini(folder + "/tevo_setting_info.ini", QSettings::IniFormat);
            ini.setValue("SETTING/downloadHost", host.url("/").toString());
        }
        // Shown: the start-up check runs outside background mode.
        auto app = home.start({"-noweb", "-show"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);

        // Before anything is asked of the page: the start-up check fetches
        // the configuration and keeps the newer version as the offer.
        QVERIFY2(eventually([&] { return !pathsFrom(host, 0).isEmpty(); }, kServingMs), qPrintable(app->readAll()));
        QCOMPARE(pathsFrom(host, 0).first(), kConfigPath);
        const auto appInfo = [&](const QString &key) {
            return QSettings(folder + "/tevo_app_info.ini", QSettings::IniFormat).value("CONFIG/" + key).toString();
        };
        const auto reminderLines = [&] {
            QStringList lines = home.appLog().split('\n');
            return lines.filter("offer").join('\n');
        };
        QVERIFY2(eventually([&] { return appInfo("remind") == QLatin1String("Yes"); }, kServingMs),
                 qPrintable(appInfo("remind") + '\n' + reminderLines()));
        QCOMPARE(appInfo("latestKnown"), kNew);
        QCOMPARE(pathsFrom(host, 0), QStringList{kConfigPath});
        QVERIFY(firmwareState(state).value("receivedFile").isUndefined());

        terminate(*app);
        QCOMPARE(app->exitCode(), 0);

        // The update it offered, through the page's API of the program
        // started again in background mode.
        app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QVERIFY(eventually([&] { return listedVersion() == kOld; }, kServingMs));
        const int asked = host.requests().size();
        QCOMPARE(jsonReply("/list?action=set&uvcid=" + kSerial.toLatin1()).value("Result").toBool(), true);
        QCOMPARE(jsonReply("/update?action=fwautoupdate").value("Reason").toString(), QStringLiteral("OK"));
        // The camera took exactly the file of the package (its state names
        // the file once the upload has ended).
        QVERIFY(eventually([&] { return firmwareState(state).contains("receivedFile"); }, kUpdateMs));
        const QJsonObject received = firmwareState(state).value("receivedFile").toObject();
        QCOMPARE(received.value("name").toString(), kNew + QStringLiteral(".dat"));
        QCOMPARE(received.value("size").toInt(), image.size());
        QCOMPARE(received.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(pathsFrom(host, asked), (QStringList{kConfigPath, kPackagePath}));

        // Then the flashing, the restart and the new version.
        QString status;
        QVERIFY2(eventually(
                     [&] {
                         status = jsonReply("/update?action=getstatus").value("Status").toString();
                         return !status.isEmpty() && status != QLatin1String("Updating");
                     },
                     kUpdateMs),
                 qPrintable(status + '\n'
                            + QStringList(home.appLog().split('\n').filter(
                                              QRegularExpression("onUpdateMsg|CODE_|upload|Upload|restart|ISP")))
                                  .mid(0, 60)
                                  .join('\n')));
        QCOMPARE(status, QStringLiteral("Success"));
        QVERIFY(eventually([&] { return listedVersion() == kNew; }, kServingMs));
        QCOMPARE(firmwareState(state).value("version").toString(), kNew);

        terminate(*app);
        QCOMPARE(app->exitCode(), 0);
    }
};

ORBICON_TEST_MAIN(TestFwStartupProcess)
#include "tst_fwstartup_process.moc"
