// The camera firmware update from the web API to the restarted camera, in
// one process: a real HTTP client on loopback, the server with the standard
// controllers, the bridge, the executor, the hub and its firmware dialog on
// this (GUI) thread, the update worker, a loopback download host and a
// simulated camera that takes the file, reprograms and reboots on world
// time. Also the professional line's road through the firmware library
// over a simulated serial port, and the hub's start-up reminder.

#include "TestMain.h"

#include "AppPackages.h"
#include "FirmwarePackages.h"
#include "FirmwareWorld.h"
#include "LoopbackHttpServer.h"
#include "WebApiFixture.h"

#include "FirmwareUpdateTool.h"
#include "HttpServer.h"
#include "HubFirmwareCheck.h"
#include "HubFirmwareDialog.h"
#include "IfFirmwareDownloader.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "KespaZirFWUpdater.h"
#include "LibraryHelper.h"
#include "RunInstall.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiFirmwareUpdateDialog.h"
#include "ZirAgent.h"
#include "system/AppRelauncher.h"

#include "serial/SerialPortCatalogue.h"
#include "serial/sim/SimSerialFacet.h"
#include "serial/sim/SimSerialPortCatalogue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace FirmwareWorld;
using namespace FirmwarePackages;
using AppPackages::SigningKey;

