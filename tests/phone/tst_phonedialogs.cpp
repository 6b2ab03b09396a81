// The speakerphone test, auto-tune and password-reset dialogs on a simulated
// speakerphone, their timers driven through their slots: record then play,
// the unplug warning, the audio dump's exchange and file, its failures and
// time limit, the tuning outcomes, and the bytes of the password reset.

#include "TestMain.h"

#include "IfSpeakerPhone.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "PhoneAnswers.h"
#include "PhoneWorld.h"
#include "UiAutoTuneDialog.h"
#include "UiCountDownForm.h"
#include "UiResetPasswordDialog.h"
#include "UiSpeakerphoneDialog.h"

#include "sim/SimUvcFacet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

using namespace PhoneWorld;

namespace {

// The expected entries of answers.messages have the form kind, bar, text, so this constant carries
// the kind in front and can be compared with a whole entry.
const QString kUnplug = QStringLiteral("Warning|The speakerphone is unplug, please plug in\n");
// Kept without a kind because it is compared in two places: as the text of the dump box after the
// time limit, and, with "Warning|" put in front, as a message when there is no device.
const QString kDumpFail = QStringLiteral("Gather audio information fail,\n Please try again!");
const QString kDumpDone = QStringLiteral("Gather audio information success!");

// A file that can't be opened gives the marker text and not an empty array, so a comparison can
// tell a file that was never written from one that was written empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Tags of the vendor reports sent (report id 8), in order.
QList<int> vendorTags()
{
    // Reports whose second byte is 0x11 are left out, so the list holds only the other exchanges,
    // such as the dump's. The password test looks for the 0x11 reports itself. The size check must
    // come first because at(1) needs two bytes, and the cast to quint8 keeps a tag of 0x80 or more
    // from turning negative where char is signed.
    QList<int> tags;
    for (const QByteArray &r : sentReports()) {
        if (r.size() > 1 && r.at(0) == 8 && r.at(1) != 0x11)
            tags << quint8(r.at(1));
    }
    return tags;
}

// The dump box is reached through the class and not through one dialog, so a box left by one test
// would be seen by the next, where an open box makes a new dump request do nothing. Closing it may
// take a turn of the event loop, hence the waiting check. A failed check returns from this helper
// only, which is why it stands last.
void closeDumpBox()
{
    if (QMessageBox *box = UiSpeakerphoneDialog::dumpBox())
        box->done(QMessageBox::Ok);
    QTRY_VERIFY(!UiSpeakerphoneDialog::dumpBox());
}

} // namespace

class TestPhoneDialogs : public QObject
{
    Q_OBJECT

    NoPauses noPauses;
    // Saved dumps go here under a different name in each test that sets one, so no test reads a
    // file left by another. The folder goes away with the test object.
    QTemporaryDir temp;

private slots:
    // Runs once before the first test, so the facet is registered before any test puts a device
    // into the world.
    void initTestCase()
    {
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(temp.isValid());
    }

    // Runs after every test function and every data row, also after one that returned early from a
    // failed check, so an open dump box never reaches the next row.
    void cleanup()
    {
        closeDumpBox();
    }

