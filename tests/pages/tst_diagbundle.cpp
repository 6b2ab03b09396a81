// The troubleshooting bundle of the diagnostics page, made with the real zip
// and read back with unzip: members, the report's lines and bytes, the
// picture rule, the folder rules, a missing archiver, and runs from the
// executor's worker thread.

#include "TestMain.h"

#include "ExtensionUnitMap.h"
#include "IfDiagnostic.h"
#include "UVCZirRegistry.h"
#include "UiDiagnosticForm.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <memory>

namespace {

QByteArray deviceJson(const char *model, const char *productId, const char *serial, const char *location)
{
    return QStringLiteral(R"({ "vendorId": "0x34a1", "productId": "%1", "serialNumber": "%2", "modelName": "%3",
        "name": "Zolt %3", "locationId": "%4", "uvc": { "profile": "maker" } })")
        .arg(QLatin1String(productId), QLatin1String(serial), QLatin1String(model), QLatin1String(location))
        .toUtf8();
}

// Replaces the simulated devices and tells whether the JSON was taken. The release comes first,
// while the old devices still exist. Commas go between entries only, so an empty list gives an
// empty array and a world without devices.
bool world(std::initializer_list<QByteArray> devices)
{
    releaseUVCZirInstance(255);
    QByteArray list;
    for (const QByteArray &d : devices)
        list += (list.isEmpty() ? "" : ", ") + d;
    return SimWorld::instance()->resetFromJson("{ \"devices\": [ " + list + " ] }");
}

// Returns what the program printed, or a text starting with "<" if it did not start, took over 30
// seconds or ended with a code other than 0. Callers that expect success look for that first
// character.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "<" + program.toUtf8() + " failed: " + p.readAllStandardError() + ">";
    return p.readAllStandardOutput();
}

// Sorted, so the order inside the archive does not matter. Upper case sorts before lower case, so
// expected lists have PeopleCounting.txt ahead of live.jpg.
QStringList members(const QString &archive)
{
    QStringList names = QString::fromUtf8(run("/usr/bin/unzip", {"-Z1", archive})).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// With -p unzip writes the bare bytes of the member, with no names and no change of line ends, so
// CR LF and JPEG data can be checked as stored.
QByteArray member(const QString &archive, const QString &name)
{
    return run("/usr/bin/unzip", {"-p", archive, name});
}

// The file closes on return, so another program can read the bytes at once.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

} // namespace

class TestDiagBundle : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiDiagnosticForm> page;
    // One entry for each settings request, so the size also tells how many runs there were.
    QList<Qt::HANDLE> settingsThreads;
    QList<Qt::HANDLE> pictureThreads;

    void makePage()
    {
        page = std::make_unique<UiDiagnosticForm>(nullptr);
        // Shortens the wait for the preview to 20 ms. The test with two requests at once raises it
        // again.
        page->setPreviewSettleMs(20);
        settingsThreads.clear();
        pictureThreads.clear();
        // What the hub and the settings page do with the bundle's requests.
        connect(page.get(), &UiDiagnosticForm::saveSettings, this, [this](QString folder) {
            // With the default connection this runs in the thread the test object lives in,
            // whichever thread emitted the signal.
            settingsThreads << QThread::currentThreadId();
            write(folder + "/settings.txt", "flipCombo=1\r\n");
        });
        // The connection is direct, so the handler runs in the emitting thread: the id it records
        // shows where the page emitted, and the picture is on disk when the emit returns.
        connect(page.get(), &UiDiagnosticForm::captureCamera, this, [this](QString folder) {
            pictureThreads << QThread::currentThreadId();
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::blue);
            // The doubled slash counts as one in a POSIX path.
            image.save(folder + "//live.jpg", "JPEG");
        }, Qt::DirectConnection);
    }