namespace {

// The serial is also the camera's UvcId in the web API: listedVersion() searches the list for it,
// "/list?action=set&uvcid=" selects by it, and firmwareOf() reaches the simulated firmware through
// it.
const QString kSerial = QStringLiteral("47000009");
// The simulated camera starts with kOld. A configuration naming kNew counts as newer and leads to
// a download, while one naming kOld ends in "Latest" without a request for the package.
const QString kOld = QStringLiteral("1.0.1040.1");
const QString kNew = QStringLiteral("1.0.1042.1");
// The application asks for this path itself once its download host setting points at updateHost,
// so it has to match the path built by the program. kPackagePath is free by contrast: the
// application learns it from the URL in the configuration section.
const QString kConfigPath = QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg");
const QString kPackagePath = QStringLiteral("/pkg/OPT47_1.0.1042.1.zip");

QByteArray firmwareImage(const QString &version)
{
    return FirmwarePackages::image(QStringLiteral("OPT47"), version);
}

// A professional-line package: the product script naming the platform and an image.
QByteArray n21xPackage()
{
    // The temporary folder goes away on return, so the caller gets the archive as bytes and no
    // path. An empty array means that a source file could not be opened or that packing gave
    // nothing; the caller checks for it.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("update")));
    QFile script(dir.filePath(QStringLiteral("update/product.sh")));
    QFile image(dir.filePath(QStringLiteral("update/image.bin")));
    if (!script.open(QIODevice::WriteOnly) || !image.open(QIODevice::WriteOnly))
        return QByteArray();
    script.write("#!/bin/sh\nPRODUCT=n21x\n");
    // Since 7 and 256 have no common factor, i * 7 alone would repeat every 256 bytes. The i / 251
    // term shifts each stretch: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the cut
    // to eight bits. Swapped or repeated blocks therefore show as different content.
    QByteArray bytes(20000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    image.write(bytes);
    // QFile buffers what is written, so both files are closed before the archiver, a separate
    // program, reads them from the disk.
    script.close();
    image.close();
    return packed(QStringLiteral("tar"), {QStringLiteral("-czf"), QStringLiteral("pkg.tar.gz"), QStringLiteral("update")},
                  dir, QStringLiteral("pkg.tar.gz"));
}

QJsonObject jsonOf(const RawResponse &r)
{
    // A body that is no JSON object gives an empty object here. Its values then read as "" or
    // false, so a broken reply fails the caller's comparison with an ordinary test failure.
    return QJsonDocument::fromJson(r.body).object();
}

// Intervals short enough for the dialog to go through its phases within a test run. They count
// real milliseconds and are independent of the camera's clock, which moves only through
// advanceTime().
FirmwareDialogIntervals fastDialog()
{
    FirmwareDialogIntervals iv;
    iv.dotMs = 20;
    iv.reprogramMs = 20;
    iv.reprogramPowerMs = 60;
    iv.restartTickMs = 20;
    iv.abNormalMs = 40;
    iv.okRestartMs = 10;
    iv.kespaStatusMs = 20;
    // The dialog waits out a restart in real time, while the test moves the
    // camera's own clock: the wait must outlast the steps the test needs to
    // take the camera through its restart, even on a loaded machine, or the
    // dialog counts the camera before it left.
    iv.restartShortMs = 2000;
    // The restart waits share one length, so which of them a model gets makes no difference in
    // this test. aRefusedUploadIsReportedAtOnce() uses the same 2000 ms as its limit, so these
    // values and that limit belong together.
    iv.restartRebootMs = 2000;
    iv.restartSpeakerMs = 2000;
    iv.restartLongMs = 2000;
    iv.restartKespaMs = 2000;
    return iv;
}

// The firmware library's counterpart of fastDialog(). It has to be handed over through
// setInstanceIntervals(), because the updater is a shared instance that the tests do not create
// themselves.
FirmwareIntervals fastLibrary()
{
    FirmwareIntervals iv;
    iv.portCheckMs = 20;
    iv.md5ToTriggerMs = iv.triggerToPollMs = iv.pollMs = 5;
    iv.rebootMs = 50;
    iv.autoResetMs = 2000;
    return iv;
}

// Takes the product id from the update tool's own device table, so the simulated camera has
// whatever id the tool knows as N21X. The result is 0 when the table has no such row, and
// professionalLineThroughTheLibrary() checks for that before it builds on the id.
quint16 n21xId()
{
    for (const FirmwareUpdateInfo &row : FirmwareUpdateTool().deviceTable()) {
        if (row.key == QLatin1String("N21X"))
            return row.productId;
    }
    return 0;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them share one hub, dialog,
// web server, download host and simulated world. What a test leaves behind, such as a visible
// dialog, an install prefix or a host file, is there for the next one. The first test needs the
// world that initTestCase() set up, so a new test belongs after it.
class TestFwRoad : public QObject
{
    Q_OBJECT

    NoWaits m_noWaits;
    // The hub, the bundle and the server are owned here, and cleanupTestCase() takes the server
    // and the hub down in a fixed order. The catalogue is deleted by hand there. The agent and the
    // dialog are borrowed pointers that this class does not delete.
    std::unique_ptr<UiCamera> hub;
    std::unique_ptr<BundleFixture> bundle;
    std::unique_ptr<HttpServer> server;
    LoopbackHttpServer updateHost;
    SimSerialPortCatalogue *catalogue = nullptr;
    ZirAgent *agent = nullptr;
    UiFirmwareUpdateDialog *dialog = nullptr;

    RawResponse get(const QByteArray &target)
    {
        return exchange(server->serverPort(), getRequest(target, server->serverPort()));
    }

    // Asks through HTTP and not through the agent, so the tests see what a web page would see. A
    // reply without a "Status" reads as an empty string, which pollStatuses() records like any
    // other status.
    QString status()
    {
        return jsonOf(get("/update?action=getstatus")).value("Status").toString();
    }

    // Returns an empty string while the camera is not in the list, as during its restart.
    // waitForVersion() depends on this: a missing camera just counts as not there yet.
    QString listedVersion(const QString &serial)
    {
        const QJsonObject list = jsonOf(get("/list?action=getlist"));
        for (const QJsonValue &v : list.value("List").toArray()) {
            if (v.toObject().value("UvcId").toString() == serial)
                return v.toObject().value("FwVer").toString();
        }
        return QString();
    }

    // Polls "getstatus" while the world's clock runs, until a status other
    // than "Updating" follows at least one "Updating" (or, with
    // expectUpdating false, until that final status itself); the statuses
    // seen, repeats folded.
    QStringList pollStatuses(const QString &final, bool expectUpdating, int timeoutMs = 90000)
    {
        // Only neighbouring repeats are folded. The answers Latest, Updating, Updating, Success
        // give Latest, Updating, Success, so a status that comes back later is recorded twice, and
        // a caller can count "Success" to notice one that came too early.
        QStringList seen;
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QString now = status();
            if (seen.isEmpty() || seen.last() != now)
                seen << now;
            // A result left by an earlier update can still be the answer before this one starts.
            // With expectUpdating set, a "Success" seen before the first "Updating" therefore does
            // not end the loop.
            const bool updated = seen.contains(QStringLiteral("Updating"));
            if (now == final && (updated || !expectUpdating))
                break;
            // A different result after "Updating", for example "Fail" where "Success" was
            // expected, ends the loop at once. The caller then reports the statuses seen without
            // waiting for the timeout.
            if (updated && now != QLatin1String("Updating"))
                break;
            // One pass moves the camera's clock by 100 ms but takes at least 5 ms of real time.
            // The OPT47's 1500 ms of reprogramming and 500 ms of reboot need 20 passes, about 100
            // ms of real time plus the requests, well inside the dialog's 2000 ms restart wait.
            // The qWait() also lets timers, sockets and the dialog on this thread run.
            SimWorld::instance()->advanceTime(100);
            QTest::qWait(5);
        }
        return seen;
    }

    // Returns at once when the version is already listed, without moving the clock. Otherwise each
    // pass advances the camera by 100 ms, which makes this the step that carries a flashed camera
    // through its restart as well as a check of the list.
    bool waitForVersion(const QString &serial, const QString &version)
    {
        QDeadlineTimer deadline(60000);
        while (listedVersion(serial) != version) {
            if (deadline.hasExpired())
                return false;
            SimWorld::instance()->advanceTime(100);
            QTest::qWait(10);
        }
        return true;
    }

    // Replaces all simulated devices and waits until the agent lists one camera. The count cannot
    // tell the new camera from the one of the previous world, which was also one, so a test that
    // goes on with the camera follows this with waitForVersion().
    void useWorld(const QByteArray &json)
    {
        QVERIFY(SimWorld::instance()->resetFromJson(json));
        QTRY_COMPARE_WITH_TIMEOUT(agent->cameraList().size(), 1, 20000);
    }

    // The two times run on the world's clock: at 100 ms a pass the camera is reprogrammed after 15
    // passes and back from its reboot after 5 more.
    QByteArray opt47World(const QString &version)
    {
        return camera("OPT47", 0x0102, kSerial,
                      QStringLiteral("\"version\":\"%1\",\"reprogramMs\":1500,\"rebootMs\":500").arg(version));
    }

    // A camera of the professional line is updated over a serial port, so beside its firmware
    // version it has a serial part. The newVersion there is the version the tests expect in the
    // list after a flash; the image bytes of their packages carry no version.
    QByteArray n21xWorld()
    {
        const QJsonObject cam{
            {"vendorId", "0x34a1"},
            {"productId", int(n21xId())},
            {"serialNumber", "21000021"},
            {"modelName", "N21X"},
            {"name", "Zolt N21X"},
            {"uvc", QJsonObject{{"profile", "maker"}}},
            {"firmware", QJsonObject{{"version", "0.1.0000.60"}}},
            // The platform's 128-byte packets.
            {"serial", QJsonObject{{"packetSize", 128},
                                   {"progress", QJsonArray{0, 50, 100}},
                                   {"rebootMs", 300},
                                   {"newVersion", "0.1.0000.61"}}},
        };
        return QJsonDocument(QJsonObject{{"devices", QJsonArray{cam}}}).toJson();
    }

    // The serial line of the only device: what the library sent it.
    std::shared_ptr<SimSerialDevice> serialLine()
    {
        // The result is null when there is no device, when the device has no serial part, or when
        // that part holds no line. Callers have to allow for null, and the check after a refusal
        // takes it as a line that was not used.
        SimDevicePtr device = onlyDevice();
        SimSerialFacet *facet = device ? device->facet<SimSerialFacet>() : nullptr;
        return facet ? facet->serialDevice() : nullptr;
    }

    QJsonObject statusObject() { return jsonOf(get("/update?action=getstatus")); }

    // Polls "getstatus" until a status other than "Updating" comes; that
    // answer.
    QJsonObject finalStatus(int timeoutMs = 90000)
    {
        // Unlike pollStatuses() this does not wait to see "Updating" first, so it is called once
        // the start request has been answered with "OK". When the time runs out it returns the
        // last answer, still "Updating", and the caller's comparison fails with that.
        QDeadlineTimer deadline(timeoutMs);
        QJsonObject now;
        while (!deadline.hasExpired()) {
            now = statusObject();
            if (now.value("Status").toString() != QLatin1String("Updating"))
                return now;
            SimWorld::instance()->advanceTime(100);
            QTest::qWait(5);
        }
        return now;
    }

    QStringList hostPaths()
    {
        QStringList paths;
        for (const LoopbackHttpServer::Request &r : updateHost.requests())
            paths << QString::fromLatin1(r.path);
        paths.removeDuplicates();
        return paths;
    }

private slots:
    void initTestCase()
    {
        // The intervals, the serial port catalogue and the download host are set before the hub,
        // its dialog and the server exist, so none of these starts out with the real ports, the
        // real host or the long waits.
        KespaZirFWUpdater::setInstanceIntervals(fastLibrary());
        catalogue = new SimSerialPortCatalogue;
        SerialPortCatalogue::setOverride(catalogue);
        // The host has to listen before its URL is stored, because the setting must name an
        // address that answers.
        QVERIFY(updateHost.listen());
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DownloadHost, updateHost.url("/").toString());
        releaseAll();
        // The world holds a camera before the agent, the hub and the dialog are made. The hub is
        // created next and the server after it, and the final wait makes sure that the first test
        // finds the camera listed.
        QVERIFY(SimWorld::instance()->resetFromJson(opt47World(kOld)));
        agent = ZirAgent::instance();
        hub = std::make_unique<UiCamera>(nullptr, true);
        dialog = installHubFirmwareDialog(hub.get(), true);
        QVERIFY(dialog);
        dialog->setIntervals(fastDialog());
        bundle = std::make_unique<BundleFixture>();
        server = std::make_unique<HttpServer>(nullptr, QStringList{bundle->etc});
        QVERIFY(server->isListening());
        agent->loadInitialInfo();
        QTRY_COMPARE_WITH_TIMEOUT(agent->cameraList().size(), 1, 20000);
    }

    void cleanupTestCase()
    {
        // The server goes first, so no request can arrive while the hub is being destroyed. The
        // override is taken back before the catalogue is deleted, since the port lookup would
        // otherwise keep a pointer to a deleted object.
        server.reset();
        hub.reset();
        SerialPortCatalogue::setOverride(nullptr);
        delete catalogue;
    }

    // The start-up offer taken in the dialog: the package of the configuration
    // the check fetched is downloaded, checked, unpacked and flashed.
    void startUpOfferTakenFlashesTheCamera()
    {
        // First of all, on the world the hub started with: the offer is
        // about the default camera, bound when the hub was made.
        QVERIFY(waitForVersion(kSerial, kOld));
        // The checksum in the configuration is that of the ZIP, which is what travels over HTTP.
        // The camera receives the unpacked image, so the later comparison with receivedFile() uses
        // the image and not the package.
        const QByteArray image = firmwareImage(kNew);
        const QByteArray package = zipOf(kNew + QStringLiteral(".dat"), image);
        QVERIFY(!package.isEmpty());
        updateHost.setFile(kPackagePath, package);
        updateHost.setFile(kConfigPath, configSection(QStringLiteral("Q7N0E"), kNew,
                                                      updateHost.url(kPackagePath).toString(), crcText(package)));
        IniSettings ini;
        using namespace IniKeys;
        // A last known version of "0" differs from kNew, and an unset reminder carries no earlier
        // refusal. Together they make the check treat kNew as news to be offered, whatever the
        // settings held before.
        ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::LatestKnown, QStringLiteral("0"));
        ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::Remind, Unset);
        auto *check = dialog->findChild<HubFirmwareCheck *>(QStringLiteral("hubFirmwareCheck"));
        QVERIFY(check);
        check->setOfferDelay(10);
        hub->setCurrentCamera(0);
        dialog->hide();
        // The host's request log grows over the whole run. Remembering its length lets the test
        // look at only the requests of its own update.
        const int before = updateHost.requests().size();
        QSignalSpy msgs(dialog, &UiFirmwareUpdateDialog::updateMsg);

