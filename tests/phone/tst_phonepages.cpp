// The speakerphone settings and diagnostic pages on a simulated speakerphone:
// rows by model, loading, live writes, Save and Cancel, a failing read, the
// factory default; the diagnostic states by model and status word, the
// firmware rule of the auto-tune button, the removal signal, and the
// troubleshooting bundle made with the real zip.

#include "TestMain.h"

#include "TestFiles.h"
#include "IfDiagnostic.h"
#include "PhoneAnswers.h"
#include "PhoneWorld.h"
#include "UiAutoTuneDialog.h"
#include "UiDiagnosticHaloForm.h"
#include "UiSettingHaloForm.h"
#include "UiSpeakerphoneDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

#include <memory>

using namespace PhoneWorld;

namespace {

// Takes the inside of a JSON object, report number in quotes and then its value, such as "2": 0,
// and wraps it as the speakerphone's starting values.
QByteArray values(const QString &pairs)
{
    return QStringLiteral(R"({ "values": { %1 } })").arg(pairs).toUtf8();
}

// Gives a piece of JSON and not a whole object: it ends with a comma, so it must be placed in
// front of another member of the device's description.
QByteArray firmware(const QString &version)
{
    return QStringLiteral(R"("firmware": { "version": "%1" },)").arg(version).toUtf8();
}

// Blocks until the program ends, 30 seconds at most. A program that doesn't start, runs too long
// or returns an error gives a marker text, which then shows up in the failing comparison.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "<" + program + " failed>";
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestPhonePages : public QObject
{
    Q_OBJECT

    NoPauses noPauses;

    // Finds a control by its object name and gives null when there is none. The callers use the
    // result directly, so renaming a control in a form means changing it here too.
    template <class T> static T *child(QWidget *page, const char *name) { return page->findChild<T *>(name); }

private slots:
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
    }

    // ---------------------------------------------------------- settings page

