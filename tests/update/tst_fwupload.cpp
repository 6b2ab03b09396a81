/*
 * Runs the firmware upload worker against simulated cameras and checks three things: what the
 * device received, which result code came back and how the progress moved. A test describes its
 * device in JSON, writes a firmware file or archive into a temporary folder and hands both to a
 * fresh worker, whose signals are gathered until a result arrives. The device's side is then read
 * from the simulated firmware and from the request logs. The device must be set up before the
 * upload starts. Checks inside a helper leave only that helper, so callers ask currentTestFailed
 * before going on.
 */
#include "TestMain.h"

#include "FirmwareWorld.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "UiFwUpdateProcess.h"
#include "system/Paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace FirmwareWorld;

namespace {

// Serves both as the simulated camera's serial number and as the default one passed to the worker.
// An upload for another serial ends with code 2.
const QString kSerial = QStringLiteral("ZS0001");
// The tests that write a program put these bytes, as hex text, both into the settings and into the
// simulated device, so that the two sides agree.
const QByteArray kPassword = QByteArray::fromHex("013bbd2b349a4fe8bee6ab31");

QByteArray image(const QString &model, int size, int seed = 1)
{
    // The header names the model or part. A test's device entry lists the names it accepts, so the
    // name here has to match that list for the upload to go through.
    QByteArray b = "ZOLTFW " + model.toLatin1() + " 2.0.0\n";
    // The filler depends on position and seed, so a lost, repeated or swapped block changes the
    // content. With seed 1, byte 512 is (512 * 31 + 1) & 0xFF = 1. As 31 is odd, the pattern
    // repeats only after 256 bytes.
    while (b.size() < size)
        b.append(char((b.size() * 31 + seed) & 0xFF));
    // Cuts the header too when size is smaller than it, so the result has exactly the wanted
    // length in either case.
    return b.left(size);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening a file for writing does not create its folder, so the parents are made first. An
    // existing file is truncated, which lets tests reuse the same path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A bzip2 tar archive of the given members (relative names) of folder.
bool tarOf(const QString &archive, const QString &folder, const QStringList &members, bool keepDotDot = false)
{
    // P keeps member names as given. Without it tar strips a leading "../" from a name, and the
    // archive would no longer hold the member that points outside its folder.
    QStringList args{keepDotDot ? "-cjPf" : "-cjf", archive, "-C", folder};
    args << members;
    QProcess p;
    p.start(QStringLiteral("tar"), args);
    // False also when tar could not be started or took longer than a minute, so callers need no
    // check of their own for a missing program.
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// What the worker reported, gathered on the test's thread.
struct Results : QObject
{
    // Codes the tests expect: 0 done, 1 file refused at its end, 2 no matching camera or a failed
    // write, 3 no DC power, 4 file missing, too large or a refused archive, 5 stopped, busy,
    // downgrade or failed image. Comparing the whole list also catches a second result.
    QList<int> finished;
    QList<int> percentages;
    void watch(UiFwUpdateProcess *w)
    {
        // Results is the context object, so the lambda runs on the thread it lives on and the
        // lists need no lock. The connection also ends when Results is destroyed.
        connect(w, &UiFwUpdateProcess::uploadFinish, this, [this](int code) { finished << code; });
        connect(w, &UiFwUpdateProcess::sendPercentage, this, [this](int p) { percentages << p; });
    }
};

} // namespace

// The upload worker on simulated cameras: what reached the device, in order.
class TestFwUpload : public QObject
{
    Q_OBJECT
    NoWaits m_noWaits;
    // Shared by all tests of the run, so files of an earlier test are still there. Tests either
    // overwrite their paths or use folder names of their own.
    QTemporaryDir m_files;

    bool useCamera(const QString &model, int productId, const QString &entry, bool audioHid = false)
    {
        // Instances of the previous world are released before that world is replaced. The order
        // matters when a test sets up a second device after an earlier row. The entry is a
        // fragment of JSON members, such as "status":3, and may be empty.
        releaseAll();
        if (!SimWorld::instance()->resetFromJson(camera(model, productId, kSerial, entry, audioHid)))
            return false;
        // Asks for the instance at index 0 and checks that both simulated sides exist, so that
        // tests can use firmware() and hid() without null checks.
        return getUVCZirInstance(0) && firmware() && hid();
    }

    // Runs one upload on a worker of its own until it has ended.
    void upload(Results &r, const QString &device, const QString &fileName, const QString &folder, const QString &sn = kSerial,
                int index = 0, bool stopAfterFirstPercent = false)
    {
        UiFwUpdateProcess worker;
        r.watch(&worker);
        // The direct connection calls requestStop inside the emission of the percentage, before
        // the sender goes on to its next block. A queued call would have to wait for an event
        // loop, and by then the transfer might be over.
        if (stopAfterFirstPercent)
            connect(&worker, &UiFwUpdateProcess::sendPercentage, &worker, [&worker] { worker.requestStop(); },
                    Qt::DirectConnection);
        // The slot is found by name and argument types at run time. If its signature changes, this
        // still compiles, but no result ever arrives and the wait below runs into its timeout.
        QMetaObject::invokeMethod(&worker, "onFirmwareUpload", Qt::QueuedConnection, Q_ARG(QString, device),
                                  Q_ARG(QString, fileName), Q_ARG(QString, folder), Q_ARG(QString, sn), Q_ARG(int, index));
        // Waiting this way keeps the event loop running, which delivers the queued call and the
        // worker's signals. The worker is a local object, so upload must not return before the
        // result is in, except on a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!r.finished.isEmpty(), 120000);
        QTest::qWait(50); // a second result would follow at once
    }

    // An OPT47 file accepted, then the reprogram record sent through d.
    void uploadAndReprogram(IfFirmwareDownloader &d, const QString &entry)
    {
        // On success d is left pointing at the first camera with the writing started, and the
        // caller polls the status through it. Any failure here leaves only this helper, so the
        // caller has to check for it.
        QVERIFY(useCamera("OPT47", 0x0102, entry));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 3000)));
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"));
        if (QTest::currentTestFailed())
            return;
        // The reprogram record makes sense only after a complete upload, so anything but a single
        // 0 ends the helper before the record is sent.
        QCOMPARE(r.finished, QList<int>{0});
        d.cameraIndex = 0;
        const char zeros[60] = {};
        QCOMPARE(d.setIspReprogram(zeros), 0);
    }

    // Selectors of the ISP writes on both roads, UVC requests and HID reports. All UVC writes are
    // listed before the HID ones, so the order across the two roads is lost; use it for presence
    // and counts. Selector 3 carries the data blocks, 4 ends the file and 6 aborts it.
    QStringList ispWrites() const
    {
        QStringList out;
        for (const SimUvcFacet::LoggedRequest &r : uvc()->requests())
            if (r.bRequest == SimUvcFacet::SetCur && r.selector() >= 1 && r.selector() <= 6)
                out << QString::number(r.selector());
        // The size test has to come first, as the three header bytes are read after it. The casts
        // are needed because char may be signed.
        for (const SimHidFacet::SentReport &s : hid()->sentReports())
            if (s.bytes.size() > 2 && quint8(s.bytes[0]) == 8 && quint8(s.bytes[1]) == 0x10 && quint8(s.bytes[2]) <= 6)
                out << QString::number(quint8(s.bytes[2]));
        return out;
    }