        check->start();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 30000);
        // One button leads through the whole update: it reads "Update" for the offer and
        // "Continue" once the file is uploaded. That is why the second wait checks the text too;
        // visible and enabled alone would already be true of the offer.
        auto *update = dialog->findChild<QPushButton *>(QStringLiteral("downloadUpdateButton"));
        QVERIFY(update->isVisible() && update->isEnabled());
        QCOMPARE(update->text(), QStringLiteral("Update"));
        update->click();
        // Uploaded: the user lets the camera write it.
        QTRY_VERIFY_WITH_TIMEOUT(update->isVisible() && update->isEnabled()
                                     && update->text() == QLatin1String("Continue"),
                                 60000);
        update->click();

        // The waits before this one let real time pass but leave the camera's clock alone.
        // waitForVersion() moves that clock, and with it the reprogramming and the reboot that
        // "Continue" has set off.
        QVERIFY2(waitForVersion(kSerial, kNew), qPrintable(listedVersion(kSerial)));
        QCOMPARE(firmwareOf(kSerial)->receivedFile(), image);
        QTRY_VERIFY_WITH_TIMEOUT(!msgs.isEmpty() && msgs.last().first().toString() == QLatin1String("SUCCESS"), 30000);
        QStringList asked;
        const QList<LoopbackHttpServer::Request> requests = updateHost.requests();
        for (int i = before; i < requests.size(); ++i)
            asked << QString::fromLatin1(requests.at(i).path);
        // removeDuplicates() keeps the first occurrence of each path, so a path asked for several
        // times counts once and the order stays: the configuration, then the package it names.
        asked.removeDuplicates();
        QCOMPARE(asked, (QStringList{kConfigPath, kPackagePath}));
        dialog->hide();
    }

    // Each row gives a road, what the host offers and the expected end. With "bad CRC" the version
    // is newer but the checksum does not match, so the package is fetched and then dropped. With
    // "uploaded file" the configured version is empty, and the test expects that the host is not
    // asked at all.
    void theCameraEndsAtTheRoadsResult_data()
    {
        QTest::addColumn<QString>("road");       // "auto" or "upload"
        QTest::addColumn<QString>("configured"); // the configuration's version
        QTest::addColumn<bool>("goodCrc");
        QTest::addColumn<QString>("final");      // the last "getstatus"
        QTest::addColumn<QString>("version");    // the listed version afterwards
        QTest::newRow("newer package") << "auto" << kNew << true << "Success" << kNew;
        QTest::newRow("bad CRC") << "auto" << kNew << false << "DownloadFailed" << kOld;
        QTest::newRow("same version") << "auto" << kOld << true << "Latest" << kOld;
        QTest::newRow("uploaded file") << "upload" << QString() << true << "Success" << kNew;
    }

    void theCameraEndsAtTheRoadsResult()
    {
        QFETCH(QString, road);
        QFETCH(QString, configured);
        QFETCH(bool, goodCrc);
        QFETCH(QString, final);
        QFETCH(QString, version);
        // An earlier row may have flashed the camera to kNew. Starting again from kOld gives each
        // row the same camera, whatever ran before it.
        useWorld(opt47World(kOld));
        QVERIFY(waitForVersion(kSerial, kOld));

        const QByteArray image = firmwareImage(kNew);
        const QByteArray package = zipOf(kNew + QStringLiteral(".dat"), image);
        QVERIFY(!package.isEmpty());
        updateHost.setFile(kPackagePath, package);
        updateHost.setFile(kConfigPath,
                           configSection(QStringLiteral("Q7N0E"), configured, updateHost.url(kPackagePath).toString(),
                                         goodCrc ? crcText(package) : QStringLiteral("00000000")));
        const int before = updateHost.requests().size();

        // An update request names no camera; it goes to the one selected here. Without this step
        // the update would concern whichever camera was selected last.
        QCOMPARE(jsonOf(get("/list?action=set&uvcid=" + kSerial.toLatin1())).value("Result").toBool(), true);
        QJsonObject reply;
        if (road == QLatin1String("auto")) {
            reply = jsonOf(get("/update?action=fwautoupdate"));
        } else {
            // The upload sends the bare image without a ZIP around it. The new version stands in
            // the file name, here 1.0.1042.1.dat.
            reply = jsonOf(exchange(server->serverPort(),
                                    multipartPost("/update?action=fwmanualupdate", server->serverPort(),
                                                  {{"filename", (kNew + QStringLiteral(".dat")).toLatin1()}}, image)));
        }
        // "OK" only says that the update was accepted. The row with the bad CRC gets it too, and
        // its failure appears later through "getstatus".
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));

        // Only a successful update is required to show "Updating" on the way. A failed download or
        // an equal version can be over before the first poll, so for those the final status is
        // enough.
        const QStringList seen = pollStatuses(final, final == QLatin1String("Success"));
        QVERIFY2(!seen.isEmpty() && seen.last() == final, qPrintable(seen.join(QLatin1String(" > "))));
        if (final == QLatin1String("Success"))
            QVERIFY2(seen.contains(QStringLiteral("Updating")), qPrintable(seen.join(QLatin1String(" > "))));
        // No result before the update's own: "Success" only at the end, if at all.
        QCOMPARE(seen.count(QStringLiteral("Success")), final == QLatin1String("Success") ? 1 : 0);
        // The first answer past "Updating" comes once the camera has finished:
        // it runs the new firmware already.
        QCOMPARE(firmwareOf(kSerial)->version(), version);
        QVERIFY2(waitForVersion(kSerial, version), qPrintable(listedVersion(kSerial)));
        QCOMPARE(firmwareOf(kSerial)->version(), version);
        // The camera list read afresh changes nothing of the result.
        for (int i = 0; i < 5; ++i) {
            // Five steps of 500 ms are 2500 ms of camera time, more than the 2000 ms that
            // reprogramming and reboot take together. A late restart or a fresh camera list that
            // overwrote the status would show up within them.
            SimWorld::instance()->advanceTime(500);
            QTest::qWait(20);
            QCOMPARE(status(), final);
        }

        // What reached the camera: the exact file, or nothing at all.
        const bool flashed = version == kNew;
        // An empty file for the rows that keep kOld proves more than the unchanged version does: a
        // camera that took the file and then dropped it would also still report kOld.
        QCOMPARE(firmwareOf(kSerial)->receivedFile(), flashed ? image : QByteArray());
        // What the download host was asked, in order.
        QStringList expected;
        // The automatic road reads the configuration first and fetches the package only if its
        // version is newer. For "same version" the list is therefore just the configuration path,
        // and for "bad CRC" it holds both, since the checksum can be compared only after the
        // download.
        if (road == QLatin1String("auto")) {
            expected << kConfigPath;
            if (final != QLatin1String("Latest"))
                expected << kPackagePath;
        }
        QStringList asked;
        const QList<LoopbackHttpServer::Request> requests = updateHost.requests();
        for (int i = before; i < requests.size(); ++i)
            asked << QString::fromLatin1(requests.at(i).path);
        asked.removeDuplicates();
        QCOMPARE(asked, expected);
        // The application is free again.
        QVERIFY(!agent->isBusy());
    }

    // The camera takes the file and then refuses it while reprogramming
    // ("0,3,": the firmware does not fit): the page learns of it at once,
    // not after a restart wait, and nothing was flashed.
    void aRefusedUploadIsReportedAtOnce()
    {
        // The same camera as in opt47World() with a fault added: it accepts the upload, and its
        // ISP status turns to the error during reprogramming. The refusal thus comes after the
        // "OK" of the web request.
        useWorld(camera("OPT47", 0x0102, kSerial,
                        QStringLiteral("\"version\":\"%1\",\"reprogramMs\":1500,\"rebootMs\":500,"
                                       "\"fault\":\"reprogramError\"")
                            .arg(kOld)));
        QVERIFY(waitForVersion(kSerial, kOld));
        const QByteArray image = firmwareImage(kNew);
        QCOMPARE(jsonOf(get("/list?action=set&uvcid=" + kSerial.toLatin1())).value("Result").toBool(), true);
        const QJsonObject reply = jsonOf(exchange(
            server->serverPort(), multipartPost("/update?action=fwmanualupdate", server->serverPort(),
                                                {{"filename", (kNew + QStringLiteral(".dat")).toLatin1()}}, image)));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        // The device's answer: its ISP status turns to the error.
        QTRY_VERIFY_WITH_TIMEOUT(firmwareOf(kSerial) && firmwareOf(kSerial)->status() == SimFirmwareFacet::Error,
                                 60000);
        // The limit equals the 2000 ms restart waits of fastDialog(). A dialog that took the error
        // for a restart would report only after such a wait and miss it; with shorter waits this
        // line could no longer tell the two apart.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("WrongFW"), 2000);
        QCOMPARE(firmwareOf(kSerial)->version(), kOld);
        QTRY_VERIFY_WITH_TIMEOUT(!agent->isBusy(), 20000);
        // Takes the faulty camera out of the shared world, so no later test meets it.
        useWorld(opt47World(kOld));
    }

    void startUpCheckOffersANewVersionUntilDeclined()
    {
        useWorld(opt47World(kOld));
        QVERIFY(waitForVersion(kSerial, kOld));
        // The section has a version but no package path and no checksum. That is enough here,
        // because the test stops at the offer and no package is downloaded.
        updateHost.setFile(kConfigPath, QStringLiteral("[Q7N0E]\nVersion=\"%1\"\n").arg(kNew).toLatin1());
        IniSettings ini;
        using namespace IniKeys;
        ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::LatestKnown, QStringLiteral("0"));
        ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::Remind, Unset);
        auto *check = dialog->findChild<HubFirmwareCheck *>(QStringLiteral("hubFirmwareCheck"));
        QVERIFY(check);
        check->setOfferDelay(10);
        // The camera the hub shows is the one the check is about.
        hub->setCurrentCamera(0);
        QCOMPARE(hub->currentName(), QStringLiteral("OPT47"));
        dialog->hide();
        // Each check fetches the configuration once, and this signal marks the end of that. The
        // count tells the first check from the second, which shows nothing in the dialog that
        // could be waited for.
        QSignalSpy downloads(&check->configDownloader(), &IfFirmwareDownloader::saveFileToDisk);

        check->start();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 30000);
        QCOMPARE(downloads.count(), 1);
        const QString prompt = dialog->findChild<QLabel *>(QStringLiteral("promptLabel"))->text();
        QVERIFY2(prompt.startsWith(QLatin1String("New firmware is available.")) && prompt.contains(kNew)
                     && prompt.contains(kOld),
                 qPrintable(prompt));
        // The check stores the version it offered together with the reminder flag. The second half
        // of the test builds on this pair: the same version with the flag at No keeps the dialog
        // closed.
        QCOMPARE(ini.value(AppInfo::File, AppInfo::Config, AppInfo::LatestKnown).toString(), kNew);
        QCOMPARE(ini.value(AppInfo::File, AppInfo::Config, AppInfo::Remind).toString(), Yes);

        // Declined: the same latest version is not offered again.
        dialog->hide();
        ini.setValue(AppInfo::File, AppInfo::Config, AppInfo::Remind, No);
        check->start();
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 2, 30000);
        // The argument is true when the configuration arrived. Without this check a failed
        // download would also leave the dialog hidden, and the test would pass for the wrong
        // reason.
        QVERIFY(downloads.last().first().toBool());
        // Longer than the offer's delay.
        QTest::qWait(200);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(ini.value(AppInfo::File, AppInfo::Config, AppInfo::Remind).toString(), No);
    }

    // The executor's keystone package update: downloaded through the hub's
    // downloader, unpacked into the package folder with its progress as the
    // hub's keystone percentages; the archive is gone afterwards. A package
    // that does not come reports -2 only and leaves the folder as it was;
    // the next download is no package any more.
    void keystonePackageFromTheExecutor()
    {
        SigningKey key;
        QTemporaryDir prefix;
        // The temporary folder stands in for the installation: the key put there is the one the
        // hub checks signatures against, once setInstallPrefix() points at it.
        QVERIFY(key.installInto(prefix.path()));
        QTemporaryDir src;
        const QStringList files{"AIVersion.ini", "onnx/a.onnx", "onnx/b.onnx", "yolo/c.cfg"};
        for (const QString &name : files) {
            // QFile does not create folders, so "onnx" and "yolo" have to exist before the files
            // in them are opened. Each file holds its own name, which would expose files that were
            // mixed up while unpacking. It is closed at the end of each pass, before the archiver
            // runs.
            QDir().mkpath(QFileInfo(src.filePath(name)).path());
            QFile f(src.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("bytes of " + name.toUtf8());
        }
        const QByteArray archive =
            packed(RunInstall::archiverProgram(), {"a", "pkg.7z", "AIVersion.ini", "onnx", "yolo"}, src, "pkg.7z");
        QVERIFY(!archive.isEmpty());
        updateHost.setFile("/ai/KSCPackage.7z", archive);
        // The signature is expected under the package's own URL with ".sig" added, so each signed
        // package needs two files on the host.
        updateHost.setFile("/ai/KSCPackage.7z.sig", key.sign(archive));
        const QString folder = LibraryHelper::packageFolder();
        // The folder is emptied first, so the files found at the end can only come from this
        // install. The guard removes them again, also when a failed check leaves the test early.
        QDir(folder).removeRecursively();
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        auto *check = dialog->findChild<HubFirmwareCheck *>(QStringLiteral("hubFirmwareCheck"));
        QVERIFY(check);
        check->setInstallPolls(500, 20);
        check->setInstallPrefix(prefix.path());
        // The check object outlives this test, while the temporary folder does not. The guard is
        // declared after the folder and so runs before it is deleted, and the check is not left
        // pointing at a path that is gone.
        const auto restorePrefix = qScopeGuard([check] { check->setInstallPrefix(QString()); });
        QSignalSpy percent(hub.get(), &UiCamera::UpdateKSCPercentage);
        // The install is polled by a timer: the thread's other events go on.
        int ticks = 0, ticksAtZero = -1;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        // Notes how far the ticker was when 0 was reported. The ticker is the context object of
        // the connection, which ends with it; the hub lives on and would otherwise call into local
        // variables that no longer exist.
        connect(hub.get(), &UiCamera::UpdateKSCPercentage, &ticker, [&](int p) {
            if (p == 0)
                ticksAtZero = ticks;
        });
        ticker.start(5);
        const auto values = [&percent] {
            QList<int> out;
            for (const QList<QVariant> &args : percent)
                out << args.first().toInt();
            return out;
        };

        hub->executor()->onCmdProcedure(ZirAgent::CMD_RUN_KSC_UPDATE, updateHost.url("/ai/KSCPackage.7z").toString());
        // Negative values end the sequence: -1 after a finished install and -2 after a failure. A
        // good run reads 0, then growing percentages up to more than 98, then -1, which is why the
        // value before the last is checked separately.
        QTRY_VERIFY_WITH_TIMEOUT(!percent.isEmpty() && percent.last().first().toInt() < 0, 60000);
        const QList<int> seen = values();
        QCOMPARE(seen.first(), 0);
        QCOMPARE(seen.last(), -1);
        // An install that blocked the thread would let no timer event through between 0 and the
        // end, and both tick counts would be equal.
        QVERIFY2(ticksAtZero >= 0 && ticks > ticksAtZero, qPrintable(QString("%1 %2").arg(ticksAtZero).arg(ticks)));
        QVERIFY2(seen.at(seen.size() - 2) > 98, qPrintable(QString::number(seen.at(seen.size() - 2))));
        for (const QString &name : files) {
            QFile f(folder + name);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(f.readAll(), "bytes of " + name.toUtf8());
        }
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + "KSCPackage.7z"));
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + "KSCPackage.7z.sig"));
        QCOMPARE(check->updateKind(), int(HubFirmwareCheck::NoPackage));

        // Signed by another key, or not at all: nothing is unpacked.
        SigningKey otherKey;
        // One installed file is removed by hand. If a refused package were unpacked after all, the
        // file would come back, while the other files could not show it because they are there
        // already.
        QFile::remove(folder + "yolo/c.cfg");
        // The empty signature stands for a package without a ".sig" file on the host. The two
        // passes use different file names because the host keeps its files: with a shared name the
        // unsigned package would find the signature of the pass before.
        for (const QByteArray &signature : {otherKey.sign(archive), QByteArray()}) {
            percent.clear();
            const QString name = signature.isEmpty() ? "Unsigned.7z" : "Other.7z";
            updateHost.setFile("/ai/" + name, archive);
            if (!signature.isEmpty())
                updateHost.setFile("/ai/" + name + ".sig", signature);
            hub->executor()->onCmdProcedure(ZirAgent::CMD_RUN_KSC_UPDATE, updateHost.url("/ai/" + name).toString());
            QTRY_VERIFY_WITH_TIMEOUT(!percent.isEmpty(), 60000);
            // The list has to be exactly -2. A leading 0 would mean that unpacking had begun
            // before the signature was checked.
            QCOMPARE(values(), QList<int>{-2});
            QVERIFY(!QFile::exists(folder + "yolo/c.cfg"));
            QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + name));
            QCOMPARE(check->updateKind(), int(HubFirmwareCheck::NoPackage));
        }

        percent.clear();
        hub->executor()->onCmdProcedure(ZirAgent::CMD_RUN_KSC_UPDATE, updateHost.url("/ai/Missing.7z").toString());
        // The failed download is reported inside the one completion.
        QTRY_VERIFY_WITH_TIMEOUT(!percent.isEmpty(), 60000);
        QCOMPARE(values(), QList<int>{-2});
        // This file comes from the first, good package. Its presence shows that a failed download
        // does not clear an existing install.
        QVERIFY(QFile::exists(folder + "AIVersion.ini"));
        QCOMPARE(check->updateKind(), int(HubFirmwareCheck::NoPackage));
    }

    // The executor's application package: downloaded with its signature
    // through the hub's downloader, unpacked into a private folder and
    // swapped in for the installation's bin/ and Resources/; the program
    // starts again and this one quits. A refused package changes nothing and
    // reports the download as failed.
    void applicationPackageFromTheExecutor_data()
    {
        QTest::addColumn<QString>("flaw");
        QTest::newRow("signed") << "";
        QTest::newRow("no signature") << "no signature";
        QTest::newRow("one byte changed") << "byte";
        QTest::newRow("package missing") << "missing";
    }
    void applicationPackageFromTheExecutor()
    {
        QFETCH(QString, flaw);
        SigningKey key;
        QTemporaryDir prefix, source;
        // Both trees hold the same key. The update replaces parts of the installation with the new
        // tree, and the later comparison of the two descriptions expects them to match completely,
        // key included.
        QVERIFY(AppPackages::makeTree(prefix.path(), "2.0.0") && key.installInto(prefix.path()));
        QVERIFY(AppPackages::makeTree(source.path() + "/tree", "2.0.1") && key.installInto(source.path() + "/tree"));
        QByteArray package = AppPackages::pack(source.path() + "/tree");
        QVERIFY(!package.isEmpty());
        // The package is signed before its byte is changed, so the signature no longer fits.
        // Flipping a single bit with 0x20 keeps the length and is certain to change the byte,
        // which leaves the signature as the thing that notices it.
        const QByteArray signature = key.sign(package);
        if (flaw == "byte")
            package[100] = char(package.at(100) ^ 0x20);
        // Host files stay from row to row, so each row gets a name of its own, for example
        // AppSetup-no-signature.zip. The row without a package still puts its signature on the
        // host, and only the package request fails.
        const QString name = QStringLiteral("AppSetup-%1.zip").arg(QTest::currentDataTag()).replace(' ', '-');
        if (flaw != "missing")
            updateHost.setFile("/app/" + name, package);
        if (flaw != "no signature")
            updateHost.setFile("/app/" + name + ".sig", signature);
        // The starter and the quitter are replaced by recorders, since the real ones would launch
        // a program and end this test process. Both lambdas refer to local lists; the guard below
        // is declared after the lists, so it removes the lambdas while the lists still exist.
        QList<QStringList> launches;
        QList<int> quits;
        AppRelauncher::setStarter([&launches](const QString &program, const QStringList &arguments) {
            launches << (QStringList{program} + arguments);
            return true;
        });
        AppRelauncher::setQuitter([&quits](int delayMs) { quits << delayMs; });
        auto *check = dialog->findChild<HubFirmwareCheck *>(QStringLiteral("hubFirmwareCheck"));
        QVERIFY(check);
        check->setInstallPrefix(prefix.path());
        const auto restore = qScopeGuard([check] {
            check->setInstallPrefix(QString());
            AppRelauncher::setStarter(nullptr);
            AppRelauncher::setQuitter(nullptr);
        });
        const QStringList before = AppPackages::describe(prefix.path());
        // An earlier row leaves 100 or -1 as the download progress. Setting it to 0 makes sure
        // that the value waited for below comes from this row; otherwise a second refused row
        // would pass at once on the old -1.
        agent->receiveCmdFromManager(ZirAgent::CMD_REPT_APP_UPDATE, QStringLiteral("DOWNLOADING,0"));

        hub->executor()->onCmdProcedure(ZirAgent::CMD_RUN_APP_UPDATE, updateHost.url("/app/" + name).toString());
        if (flaw.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!quits.isEmpty(), 60000);
            QCOMPARE(AppPackages::describe(prefix.path()), AppPackages::describe(source.path() + "/tree"));
            // The shell sleeps 10 seconds and then replaces itself with the program: "$0" is the
            // path to Orbicon and "$@" is -noweb. This process quits after 1000 ms, so the old
            // program has about nine seconds to go before the new one starts.
            QCOMPARE(launches, (QList<QStringList>{{"/bin/sh", "-c", "sleep 10; exec \"$0\" \"$@\"",
                                                    prefix.path() + "/bin/Orbicon", "-noweb"}}));
            QCOMPARE(quits, QList<int>{1000});
            // The download's percentages reached the page's status.
            QCOMPARE(agent->updateState().downloadProgress, 100);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(agent->updateState().downloadProgress == -1, 60000);
            QCOMPARE(AppPackages::describe(prefix.path()), before);
            QVERIFY(launches.isEmpty());
            QVERIFY(quits.isEmpty());
        }
        QVERIFY(!check->isInstalling());
        QCOMPARE(check->updateKind(), int(HubFirmwareCheck::NoPackage));
        // Nothing is left beside the settings.
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + name));
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + name + ".sig"));
        QVERIFY(QDir(IfFirmwareDownloader::dataFolder()).entryList({"bin", "Resources"}).isEmpty());
    }

    // A cancelled package download ends without a report; the next
    // completion is the configuration check's again.
    void aSecondRequestWaitsAndADownloadIsCancelled()
    {
        updateHost.setFile("/ai/Held.7z", QByteArray(5000, 'h'));
        // The host holds back its next answer until release() is called. The download is thus
        // certain to be still running when the second request and the cancel arrive.
        updateHost.queueFault(LoopbackHttpServer::Fault::Hold);
        auto *check = dialog->findChild<HubFirmwareCheck *>(QStringLiteral("hubFirmwareCheck"));
        QVERIFY(check);
        QSignalSpy percent(hub.get(), &UiCamera::UpdateKSCPercentage);
        QSignalSpy ends(&check->configDownloader(), &IfFirmwareDownloader::downloadEnded);
        const int before = updateHost.requestsTo("/ai/Held.7z").size();
        hub->executor()->onCmdProcedure(ZirAgent::CMD_RUN_KSC_UPDATE, updateHost.url("/ai/Held.7z").toString());
        // Waits until the host has received the request. A cancel sent earlier could meet a
        // download that had not begun.
        QTRY_VERIFY_WITH_TIMEOUT(updateHost.requestsTo("/ai/Held.7z").size() > before, 20000);
        QCOMPARE(check->updateKind(), int(HubFirmwareCheck::KeystonePackage));
        // A second request while this one runs starts nothing.
        const int during = updateHost.requestsTo("/ai/Held.7z").size();
        // The second request is of the other kind but has the same URL, so a download it started
        // would raise the same request count. That nothing starts can be seen only by waiting,
        // here for 300 ms, and the kind of the first download has to stay as it was.
        hub->executor()->onCmdProcedure(ZirAgent::CMD_RUN_APP_UPDATE, updateHost.url("/ai/Held.7z").toString());
        QTest::qWait(300);
        QCOMPARE(updateHost.requestsTo("/ai/Held.7z").size(), during);
        QCOMPARE(check->updateKind(), int(HubFirmwareCheck::KeystonePackage));
        hub->executor()->onCmdProcedure(ZirAgent::CMD_CANCEL_KSC_UPDATE, QString());
        // The kind is reset inside the cancel call itself, with no event loop in between. The end
        // of the download arrives later and then no longer counts as a package, so no percentage
        // is reported, not even -2.
        QCOMPARE(check->updateKind(), int(HubFirmwareCheck::NoPackage));
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 20000);
        updateHost.release();
        QTest::qWait(100);
        QVERIFY(percent.isEmpty());
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + "Held.7z"));
    }

    // A hostile ZIP on the download road is refused after its download and
    // before anything reaches the camera; the status gives the reason.
    void hostileZipPackagesNeverReachTheCamera_data()
    {
        // The flaw travels as an int, which a data table stores without further registration, and
        // the test turns it back into a Flaw. The last row has a sound package and leaves the
        // checksum out of the configuration.
        QTest::addColumn<int>("flaw");
        QTest::addColumn<bool>("withCrc");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symbolic link") << int(Flaw::SymbolicLink) << true << "link or special member";
        QTest::newRow("device node") << int(Flaw::HardLink) << true << "link or special member";
        QTest::newRow("\"..\" name") << int(Flaw::ParentName) << true << "member outside the folder";
        QTest::newRow("absolute name") << int(Flaw::AbsoluteName) << true << "member outside the folder";
        QTest::newRow("bomb") << int(Flaw::Bomb) << true << "package too large";
        QTest::newRow("inflating") << int(Flaw::Inflating) << true << "unpacks past its declared size";
        QTest::newRow("no CRC") << int(Flaw::None) << false << "no CRC";
    }
    void hostileZipPackagesNeverReachTheCamera()
    {
        QFETCH(int, flaw);
        QFETCH(bool, withCrc);
        QFETCH(QString, reason);
        useWorld(opt47World(kOld));
        QVERIFY(waitForVersion(kSerial, kOld));
        const QByteArray package = zipPackage(kNew + QStringLiteral(".dat"), firmwareImage(kNew), Flaw(flaw));
        QVERIFY(!package.isEmpty());
        updateHost.setFile(kPackagePath, package);
        // The checksum is correct for the hostile package itself. The download check therefore
        // passes, and the refusal has to come from looking at the archive's members.
        QByteArray config = configSection(QStringLiteral("Q7N0E"), kNew, updateHost.url(kPackagePath).toString(),
                                          crcText(package));
        if (!withCrc)
            config = QStringLiteral("[Q7N0E]\nVersion=\"%1\"\nPath=\"%2\"\n")
                         .arg(kNew, updateHost.url(kPackagePath).toString())
                         .toLatin1();
        updateHost.setFile(kConfigPath, config);
        // Packages are unpacked in the "fwpackage" folder below the data folder, so a member that
        // climbs one level with ".." would land here. An older file of that name is removed first,
        // since it would look like such an escape.
        const QString outside = IfFirmwareDownloader::dataFolder() + kNew + QStringLiteral(".dat");
        QFile::remove(outside);

        QCOMPARE(jsonOf(get("/list?action=set&uvcid=" + kSerial.toLatin1())).value("Result").toBool(), true);
        QCOMPARE(jsonOf(get("/update?action=fwautoupdate")).value("Reason").toString(), QStringLiteral("OK"));
        const QJsonObject final = finalStatus();
        QCOMPARE(final.value("Status").toString(), QStringLiteral("DownloadFailed"));
        QVERIFY2(final.value("Reason").toString().contains(reason), qPrintable(final.value("Reason").toString()));
        // Nothing was flashed, and nothing of the package stays unpacked.
        QCOMPARE(firmwareOf(kSerial)->receivedFileNames(), QStringList());
        QCOMPARE(firmwareOf(kSerial)->version(), kOld);
        QVERIFY(!QFile::exists(outside));
        // QDir::System is needed because entryList() otherwise leaves out broken links and special
        // files, which are the very things the link and device rows could leave behind.
        QVERIFY(QDir(IfFirmwareDownloader::dataFolder() + QStringLiteral("fwpackage"))
                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
        QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + QUrl(kPackagePath).fileName()));
        QVERIFY(!agent->isBusy());
    }

    // The professional line's packages (tar, any compression) sent through
    // the page: a hostile one is refused by the library's check before the
    // serial line carries a byte, "Fail" with the reason; a good one of each
    // compression still flashes.
    void professionalLinePackagesAreCheckedBeforeTheLine_data()
    {
        QTest::addColumn<QString>("compression");
        QTest::addColumn<int>("flaw");
        QTest::addColumn<QString>("reason");
        // The letter beside each compression is the option tar uses for it. Three compressions
        // with six flaws each give 18 rows, among them one sound package per compression, so a
        // check that refused everything would fail as well.
        const QList<QPair<const char *, const char *>> kinds{{"tar.gz", "z"}, {"tar.bz2", "j"}, {"tar.xz", "J"}};
        const QList<QPair<Flaw, const char *>> flaws{{Flaw::None, ""},
                                                    {Flaw::SymbolicLink, "link or special member"},
                                                    {Flaw::HardLink, "link or special member"},
                                                    {Flaw::ParentName, "member outside the folder"},
                                                    {Flaw::AbsoluteName, "member outside the folder"},
                                                    {Flaw::Bomb, "package too large"}};
        for (const auto &kind : kinds) {
            for (const auto &f : flaws)
                QTest::addRow("%s, %s", kind.first, flawName(f.first)) << kind.second << int(f.first) << f.second;
        }
    }
    void professionalLinePackagesAreCheckedBeforeTheLine()
    {
        QFETCH(QString, compression);
        QFETCH(int, flaw);
        QFETCH(QString, reason);
        useWorld(n21xWorld());
        QVERIFY(waitForVersion("21000021", "0.1.0000.60"));
        QByteArray image(20000, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + i / 251);
        // The product script lies at the top of this archive, while n21xPackage() has it inside an
        // "update" folder. Both are expected to flash, so the platform has to be recognised at
        // either place.
        const QByteArray package =
            tarPackage(compression, {{"product.sh", "#!/bin/sh\nPRODUCT=n21x\n"}, {"image.bin", image}}, Flaw(flaw));
        QVERIFY(!package.isEmpty());

        QCOMPARE(jsonOf(get("/list?action=set&uvcid=21000021")).value("Result").toBool(), true);
        const QJsonObject reply = jsonOf(exchange(
            server->serverPort(), multipartPost("/update?action=fwmanualupdate", server->serverPort(),
                                                {{"filename", "0.1.0000.61.dat"}}, package)));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));
        const QJsonObject final = finalStatus(120000);
        if (Flaw(flaw) == Flaw::None) {
            QCOMPARE(final.value("Status").toString(), QStringLiteral("Success"));
            // Flashed: the camera came back with the new version.
            QVERIFY2(waitForVersion("21000021", "0.1.0000.61"), qPrintable(listedVersion("21000021")));
        } else {
            QCOMPARE(final.value("Status").toString(), QStringLiteral("Fail"));
            QVERIFY2(final.value("Reason").toString().contains(reason), qPrintable(final.value("Reason").toString()));
            // The camera opens its serial line only when told to switch to it.
            const std::shared_ptr<SimSerialDevice> line = serialLine();
            // Either there is no line at all, or it exists and has seen no frame. The frame count
            // is the stricter half: a transfer broken off midway would leave the camera unflashed
            // but not the line unused.
            QVERIFY(!line || (line->frameCount() == 0 && !line->flashed()));
            QCOMPARE(listedVersion("21000021"), QStringLiteral("0.1.0000.60"));
        }
        // The library can still be finishing when the web status already shows the result. The
        // updater is one shared instance, so the next row must not start before it is free.
        QTRY_VERIFY_WITH_TIMEOUT(!KespaZirFWUpdater::getInstance()->isBusy(), 20000);
        QVERIFY(!agent->isBusy());
    }

    // The keystone package (7z): a hostile one installs nothing.
    void hostileKeystonePackagesInstallNothing_data()
    {
        QTest::addColumn<int>("flaw");
        QTest::newRow("symbolic link") << int(Flaw::SymbolicLink);
        QTest::newRow("\"..\" name") << int(Flaw::ParentName);
        QTest::newRow("absolute name") << int(Flaw::AbsoluteName);
        QTest::newRow("bomb") << int(Flaw::Bomb);
    }
    void hostileKeystonePackagesInstallNothing()
    {
        QFETCH(int, flaw);
        SigningKey key;
        QTemporaryDir prefix;
        // The hostile archive is signed with the key the installation trusts. The signature check
        // passes, and the refusal has to come from the archive's content.
        QVERIFY(key.installInto(prefix.path()));
        const QByteArray archive = sevenZipPackage(RunInstall::archiverProgram(),
                                                   {{"AIVersion.ini", "v"}, {"onnx/a.onnx", "a"}}, Flaw(flaw));
        QVERIFY(!archive.isEmpty());
        const QString name = QStringLiteral("/ai/Hostile%1.7z").arg(flaw);
        updateHost.setFile(name, archive);
        updateHost.setFile(name + ".sig", key.sign(archive));
        const QString folder = LibraryHelper::packageFolder();
        QDir(folder).removeRecursively();
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        auto *check = dialog->findChild<HubFirmwareCheck *>(QStringLiteral("hubFirmwareCheck"));
        QVERIFY(check);
        check->setInstallPolls(500, 20);
        check->setInstallPrefix(prefix.path());
        const auto restorePrefix = qScopeGuard([check] { check->setInstallPrefix(QString()); });
        QSignalSpy percent(hub.get(), &UiCamera::UpdateKSCPercentage);

        hub->executor()->onCmdProcedure(ZirAgent::CMD_RUN_KSC_UPDATE, updateHost.url(name).toString());
        QTRY_VERIFY_WITH_TIMEOUT(!percent.isEmpty() && percent.last().first().toInt() < 0, 60000);
        // Only the last value is compared here, unlike the exact list expected for a wrong
        // signature, so progress reported before the refusal would be accepted. What matters is
        // that it ends in -2 and not in -1.
        QCOMPARE(percent.last().first().toInt(), -2);
        QVERIFY(!QFile::exists(folder + "AIVersion.ini"));
        // exists() follows a link and reports a dangling one as absent, so the link itself is
        // asked for. The listing below then shows that the folder is empty, links and special
        // files included.
        QVERIFY(!QFileInfo(folder + "link.ini").isSymLink());
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    }

    void professionalLineThroughTheLibrary()
    {
        QVERIFY(n21xId() != 0);
        useWorld(n21xWorld());
        QVERIFY(waitForVersion("21000021", "0.1.0000.60"));
        const QByteArray package = n21xPackage();
        QVERIFY(!package.isEmpty());

        // A second dialog open meanwhile, as a diagnostics page's is: it hears
        // the library's check result but asked for none.
        UiFirmwareUpdateDialog other;
        QSignalSpy otherMsgs(&other, &UiFirmwareUpdateDialog::updateMsg);
        QSignalSpy otherBusy(&other, &UiFirmwareUpdateDialog::updateFWing);

        QCOMPARE(jsonOf(get("/list?action=set&uvcid=21000021")).value("Result").toBool(), true);
        const QJsonObject reply = jsonOf(exchange(
            server->serverPort(), multipartPost("/update?action=fwmanualupdate", server->serverPort(),
                                                {{"filename", "0.1.0000.61.dat"}}, package)));
        QCOMPARE(reply.value("Reason").toString(), QStringLiteral("OK"));

        // The professional line gets 120 seconds and not the usual 90. "Updating" has to be seen
        // first, so a "Success" left by an earlier test cannot end the wait.
        const QStringList seen = pollStatuses(QStringLiteral("Success"), true, 120000);
        QCOMPARE(otherMsgs.count(), 0);
        QCOMPARE(otherBusy.count(), 0);
        QCOMPARE(other.state, int(UiFirmwareUpdateDialog::StateChecked));
        QVERIFY2(!seen.isEmpty() && seen.last() == QLatin1String("Success"), qPrintable(seen.join(QLatin1String(" > "))));
        QVERIFY2(waitForVersion("21000021", "0.1.0000.61"), qPrintable(listedVersion("21000021")));
        SimDevicePtr device = onlyDevice();
        QVERIFY(device);
        QVERIFY(!agent->isBusy());
    }
};

// The tests create widgets, so the GUI form of the main macro is used. The class is declared in a
// source file with Q_OBJECT, which is why its moc output has to be included after it.
ORBICON_TEST_MAIN_GUI(TestFwRoad)
#include "tst_fwroad.moc"
