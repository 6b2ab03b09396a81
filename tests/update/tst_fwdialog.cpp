// The firmware update dialog: the model and version rules as tables, and the
// silent road over a loopback download host and a simulated camera, from the
// configuration to the firmware file handed to the upload worker.

#include "TestMain.h"

#include "FirmwarePackages.h"
#include "FirmwareWorld.h"
#include "LoopbackHttpServer.h"
#include "StallMeter.h"

#include "FirmwareCheck.h"
#include "IfFirmwareDownloader.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "KespaZirFWUpdater.h"
#include "UiFirmwareUpdateDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>


using namespace FirmwareWorld;
using FirmwarePackages::crcText;
using FirmwarePackages::zipOf;

namespace {

// The serial number given to the simulated cameras; silentRoad() expects the same one to be handed
// to the upload worker.
const QString kSerial = QStringLiteral("SN047");

// Finds the label by its object name and uses it unchecked, so renaming promptLabel in the dialog
// crashes the tests that call this.
QString promptOf(const UiFirmwareUpdateDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("promptLabel"))->text();
}

// Shortens the three waits that the tests sit through to 10 ms; the other intervals keep their
// defaults. Tests that wait with QTRY or qWait rely on these short values.
FirmwareDialogIntervals quickIntervals()
{
    FirmwareDialogIntervals iv;
    iv.abNormalMs = 10;
    iv.okRestartMs = 10;
    iv.restartTickMs = 10;
    return iv;
}

// Writes the bytes to a file with a random name, so the rows that share one folder do not
// overwrite each other. The QFile closes on return, which puts the content on disk before the
// caller reads it. The path is good for as long as the folder object lives.
QString writeTemp(QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("cfg%1").arg(QRandomGenerator::global()->generate()));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace

// Each test builds its own dialog. Many call the timer slots themselves, so the number of ticks is
// exact and no real time has to pass. The camera registry, the simulated world and the stored
// settings are shared by all tests, so a test that depends on them sets them up first.
class TestFwDialog : public QObject
{
    Q_OBJECT
    NoWaits m_noWaits;
    // Holds the files that writeTemp() makes for configValues(); the folder is deleted with the
    // test object.
    QTemporaryDir m_files;

private slots:
    // Qt Test runs this once before the first test, so the updater's single instance exists before
    // any dialog is built.
    void initTestCase()
    {
        KespaZirFWUpdater::getInstance();
    }