    // Each row pairs a model and status word with the connection flag handed to the dialog, and
    // says whether recording may start. HALO61 records with neither units nor the flag. HALO63
    // needs one of the two: the flag, or a status such as 0x4000. The u suffix matters, since a
    // data value must have exactly the column's type.
    void recordThenPlay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("status");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("records");
        QTest::newRow("HALO61 counts itself") << "HALO61" << 0x0u << false << true;
        QTest::newRow("HALO63 reported connected") << "HALO63" << 0x0u << true << true;
        QTest::newRow("HALO63 not connected, one unit") << "HALO63" << 0x4000u << false << true;
        QTest::newRow("HALO63, no units, not connected") << "HALO63" << 0x0u << false << false;
        QTest::newRow("RL23 without units") << "RL23" << 0x0u << false << false;
    }

    // Walks the dialog through its states without waiting for real time: the click starts the wait
    // timer, the tick starts the recording, and the two calls on the back end stand for the ends
    // of recording and playback.
    void recordThenPlay()
    {
        QFETCH(QString, name);
        QFETCH(quint32, status);
        QFETCH(bool, connected);
        QFETCH(bool, records);
        // arg() writes the status in decimal, as JSON has no hexadecimal numbers: 0x4000 goes in
        // as 16384.
        QVERIFY(oneDevice(name, QStringLiteral(R"({ "status": %1 })").arg(status).toUtf8()));
        PhoneAnswers answers;
        UiSpeakerphoneDialog dialog(nullptr, QString(), name);
        // The flag has to be set before the click, because the dialog decides between recording
        // and the warning when the wait timer ticks.
        dialog.onSetSpeakerphoneStatus(connected);
        auto *start = dialog.findChild<QPushButton *>("startButton");
        auto *finish = dialog.findChild<QPushButton *>("finishButton");
        auto *meter = dialog.findChild<QLabel *>("volumeLabel");
        dialog.show();
        start->click();
        // The click alone only starts the wait. Both buttons are off from here until playback ends
        // or the warning comes, so the user can neither start twice nor finish in the middle.
        QVERIFY(dialog.recordWaitTimer()->isActive());
        QVERIFY(!start->isEnabled() && !finish->isEnabled());
        dialog.onWaitTimerTick();
        QVERIFY(!dialog.recordWaitTimer()->isActive());
        QVERIFY(meter->isVisible());
        // The meter is already visible at this point in the refused rows too. They end here, with
        // one warning and both buttons usable again.
        if (!records) {
            QCOMPARE(answers.messages, QStringList{kUnplug});
            QVERIFY(start->isEnabled() && finish->isEnabled());
            return;
        }
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(!start->isEnabled());
        // The recording's end, then the playback's end, as their timers would.
        dialog.speakerPhoneObject()->stopRecording();
        // The end of the recording hides the meter and goes straight on to playback: no message,
        // and the start button stays off until finishPlaying().
        QVERIFY(!meter->isVisible());
        QCOMPARE(answers.messages, QStringList());
        QVERIFY(!start->isEnabled());
        dialog.speakerPhoneObject()->finishPlaying();
        QVERIFY(start->isEnabled() && finish->isEnabled());
        QCOMPARE(meter->property("level").toInt(), 0);
    }

    // Calls the end-of-recording slot on a fresh dialog, so playback is asked for with nothing to
    // play. The user gets the same text as for an unplugged device, and the start button has to be
    // usable afterwards.
    void playbackWithoutRecordingWarns()
    {
        QVERIFY(oneDevice("HALO61"));
        PhoneAnswers answers;
        UiSpeakerphoneDialog dialog(nullptr, QString(), "HALO61");
        // No recording was made: the back end refuses to play.
        dialog.onRecordFinish();
        QCOMPARE(answers.messages, QStringList{kUnplug});
        QVERIFY(dialog.findChild<QPushButton *>("startButton")->isEnabled());
    }

    // The modifiers travel as int, which is the column's type, and are turned back into Qt flags
    // for the key click. The second row shows that Control must be the only modifier:
    // Control+Shift+D leaves the link hidden.
    void controlDTogglesTheDumpLink_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("shown");
        QTest::newRow("HALO61, Control+D") << "HALO61" << int(Qt::ControlModifier) << true;
        QTest::newRow("HALO61, Control+Shift+D") << "HALO61" << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("TX12, Control+D") << "TX12" << int(Qt::ControlModifier) << false;
        QTest::newRow("TX35+, Control+D") << "TX35+" << int(Qt::ControlModifier) << true;
    }

    void controlDTogglesTheDumpLink()
    {
        QFETCH(QString, name);
        QFETCH(int, modifiers);
        QFETCH(bool, shown);
        UiSpeakerphoneDialog dialog(nullptr, QString(), name);
        // A child of a hidden window always reports itself as not visible, so without show() the
        // first check would hold for no reason and the rows that expect the link would fail.
        dialog.show();
        auto *link = dialog.findChild<QLabel *>("audioDumpLabel");
        QVERIFY(!link->isVisible());
        QTest::keyClick(&dialog, Qt::Key_D, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(link->isVisible(), shown);
        // A QDialog closes on Escape by default; this dialog has to stay open.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
    }

    // The device answers the readiness poll 0, 0, 0 and then 1, then hands
    // out its file in packets until it stops answering.
    void dumpPullsTheFile()
    {
        // With dumpReadyAfter 3 the first three polls say not ready and the fourth says ready. The
        // 1300 bytes then take three packets, and a fourth request finds nothing more. The tag
        // list below follows from these two numbers.
        QVERIFY(oneDevice("HALO61", R"({ "dumpReadyAfter": 3, "dumpSize": 1300 })"));
        PhoneAnswers answers;
        answers.saveFile = temp.filePath("first.dat");
        UiSpeakerphoneDialog dialog(nullptr, QString(), "HALO61");
        // Without the pause between steps the exchange runs as fast as the event loop turns. It
        // still isn't over when the click returns, so the box can be checked first in its counting
        // state.
        dialog.speakerPhoneObject()->setDumpPauseMs(0);
        // Drops what building the dialog may have sent, so that the first report in the log is the
        // start of the dump.
        hid()->clearSentReports();
        const QString workingFolder = QDir::currentPath();
        // Makes the last working-folder check mean something: were the two folders the same, a
        // dump that changed the working folder to the file's would go unnoticed.
        QVERIFY(QFileInfo(answers.saveFile).absolutePath() != workingFolder);
        dialog.on_dumpButton_clicked(255);
        QCOMPARE(answers.asked.size(), 1);
        QVERIFY(answers.asked.first().startsWith("Save dump file|"));
        QVERIFY(answers.asked.first().endsWith("/Zolt/Zolt_Tevo/AudioDump|Dump file(*.dat)"));
        QVERIFY(UiSpeakerphoneDialog::dumpBox());
        QVERIFY(UiSpeakerphoneDialog::dumpBox()->text().endsWith("Recording time remaining (60)"));
        QVERIFY(dialog.dumpTimeout()->isActive());
        // The box may be gone at some turn of the loop, so the pointer is tested on each try and a
        // missing box counts as empty text.
        QTRY_COMPARE(UiSpeakerphoneDialog::dumpBox() ? UiSpeakerphoneDialog::dumpBox()->text() : QString(), kDumpDone);
        QVERIFY(!dialog.dumpTimeout()->isActive());
        QCOMPARE(readFile(answers.saveFile), speakerphone()->dumpFile());
        // Start, four polls, three packets and the request that found no more.
        QCOMPARE(vendorTags(), (QList<int>{0x16, 0x18, 0x18, 0x18, 0x18, 0x19, 0x19, 0x19, 0x19}));
        // The length is given because the third byte is zero and would end a plain string literal.
        // The last byte, 0x3c, is 60, the number the countdown in the box starts from.
        QCOMPARE(sentReports().first().left(4), QByteArray("\x08\x16\x00\x3c", 4));
        QCOMPARE(answers.messages, QStringList());
        // The file's folder is not the whole process's working folder.
        QCOMPARE(QDir::currentPath(), workingFolder);

        // A second request while the outcome box is open is ignored.
        hid()->clearSentReports();
        dialog.on_dumpButton_clicked(255);
        QCOMPARE(vendorTags(), QList<int>());
    }

    void dumpFailures_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("timeout");
        QTest::newRow("no device") << false << false;
        QTest::newRow("never ready, time limit") << true << true;
    }

    void dumpFailures()
    {
        QFETCH(bool, device);
        QFETCH(bool, timeout);
        // A million polls are never reached in this test, so the device stays not ready and only
        // the time limit can end the dump.
        QVERIFY(device ? oneDevice("HALO61", R"({ "dumpReadyAfter": 1000000 })") : noDevice());
        PhoneAnswers answers;
        answers.saveFile = temp.filePath("failed.dat");
        // Removes a file left from an earlier row, so that the checks for no file speak about this
        // run.
        QFile::remove(answers.saveFile);
        UiSpeakerphoneDialog dialog(nullptr, QString(), "HALO61");
        dialog.speakerPhoneObject()->setDumpPauseMs(0);
        dialog.on_dumpButton_clicked(255);
        // Without a device the failure is reported before the click returns. It comes as a
        // message, and no dump box is left open.
        if (!timeout) {
            QCOMPARE(answers.messages, QStringList{"Warning|" + kDumpFail});
            QVERIFY(!UiSpeakerphoneDialog::dumpBox());
            QVERIFY(!QFile::exists(answers.saveFile));
            return;
        }
        // The dump is still running after the click, so the ticks and the time limit below act on
        // a live exchange.
        QVERIFY(dialog.speakerPhoneObject()->isDumping());
        // The countdown: 59 ... 1, then the device is writing.
        for (int i = 0; i < 59; ++i)
            dialog.onDumpRec();
        // The box starts at 60, so 59 ticks bring it to 1. The sixtieth tick doesn't show 0 but
        // changes the text and stops the tick timer, while the dump itself goes on until the time
        // limit.
        QVERIFY(UiSpeakerphoneDialog::dumpBox()->text().endsWith("Recording time remaining (1)"));
        dialog.onDumpRec();
        QCOMPARE(UiSpeakerphoneDialog::dumpBox()->text(), QStringLiteral("Record complete! Writing..."));
        QVERIFY(!dialog.dumpTick()->isActive());
        // The time limit ends the exchange, puts the failure text into the box that is already
        // open and leaves no file behind.
        dialog.onDumpTimeout();
        QVERIFY(!dialog.speakerPhoneObject()->isDumping());
        QCOMPARE(UiSpeakerphoneDialog::dumpBox()->text(), kDumpFail);
        QVERIFY(!QFile::exists(answers.saveFile));
    }

    // saveFile is left empty, which stands for a cancelled file question. Nothing may be sent, no
    // box opened and no message shown.
    void cancelledSaveStartsNothing()
    {
        QVERIFY(oneDevice("HALO61"));
        PhoneAnswers answers;
        UiSpeakerphoneDialog dialog(nullptr, QString(), "HALO61");
        hid()->clearSentReports();
        dialog.on_dumpButton_clicked(255);
        QCOMPARE(vendorTags(), QList<int>());
        QVERIFY(!UiSpeakerphoneDialog::dumpBox());
        QCOMPARE(answers.messages, QStringList());
    }

    // 0 and -1 are final results. 5 is neither, so that row runs on until the dialog's own limit
    // on checks.
    void autoTune_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("completed") << 0;
        QTest::newRow("too much noise") << -1;
        QTest::newRow("never a final result") << 5;
    }

    void autoTune()
    {
        QFETCH(int, result);
        QVERIFY(oneDevice("HALO61", QStringLiteral(R"({ "tuneMs": 3000, "tuneResult": %1 })").arg(result).toUtf8()));
        // The device's tuning time now moves only through advanceTime(), which makes the progress
        // values exact.
        SimWorld::instance()->setManualClock(true);
        PhoneAnswers answers;
        UiAutoTuneDialog dialog(nullptr, QString(), "HALO61");
        dialog.show();
        dialog.okButtonWidget()->click();
        QVERIFY(dialog.countDown());
        // The countdown shows 3, 2, 1 and the third tick starts the tuning. The device must not be
        // tuning before that tick, as the user can still abort.
        QCOMPARE(dialog.countDown()->secondLabelWidget()->text(), QStringLiteral("3"));
        dialog.onWaitTimerTick();
        QCOMPARE(dialog.countDown()->secondLabelWidget()->text(), QStringLiteral("2"));
        dialog.onWaitTimerTick();
        QCOMPARE(dialog.countDown()->secondLabelWidget()->text(), QStringLiteral("1"));
        QVERIFY(!speakerphone()->isTuning());
        dialog.onWaitTimerTick();
        QVERIFY(speakerphone()->isTuning());
        QVERIFY(!dialog.countdownTimer()->isActive());
        QVERIFY(dialog.progressTimer()->isActive());
        QVERIFY(dialog.progressBar()->isVisible());
        QVERIFY(!dialog.okButtonWidget()->isVisible() && !dialog.abortButtonWidget()->isVisible());

        // Half of tuneMs has passed: 1500 of 3000 ms gives 50 percent, and the second step of 1500
        // gives 100.
        SimWorld::instance()->advanceTime(1500);
        dialog.onCheckTimerTick();
        QCOMPARE(dialog.progressBar()->value(), 50);
        QVERIFY(dialog.progressTimer()->isActive());
        SimWorld::instance()->advanceTime(1500);
        dialog.onCheckTimerTick();
        QCOMPARE(dialog.progressBar()->value(), 100);
        if (result == 0) {
            QCOMPARE(dialog.prompt()->text(), QStringLiteral("Process is completed.\n"));
            QCOMPARE(dialog.abortButtonWidget()->text(), QStringLiteral("OK"));
            QVERIFY(dialog.abortButtonWidget()->isVisible());
            QVERIFY(!dialog.progressTimer()->isActive());
            // The abort button now serves as OK.
            dialog.abortButtonWidget()->click();
            QVERIFY(!speakerphone()->isTuning());
        } else if (result == -1) {
            QCOMPARE(answers.messages,
                     QStringList{"Warning|Too much noise, please minimize noise or speech during Auto Tune.   "});
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!speakerphone()->isTuning());
        } else {
            // Still polled every second, up to the limit; then told to stop.
            QVERIFY(dialog.progressTimer()->isActive());
            // Two checks were made above, so counting from 2 brings the total to kCheckLimit. The
            // last one must stop the timer, stop the device's tuning and give the user a button to
            // leave with.
            for (int i = 2; i < UiAutoTuneDialog::kCheckLimit; ++i)
                dialog.onCheckTimerTick();
            QVERIFY(!dialog.progressTimer()->isActive());
            QVERIFY(!speakerphone()->isTuning());
            QVERIFY(dialog.abortButtonWidget()->isVisible());
        }
    }

    // Aborts after one tick, between the click and the start of tuning. The countdown timer has to
    // stop with the dialog, or a later tick would start tuning with no window to end it.
    void abortDuringCountdownStartsNoTuning()
    {
        QVERIFY(oneDevice("HALO61"));
        UiAutoTuneDialog dialog(nullptr, QString(), "HALO61");
        dialog.show();
        dialog.okButtonWidget()->click();
        dialog.onWaitTimerTick();
        dialog.abortButtonWidget()->click();
        QVERIFY(!dialog.countdownTimer()->isActive());
        QVERIFY(!dialog.isVisible());
        QVERIFY(!speakerphone()->isTuning());
    }

    // The removal slot can be called again after the dialog has closed. Only the first call may
    // show the message.
    void removalReportedOnce()
    {
        QVERIFY(oneDevice("HALO61"));
        PhoneAnswers answers;
        UiAutoTuneDialog dialog(nullptr, QString(), "HALO61");
        dialog.show();
        dialog.onHaloRemoved();
        dialog.onHaloRemoved();
        QCOMPARE(answers.messages, QStringList{"Error|Halo61 has been removed, the process stopped.   "});
        QVERIFY(!dialog.isVisible());
    }

    void resetPassword_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Confirm") << true;
        QTest::newRow("Cancel") << false;
    }

    // Confirm sends selector 26 = 0x2C and report 43 = 44; Cancel sends nothing.
    void resetPassword()
    {
        QFETCH(bool, confirm);
        QVERIFY(oneDevice("TX35"));
        // The reset goes out by two ways, a UVC request and a HID report, so the device needs both
        // facets.
        SimUvcFacet *uvc = device()->facet<SimUvcFacet>();
        QVERIFY(uvc);
        UiResetPasswordDialog dialog(nullptr);
        dialog.show();
        QVERIFY(dialog.prompt()->text().endsWith("<b>Default password: mint8765</b>"));
        // Empties both logs after the dialog is built, so that only what the button click sends is
        // compared.
        uvc->clearRequests();
        hid()->clearSentReports();
        dialog.findChild<QPushButton *>(confirm ? "confirmButton" : "cancelButton")->click();
        QVERIFY(!dialog.isVisible());
        QList<QByteArray> written;
        for (const SimUvcFacet::LoggedRequest &r : uvc->requests()) {
            // 0x01 is the UVC SET_CUR request; reads of the same controls are left out. An entry
            // is the selector in decimal, a colon and the data in hex, such as 26:2c.
            if (r.bRequest == 0x01)
                written << QByteArray::number(r.selector()) + ":" + r.data.toHex();
        }
        for (const QByteArray &r : sentReports()) {
            // Only the first five bytes are compared: report 8, tag 0x11, then 0x2b, which is 43,
            // then 01 and 0x2c, which is 44. The list holds UVC entries before HID ones because
            // the two logs are read one after the other, so it doesn't show the order of sending.
            if (r.startsWith(QByteArray("\x08\x11", 2)))
                written << "hid " + r.left(5).toHex();
        }
        const QList<QByteArray> expected = confirm ? QList<QByteArray>{"26:2c", "hid 08112b012c"} : QList<QByteArray>{};
        QCOMPARE(written, expected);
        QCOMPARE(speakerphone()->passwordWasReset(), confirm);
    }

    void passwordShownComesFromTheSettings()
    {
        // The setting is changed before the dialog is built and put back right after, ahead of the
        // check, so a failed check can't leave the changed value for others. This works because
        // the prompt takes its text at construction. The value holds angle brackets since the
        // prompt is rich text, where they must be escaped to be shown as typed.
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DefaultWebPassword, "a<b>c");
        UiResetPasswordDialog dialog(nullptr);
        IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                               IniKeys::SettingInfo::DefaultWebPassword, IniKeys::SettingInfo::DefaultWebPasswordDefault);
        QVERIFY(dialog.prompt()->text().endsWith("<b>Default password: a&lt;b&gt;c</b>"));
    }
};

ORBICON_TEST_MAIN_GUI(TestPhoneDialogs)
#include "tst_phonedialogs.moc"