private slots:
    // Runs before every test and every data row. Without it, a part unpacked by an earlier upload
    // would break the checks that a refused archive left nothing behind.
    void init() { QDir(Paths::firmwarePartsDir()).removeRecursively(); }
    void cleanup() { releaseAll(); }

    // The whole file arrives in either block size, with one percentage per
    // block at most, in the window of the device or part.
    void ispTransfer_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("percentages"); // empty: only their bounds are checked
        QTest::addColumn<int>("low");
        QTest::newRow("60-byte blocks") << "OPT47" << 0x0102 << "0.9.9" << "OPT47" << 5000 << QList<int>() << 0;
        QTest::newRow("508-byte blocks") << "OPT47" << 0x0102 << "1.0.12" << "OPT47" << 5000 << QList<int>() << 0;
        // Two blocks of 508 bytes give 1 and 2, not 50 and 100: the percentage moves by one per
        // block at most, so a short file ends far below 100.
        QTest::newRow("1016 bytes: 1 and 2") << "OPT47" << 0x0102 << "1.0.12" << "OPT47" << 1016 << QList<int>{1, 2} << 0;
        // The device name here is that of the part, RLA46, not of the model. The part's progress
        // starts after 50, so the first percentage is 51.
        QTest::newRow("audio part: from 51") << "RL46 Pro" << 0x010d << "1.0.12" << "RLA46" << 6000 << QList<int>() << 50;
    }

    void ispTransfer()
    {
        QFETCH(QString, model);
        QFETCH(int, productId);
        QFETCH(QString, version);
        QFETCH(QString, device);
        QFETCH(int, size);
        QFETCH(QList<int>, percentages);
        QFETCH(int, low);
        // Only the row for the audio part has a low bound above zero, so low also decides whether
        // the camera gets its audio HID interface.
        QVERIFY(useCamera(model, productId, QStringLiteral("\"version\":\"%1\",\"accepts\":[\"%2\"]").arg(version, device),
                          low > 0));
        const QByteArray file = image(device, size);
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), file));
        Results r;
        upload(r, device, "2.0.0.dat", m_files.filePath("fw"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{0});
        // The sizes are compared first, so a lost block shows as two numbers before the content is
        // compared as a whole.
        QCOMPARE(firmware()->receivedFile().size(), file.size());
        QVERIFY(firmware()->receivedFile() == file);
        QCOMPARE(firmware()->receivedFileNames(), QStringList{"2.0.0.dat"});
        QVERIFY(!r.percentages.isEmpty());
        if (!percentages.isEmpty())
            QCOMPARE(r.percentages, percentages);
        QCOMPARE(r.percentages.first(), low + 1);
        // Each step is exactly one, so neither a repeated percentage nor a gap passes.
        for (int i = 1; i < r.percentages.size(); ++i)
            QCOMPARE(r.percentages[i], r.percentages[i - 1] + 1);
    }

    // Refusals before anything of the file is sent.
    void refusedBeforeTransfer_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("sn");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        // With status 6 the second number of the text decides: "1,5," means no DC power and gives
        // code 3, while "1,2," below gives code 5.
        QTest::newRow("no DC power (status reason 5)") << "\"status\":6,\"statusText\":\"1,5,\"" << kSerial << 0 << 3;
        QTest::newRow("no DC power (power record)") << "\"power\":false" << kSerial << 0 << 3;
        QTest::newRow("downgrade refused") << "\"status\":6,\"statusText\":\"1,2,\"" << kSerial << 0 << 5;
        QTest::newRow("busy") << "\"status\":3" << kSerial << 0 << 5;
        QTest::newRow("foreign serial") << "" << "OTHER9" << 0 << 2;
        // Only one camera exists, at index 0. Index 5 finds none, so even the right serial number
        // cannot match and the code is 2.
        QTest::newRow("no camera: empty serial") << "" << kSerial << 5 << 2;
    }

    void refusedBeforeTransfer()
    {
        QFETCH(QString, entry);
        QFETCH(QString, sn);
        QFETCH(int, index);
        QFETCH(int, code);
        QVERIFY(useCamera("OPT47", 0x0102, entry));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 3000)));
        // The logs are emptied after the camera is set up, so that ispWrites shows only what this
        // upload sent.
        uvc()->clearRequests();
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"), sn, index);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{code});
        QVERIFY(!ispWrites().contains("2"));
        QVERIFY(!ispWrites().contains("3"));
    }

    void endRefusedWithFileError()
    {
        // The simulated device reports a file error, so the worker has to abort with selector 6
        // and end with code 1. The file name must not appear among the received files.
        QVERIFY(useCamera("OPT47", 0x0102, "\"fault\":\"ispFileErr\""));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 3000)));
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{1});
        QVERIFY(ispWrites().contains("6")); // the transfer was aborted
        QCOMPARE(firmware()->receivedFileNames(), QStringList());
    }

    void stopBetweenBlocks()
    {
        QVERIFY(useCamera("OPT47", 0x0102, "\"version\":\"1.0.12\""));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 20000)));
        uvc()->clearRequests();
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"), kSerial, 0, true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{5});
        QVERIFY(!ispWrites().contains("4"));
        // 20000 bytes make 39 full blocks of 508 and a rest of 188. Fewer than 39 data writes
        // therefore prove that the transfer stopped early, and the missing selector 4 shows that
        // the file was never ended.
        QVERIFY(ispWrites().count("3") < 20000 / 508);
        QCOMPARE(firmware()->receivedFileNames(), QStringList());
    }

    // A package for the models that write parts, images and programs: the
    // files of the package and of its inner video archive, by name.
    QString package(const QString &model, const QMap<QString, QByteArray> &outer, const QMap<QString, QByteArray> &video,
                    bool escape = false)
    {
        // Returns the folder that holds 2.0.0.dat, as upload expects it, or an empty string when a
        // step fails. Leave video empty when outer itself has a 2.0.0.video.dat, since the inner
        // archive is written under that same name.
        const QString root = m_files.filePath(model + "/pkg");
        QDir(root).removeRecursively();
        const QString inner = root + "/inner";
        const QString top = root + "/top";
        // Needed even without outer files: the inner archive is written into this folder and tar
        // changes into it.
        QDir().mkpath(top);
        for (auto it = video.begin(); it != video.end(); ++it)
            if (!writeFile(inner + "/" + it.key(), it.value()))
                return QString();
        for (auto it = outer.begin(); it != outer.end(); ++it)
            if (!writeFile(top + "/" + it.key(), it.value()))
                return QString();
        QStringList members = outer.keys();
        if (!video.isEmpty()) {
            if (!tarOf(top + "/2.0.0.video.dat", inner, video.keys()))
                return QString();
            members << "2.0.0.video.dat";
        }
        // The file lies beside top, so "../x" is its name as seen from there. tarOf has to keep
        // that name, hence the flag passed on below.
        if (escape) {
            if (!writeFile(root + "/x", "outside"))
                return QString();
            members << "../x";
        }
        const QString out = m_files.filePath(model + "/2.0.0.dat");
        QFile::remove(out);
        return tarOf(out, top, members, escape) ? m_files.filePath(model) : QString();
    }

    void reprogramModels_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("productId");
        QTest::addColumn<bool>("audioHid");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<int>>("finished");
        QTest::addColumn<int>("high"); // the end of the last progress window
        const QByteArray img0 = image("OPT", 2000), img1 = image("ISP", 3000, 2), img2 = image("AUX", 1500, 3);
        QTest::newRow("OPT31: images 0 and 1, reboot") << "OPT31" << 0x0105 << false << "\"accepts\":[\"OPT\"]"
            << QStringList{"image 0", "image 1", "reboot command"} << QList<int>{0} << 90;
        // The program is written between images 1 and 2, and the event list fixes that order. The
        // password in the entry has to equal the one reprogramModels stores in the settings.
        QTest::newRow("OPT49: images, program, image 2, reboot") << "OPT49" << 0x0108 << false
            << QStringLiteral("\"accepts\":[\"OPT\"],\"mcuPassword\":\"%1\"").arg(QString::fromLatin1(kPassword.toHex()))
            << QStringList{"image 0", "image 1", "mcu", "image 2", "reboot command"} << QList<int>{0} << 90;
        QTest::newRow("RL23: images, then the audio part") << "RL23" << 0x0106 << true << "\"accepts\":[\"RLA23\",\"OPT\"]"
            << QStringList{"image 0", "image 1", "image 2", "isp 2.0.0.audio.dat"} << QList<int>{0} << 70;
        QTest::newRow("TX35+: the video part") << "TX35+" << 0x010a << true << "\"accepts\":[\"RLV35+\"]"
            << QStringList{"isp 2.0.0.video.dat"} << QList<int>{0} << 40;
        QTest::newRow("OPT49HI: the video part, h file") << "OPT49HI" << 0x010b << false << "\"accepts\":[\"RLV49\"]"
            << QStringList{"isp 2.0.0.videoh.dat"} << QList<int>{0} << 50;
        // The device fails the first image. Neither the second image nor the reboot command may
        // follow, so the event list ends after "image 0".
        QTest::newRow("failed image: no reboot") << "OPT31" << 0x0105 << false
            << "\"accepts\":[\"OPT\"],\"fault\":\"imageFail\",\"imageFailType\":1"
            << QStringList{"image 0"} << QList<int>{5} << 90;
    }

    void reprogramModels()
    {
        QFETCH(QString, model);
        QFETCH(int, productId);
        QFETCH(bool, audioHid);
        QFETCH(QString, entry);
        QFETCH(QStringList, events);
        QFETCH(QList<int>, finished);
        QFETCH(int, high);
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::McuBootPassword, QString::fromLatin1(kPassword.toHex()));
        QVERIFY(useCamera(model, productId, entry, audioHid));
        // One set of files serves three models: OPT31 gets them directly in the package, while
        // OPT49 and RL23 get them in the inner video archive. The seeds differ, so a mix-up of two
        // files changes the bytes.
        const QMap<QString, QByteArray> images{{"update/cx3uvc.img", image("OPT", 2000)},
                                               {"update/RS_M12MO.bin", image("ISP", 3000, 2)},
                                               {"update/velkora.bin", image("AUX", 1500, 3)},
                                               {"update/quarnel_100.bin", image("AUX", 1500, 4)},
                                               {"update/boot_fprog.boot", image("BOOT", 700, 5)},
                                               {"update/velkora_35.bin", image("MCU", 300, 6)}};
        QString folder;
        if (model == "OPT31")
            folder = package(model, images, {});
        else if (model == "OPT49")
            folder = package(model, {}, images);
        else if (model == "RL23")
            folder = package(model, {{"2.0.0.audio.dat", image("RLA23", 4000)}}, images);
        else if (model == "TX35+")
            folder = package(model, {{"2.0.0.video.dat", image("RLV35+", 4000)}}, {});
        else
            folder = package(model, {{"2.0.0.videoh.dat", image("RLV49", 4000)}}, {});
        QVERIFY(!folder.isEmpty());
        Results r;
        upload(r, model, "2.0.0.dat", folder);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, finished);
        QCOMPARE(firmware()->events(), events);
        // Unlike a single transfer, a package may repeat a percentage or skip some between its
        // parts, but it must never go back.
        for (int i = 1; i < r.percentages.size(); ++i)
            QVERIFY2(r.percentages[i] >= r.percentages[i - 1], qPrintable(QString::number(i)));
        if (finished == QList<int>{0}) {
            QVERIFY(!r.percentages.isEmpty());
            QVERIFY(r.percentages.last() <= high);
            // The rows with only a video part write no images, so there is no image 0 to compare.
            if (events.first() == "image 0")
                QVERIFY(firmware()->image(0) == images.value("update/cx3uvc.img"));
        }
    }

    // A speakerphone beside a camera: its part goes through the vendor HID road.
    void speakerphonePart()
    {
        releaseAll();
        // camera() gives a JSON array with one device, and the speakerphone is appended as the
        // second. It therefore has index 1, which the upload below pairs with serial SPK1.
        QJsonArray devices = QJsonDocument::fromJson(camera("OPT47", 0x0102, "CAM1", "")).array();
        devices.append(QJsonObject{{"vendorId", "0x34a1"}, {"productId", 0x0201}, {"serialNumber", "SPK1"},
                                   {"name", "Zolt HALO63"}, {"locationId", "0x14200000"},
                                   {"firmware", QJsonObject{{"version", "1.0.30.5000"}, {"accepts", QJsonArray{"HALOA63"}}}}});
        QVERIFY(SimWorld::instance()->resetFromJson(QJsonDocument(devices).toJson()));
        QVERIFY(getUVCZirInstance(1));
        const QString folder = package("HALO63", {{"2.0.0.audio.dat", image("HALOA63", 4000)}}, {});
        QVERIFY(!folder.isEmpty());
        Results r;
        upload(r, "HALO63", "2.0.0.dat", folder, "SPK1", 1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{0});
        QCOMPARE(firmwareOf("SPK1")->events(), QStringList{"isp 2.0.0.audio.dat"});
        QVERIFY(firmwareOf("SPK1")->receivedFile() == image("HALOA63", 4000));
        QVERIFY(!r.percentages.isEmpty() && r.percentages.last() <= 50);
    }

    // A file the device cannot count in 32 bits is refused before a block
    // is sent, not announced with a cut size and sent block by block.
    void fileOverTwoGiBRefused()
    {
        QVERIFY(useCamera("OPT47", 0x0102, ""));
        QFile huge(m_files.filePath("big/2.0.0.dat"));
        QVERIFY(QDir().mkpath(m_files.filePath("big")));
        // The cast comes before the shift because 3 << 30 does not fit an int. The result,
        // 3221225472, is above 2147483647, the largest signed 32-bit number.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(3) << 30));
        huge.close();
        // A failing check returns from the test at once, so the guard is what removes the huge
        // file on every way out. It is declared after huge and thus runs while huge still exists.
        const auto removeHuge = qScopeGuard([&huge] { huge.remove(); });
        uvc()->clearRequests();
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("big"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{4});
        QVERIFY(!ispWrites().contains("2"));
        QVERIFY(!ispWrites().contains("3"));
        QVERIFY(r.percentages.isEmpty());
        QCOMPARE(firmware()->receivedFileNames(), QStringList());
    }

    // An archive declaring a 3 GiB member (sparse: a few hundred bytes) is
    // refused before anything is unpacked or sent.
    void bombArchiveRefused()
    {
        QVERIFY(useCamera("OPT31", 0x0105, "\"accepts\":[\"OPT\"]"));
        const QString src = m_files.filePath("bombsrc");
        QVERIFY(writeFile(src + "/update/cx3uvc.img", image("OPT", 2000)));
        QFile huge(src + "/update/RS_M12MO.bin");
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(3) << 30));
        huge.close();
        QVERIFY(QDir().mkpath(m_files.filePath("bomb")));
        QProcess tar;
        tar.start(QStringLiteral("tar"), {"-cSjf", m_files.filePath("bomb/2.0.0.dat"), "-C", src, "update"});
        QVERIFY(tar.waitForFinished(60000) && tar.exitCode() == 0);
        QVERIFY(huge.remove());
        // Proves that tar stored the member as sparse: the archive is small, and only its declared
        // size of 3 GiB can give it away.
        QVERIFY(QFileInfo(m_files.filePath("bomb/2.0.0.dat")).size() < 65536);
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT31", "2.0.0.dat", m_files.filePath("bomb"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{4});
        QCOMPARE(firmware()->events(), QStringList());
        // Meaningful only because init() has emptied the folder before the test.
        QVERIFY(!QFile::exists(Paths::firmwarePartsDir() + "/update/RS_M12MO.bin"));
    }

    void unsafeMemberRefused()
    {
        QVERIFY(useCamera("OPT31", 0x0105, "\"accepts\":[\"OPT\"]"));
        const QString folder = package("OPT31", {{"update/cx3uvc.img", image("OPT", 2000)}}, {}, true);
        QVERIFY(!folder.isEmpty());
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT31", "2.0.0.dat", folder);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{4});
        QCOMPARE(firmware()->events(), QStringList());
        // The harmless member is absent too, so the archive is refused as a whole instead of just
        // skipping the bad name. The next check looks where "../x" would have landed, one level
        // above the parts folder.
        QVERIFY(!QFile::exists(Paths::firmwarePartsDir() + "/update/cx3uvc.img"));
        QVERIFY(!QFile::exists(QFileInfo(Paths::firmwarePartsDir()).absolutePath() + "/x"));
    }

    // The last packet of an image is filled with 0xFF; a 300-byte program
    // goes in two records, the second filled with 0xFF, announced as three.
    void paddedPacketsAndRecords()
    {
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::McuBootPassword, QString::fromLatin1(kPassword.toHex()));
        QVERIFY(useCamera("OPT49", 0x0108,
                          QStringLiteral("\"accepts\":[\"OPT\"],\"mcuPassword\":\"%1\"").arg(QString::fromLatin1(kPassword.toHex()))));
        // 513 bytes are one more than the 512 an image packet carries, so the second packet holds
        // one real byte and 511 bytes of fill.
        const QByteArray img0 = image("OPT", 513);
        const QByteArray program = image("MCU", 300, 6);
        const QString folder = package("OPT49", {}, {{"update/cx3uvc.img", img0}, {"update/RS_M12MO.bin", image("ISP", 600, 2)},
                                                     {"update/quarnel_100.bin", image("AUX", 100, 4)},
                                                     {"update/boot_fprog.boot", image("BOOT", 700, 5)},
                                                     {"update/velkora_35.bin", program}});
        QVERIFY(!folder.isEmpty());
        hid()->clearSentReports();
        Results r;
        upload(r, "OPT49", "2.0.0.dat", folder);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{0});
        QList<QByteArray> image0Packets;
        QByteArray programHeader;
        for (const SimHidFacet::SentReport &s : hid()->sentReports()) {
            if (s.bytes.size() == 1024 && quint8(s.bytes[1]) == 2)
                image0Packets << s.bytes;
            // Several reports share the byte 37, so the two bytes at offset 12 pick out the
            // program header. The length is given explicitly to make the byte array from exactly
            // two bytes.
            if (s.bytes.size() == 1024 && quint8(s.bytes[1]) == 37 && s.bytes.mid(12, 2) == QByteArray("\x3f\x80", 2))
                programHeader = s.bytes.mid(12, 7);
        }
        QCOMPARE(image0Packets.size(), 2);
        // The packet number is stored low byte first, so the second packet, number 1, reads
        // 01000000. The record count checked further down is stored high byte first and reads
        // 0003.
        QCOMPARE(image0Packets[1].mid(8, 4).toHex(), QByteArray("01000000"));
        QCOMPARE(image0Packets[1].at(12), img0.at(512));
        QCOMPARE(image0Packets[1].mid(13, 511), QByteArray(511, char(0xFF)));
        QCOMPARE(programHeader.mid(4, 2).toHex(), QByteArray("0003"));
        // Records hold 256 bytes: 300 bytes fill one and 44 bytes of the next, and 212 bytes of
        // 0xFF complete it to 512. The boot file is compared without any fill.
        QCOMPARE(firmware()->mcuProgram(), program + QByteArray(212, char(0xFF)));
        QCOMPARE(firmware()->mcuBoot(), image("BOOT", 700, 5));
    }

    // After the end record the reprogram record starts the writing on world
    // time; the device then restarts (leaves and comes back) with the
    // version of the file it took.
    void reprogramOnWorldTime()
    {
        IfFirmwareDownloader d;
        uploadAndReprogram(d, "\"version\":\"1.0.12\",\"reprogramMs\":3000,\"rebootMs\":1000");
        if (QTest::currentTestFailed())
            return;
        QStringList seen;
        // The spies are created after the camera was set up and the upload has ended, so they
        // count only the restart.
        QSignalSpy left(SimWorld::instance(), &SimWorld::deviceDetached);
        QSignalSpy back(SimWorld::instance(), &SimWorld::deviceAttached);
        for (int step = 0; step < 6; ++step) {
            int status = -1, value = 0;
            char text[58] = {};
            // The status is asked for first and read afterwards. The text buffer is new and zeroed
            // in each pass, so a shorter text cannot keep characters of the one before.
            QCOMPARE(d.setIspStatus(0), 0);
            QCOMPARE(d.getIspStatus(status, text, value), 0);
            seen << QStringLiteral("%1:%2").arg(status).arg(QString::fromLatin1(text));
            SimWorld::instance()->advanceTime(800);
        }
        // The polls fall at 0, 800, 1600, 2400, 3200 and 4000 ms of world time. Writing takes 3000
        // ms, so status 5 first shows at the fifth poll.
        QCOMPARE(seen, (QStringList{"3:", "3:", "4:1,1", "4:1,1", "5:", "5:"}));
        SimWorld::instance()->advanceTime(1000);
        QCOMPARE(left.count(), 1);
        QCOMPARE(back.count(), 1);
        QCOMPARE(firmware()->version(), QStringLiteral("2.0.0"));
        QCOMPARE(firmware()->status(), 0);
        QCOMPARE(firmware()->events(), (QStringList{"isp 2.0.0.dat", "reprogram", "reboot"}));
    }

    // A camera that leaves in the middle of the data: the write fails.
    void cameraVanishes()
    {
        // Version 0.9.9 takes 60-byte blocks, so 3000 bytes need 50 of them and a loss after 3 is
        // well inside the data.
        QVERIFY(useCamera("OPT47", 0x0102, "\"version\":\"0.9.9\",\"fault\":\"vanish\",\"vanishAfterBlocks\":3"));
        QVERIFY(writeFile(m_files.filePath("fw/2.0.0.dat"), image("OPT47", 3000)));
        QSignalSpy left(SimWorld::instance(), &SimWorld::deviceDetached);
        Results r;
        upload(r, "OPT47", "2.0.0.dat", m_files.filePath("fw"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{2});
        // The worker's result may arrive before the detach signal, so the count is waited for
        // instead of read once.
        QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 30000);
        QVERIFY(SimWorld::instance()->devices().isEmpty());
    }

    // A device that refuses the firmware while writing it shows the error
    // status with its reason and does not restart.
    void refusedWhileWriting()
    {
        IfFirmwareDownloader d;
        uploadAndReprogram(d, "\"version\":\"1.0.12\",\"fault\":\"reprogramError\"");
        if (QTest::currentTestFailed())
            return;
        SimWorld::instance()->advanceTime(10000);
        int status = -1, value = 0;
        char text[58] = {};
        QCOMPARE(d.setIspStatus(0), 0);
        QCOMPARE(d.getIspStatus(status, text, value), 0);
        // The same status 6 that refuses an upload beforehand, here with the reason "0,3,". The
        // version must still be the old one, as no restart took place.
        QCOMPARE(status, 6);
        QCOMPARE(QString::fromLatin1(text), QStringLiteral("0,3,"));
        QCOMPARE(firmware()->version(), QStringLiteral("1.0.12"));
        QVERIFY(!firmware()->events().contains("reboot"));
    }

    void fileMissing()
    {
        QVERIFY(useCamera("OPT47", 0x0102, ""));
        Results r;
        // The folder does not exist either. A missing file gives the same code 4 as a refused one.
        upload(r, "OPT47", "9.9.9.dat", m_files.filePath("none"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.finished, QList<int>{4});
    }
};

ORBICON_TEST_MAIN(TestFwUpload)
#include "tst_fwupload.moc"