    // A model is found by its name inside the device name, whatever the case and the text around
    // it. The longer names have to be tried first: OPT31+ contains OPT31, and OPT47 Pro2 contains
    // OPT47 Pro. A name that is not listed falls back to a code chosen by the firmware type.
    void sectionCodes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("code");
        QTest::newRow("OPT31+ with number") << "Zolt OPT31+ (2)" << 10 << "W432";
        QTest::newRow("OPT31") << "OPT31 (1)" << 10 << "W6E2";
        QTest::newRow("OPT14 Content") << "OPT14 Content" << 10 << "W492C";
        QTest::newRow("OPT14") << "opt14" << 10 << "W492";
        // OPT49HI has no code of its own here: OPT49 is part of its name, so it gets that model's
        // W422.
        QTest::newRow("OPT49HI takes OPT49") << "OPT49HI" << 10 << "W422";
        QTest::newRow("OPT47 Pro2 before OPT47 Pro") << "OPT47 Pro2" << 10 << "W463";
        QTest::newRow("OPT47 Pro") << "OPT47 Pro" << 10 << "W462";
        QTest::newRow("TX35+ before TX35") << "TX35+" << 10 << "W442";
        // The same unlisted name gives three codes, so the type alone decides here: 20 gives Q7M0,
        // 10 gives Q7N0E and 12 gives Q7N0.
        QTest::newRow("unlisted, type 20") << "Other" << 20 << "Q7M0";
        QTest::newRow("unlisted, type 10") << "Other" << 10 << "Q7N0E";
        QTest::newRow("unlisted, type 12") << "Other" << 12 << "Q7N0";
    }
    // getSectionCode() takes the model from deviceName, so the name is set before the call.
    void sectionCodes()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, code);
        UiFirmwareUpdateDialog dialog;
        dialog.deviceName = name;
        QCOMPARE(dialog.getSectionCode(type), code);
    }

    void configValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QByteArray("[W492]\nVersion=\"1.0.1042.1\"\n") << "W492" << "Version" << "1.0.1042.1";
        // A section is matched by the start of its name, so a search for W492 stops at [W492C]
        // when that comes first and returns 9.9. The order of the sections in the configuration
        // therefore matters.
        QTest::newRow("W492C above W492") << QByteArray("[W492C]\nVersion=\"9.9\"\n[W492]\nVersion=\"1.0\"\n") << "W492"
                                          << "Version" << "9.9";
        // The key is searched as text within the line. ForceUpdateStartVersion contains Version,
        // so the line that comes first wins and gives 1.0.1, not 2.0.
        QTest::newRow("force version first") << QByteArray("[Q7N0]\nForceUpdateStartVersion=\"1.0.1\"\nVersion=\"2.0\"\n")
                                             << "Q7N0" << "Version" << "1.0.1";
        // Without a closing quote the value runs to the end of the line and keeps the line break.
        QTest::newRow("no second quote") << QByteArray("[Q7N0]\nVersion=\"2.0\n") << "Q7N0" << "Version" << "2.0\n";
        // The search ends at the next section header: the Version under [W1] is not taken for
        // Q7N0, and the result is empty. A section that does not exist gives the same empty
        // result.
        QTest::newRow("key in the next section") << QByteArray("[Q7N0]\nPath=\"x\"\n[W1]\nVersion=\"2\"\n") << "Q7N0"
                                                 << "Version" << "";
        QTest::newRow("no section") << QByteArray("[W1]\nVersion=\"2\"\n") << "Q7N0" << "Version" << "";
        QTest::newRow("line ends at a zero byte") << QByteArray("[Q7N0]\nVer\0sion=\"1\"\nVersion=\"3\"\n", 37) << "Q7N0"
                                                  << "Version" << "3";
    }
    void configValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(FirmwareCheck::readValue(writeTemp(m_files, file), section, key), value);
    }

    // Versions are compared as text. Between 1.0.1039.9 and 1.0.1039.10 the first difference is 9
    // against 1, so .10 counts as older and .9 is offered over it. An equal or an empty latest
    // version offers nothing.
    void offers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("offered");
        QTest::newRow(".9 vs .10: text order") << "OPT47" << "1.0.1039.9" << "1.0.1039.10" << false;
        QTest::newRow(".10 vs .9") << "OPT47" << "1.0.1039.10" << "1.0.1039.9" << true;
        QTest::newRow("same") << "OPT47" << "1.0.1042.1" << "1.0.1042.1" << false;
        QTest::newRow("empty latest") << "OPT47" << "1.0.1042.1" << "" << false;
        QTest::newRow("HALO61 1.26 whatever the latest") << "HALO61" << "1.0.1.26" << "0.0" << true;
        QTest::newRow("HALO61 1.25 never") << "HALO61" << "1.0.1.25" << "9.9.9.9" << false;
        QTest::newRow("HALO61 major 2 behind") << "HALO61" << "1.0.2.1" << "1.0.2.2" << true;
    }
    void offers()
    {
        QFETCH(QString, name);
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, offered);
        QCOMPARE(FirmwareCheck::offersUpdate(name, current, latest), offered);
    }

    void uploadVerdicts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("verdict");
        // The verdicts travel through the table as plain ints, so the enum needs no registration
        // with Qt's meta-type system, and they are cast back to int for the comparison.
        const int start = int(FirmwareCheck::UploadVerdict::Start);
        const int wrong = int(FirmwareCheck::UploadVerdict::WrongFirmware);
        const int down = int(FirmwareCheck::UploadVerdict::CantDowngrade);
        // The third number decides. Going from 1042 back to 1040 is refused as a downgrade, but
        // 1041 is odd and may be loaded although it is lower.
        QTest::newRow("downgrade") << "OPT47" << "1.0.1042.1" << "1.0.1040.5" << down;
        QTest::newRow("odd major may go back") << "OPT47" << "1.0.1042.1" << "1.0.1041.5" << start;
        // 1040 and 2040 belong to different firmware types, so the file is wrong for the device
        // although its number is higher. The last row refuses a HALO61 a file of type 0 in the
        // same way.
        QTest::newRow("other type") << "OPT47" << "1.0.1040.1" << "1.0.2040.1" << wrong;
        QTest::newRow("newer") << "OPT47" << "1.0.1040.1" << "1.0.1042.1" << start;
        QTest::newRow("HALO61 to type 0") << "HALO61" << "1.0.1.25" << "1.0.2.1" << wrong;
    }
    void uploadVerdicts()
    {
        QFETCH(QString, name);
        QFETCH(QString, current);
        QFETCH(QString, file);
        QFETCH(int, verdict);
        QCOMPARE(int(FirmwareCheck::uploadVerdict(name, current, file)), verdict);
    }

    // The version is the file name without its .dat ending, and it counts only with enough parts:
    // 1.0 has a single dot and gives an empty text, just as fw does.
    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::newRow("fw.dat ignored") << "fw.dat" << "";
        QTest::newRow("version") << "1.0.1042.1.dat" << "1.0.1042.1";
        QTest::newRow("one dot") << "1.0.dat" << "";
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QCOMPARE(FirmwareCheck::versionOfFileName(name), version);
    }

    // Codes 1, 2, 3 and 5 share the message FAILED, and 4 has its own, WRONG_FW. Codes the dialog
    // does not know, here 7 and -1, send nothing, and neither does success.
    void uploadCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("1") << 1 << "FAILED";
        QTest::newRow("2") << 2 << "FAILED";
        QTest::newRow("3") << 3 << "FAILED";
        QTest::newRow("4") << 4 << "WRONG_FW";
        QTest::newRow("5") << 5 << "FAILED";
        QTest::newRow("7") << 7 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void uploadCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        UiFirmwareUpdateDialog dialog;
        dialog.deviceName = QStringLiteral("OPT47");
        // The spy is connected before the slot runs; a signal sent earlier would be missed.
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        dialog.onUploadFinish(code);
        QCOMPARE(msgs.count(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(msgs.first().first().toString(), message);
        // Success for this model is the confirmation page: "Continue" takes the reprogram road.
        auto *next = dialog.findChild<QPushButton *>(QStringLiteral("downloadUpdateButton"));
        // The dialog is never shown, so isVisible() would be false for the button in any case.
        // isVisibleTo() tells whether it would appear once the dialog is shown.
        const bool confirmation = next->isVisibleTo(&dialog) && next->isEnabled() && next->text() == QLatin1String("Continue");
        QCOMPARE(confirmation, code == 0);
        QCOMPARE(promptOf(dialog).startsWith(QLatin1String("<font color = 'red'>Please make sure USB & Power")), code == 0);
    }

    // The text is "part,parts" and the byte is the percentage within that part, both mapped into
    // the window from 40 to 90. For "1,2" at 50 that is 40 + 50 * 0.5 / 2 = 52.5, cut to 52. For
    // "2,2" at 0 one whole part is done, so 40 + 25 = 65.
    void reprogramPercents_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("lastByte");
        QTest::addColumn<int>("percent");
        QTest::newRow("1,2 with 50") << QByteArray("1,2") << 50 << 52;
        QTest::newRow("2,2 with 0") << QByteArray("2,2") << 0 << 65;
        // Part 0 means that nothing has begun, so the result is 0 and not the window's lower end.
        // A part count of 0 gives 0 too, which keeps the division from being by zero.
        QTest::newRow("0,1") << QByteArray("0,1") << 0 << 0;
        QTest::newRow("no part count") << QByteArray("1,0") << 50 << 0;
    }
    void reprogramPercents()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, lastByte);
        QFETCH(int, percent);
        // The OPT14's window.
        QCOMPARE(UiFirmwareUpdateDialog::reprogramPercent(text.constData(), lastByte, 40, 90), percent);
    }

    // The limit is the number of restart checks that may find no device before the dialog gives
    // up. It goes by the model's name within the device name: OPT47 Pro gets 100 ticks, OPT14 gets
    // 50.
    void restartLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit");
        QTest::newRow("OPT47") << "OPT47 Pro" << 100;
        QTest::newRow("RL46") << "RL46 Pro" << 100;
        QTest::newRow("TX38") << "TX38" << 100;
        QTest::newRow("OPT14") << "OPT14" << 50;
    }
    void restartLimits()
    {
        QFETCH(QString, name);
        QFETCH(int, limit);
        QCOMPARE(UiFirmwareUpdateDialog::restartLimit(name), limit);
    }

    // The library's progress is scaled to nine tenths: 50 is reported as 45, and 99 as 89 (89.1
    // cut).
    void libraryPolls_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QStringList>("msgs");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("restart");
        const int checked = UiFirmwareUpdateDialog::StateChecked;
        const int updating = UiFirmwareUpdateDialog::StateUpdating;
        const int idle = UiFirmwareUpdateDialog::StateIdle;
        QTest::newRow("writing at 50") << int(KespaZirFWUpdater::Updating) << 50 << QStringList{"UPDATING,45"} << updating
                                       << false;
        QTest::newRow("writing at 0") << int(KespaZirFWUpdater::Updating) << 0 << QStringList{"UPDATING,0"} << updating
                                      << false;
        QTest::newRow("writing at 99") << int(KespaZirFWUpdater::Updating) << 99 << QStringList{"UPDATING,89"} << updating
                                       << false;
        // The wait for the reboot and the completed write are handled alike: no message yet, but
        // the restart check is pending. The final result has to come from that check, once the
        // device is back or the limit is passed.
        QTest::newRow("waiting for the reboot") << int(KespaZirFWUpdater::RebootWaiting) << 100 << QStringList() << checked
                                                << true;
        QTest::newRow("completed") << int(KespaZirFWUpdater::Completed) << 100 << QStringList() << checked << true;
        QTest::newRow("failed") << int(KespaZirFWUpdater::Failed) << 30 << QStringList{"FAILED"} << idle << false;
        QTest::newRow("write failed") << int(KespaZirFWUpdater::WriteFailed) << 30 << QStringList{"WRITE_FAILED"} << idle
                                      << false;
        // A failed verification is reported with the same text as a failed write, and both return
        // the dialog to idle.
        QTest::newRow("verify failed") << int(KespaZirFWUpdater::VerifyFailed) << 30 << QStringList{"WRITE_FAILED"}
                                       << idle << false;
        QTest::newRow("idle") << int(KespaZirFWUpdater::Idle) << 0 << QStringList() << checked << false;
    }
    void libraryPolls()
    {
        QFETCH(int, status);
        QFETCH(int, progress);
        QFETCH(QStringList, msgs);
        QFETCH(int, state);
        QFETCH(bool, restart);
        UiFirmwareUpdateDialog dialog;
        QSignalSpy sent(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        // Hands over one poll result directly, so neither the library nor its timer has to run.
        dialog.applyLibraryStatus(status, progress);
        QStringList got;
        for (const QList<QVariant> &m : sent)
            got << m.first().toString();
        QCOMPARE(got, msgs);
        QCOMPARE(dialog.state, state);
        QCOMPARE(dialog.restartPending(), restart);
    }

    // OPT14 has a limit of 50. Fifty ticks without a device stay silent, and the 51st sends FAILED
    // and returns the dialog to idle. The world is loaded empty so that no camera of an earlier
    // test is found.
    void restartCheckWithoutDevicesFailsAtTheLimit()
    {
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        UiFirmwareUpdateDialog dialog;
        dialog.deviceName = QStringLiteral("OPT14");
        dialog.state = UiFirmwareUpdateDialog::StateUploading;
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        for (int i = 0; i < 50; ++i)
            dialog.onRestartTimerTimeout();
        QCOMPARE(msgs.count(), 0);
        dialog.onRestartTimerTimeout();
        QCOMPARE(msgs.count(), 1);
        QCOMPARE(msgs.first().first().toString(), QStringLiteral("FAILED"));
        QCOMPARE(dialog.state, int(UiFirmwareUpdateDialog::StateIdle));
    }

    // A new dialog starts with one dot, so the first tick shows two, then three, then one again.
    void dotTicksCycleThroughThreeDots()
    {
        UiFirmwareUpdateDialog dialog;
        QStringList endings;
        for (int i = 0; i < 4; ++i) {
            dialog.onDotTimerTimeout();
            const QString text = promptOf(dialog);
            // The dots follow the last "firmware" in the prompt, and 8 is the length of that word.
            endings << text.mid(text.lastIndexOf(QLatin1String("firmware")) + 8);
        }
        QCOMPARE(endings, (QStringList{"..", "...", ".", ".."}));
    }

    // All rows see one tick. OPT49 and OPT47 Pro2 have a wording of their own that shows three
    // dots after it, where the others show two.
    void uploadingDotsByModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("OPT51") << "Zolt OPT51" << "Uploading to device..";
        QTest::newRow("HALO80") << "HALO80" << "Uploading to device..";
        QTest::newRow("OPT49") << "Zolt OPT49" << "Updating the device...";
        QTest::newRow("OPT47 Pro2") << "Zolt OPT47 Pro2" << "Updating the device...";
        QTest::newRow("OPT47") << "Zolt OPT47" << "Uploading to device..";
    }
    void uploadingDotsByModel()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        UiFirmwareUpdateDialog dialog;
        dialog.deviceName = name;
        dialog.state = UiFirmwareUpdateDialog::StateUploading;
        dialog.onDotTimerTimeout();
        QCOMPARE(promptOf(dialog), text);
    }

    // The box is ticked to stop the reminders, so the stored answer is the reverse of its state:
    // ticked writes No, cleared writes Yes.
    void reminderBoxWritesTheStoredAnswer()
    {
        UiFirmwareUpdateDialog dialog;
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("remindCheck"));
        // Each call reads through a new IniSettings, so the test sees what was stored and not what
        // the dialog remembers.
        const auto stored = [] {
            return IniSettings().value(IniKeys::AppInfo::File, IniKeys::AppInfo::Config, IniKeys::AppInfo::Remind).toString();
        };
        box->setChecked(true);
        QCOMPARE(stored(), QStringLiteral("No"));
        box->setChecked(false);
        QCOMPARE(stored(), QStringLiteral("Yes"));
    }

    // OK has two meanings. Normally it accepts and closes the dialog without a message. In
    // StateFailed it keeps the dialog open and starts the restart check, which here ends in FAILED
    // because the world has no device.
    void okClosesUnlessTheDeviceWasGivenUp()
    {
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        UiFirmwareUpdateDialog dialog;
        // The restart check begins after okRestartMs and repeats every restartTickMs; at the
        // default lengths the wait below could run out.
        dialog.setIntervals(quickIntervals());
        dialog.deviceName = QStringLiteral("OPT14");
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        dialog.show();
        dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(msgs.count(), 0);

        dialog.show();
        dialog.setResult(0);
        dialog.state = UiFirmwareUpdateDialog::StateFailed;
        dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        QVERIFY(dialog.isVisible());
        // The restart check, with no device and no ticks to wait for.
        QTRY_COMPARE(msgs.count(), 1);
        QCOMPARE(msgs.first().first().toString(), QStringLiteral("FAILED"));
        QCOMPARE(promptOf(dialog), QStringLiteral("Restarted, but device not found..."));
    }

    // Closing the dialog by itself cancels a download, reports not busy and clears the registry's
    // flag. The flag belongs to the whole process, so leaving it set would outlast the dialog.
    void closingReportsReadyAndClearsTheUpdatingFlag()
    {
        UiFirmwareUpdateDialog dialog;
        QSignalSpy busy(&dialog, &UiFirmwareUpdateDialog::updateFWing);
        QSignalSpy cancels(&dialog, &UiFirmwareUpdateDialog::cancelDownloading);
        // Set by hand here, so the check at the end shows that closing is what cleared it.
        UVCZirRegistry::instance()->firmwareUpdating = true;
        dialog.show();
        dialog.close();
        QCOMPARE(cancels.count(), 1);
        QCOMPARE(busy.count(), 1);
        QCOMPARE(busy.first().first().toBool(), false);
        QVERIFY(!UVCZirRegistry::instance()->firmwareUpdating);
    }

    // Six ticks in a row without a device make the dialog give up; five do not. One tick that
    // finds the device sets the count back to 0.
    void missingDeviceTicks_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<bool>("foundAfter");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("five, then back") << 5 << true << QStringList();
        QTest::newRow("five, then five more") << 5 << false << QStringList();
        QTest::newRow("six") << 6 << false << QStringList{"FAILED"};
    }
    // The first ticks run against an empty world. Then the device may come back, either to show
    // the counter at 0 or to begin a second run of five that must not add up with the first to
    // ten.
    void missingDeviceTicks()
    {
        QFETCH(int, missing);
        QFETCH(bool, foundAfter);
        QFETCH(QStringList, messages);
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        UiFirmwareUpdateDialog dialog;
        dialog.setIntervals(quickIntervals());
        dialog.deviceName = QStringLiteral("OPT47");
        dialog.state = UiFirmwareUpdateDialog::StateUpdating;
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        for (int i = 0; i < missing; ++i)
            dialog.onReprogramTimerTimeout();
        if (foundAfter) {
            // The new world is loaded before the old cameras are released and the device is opened
            // again. The next tick has to find an open camera, or it would count as the sixth
            // missing one.
            QVERIFY(SimWorld::instance()->resetFromJson(camera("OPT47", 0x0102, kSerial, "\"version\":\"1.0.1040.1\"", true)));
            releaseAll();
            QVERIFY(getUVCZirInstance(255));
            dialog.onReprogramTimerTimeout();
            QCOMPARE(dialog.deviceMissingTicks, 0);
        } else if (messages.isEmpty()) {
            // The count started again: five more are still not six in a row.
            QVERIFY(SimWorld::instance()->resetFromJson(camera("OPT47", 0x0102, kSerial, "\"version\":\"1.0.1040.1\"", true)));
            releaseAll();
            QVERIFY(getUVCZirInstance(255));
            dialog.onReprogramTimerTimeout();
            QVERIFY(SimWorld::instance()->resetFromJson("[]"));
            for (int i = 0; i < 5; ++i)
                dialog.onReprogramTimerTimeout();
        }
        QStringList got;
        for (const QList<QVariant> &m : msgs)
            got << m.first().toString();
        QCOMPARE(got, messages);
        // The failed state and the FAILED message belong together: one without the other fails
        // here.
        QCOMPARE(dialog.state == UiFirmwareUpdateDialog::StateFailed, !messages.isEmpty());
        if (!messages.isEmpty()) {
            // Giving up starts the countdown page.
            QTRY_VERIFY(promptOf(dialog).startsWith(QLatin1String("An unexpected error has occured!")));
        } else {
            // Something that must not happen can only be waited for: 50 ms is several times the
            // countdown's 10 ms interval, so a countdown started by mistake would have shown its
            // text by now.
            QTest::qWait(50);
            QVERIFY(!promptOf(dialog).startsWith(QLatin1String("An unexpected error")));
        }
    }

    // However far a worker's count runs, the bar and the page's report stay
    // within 0..100.
    void percentagesStayWithinTheBar_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("shown");
        // 57 passes unchanged, 250 is cut to 100 and -5 is raised to 0.
        QTest::newRow("inside") << 57 << 57;
        QTest::newRow("past the end") << 250 << 100;
        QTest::newRow("below zero") << -5 << 0;
    }
    // The limited value has to appear in three places: the message to the page, the bar and the
    // label beside it.
    void percentagesStayWithinTheBar()
    {
        QFETCH(int, given);
        QFETCH(int, shown);
        UiFirmwareUpdateDialog dialog;
        dialog.state = UiFirmwareUpdateDialog::StateUploading;
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        dialog.onSendPercentage(given);
        QCOMPARE(msgs.count(), 1);
        QCOMPARE(msgs.first().first().toString(), QStringLiteral("UPLOADING,%1").arg(shown));
        QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("fwProgressBar"))->value(), shown);
        // In "%1%" only %1 is replaced; the last sign stays and gives "57%".
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("percentageLabel"))->text(), QStringLiteral("%1%").arg(shown));
    }

    // The countdown lasts 600 seconds. After 130 the bar shows 130 * 100 / 600 = 21, cut down. The
    // label gives the whole minutes left plus one: 470 seconds are 7 full minutes, shown as 8.
    // That is why it starts at 11 and still says 1 at the last second.
    void abnormalCountdown_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("label");
        QTest::newRow("at once") << 0 << 0 << "Time remaining: 11 mins";
        QTest::newRow("130 s") << 130 << 21 << "Time remaining: 8 mins";
        QTest::newRow("599 s") << 599 << 99 << "Time remaining: 1 mins";
        // A bar of -1 marks the row in which the countdown is over and the replug page is
        // expected.
        QTest::newRow("600 s: replug") << 600 << -1 << "";
    }
    void abnormalCountdown()
    {
        QFETCH(int, seconds);
        QFETCH(int, bar);
        QFETCH(QString, label);
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson("[]"));
        UiFirmwareUpdateDialog dialog;
        FirmwareDialogIntervals iv = quickIntervals();
        iv.abNormalMs = 3600000; // ticks come from the test only
        dialog.setIntervals(iv);
        // The dialog reads the time from this variable, in milliseconds, so ten minutes pass by
        // adding to it.
        qint64 now = 5000000;
        dialog.setClock([&now] { return now; });
        dialog.deviceName = QStringLiteral("OPT47");
        // Six ticks without a device are what starts the countdown, so its start time is taken
        // from the clock here, before the clock is moved on.
        for (int i = 0; i < 6; ++i)
            dialog.onReprogramTimerTimeout();
        now += qint64(seconds) * 1000;
        dialog.onAbNormalTimeout();
        auto *progress = dialog.findChild<QProgressBar *>(QStringLiteral("fwProgressBar"));
        auto *percentage = dialog.findChild<QLabel *>(QStringLiteral("percentageLabel"));
        // While time is left the dialog stays hidden and only its widgets are updated. At the end
        // it has to show itself, as the checks below expect.
        if (bar >= 0) {
            QCOMPARE(progress->value(), bar);
            QCOMPARE(percentage->text(), label);
            QVERIFY(!dialog.isVisible());
            return;
        }
        QVERIFY(dialog.isVisible());
        QCOMPARE(promptOf(dialog), QStringLiteral("Replug in your USB cable and click \"OK\""));
        auto *replug = dialog.findChild<QLabel *>(QStringLiteral("replugLabel"));
        QVERIFY(replug->isVisible());
        // The animation is there and plays: a picture with more than one frame.
        QMovie *movie = replug->movie();
        QVERIFY(movie);
        QVERIFY2(movie->isValid(), qPrintable(movie->lastErrorString()));
        // A file that loads but holds one still picture would pass the validity check, so the
        // frames are counted as well.
        QVERIFY(movie->frameCount() > 1);
        QCOMPARE(movie->state(), QMovie::Running);
        QVERIFY(!movie->currentPixmap().isNull());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->isVisible());
        QVERIFY(!progress->isVisible());
    }

    // applyResetGeometry() has no effect until onResetStyleSheet() has been called. Both widgets
    // are compared with their positions from before, then with the wide layout, given as x, y,
    // width and height.
    void wideLayoutOnlyAfterTheReset()
    {
        UiFirmwareUpdateDialog dialog;
        auto *prompt = dialog.findChild<QLabel *>(QStringLiteral("promptLabel"));
        auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"));
        const QRect promptBefore = prompt->geometry();
        const QRect cancelBefore = cancel->geometry();
        dialog.applyResetGeometry();
        QCOMPARE(prompt->geometry(), promptBefore);
        QCOMPARE(cancel->geometry(), cancelBefore);
        dialog.onResetStyleSheet();
        dialog.applyResetGeometry();
        QCOMPARE(prompt->geometry(), QRect(33, 6, 607, 135));
        QCOMPARE(cancel->geometry(), QRect(259, 209, 180, 47));
    }

    // Once the network is reported as silent, the next dot tick must show the error text and no
    // longer write the version line over it.
    void unansweredCheckShowsTheNoInternetText()
    {
        UiFirmwareUpdateDialog dialog;
        dialog.onDotTimerTimeout();
        QVERIFY(promptOf(dialog).startsWith(QLatin1String("Current firmware version:")));
        dialog.onNetworkNoResponding();
        dialog.onDotTimerTimeout();
        QCOMPARE(promptOf(dialog),
                 QStringLiteral("No Internet connection or not able to locate server,\nplease check back later."));
    }

    void startUpReminder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("latestKnown");
        QTest::addColumn<QString>("remind");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QString>("latestExp");
        QTest::addColumn<int>("offer");
        QTest::addColumn<bool>("remindYes");
        // Later is the ordinary offer and can be silenced by the stored answer No. Now is given
        // although the answer is No, as the rows for the models with expansion units show.
        const int none = FirmwareCheck::Reminder::None;
        const int later = FirmwareCheck::Reminder::Later;
        const int now = FirmwareCheck::Reminder::Now;
        // Three entries, because startUpReminder() reads exactly three units by index; an empty
        // text stands for a unit that is not there.
        const QStringList noUnits{"", "", ""};
        QTest::newRow("first start, at the latest") << "OPT47" << "1.0.1042.1" << "1.0.1042.1" << "0" << "0" << noUnits << ""
                                                   << none << false;
        // The stored latest version is older than the one found, so the earlier No no longer
        // counts: the update is offered and the answer goes back to yes.
        QTest::newRow("a new latest re-arms") << "OPT47" << "1.0.1040.1" << "1.0.1042.1" << "1.0.1040.1" << "No" << noUnits
                                              << "" << later << true;
        // With the latest version already known, the stored answer decides: Yes and the unset
        // value 0 both offer, No does not. Nothing is re-armed in these rows, so remindYes stays
        // false.
        QTest::newRow("same latest, reminding") << "OPT47" << "1.0.1040.1" << "1.0.1042.1" << "1.0.1042.1" << "Yes"
                                                << noUnits << "" << later << false;
        QTest::newRow("same latest, unset counts as yes") << "OPT47" << "1.0.1040.1" << "1.0.1042.1" << "1.0.1042.1" << "0"
                                                          << noUnits << "" << later << false;
        QTest::newRow("same latest, declined") << "OPT47" << "1.0.1040.1" << "1.0.1042.1" << "1.0.1042.1" << "No"
                                               << noUnits << "" << none << false;
        QTest::newRow("HALO61 early build") << "HALO61" << "1.0.1.25" << "1.0.1.30" << "0" << "Yes" << noUnits << ""
                                            << none << false;
        QTest::newRow("HALO61 build 26 reminds") << "HALO61" << "1.0.1.26" << "1.0.1.30" << "0" << "Yes" << noUnits << ""
                                                 << later << true;
        // The camera itself is up to date, but a unit at 0.0.8000.10 is behind 0.0.8000.12, and
        // that is enough for an immediate offer.
        QTest::newRow("HALO63 current, a unit behind") << "HALO63" << "1.0.2000.5" << "1.0.2000.5" << "1.0.2000.5"
                                                       << "No" << QStringList{"0.0.8000.10", "", ""} << "0.0.8000.12"
                                                       << now << false;
        QTest::newRow("no device name") << "" << "1.0.1040.1" << "1.0.1042.1" << "0" << "Yes" << noUnits << "" << none
                                        << false;
        QTest::newRow("RL46 Pro unit behind") << "Zolt RL46 Pro" << "1.0.2000.5" << "1.0.2000.5" << "1.0.2000.5" << "No"
                                              << QStringList{"0.0.8000.10", "", ""} << "0.0.8000.12" << now << false;
        QTest::newRow("RL46 Pro units current") << "Zolt RL46 Pro" << "1.0.2000.5" << "1.0.2000.5" << "1.0.2000.5" << "Yes"
                                                << QStringList{"0.0.8000.12", "", ""} << "0.0.8000.12" << none << false;
        // For these models old camera firmware also offers at once, whether the units are absent
        // or already current.
        QTest::newRow("HALO63 without units, behind") << "HALO63" << "1.0.2000.4" << "1.0.2000.5" << "1.0.2000.5" << "No"
                                                      << noUnits << "0.0.8000.12" << now << false;
        QTest::newRow("HALO63 units current, behind") << "HALO63" << "1.0.2000.4" << "1.0.2000.5" << "1.0.2000.5" << "No"
                                                      << QStringList{"0.0.8000.12", "0.0.8000.12", ""} << "0.0.8000.12"
                                                      << now << false;
    }
    // reminderFor() works on the facts alone, with no settings, dialog or camera, so the row fills
    // them in completely.
    void startUpReminder()
    {
        QFETCH(QString, name);
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(QString, latestKnown);
        QFETCH(QString, remind);
        QFETCH(QStringList, units);
        QFETCH(QString, latestExp);
        QFETCH(int, offer);
        QFETCH(bool, remindYes);
        FirmwareCheck::ReminderFacts facts;
        facts.deviceName = name;
        facts.current = current;
        facts.latest = latest;
        facts.latestKnown = latestKnown;
        facts.remind = remind;
        for (int i = 0; i < 3; ++i)
            facts.expansion[i] = units.at(i);
        facts.latestExp = latestExp;
        facts.latestKnownExp = QStringLiteral("0");
        const FirmwareCheck::Reminder r = FirmwareCheck::reminderFor(facts);
        QCOMPARE(int(r.offer), offer);
        QCOMPARE(r.remindYes, remindYes);
        // The version found is handed back for storing in every case, even when nothing is
        // offered, so that the next start can tell a new version from a known one.
        QCOMPARE(r.latestKnown, latest);
        // Only the models with expansion units store their latest.
        QCOMPARE(r.latestKnownExp.isNull(), !FirmwareCheck::hasExpansionUnits(name));
        if (!r.latestKnownExp.isNull())
            QCOMPARE(r.latestKnownExp, latestExp);
    }

    // The silent check's configuration comes on the event loop: the call
    // returns at once and the answer follows the reply.
    void theSilentCheckWaitsForItsConfigurationOnTheEventLoop()
    {
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson(
            camera("OPT47", 0x0102, kSerial, "\"version\":\"1.0.1040.1\"")));
        QVERIFY(getUVCZirInstance(0));
        // Removes what earlier runs downloaded, so the check cannot find an old configuration or
        // package there.
        QDir(IfFirmwareDownloader::dataFolder()).removeRecursively();
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DownloadHost, server.url("/").toString());
        // Clears the host again however the test ends. A failed check returns early, and later
        // tests would otherwise ask a server that is gone.
        const auto unset = qScopeGuard([] {
            IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                   IniKeys::SettingInfo::DownloadHost, QString());
        });
        // The camera's 1.0.1040.1 leads to section Q7N0E, which names the same version, so the
        // answer is LATEST. The W4 section above it has version 9, which would be offered if the
        // wrong section were read.
        server.setFile(QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg"),
                       "[W4]\nVersion=\"9\"\n[Q7N0E]\nVersion=\"1.0.1040.1\"\n");
        // The first reply is held back until the timer releases it. The timer needs the event loop
        // of this very thread, so a check that blocked in its call could not get its answer.
        server.queueFault(LoopbackHttpServer::Fault::Hold);
        QTimer::singleShot(2000, &server, [&server] { server.release(); });

        UiFirmwareUpdateDialog dialog;
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        StallMeter meter;
        meter.start();
        QElapsedTimer took;
        took.start();
        dialog.onSilentUpdate(QStringLiteral("Zolt OPT47"), QString(), 0);
        const qint64 returned = took.elapsed();
        QVERIFY2(returned < 1000, qPrintable(QString::number(returned)));
        // Progress texts carry a number after a comma, such as "UPDATING,45"; a text without a
        // comma is a result.
        const auto finals = [&msgs] {
            QStringList out;
            for (const QList<QVariant> &m : msgs)
                if (!m.first().toString().contains(QLatin1Char(',')))
                    out << m.first().toString();
            return out;
        };
        QCOMPARE(finals(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(finals(), QStringList{"LATEST"}, 30000);
        // The reply is released after 2000 ms, but that timer started before this clock, while the
        // dialog was still to be built. 1500 leaves room for the difference and still proves that
        // the answer waited for the reply.
        QVERIFY2(took.elapsed() >= 1500, qPrintable(QString::number(took.elapsed())));
        qInfo("the silent check came back after %lld ms; longest GUI-thread gap %lld ms", returned,
              meter.longestGapMs());
        // Beyond the call itself, the GUI thread must not stall while the reply is awaited.
        QVERIFY2(meter.longestGapMs() < 500, qPrintable(QString::number(meter.longestGapMs())));
        // One request means that the configuration was asked for once and no package was fetched
        // for a device that is up to date.
        QCOMPARE(server.requests().size(), 1);
    }

    void silentRoad_data()
    {
        QTest::addColumn<QString>("configured"); // the configuration's version; empty: no configuration
        QTest::addColumn<bool>("goodCrc");
        QTest::addColumn<QString>("result");     // the one result text; empty: the file went to the worker
        QTest::newRow("newer firmware") << "1.0.1042.1" << true << "";
        // The configuration names a sum that does not fit, so the package is fetched and then
        // rejected.
        QTest::newRow("bad CRC") << "1.0.1042.1" << false << "DOWNLOAD_FAILED";
        QTest::newRow("same version") << "1.0.1040.1" << true << "LATEST";
        QTest::newRow("no configuration") << "" << true << "FAILED";
    }
    // Runs the whole way: the configuration, the version comparison, the package with its CRC, the
    // unpacking and the signal to the worker. Each row stops at a different point, and the
    // requests the server saw tell how far it got.
    void silentRoad()
    {
        QFETCH(QString, configured);
        QFETCH(bool, goodCrc);
        QFETCH(QString, result);
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson(
            camera("OPT47", 0x0102, kSerial, "\"version\":\"1.0.1040.1\"")));
        QVERIFY(getUVCZirInstance(0));
        QDir(IfFirmwareDownloader::dataFolder()).removeRecursively();

        LoopbackHttpServer server;
        QVERIFY(server.listen());
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DownloadHost, server.url("/").toString());
        const QByteArray firmware = "ZOLTFW OPT47 1.0.1042.1\nimage bytes";
        // The file in the archive is named after its version, and the sum in the configuration is
        // taken over the archive, not over the firmware inside it.
        const QByteArray package = zipOf(QStringLiteral("1.0.1042.1.dat"), firmware);
        QVERIFY(!package.isEmpty());
        server.setFile(QStringLiteral("/pkg/OPT47_1.0.1042.1.zip"), package);
        // Without a configured version the server has no configuration file to give, which must
        // end in FAILED.
        if (!configured.isEmpty()) {
            const QString crc = goodCrc ? crcText(package) : QStringLiteral("00000000");
            server.setFile(QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg"),
                           QStringLiteral("[W4]\nVersion=\"9\"\n[Q7N0E]\nVersion=\"%1\"\nPath=\"%2\"\nCRC=\"%3\"\n")
                               .arg(configured, server.url("/pkg/OPT47_1.0.1042.1.zip").toString(), crc)
                               .toLatin1());
        }

        UiFirmwareUpdateDialog dialog;
        QSignalSpy msgs(&dialog, &UiFirmwareUpdateDialog::updateMsg);
        // The worker is not wanted here: only what it would be handed.
        QObject::disconnect(&dialog, &UiFirmwareUpdateDialog::firmwareUpload, nullptr, nullptr);
        QSignalSpy uploads(&dialog, &UiFirmwareUpdateDialog::firmwareUpload);
        dialog.onSilentUpdate(QStringLiteral("Zolt OPT47"), QString(), 0);

        const auto finals = [&msgs] {
            QStringList out;
            for (const QList<QVariant> &m : msgs)
                if (!m.first().toString().contains(QLatin1Char(',')))
                    out << m.first().toString();
            return out;
        };
        if (result.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(uploads.count(), 1, 30000);
            const QList<QVariant> args = uploads.first();
            QCOMPARE(args.at(0).toString(), QStringLiteral("Zolt OPT47"));
            QCOMPARE(args.at(1).toString(), QStringLiteral("1.0.1042.1.dat"));
            // Folder and file name are simply joined, so the folder must be handed over with its
            // closing slash.
            QFile handed(args.at(2).toString() + args.at(1).toString());
            QVERIFY(handed.open(QIODevice::ReadOnly));
            QCOMPARE(handed.readAll(), firmware);
            QCOMPARE(args.at(3).toString(), kSerial);
            QCOMPARE(args.at(4).toInt(), 0);
            QCOMPARE(finals(), QStringList());
            // The package itself is gone once unpacked.
            QVERIFY(!QFile::exists(IfFirmwareDownloader::dataFolder() + "OPT47_1.0.1042.1.zip"));
        } else {
            // A result text and an upload exclude each other: these rows must end with exactly one
            // text and hand nothing to the worker.
            QTRY_COMPARE_WITH_TIMEOUT(finals(), QStringList{result}, 30000);
            QCOMPARE(uploads.count(), 0);
        }
        QStringList paths;
        for (const LoopbackHttpServer::Request &r : server.requests())
            paths << QString::fromLatin1(r.path);
        // Repeated requests for the same path are allowed; what counts is which paths were asked
        // for, and in what order.
        paths.removeDuplicates();
        // A package with a bad sum has been fetched as well, since its CRC can be computed only
        // after the download.
        const bool packageFetched = result.isEmpty() || result == QLatin1String("DOWNLOAD_FAILED");
        QStringList expected{"/USBZir/check4Update/TevoUpdate.cfg"};
        if (packageFetched)
            expected << "/pkg/OPT47_1.0.1042.1.zip";
        QCOMPARE(paths, expected);
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DownloadHost, QString());
    }

    // A file given by its path goes to the worker by that path; the
    // process's working folder, which every relative path of the
    // application starts from, stays where it was.
    void aFileByItsPathLeavesTheWorkingFolder()
    {
        releaseAll();
        QVERIFY(SimWorld::instance()->resetFromJson(
            camera("OPT47", 0x0102, kSerial, "\"version\":\"1.0.1040.1\"")));
        QVERIFY(getUVCZirInstance(0));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("1.0.1042.1.dat"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ZOLTFW OPT47 1.0.1042.1\nimage bytes");
        f.close();
        const QString before = QDir::currentPath();
        // If the test already ran in that folder, the check at the end could not notice a change.
        QVERIFY(before != folder.path());

        UiFirmwareUpdateDialog dialog;
        QObject::disconnect(&dialog, &UiFirmwareUpdateDialog::firmwareUpload, nullptr, nullptr);
        QSignalSpy uploads(&dialog, &UiFirmwareUpdateDialog::firmwareUpload);
        // A path as the second argument replaces the configuration check, so no server is needed.
        // The name gives version 1.0.1042.1, which is newer than the camera's 1.0.1040.1 and of
        // the same type, so the upload may start.
        dialog.onSilentUpdate(QStringLiteral("Zolt OPT47"), file, 0);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.count(), 1, 30000);
        QCOMPARE(uploads.first().at(2).toString() + uploads.first().at(1).toString(), file);
        QCOMPARE(QDir::currentPath(), before);
    }
};

// The tests build widgets, which Qt allows only with a QApplication in place. The include that
// follows brings in the meta-object code, which a class with Q_OBJECT needs when it is declared in
// a .cpp file.
ORBICON_TEST_MAIN_GUI(TestFwDialog)
#include "tst_fwdialog.moc"