    void settingsRowsByModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("halo61Rows");
        QTest::newRow("HALO61") << "HALO61" << true;
        QTest::newRow("HALO63") << "HALO63" << false;
    }

    void settingsRowsByModel()
    {
        QFETCH(QString, name);
        QFETCH(bool, halo61Rows);
        // Reports 2 to 9 get values that the page must take over one by one; the remembered list
        // below repeats them in the same order: 0, 1, 25, 1, 2, 1, 3, 2.
        QVERIFY(oneDevice(name, values(R"("2": 0, "3": 1, "4": 25, "5": 1, "6": 2, "7": 1, "8": 3, "9": 2)")));
        UiSettingHaloForm page(nullptr);
        // The frames are checked with isVisible(), which is false for every child as long as the
        // page itself isn't shown.
        page.show();
        page.onChangeDevice(name);
        QCOMPARE(child<QComboBox>(&page, "gainCombo")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(&page, "aecCombo")->currentIndex(), 1);
        QCOMPARE(child<QSlider>(&page, "noiseHorizontalSlider")->value(), 25);
        QCOMPARE(child<QLineEdit>(&page, "noiseSuppressionEdit")->text(), QStringLiteral("25"));
        QCOMPARE(child<QComboBox>(&page, "kbPaperCombo")->currentIndex(), 1);
        QCOMPARE(child<QComboBox>(&page, "phoneInJackCombo")->currentText(), QStringLiteral("External microphone mix in"));
        QCOMPARE(child<QComboBox>(&page, "wallPowerSleepCombo")->currentText(), QStringLiteral("20 minutes"));
        QCOMPARE(child<QComboBox>(&page, "ceilingMountCombo")->currentIndex(), 2);
        const UiSettingHaloForm::Remembered r = page.rememberedValues();
        QCOMPARE((QList<int>{r.gain, r.echo, r.noise, r.keyboard, r.phoneInJack, r.expansionMicMute, r.sleep, r.ceiling}),
                 (QList<int>{0, 1, 25, 1, 2, 1, 3, 2}));
        // The model decides only which rows are seen. The values of the hidden rows were loaded
        // all the same, as the comparison above holds for both models.
        QCOMPARE(child<QFrame>(&page, "wallPowerSleepFrame")->isVisible(), halo61Rows);
        QCOMPARE(child<QFrame>(&page, "expansionMicMuteFrame")->isVisible(), halo61Rows);
        QVERIFY(!child<QFrame>(&page, "ceilingMountFrame")->isVisible());
        // Each report is read exactly once and in ascending order, also those whose row is hidden.
        QCOMPARE(audioReads(), (QStringList{"2", "3", "4", "5", "6", "7", "8", "9"}));
    }

    void settingsLiveWritesSaveCancel()
    {
        QVERIFY(oneDevice("HALO61"));
        UiSettingHaloForm page(nullptr);
        page.onChangeDevice("HALO61");
        auto *gain = child<QComboBox>(&page, "gainCombo");
        auto *edit = child<QLineEdit>(&page, "noiseSuppressionEdit");
        // Forgets the traffic of loading, so the list of writes below starts with the first change
        // made by hand.
        hid()->clearSentReports();
        gain->setCurrentIndex(0);
        QCOMPARE(speakerphone()->value(2), 0);
        edit->setText("12");
        QCOMPARE(speakerphone()->value(4), 12);
        edit->setText("99"); // the slider clamps
        QCOMPARE(speakerphone()->value(4), 40);
        QCOMPARE(edit->text(), QStringLiteral("40"));
        // Text that isn't a number counts as 0 and is replaced in the field.
        edit->setText("abc");
        QCOMPARE(speakerphone()->value(4), 0);
        QCOMPARE(edit->text(), QStringLiteral("0"));
        // One write for each change. 99 reaches the device only as 40, and putting the corrected
        // text back into the field causes no second write.
        QCOMPARE(audioWrites(), (QStringList{"2=0", "4=12", "4=40", "4=0"}));

        // Save remembers what is shown without a device request.
        hid()->clearSentReports();
        child<QPushButton>(&page, "saveButton")->click();
        QCOMPARE(sentReports().size(), 0);
        // Save remembered gain 0 and noise 0. Moving on to 1 and 33 is written live, so Cancel has
        // to send the remembered zeros to the device as well as show them.
        gain->setCurrentIndex(1);
        edit->setText("33");
        child<QPushButton>(&page, "cancelButton")->click();
        QCOMPARE(speakerphone()->value(2), 0);
        QCOMPARE(speakerphone()->value(4), 0);
        QCOMPARE(gain->currentIndex(), 0);
    }

    // A read that fails leaves its control, its remembered value and the
    // device alone (no value of the read before it is written back).
    void settingsFailedReadWritesNothing()
    {
        // Report 4 is read just before report 5, and both hold 1. If the failed read of 5 passed
        // on what the read of 4 had left, the keyboard control would show 1; it has to stay at 0.
        QVERIFY(oneDevice("HALO61", R"({ "values": { "4": 1, "5": 1 }, "unanswered": [5] })"));
        UiSettingHaloForm page(nullptr);
        hid()->clearSentReports();
        page.onChangeDevice("HALO61");
        QVERIFY(!audioWrites().contains(QStringLiteral("5=1")));
        // Wider than the check before it: no value at all may be written to report 5.
        QVERIFY(!audioWrites().join(',').contains(QStringLiteral("5=")));
        QCOMPARE(child<QComboBox>(&page, "kbPaperCombo")->currentIndex(), 0);
        QCOMPARE(page.rememberedValues().keyboard, 0);
        QCOMPARE(page.rememberedValues().noise, 1);
    }

    // This model isn't loaded, so the page has no values of the device to go back to, and Cancel
    // must not write its own starting values over the device's settings.
    void settingsOtherHaloLoadsNothing()
    {
        QVERIFY(oneDevice("HALO80", values(R"("2": 0)")));
        UiSettingHaloForm page(nullptr);
        hid()->clearSentReports();
        page.onChangeDevice("HALO80");
        QCOMPARE(audioReads(), QStringList());
        child<QPushButton>(&page, "cancelButton")->click();
        QCOMPARE(audioWrites(), QStringList());
        // Changes are still sent.
        child<QComboBox>(&page, "aecCombo")->setCurrentIndex(1);
        QCOMPARE(audioWrites(), QStringList{"3=1"});
    }

    void settingsUnknownValueSendsNothing()
    {
        // 5 has no entry in the sleep list, so the box ends up with no selection. Changing to that
        // state must not be sent, or loading the page would alter the device.
        QVERIFY(oneDevice("HALO61", values(R"("8": 5)")));
        UiSettingHaloForm page(nullptr);
        hid()->clearSentReports();
        page.onChangeDevice("HALO61");
        QCOMPARE(child<QComboBox>(&page, "wallPowerSleepCombo")->currentIndex(), -1);
        QVERIFY(!audioWrites().join(',').contains(QStringLiteral("8=")));
    }

    void settingsFactoryDefault()
    {
        QVERIFY(oneDevice("HALO61", values(R"("2": 0, "4": 3)")));
        UiSettingHaloForm page(nullptr);
        page.onChangeDevice("HALO61");
        // The button emits the signal and stays off after the click, until the reload slot has
        // run. The slider already shows the default before that reload.
        QSignalSpy emitted(&page, &UiSettingHaloForm::setFactoryDefault);
        auto *button = child<QPushButton>(&page, "defaultButton");
        button->click();
        QCOMPARE(emitted.size(), 1);
        QVERIFY(!button->isEnabled());
        QCOMPARE(speakerphone()->value(2), SimSpeakerphoneFacet::defaultValues().value(2));
        QCOMPARE(child<QSlider>(&page, "noiseHorizontalSlider")->value(), SimSpeakerphoneFacet::defaultValues().value(4));
        page.onloadHaloSetting(); // the 2 s reload
        QVERIFY(button->isEnabled());
    }

    // -------------------------------------------------------- diagnostic page

    void diagnosticHalo61_data()
    {
        // The picture number is one less than n, and n is one more than the number of low bits
        // set: 0x3 has two, so n is 3 and the picture is halo2.png. The status icon moves 64
        // pixels to the right from row to row, from 172 to 236 to 300.
        QTest::addColumn<quint32>("status");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QList<bool>>("mics");
        QTest::addColumn<QPoint>("statusIcon");
        QTest::newRow("alone") << 0x0u << "halo0.png" << QList<bool>{false, false, false, false} << QPoint(172, 1);
        QTest::newRow("n = 3") << 0x3u << "halo2.png" << QList<bool>{true, true, false, false} << QPoint(236, 1);
        QTest::newRow("n = 5") << 0xFu << "halo4.png" << QList<bool>{true, true, true, true} << QPoint(300, 1);
    }

    void diagnosticHalo61()
    {
        QFETCH(quint32, status);
        QFETCH(QString, picture);
        QFETCH(QList<bool>, mics);
        QFETCH(QPoint, statusIcon);
        // Bit 8 is added to the status in every row, so 0x3 is sent as 0x103, decimal 259. The
        // units and the pictures must come out the same with that bit set.
        QVERIFY(oneDevice("HALO61", QStringLiteral(R"({ "status": %1 })").arg(status | 0x100).toUtf8(), firmware("1.0.4.0000000")));
        UiDiagnosticHaloForm page(nullptr);
        page.show();
        page.onChangeDevice("HALO61", QString());
        QCOMPARE(page.state(), UiDiagnosticHaloForm::State::Halo61);
        QCOMPARE(page.pictureName(), picture);
        // The character at position 4 of the picture name is its number, so halo2.png gives 2 and
        // an expected count of 3.
        QCOMPARE(page.cachedCount(), int(picture.mid(4, 1).toInt() + 1));
        const char *const names[] = {"micOneLabel", "micTwoLabel", "micThreeLabel", "micFourLabel"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(child<QLabel>(&page, names[i])->isVisible(), mics.at(i));
        auto *icon = child<QLabel>(&page, "haloStatusLabel");
        QCOMPARE(icon->pos(), statusIcon);
        // Bit 8: the main microphone is muted.
        QCOMPARE(icon->property("picture").toString(), QStringLiteral("micMute.png"));
        // HALO61 shows no address but may use auto-tune with this firmware; the HALO63 test below
        // expects the opposite for both controls.
        QVERIFY(!child<QLabel>(&page, "ipAddressLabel")->isVisible());
        QVERIFY(child<QPushButton>(&page, "autoTuneSpeakerphoneButton")->isEnabled());
    }

    void autoTuneNeedsFirmwareField4_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("enabled");
        // Fields are counted from zero, so in 1.0.4 field 2 is the 4. The row with 12 shows that
        // fields are compared as numbers, because as text 12 would sort before 4. A version
        // without dots has no field 2 and leaves the button off.
        QTest::newRow("field 2 = 3") << "1.0.3.0000000" << false;
        QTest::newRow("field 2 = 4") << "1.0.4.0000000" << true;
        QTest::newRow("field 2 = 12") << "1.0.12.000000" << true;
        QTest::newRow("one field") << "10000000000" << false;
    }

    void autoTuneNeedsFirmwareField4()
    {
        QFETCH(QString, version);
        QFETCH(bool, enabled);
        QVERIFY(oneDevice("HALO61", "{}", firmware(version)));
        UiDiagnosticHaloForm page(nullptr);
        page.show();
        page.onChangeDevice("HALO61", QString());
        QCOMPARE(child<QLabel>(&page, "fwVersionLabel")->text(), "FW " + version);
        QCOMPARE(child<QPushButton>(&page, "autoTuneSpeakerphoneButton")->isEnabled(), enabled);
    }

    void diagnosticHalo63_data()
    {
        QTest::addColumn<quint32>("status");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("units");
        // Bit 14 says that the unit bits count and bit 15 picks the kind. 0x4005 has two low bits
        // set, so n is 3, and kind 0 shows the picture numbered n - 1, Mic2. 0xC003 also gives n =
        // 3, but kind 1 shows n itself, Halo3. 0x0003 lacks bit 14, so its low bits are ignored
        // and the picture is Halo0.
        QTest::newRow("kind 0, n = 3") << 0x4005u << "connectionHalo63Mic2.png" << true;
        QTest::newRow("kind 1, n = 3") << 0xC003u << "connectionHalo63Halo3.png" << true;
        QTest::newRow("units not valid") << 0x0003u << "connectionHalo63Halo0.png" << false;
    }

    void diagnosticHalo63()
    {
        QFETCH(quint32, status);
        QFETCH(QString, picture);
        QFETCH(bool, units);
        QVERIFY(oneDevice("HALO63", QStringLiteral(R"({ "status": %1, "ip": "10.1.2.3" })").arg(status).toUtf8(),
                          firmware("1.0.4.0000000")));
        UiDiagnosticHaloForm page(nullptr);
        page.show();
        page.onChangeDevice("HALO63", QString());
        QCOMPARE(page.state(), UiDiagnosticHaloForm::State::Halo63);
        QCOMPARE(page.pictureName(), picture);
        QCOMPARE(page.hasUnitsPresent(), units);
        QCOMPARE(child<QLabel>(&page, "ipAddressLabel")->text(), QStringLiteral("IP address 10.1.2.3"));
        QVERIFY(child<QPushButton>(&page, "resetPasswordButton")->isVisible());
        QVERIFY(!child<QPushButton>(&page, "autoTuneSpeakerphoneButton")->isVisible());
        // No Bluetooth interface in this build.
        QVERIFY(!child<QLabel>(&page, "btMacLabel")->isVisible());
        QVERIFY(!child<QPushButton>(&page, "infoButton")->isVisible());
    }

    void removalSignalledOnceToAutoTune()
    {
        QVERIFY(oneDevice("HALO61", "{}", firmware("1.0.4.0000000")));
        PhoneAnswers answers;
        UiDiagnosticHaloForm page(nullptr);
        page.show();
        page.onChangeDevice("HALO61", QString());
        // The auto-tune dialog must be open before the device goes, as the removal is signalled
        // only to an open dialog.
        page.on_autoTuneSpeakerphoneButton_clicked();
        QVERIFY(page.autoTuneDialog()->isVisible());
        QSignalSpy removed(&page, &UiDiagnosticHaloForm::haloRemoved);
        // Empties the world first and only then tells the page about another device, so the page
        // finds no speakerphone when it updates.
        QVERIFY(noDevice());
        page.onChangeDevice("Webcam", QString());
        QCOMPARE(page.state(), UiDiagnosticHaloForm::State::None);
        QCOMPARE(page.pictureName(), QStringLiteral("connectionHaloNone.png"));
        QCOMPARE(removed.size(), 1);
        // The message comes from the auto-tune dialog, which shows that the page's signal is
        // connected to it.
        QCOMPARE(answers.messages, QStringList{"Error|Halo61 has been removed, the process stopped.   "});
        page.onTimerUpdateAudioUi(); // the dialog is closed now: no second signal
        QCOMPARE(removed.size(), 1);
    }

    void testDialogGetsTheUnitState()
    {
        // 16385 is 0x4001: bit 14 marks the unit bits as valid and bit 0 reports one unit, so the
        // dialog must start out as connected.
        QVERIFY(oneDevice("HALO63", R"({ "status": 16385 })", firmware("1.0.4.0000000")));
        UiDiagnosticHaloForm page(nullptr);
        page.show();
        page.onChangeDevice("HALO63", QString());
        page.on_testSpeakerphoneButton_clicked();
        // A QPointer turns null by itself when its object is deleted. No event loop runs before
        // the check below, so the earlier dialog has to be deleted during the second click and not
        // later.
        QPointer<UiSpeakerphoneDialog> first = page.testDialog();
        QVERIFY(first);
        QVERIFY(first->isSpeakerphoneConnected());
        page.on_testSpeakerphoneButton_clicked();
        QVERIFY(!first); // the earlier dialog is deleted
        QVERIFY(page.testDialog());
        QCOMPARE(page.testDialog()->deviceNameValue(), QStringLiteral("HALO63"));
        QVERIFY(page.testDialog()->isSpeakerphoneConnected());
    }

    // -------------------------------------------------------------- bundle

    void bundleInItsOwnFolder()
    {
        // The page makes its bundle in a working folder of its own inside the chosen one. This
        // test looks at what goes into the archive and at what must survive when that folder is
        // removed.
        QVERIFY(oneDevice("HALO61", "{}", firmware("1.0.4.0000000")));
        QTemporaryDir f;
        QTemporaryDir outside;
        QVERIFY(f.isValid() && outside.isValid());
        // A folder of the user's with a similar name. Clearing up may remove only the folder made
        // for this run, so this file must still be there with its 14 bytes.
        QVERIFY(TestFiles::writeFile(f.filePath("debug/keep.txt"), "the user's own"));
        QVERIFY(TestFiles::writeFile(outside.filePath("target.txt"), "outside"));
        // Stands for a log the program has written; the bundle has to pick it up from the log
        // folder.
        QVERIFY(TestFiles::writeFile(IfDiagnostic::logFolder() + "/TevoLog_0.txt", "log zero"));
        PhoneAnswers answers;
        answers.folder = f.path();
        UiDiagnosticHaloForm page(nullptr);
        QStringList workFolders;
        // Plays the part of the camera: it gets the working folder from the signal and puts a
        // picture there. The link leads to a file outside, so removing the folder must take away
        // the link without following it.
        connect(&page, &UiDiagnosticHaloForm::captureCamera, this, [&](const QString &w) {
            workFolders << w;
            QVERIFY(TestFiles::writeFile(w + "/live.jpg", "jpeg"));
            QFile::link(outside.filePath("target.txt"), w + "/link.txt");
        });
        page.on_getProcessButton_clicked();
        QCOMPARE(answers.asked, QStringList{"Open Directory"});
        // Checked without waiting, since the signal comes before the click returns. Everything the
        // slot writes is therefore in place before the archiver starts.
        QCOMPARE(workFolders.size(), 1);
        const QString archive = f.filePath("info.zip");
        // The archive is made on a worker.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(archive) && !QFileInfo::exists(workFolders.first()), 30000);
        // -Z1 prints one bare name on each line. The names are sorted because their order in the
        // archive isn't part of what is checked.
        QStringList names = run("/usr/bin/unzip", {"-Z1", archive}).split('\n', Qt::SkipEmptyParts);
        names.sort();
        QCOMPARE(names, (QStringList{"TevoLog_0.txt", "link.txt", "live.jpg", "result.txt"}));
        // -p writes the file's contents alone to the output, so the text can be compared from its
        // first character.
        const QString report = run("/usr/bin/unzip", {"-p", archive, "result.txt"});
        QVERIFY(report.startsWith("CPU Loading : "));
        QVERIFY(report.contains("\r\nVideo Device : \r\n"));
        QVERIFY(report.endsWith("\r\n"));
        // The counts are equal only if each line feed follows a carriage return, so no line ends
        // in the Unix way.
        QCOMPARE(report.count('\n'), report.count("\r\n"));
        // Only the run's own folder went away.
        QVERIFY(!QFileInfo::exists(workFolders.first()));
        QCOMPARE(QFileInfo(f.filePath("debug/keep.txt")).size(), qint64(14));
        QVERIFY(QFileInfo::exists(outside.filePath("target.txt")));
    }

    // The logs and the archiver are waited for on a worker: a slow archiver
    // leaves the page live, and its archive comes when it ends.
    void aSlowArchiverLeavesThePageLive()
    {
        QVERIFY(oneDevice("HALO61", "{}", firmware("1.0.4.0000000")));
        QTemporaryDir f;
        QTemporaryDir tools;
        QVERIFY(f.isValid() && tools.isValid());
        const QString slowZip = tools.filePath("slowzip");
        // Waits two seconds and then becomes the real zip with the same arguments, so the archive
        // is a proper one, only late.
        QVERIFY(TestFiles::writeFile(slowZip, "#!/bin/sh\nsleep 2\nexec /usr/bin/zip \"$@\"\n"));
        // The script must have the execute permission, or the page couldn't start it as a program.
        QVERIFY(QFile::setPermissions(slowZip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        PhoneAnswers answers;
        answers.folder = f.path();
        UiDiagnosticHaloForm page(nullptr);
        page.setArchiver(slowZip);
        QElapsedTimer took;
        took.start();
        page.on_getProcessButton_clicked();
        // Read right after the click, before any waiting, so it is the time for which the page was
        // blocked.
        const qint64 returned = took.elapsed();
        const QString archive = f.filePath("info.zip");
        // Also waits until the hidden or visible debug- folder is gone, so the worker has finished
        // with the chosen folder before the test removes it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(archive)
                                     && QDir(f.path()).entryList({"debug-*"}, QDir::AllEntries | QDir::Hidden).isEmpty(),
                                 30000);
        qInfo("the button came back after %lld ms, the archive was made after %lld ms", returned, took.elapsed());
        // The two limits belong together. Less than 1000 ms for the click shows that it didn't
        // wait for the script's two seconds, and at least 1500 ms for the whole shows that the
        // slow script was really used.
        QVERIFY2(returned < 1000, qPrintable(QString::number(returned)));
        QVERIFY2(took.elapsed() >= 1500, qPrintable(QString::number(took.elapsed())));
        QVERIFY(run("/usr/bin/unzip", {"-Z1", archive}).split('\n', Qt::SkipEmptyParts).contains("result.txt"));
    }

    void bundleCancelledWritesNothing()
    {
        QTemporaryDir f;
        // A bundle made of the empty answer would land in the working folder.
        const QString before = QDir::currentPath();
        // The working folder is moved to an empty one, where anything written by mistake can be
        // found.
        QVERIFY(QDir::setCurrent(f.path()));
        // Puts the working folder back also when a check returns early. It is declared after the
        // temporary folder and so runs before that is deleted; the process never stands in a
        // folder being removed.
        const auto restore = qScopeGuard([before] { QDir::setCurrent(before); });
        PhoneAnswers answers; // folder empty: the user cancels
        UiDiagnosticHaloForm page(nullptr);
        QSignalSpy captured(&page, &UiDiagnosticHaloForm::captureCamera);
        page.on_getProcessButton_clicked();
        QCOMPARE(answers.asked, QStringList{"Open Directory"});
        // The page must stop at the cancelled question, before it asks the camera for a picture.
        QCOMPARE(captured.size(), 0);
        // Hidden entries are listed too, so a working folder with a leading dot would also be
        // found.
        QCOMPARE(QDir(f.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }
};

ORBICON_TEST_MAIN_GUI(TestPhonePages)
#include "tst_phonepages.moc"