private slots:
    void initTestCase()
    {
        // Comes before the first world is loaded, so that the devices built from JSON can have
        // this facet.
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(QFile::exists("/usr/bin/zip"));
        QVERIFY(QFile::exists("/usr/bin/unzip"));
    }

    // Runs for each data row too, so no row sees the device name, settle time or thread lists of
    // the one before.
    void init() { makePage(); }
    void cleanup() { page.reset(); }

    void reportOfTwoCameras()
    {
        QVERIFY(world({deviceJson("RL46", "0x0101", "46000001", "0x14100000"),
                       deviceJson("RL46", "0x0101", "46000002", "0x14200000")}));
        // The identifier is made of location, vendor and product: 0x14100000, 34a1 and 0101 give
        // 0x1410000034a10101. The second camera differs in the location alone and gets
        // 0x1420000034a10101.
        page->onChangeDevice("RL46", "0x1410000034a10101");
        QTemporaryDir folder;
        page->onSaveLog(folder.path(), true);
        const QString archive = folder.path() + "/info.zip";
        QCOMPARE(members(archive), QStringList({"PeopleCounting.txt", "live.jpg", "result.txt", "settings.txt"}));
        const QByteArray result = member(archive, "result.txt");
        // Every line ends with CR LF.
        QVERIFY(!result.isEmpty());
        QVERIFY(result.endsWith("\r\n"));
        // Equal counts mean that no line feed stands without its carriage return.
        QCOMPARE(result.count('\n'), result.count("\r\n"));
        // The text ends with CR LF, so the split leaves an empty last entry. That is the "" at the
        // end of the expected lists.
        const QStringList lines = QString::fromUtf8(result).split("\r\n");
        // The load differs from run to run, so just the label and the closing space are checked.
        QVERIFY2(lines.at(0).startsWith("CPU Loading : ") && lines.at(0).endsWith(' '), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("Video Device : "));
        QCOMPARE(lines.at(2), QStringLiteral("RL46 (0x1410000034a10101)"));
        // A second device of the same name gets " (2)" after it; the identifier tells the two
        // apart.
        QCOMPARE(lines.at(3), QStringLiteral("RL46 (2) (0x1420000034a10101)"));
        QCOMPARE(lines.at(4), QStringLiteral("Audio Input Device : "));
        const int outputHeader = lines.indexOf("Audio Output Device : ");
        QVERIFY(lines.mid(5, outputHeader - 5).contains("Built-in Microphone"));
        const QStringList tail = lines.mid(lines.indexOf(QRegularExpression("^Current Device SN : .*")));
        // Both cameras share model and product, and the serial of either one passes.
        QVERIFY2(QStringList({"Current Device SN : 46000001", "Current Device SN : 46000002"}).contains(tail.value(0)),
                 qPrintable(tail.value(0)));
        QCOMPARE(tail.mid(1), QStringList({
                                  "Camera Focus Count : 4242",
                                  "Camera Operation Duration : 86400(Sec)",
                                  "Camera Len info : FVALUE 18 BACKLASH 5 ",
                                  "                : PI_ZOOM 1300 PI_FOCUS 1400 ",
                                  "                : BARCODE_PI_ZOOM 1100 BARCODE_PI_FOCUS 1200 ",
                                  "                : SEVEN_POINT :1 2 3 4 5 6 7",
                                  "",
                              }));
        const QStringList people = QString::fromUtf8(member(archive, "PeopleCounting.txt")).split("\r\n");
        QVERIFY2(QRegularExpression("^<Time:\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d> $").match(people.value(0)).hasMatch(),
                 qPrintable(people.value(0)));
        QCOMPARE(people.mid(1), QStringList({"People Counting: 0 ", "Meeting Interval: 0(Seconds) ", ""}));
        QCOMPARE(member(archive, "settings.txt"), QByteArray("flipCombo=1\r\n"));
        // JPEG is lossy, so the test decodes the picture and checks its width of 8, not its bytes.
        QVERIFY(QImage::fromData(member(archive, "live.jpg"), "JPEG").width() == 8);
        // Nothing but the archive is left behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"info.zip"}));
    }

    void failedReadsLeaveOutTheirLines_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<bool>("lensFails");
        QTest::addColumn<QStringList>("tail");
        const QStringList lens = {"Camera Len info : FVALUE 18 BACKLASH 5 ",
                                  "                : PI_ZOOM 1300 PI_FOCUS 1400 ",
                                  "                : BARCODE_PI_ZOOM 1100 BARCODE_PI_FOCUS 1200 ",
                                  "                : SEVEN_POINT :1 2 3 4 5 6 7"};
        // One failed read takes out more than the four lens lines: the focus count and the
        // operation duration go too, and the serial stays.
        QTest::newRow("lens record fails") << QByteArray("47000001") << true
                                           << QStringList({"Current Device SN : 47000001", ""});
        QTest::newRow("serial and lens") << QByteArray("47000001") << false
                                         << (QStringList({"Current Device SN : 47000001", "Camera Focus Count : 4242",
                                                          "Camera Operation Duration : 86400(Sec)"})
                                             + lens + QStringList{""});
    }

    void failedReadsLeaveOutTheirLines()
    {
        QFETCH(QByteArray, serial);
        QFETCH(bool, lensFails);
        QFETCH(QStringList, tail);
        QVERIFY(world({deviceJson("OPT47", "0x0102", serial.constData(), "0x14100000")}));
        if (lensFails) {
            SimUvcFacet *uvc = SimWorld::instance()->devices().first()->facet<SimUvcFacet>();
            // The unit depends on the kind of record and the model, so it is looked up for OPT47.
            // The failure covers this one unit and selector, and other reads go on.
            uvc->injectFailure({ExtensionUnitMap::unitForRead(IfDiagnostic::kLensKind, "OPT47"), IfDiagnostic::kLensSelector});
        }
        page->onChangeDevice("OPT47", "0x1410000034a10102");
        QTemporaryDir folder;
        page->onSaveLog(folder.path(), false);
        const QStringList lines = QString::fromUtf8(member(folder.path() + "/info.zip", "result.txt")).split("\r\n");
        const int afterAudio = lines.indexOf("Audio Output Device : ");
        QVERIFY(afterAudio > 0);
        // Skips the audio outputs, whose number is open, up to the first camera line. If there is
        // none, rest ends up empty and the compare fails.
        QStringList rest = lines.mid(afterAudio + 1);
        while (!rest.isEmpty() && !rest.first().startsWith("Current") && !rest.first().startsWith("Camera"))
            rest.removeFirst();
        QCOMPARE(rest, tail);
    }

    void withoutADeviceOnlyTheListsAreWritten()
    {
        QVERIFY(world({}));
        page->onChangeDevice(QString(), QString());
        QTemporaryDir folder;
        page->onSaveLog(folder.path(), true);
        const QString archive = folder.path() + "/info.zip";
        // Without a device there is no PeopleCounting.txt. The picture is still taken, as an empty
        // name is not that of a speakerphone.
        QCOMPARE(members(archive), QStringList({"live.jpg", "result.txt", "settings.txt"}));
        const QStringList lines = QString::fromUtf8(member(archive, "result.txt")).split("\r\n");
        QCOMPARE(lines.at(1), QStringLiteral("Video Device : "));
        // The audio header follows the video header directly, so no video device was listed.
        QCOMPARE(lines.at(2), QStringLiteral("Audio Input Device : "));
        const int outputs = lines.indexOf("Audio Output Device : ");
        QVERIFY(outputs > 2);
        for (const QString &line : lines.mid(outputs + 1))
            QVERIFY2(!line.startsWith("Current") && !line.startsWith("Camera"), qPrintable(line));
    }

    void pictureOnlyForCameras_data()
    {
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<bool>("savePic");
        QTest::addColumn<bool>("picture");
        QTest::newRow("camera") << "RL46" << true << true;
        QTest::newRow("no picture asked") << "RL46" << false << false;
        QTest::newRow("speakerphone") << "HALO63" << true << false;
        QTest::newRow("speakerphone, any case") << "halo80" << true << false;
    }

    void pictureOnlyForCameras()
    {
        QFETCH(QString, deviceName);
        QFETCH(bool, savePic);
        QFETCH(bool, picture);
        QVERIFY(world({deviceJson("RL46", "0x0101", "46000001", "0x14100000")}));
        // The world holds an RL46 in each row; the name given here decides about the picture.
        page->onChangeDevice(deviceName, QString());
        QList<bool> preview;
        connect(page.get(), &UiDiagnosticForm::changeCameraState, this, [&preview](bool on) { preview << on; });
        QTemporaryDir folder;
        page->onSaveLog(folder.path(), savePic);
        QCOMPARE(members(folder.path() + "/info.zip").contains("live.jpg"), picture);
        // Around a picture the preview is switched on and then off. Without one it is not touched,
        // not even switched off.
        QCOMPARE(preview, picture ? QList<bool>({true, false}) : QList<bool>());
    }

    void anOldArchiveIsReplaced()
    {
        QVERIFY(world({deviceJson("RL46", "0x0101", "46000001", "0x14100000")}));
        QTemporaryDir folder;
        const QString archive = folder.path() + "/info.zip";
        write(folder.path() + "/old.txt", "old");
        QCOMPARE(run("/usr/bin/zip", {"-j", archive, folder.path() + "/old.txt"}).startsWith('<'), false);
        QVERIFY(members(archive).contains("old.txt"));
        page->onSaveLog(folder.path(), false);
        // zip adds to an archive that exists, so old.txt would still be listed here if the old
        // archive had not been removed first.
        QCOMPARE(members(archive), QStringList({"PeopleCounting.txt", "result.txt", "settings.txt"}));
        // It holds the logs: the user's alone.
        QCOMPARE(QFileInfo(archive).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    void theUsersDebugFolderIsLeftAlone()
    {
        QVERIFY(world({deviceJson("RL46", "0x0101", "46000001", "0x14100000")}));
        QTemporaryDir folder;
        // The folder and its file are there before the run, so a run that used this name for its
        // own files and cleaned up afterwards would lose them.
        QVERIFY(QDir().mkpath(folder.path() + "/debug"));
        write(folder.path() + "/debug/mine.txt", "keep me");
        page->onSaveLog(folder.path(), false);
        QCOMPARE(members(folder.path() + "/info.zip"), QStringList({"PeopleCounting.txt", "result.txt", "settings.txt"}));
        QFile mine(folder.path() + "/debug/mine.txt");
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("keep me"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"debug", "info.zip"}));
    }

    void withoutTheArchiverNothingIsLeft_data()
    {
        QTest::addColumn<QString>("archiver");
        QTest::newRow("missing") << "/nonexistent/zip";
        // This one starts and ends with an error code, while the path above cannot be started at
        // all.
        QTest::newRow("failing") << "/bin/false";
    }

    void withoutTheArchiverNothingIsLeft()
    {
        QFETCH(QString, archiver);
        QVERIFY(world({deviceJson("RL46", "0x0101", "46000001", "0x14100000")}));
        QTemporaryDir folder;
        write(folder.path() + "/info.zip", "an old archive");
        page->setArchiver(archiver);
        page->onSaveLog(folder.path(), true);
        // The old archive has to go as well, so an info.zip found after a run is one that run
        // made. Hidden entries are listed too, which would show leftover working files.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void fromTheWorkerTheGuiStepsRunOnTheGuiThread()
    {
        QVERIFY(world({deviceJson("RL46", "0x0101", "46000001", "0x14100000")}));
        page->onChangeDevice("RL46", QString());
        QTemporaryDir folder;
        QFuture<void> worker = QtConcurrent::run([this, &folder] { page->onSaveLog(folder.path(), true); });
        // The worker's requests are carried out by this thread's event loop. Blocking here until
        // the worker ends would leave them waiting. The loop also keeps folder, captured by
        // reference, alive long enough.
        while (!worker.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCOMPARE(settingsThreads, QList<Qt::HANDLE>({QThread::currentThreadId()}));
        QCOMPARE(pictureThreads, QList<Qt::HANDLE>({QThread::currentThreadId()}));
        QCOMPARE(members(folder.path() + "/info.zip"), QStringList({"PeopleCounting.txt", "live.jpg", "result.txt", "settings.txt"}));
    }

    void aRequestDuringARunGetsThatRunsArchive()
    {
        QVERIFY(world({deviceJson("RL46", "0x0101", "46000001", "0x14100000")}));
        page->onChangeDevice("RL46", QString());
        // The long settle time keeps the first run busy while the second request comes in.
        page->setPreviewSettleMs(1500);
        QTemporaryDir folder;
        QFuture<void> first = QtConcurrent::run([this, &folder] { page->onSaveLog(folder.path(), true); });
        // Waits, with events running, until the first run has reached one of its handlers. Before
        // that, the second request might be the one that starts the run.
        QTRY_COMPARE(pictureThreads.size() + settingsThreads.size() > 0, true);
        // The trailing slash writes the same folder in another way, and it must still count as the
        // same one.
        QFuture<void> second = QtConcurrent::run([this, &folder] { page->onSaveLog(folder.path() + "/", true); });
        while (!first.isFinished() || !second.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One run made the archive both requests get.
        QCOMPARE(settingsThreads.size(), 1);
        // unzip -tq checks the stored data of the members, so an archive spoilt by two writers
        // would fail here.
        QCOMPARE(run("/usr/bin/unzip", {"-tq", folder.path() + "/info.zip"}).startsWith("No errors"), true);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"info.zip"}));
    }
};

ORBICON_TEST_MAIN_GUI(TestDiagBundle)
#include "tst_diagbundle.moc"
