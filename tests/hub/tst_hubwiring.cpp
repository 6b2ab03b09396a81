// The hub's connections as one table: the real main window with its hub,
// pages, executor, link engine and firmware dialog on the simulated world.
// Every row emits its sender's signal and sees the receiver act; a missing
// connection fails by its row's name.
#include "TestMain.h"

#include "DBTool.h"
#include "HubFirmwareCheck.h"
#include "HubFrameCallbacks.h"
#include "MainWindow.h"
#include "PTZLink.h"
#include "StallMeter.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiDiagnosticForm.h"
#include "UiDiagnosticHaloForm.h"
#include "UiFirmwareUpdateDialog.h"
#include "UiPtzForm.h"
#include "UiSettingDongleForm.h"
#include "UiSettingForm.h"
#include "UiSettingHaloForm.h"
#include "UiSettingListForm.h"
#include "UiOrdinaryToolBar.h"
#include "UiTestToolBar.h"
#include "UiToolButton.h"
#include "UserQuestions.h"
#include "ZirAgent.h"
#include "Ui_UiPtzForm.h"
#include "Ui_UiSettingForm.h"
#include "Ui_UiCamera.h"

#include "sim/SimWorld.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using Page = UiCamera::Page;

// One connection to prove. The loop runs arrange, makes sure acted is still false, runs fire,
// waits for acted to turn true and runs after at the end. The fields are filled by position, and
// the two last ones do nothing by default, so a short row gives only name, fire and acted.
struct Row
{
    QString name;
    std::function<void()> fire;
    // Asked once before fire and then again and again while waiting. It has to be false at first,
    // and repeated calls must not spoil the answer.
    std::function<bool()> acted;
    // Puts the receiver into the opposite state, needed where an earlier row may have left the
    // expected one.
    std::function<void()> arrange = [] {};
    // Undoes what would disturb later rows, such as a running download or an open view. It runs
    // whether or not the receiver acted.
    std::function<void()> after = [] {};
};

// Firmware facts whose camera version always reads.
class ReadableVersion : public CameraFirmwareFacts
{
public:
    // Answers 0 for success whatever the second argument is. qstrncpy() fills at most the 32 bytes
    // and ends the text with a zero.
    int firmwareVersion(char buffer[32], int) override
    {
        qstrncpy(buffer, "1.2.33", 32);
        return 0;
    }
};

// Objects 0 to 7 and the default one, 255, are let go, so the next test gets new ones from the
// simulated world it loads.
void releaseCameras()
{
    for (int i = 0; i < 8; ++i)
        releaseUVCZirInstance(i);
    releaseUVCZirInstance(255);
}

} // namespace

// Unlike a test that prepares its own start, each function here finds the window already built by
// init(). The functions reach pages, executor, link engine and dialog through the hub, so the
// wiring under test is what the program sets up in its constructors and not something connected
// here.
class TestHubWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    UiCamera *hub() const { return window->hub(); }
    // A page that does not exist counts as not shown. isHidden() gives the page's own state,
    // whatever its parents do.
    bool shown(Page page) const { return hub()->page(page) && !hub()->page(page)->isHidden(); }

private slots:
    void init()
    {
        UVCZirRegistry::instance()->largeScreen = false;
        // Before the window, because the hub takes its device list from this world while it is
        // built; a later test reads the first device's serial number from it.
        QVERIFY(SimWorld::instance()->resetFromJson(TestEnv::simDevicesJson()));
        window = std::make_unique<MainWindow>(nullptr, false, [] { return nullptr; });
        QVERIFY(hub()->executor());
        // The dialog is a child of the hub found by its object name, so renaming it breaks the
        // lookup. These two checks let the tests use executor and dialog straight away.
        QVERIFY(hub()->findChild<UiFirmwareUpdateDialog *>(QStringLiteral("hubFirmwareDialog")));
    }

    void cleanup()
    {
        // The window goes first, so nothing of the hub still uses a camera when the objects are
        // released.
        window.reset();
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
        releaseCameras();
    }

    // A calibration while the preview has made no picture: the executor
    // comes back at once and answers 809 within the page's three-second
    // wait, the picture taking what there is; the GUI thread runs on.
    void aCalibrationAnswersWithinThePagesWait()
    {
        UiCMSManager *cms = hub()->executor();
        {
            // The inner block ends the lock before the executor is called. The mutex cannot be
            // taken twice by one thread, so holding it further would block an executor that wants
            // the frame state. Buffer and size are changed together under the lock, as they
            // describe the same frame.
            HubFrameState &s = HubFrameState::instance();
            std::lock_guard<std::mutex> guard(s.sharedLock);
            s.conversionBuffer.clear();
            s.conversionSize = 0;
        }
        const QString picture =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zolt/Zolt_Tevo/live.jpg");
        // The signal has several forms, and qOverload picks the one with code and text.
        QSignalSpy answers(cms, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent));
        // Gives every answer with this code and not just the first, so a second answer or another
        // text makes the comparison below fail.
        const auto calibrationAnswers = [&answers] {
            QStringList out;
            for (const QList<QVariant> &a : answers)
                if (a.at(0).toInt() == ZirAgent::CMD_GET_CALIBRATION_RESULT)
                    out << a.at(1).toString();
            return out;
        };
        // Started before the command, so a blocked GUI thread shows as a long gap even while the
        // command itself runs.
        StallMeter meter;
        meter.start();
        QElapsedTimer took;
        took.start();
        cms->onCmdProcedure(ZirAgent::CMD_GET_CALIBRATION_RESULT, QStringLiteral("46000001,100,200,50,0,0"));
        const qint64 returned = took.elapsed();
        // The 20 seconds are much longer than the allowed three on purpose: a slow answer still
        // arrives, its time is printed, and the test then fails on the measured number instead of
        // on a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!calibrationAnswers().isEmpty(), 20000);
        const qint64 answered = took.elapsed();
        qInfo("the executor returned after %lld ms and answered after %lld ms; longest gap %lld ms", returned,
              answered, meter.longestGapMs());
        // Exactly one answer, holding the picture's path, although no frame was there to make a
        // picture from.
        QCOMPARE(calibrationAnswers(), QStringList {picture});
        // Three separate limits: the call itself has to come back within a second, the answer
        // within the page's three seconds, and no gap on the GUI thread may reach a second, even
        // between the two.
        QVERIFY2(returned < 1000, qPrintable(QString::number(returned)));
        QVERIFY2(answered < 3000, qPrintable(QString::number(answered)));
        QVERIFY2(meter.longestGapMs() < 1000, qPrintable(QString::number(meter.longestGapMs())));
    }

    // The troubleshooting buttons while the preview has made no picture
    // yet: the hub waits for frames on timer rounds, so no loop of its own
    // runs on the GUI thread, the buttons come back at once, and the bundle
    // holds the picture made once the frames came.
    void aBundlesPictureWaitsOnTimerRounds()
    {
        UiCamera *h = hub();
        UiDiagnosticForm *diagnostic = h->diagnosticPage();
        UiDiagnosticHaloForm *halo = h->diagnosticHaloPage();
        QVERIFY(diagnostic && halo);
        // Plays the preview feed. An I420 frame takes width * height * 3 / 2 bytes, so 640 by 360
        // would be 345600; filled with 0x80 it is plain grey. Without frames the buffer is empty
        // and its size 0.
        const auto framesIn = [](bool in) {
            HubFrameState &s = HubFrameState::instance();
            std::lock_guard<std::mutex> guard(s.sharedLock);
            s.conversionBuffer = in ? QByteArray(s.webWidth.load() * s.webHeight.load() * 3 / 2, char(0x80)) : QByteArray();
            s.conversionSize = s.conversionBuffer.size();
        };
        // A loop of its own shows as a loop level above the test's.
        const int base = QThread::currentThread()->loopLevel();
        int deepest = base;
        QTimer probe;
        probe.setInterval(5);
        // The timer also fires inside a nested loop, and there it sees the higher level. The
        // largest value is kept, so even a loop that has ended by the time of the final check is
        // found.
        connect(&probe, &QTimer::timeout, this, [&deepest] { deepest = qMax(deepest, QThread::currentThread()->loopLevel()); });
        probe.start();
        QTemporaryDir folder;
        // Answers the folder question at once, so no dialog comes up. The answer refers to the
        // local folder, which is why the guard below has to take it out again on every way out of
        // the function, a failed check included; declared later, it runs before the folder is
        // deleted.
        UserQuestions::setFolderAnswer([&folder](const QString &) { return folder.path(); });
        const auto restore = qScopeGuard([] { UserQuestions::setFolderAnswer(nullptr); });
        const QString archive = folder.path() + "/info.zip";
        // The archive alone is not enough, as it may exist while it is still being written. The
        // bundle counts as made once the "debug-" working folder, hidden or not, is gone too.
        const auto done = [&folder, &archive] {
            return QFile::exists(archive) && QDir(folder.path()).entryList({"debug-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
        };
        // Returns what unzip prints, or nothing if it does not end within 30 seconds, which makes
        // the checks on its output fail. "-Z1" lists one name per line, "-p" prints a file's
        // content.
        const auto unzip = [](const QStringList &args) {
            QProcess p;
            p.start("/usr/bin/unzip", args);
            return p.waitForFinished(30000) ? p.readAllStandardOutput() : QByteArray();
        };
        for (const bool haloPage : {true, false}) {
            // Otherwise the second round would find the archive of the first and be done before
            // its button had any effect.
            QFile::remove(archive);
            framesIn(false);
            // The frames come while the hub is waiting. The click has to return long before that,
            // so this timer can fire only if the GUI thread is free.
            QTimer::singleShot(1500, this, [&framesIn] { framesIn(true); });
            QElapsedTimer took;
            took.start();
            if (haloPage)
                halo->on_getProcessButton_clicked();
            else
                diagnostic->on_getProcessButton_clicked();
            const qint64 returned = took.elapsed();
            QTRY_VERIFY_WITH_TIMEOUT(done(), 30000);
            qInfo("%s: the button came back after %lld ms, the bundle was made after %lld ms",
                  haloPage ? "HALO page" : "diagnostics page", returned, took.elapsed());
            QVERIFY2(returned < 1000, qPrintable(QString::number(returned)));
            // Proves that the bundle waited for the frames instead of going on without a picture.
            // The limit is 100 ms below the 1500, because a normal Qt timer may be off by five
            // percent, here 75 ms.
            QVERIFY2(took.elapsed() >= 1400, qPrintable(QString::number(took.elapsed())));
            QVERIFY(QString::fromLatin1(unzip({"-Z1", archive})).split('\n').contains("live.jpg"));
            // A JPEG begins with the bytes FF D8, so an empty or half-made file does not pass.
            QVERIFY(unzip({"-p", archive, "live.jpg"}).startsWith("\xff\xd8"));
        }
        QCOMPARE(deepest, base);
    }

    void everyConnectionReachesItsReceiver()
    {
        UiCamera *h = hub();
        UiCMSManager *cms = h->executor();
        // page() gives a plain widget, so the cast is needed for the page's own signals. It yields
        // null for another type, and the check below stops the test before a row could use it.
        UiPtzForm *ptz = qobject_cast<UiPtzForm *>(h->page(Page::Ptz));
        UiSettingForm *setting = h->settingPage();
        UiSettingHaloForm *settingHalo = h->settingHaloPage();
        UiDiagnosticForm *diagnostic = h->diagnosticPage();
        UiSettingDongleForm *dongle = h->settingDonglePage();
        UiSettingListForm *list = h->settingListPage();
        UiTestToolBar *testBar = h->testBar();
        PTZLink *link = h->linkEngine();
        auto *dialog = h->findChild<UiFirmwareUpdateDialog *>(QStringLiteral("hubFirmwareDialog"));
        QVERIFY(ptz && setting && settingHalo && diagnostic && dongle && list && testBar && link && dialog);

        // The executor's answers on their way to the command bridge.
        QSignalSpy answers(cms, qOverload<int, QString>(&UiCMSManager::sendCmdToAgent));
        // Looks through all answers since the row began, because other answers may come before or
        // after the expected one. Code and text both have to match exactly.
        const auto answered = [&answers](int code, const QString &text) {
            for (const QList<QVariant> &a : answers) {
                if (a.at(0).toInt() == code && a.at(1).toString() == text)
                    return true;
            }
            return false;
        };
        const auto statusEvent = [&] { return answered(ZirAgent::CMD_NOTE_ZIR_STAT_EVENT, QString()); };
        // The executor's reboot flag shows in its device-change note: none while rebooting.
        const auto executorRebooting = [&] {
            answers.clear();
            cms->onDeviceChange();
            return !statusEvent();
        };

        // Each reboot row starts with every receiver out of the reboot.
        const auto notRebooting = [&] {
            cms->onIspReboot(false);
            h->onIspReboot(false);
            diagnostic->onSetRebooting(false);
            QVERIFY(QMetaObject::invokeMethod(setting, "onIspReboot", Q_ARG(bool, false)));
        };

        QSignalSpy coordinates(h, &UiCamera::setCoordinate);
        QSignalSpy ptzNotes(h, &UiCamera::setPTZNotify);
        QSignalSpy hubRemoteIsp(h, &UiCamera::remoteISP);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The doubled slash names the same file as a single one.
        const QString picture = folder.path() + QStringLiteral("//live.jpg");

        // True only for a file that begins like a JPEG. A file that is not there or still holds
        // "stale" gives false.
        const auto freshPicture = [&] {
            QFile file(picture);
            return file.open(QIODevice::ReadOnly) && file.read(2) == QByteArray("\xff\xd8", 2);
        };
        // Leaves a file that is no picture, so an older capture cannot pass for a new one, and
        // puts a frame in place for the hub to capture. A failed check in here leaves only the
        // lambda, so the loop at the end asks whether the test has failed.
        const auto stalePicture = [&] {
            QFile stale(picture);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
            stale.close();
            // A grey I420 frame at the web size, as the preview feed leaves it.
            HubFrameState &s = HubFrameState::instance();
            const int w = s.webWidth.load();
            const int hgt = s.webHeight.load();
            std::lock_guard<std::mutex> guard(s.sharedLock);
            s.conversionBuffer = QByteArray(w * hgt * 3 / 2, char(0x80));
            s.conversionSize = s.conversionBuffer.size();
        };
        const auto pageArea = [&] { return h->form()->widgetSetting->styleSheet(); };

        // The default camera object, whose device events the hub's default stream passes on.
        const UVCZirPtr defaultCamera = getUVCZirInstance(255);
        QVERIFY(defaultCamera);
        QSignalSpy diagnosticUpdates(h, &UiCamera::updateDiagnosticForm);
        QSignalSpy removals(h, &UiCamera::removeDevice);

        auto *check = h->findChild<HubFirmwareCheck *>(QStringLiteral("hubFirmwareCheck"));
        QVERIFY(check);
        // A download host that takes the connection and never answers.
        QTcpServer silent;
        // Without a port given, the system picks a free one, which is then put into the address. A
        // download from here stays open, so the update kind can be read while the update is still
        // under way.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString silentHost = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
        // value(0) gives an empty device if the list is empty, instead of stopping the program;
        // the next line turns that into a failed check.
        const QString linkedCamera = h->devices().value(0).serialNumber;
        QVERIFY(!linkedCamera.isEmpty());
        // Stores a link for the first camera. Only the ID differs between calls, so the engine can
        // be asked for exactly the one a row has stored.
        const auto storeLink = [&](const QString &id) {
            QVERIFY(DBTool::instance()->DBInsertLink(id, linkedCamera, QStringLiteral("Desk"), QStringLiteral("BMA360"),
                                                     QStringLiteral("USB"), QString(), QString(), QString(),
                                                     QStringLiteral("127.0.0.1"), 1, 1, {}, 0));
        };
        // Reads the engine's list afresh each time, since it is replaced on a reload.
        const auto engineHolds = [&](const QString &id) {
            for (const Link &l : link->links()) {
                if (l.ID == id)
                    return true;
            }
            return false;
        };

        // Owned here although the hub is its parent. It is destroyed at the end of the test and so
        // leaves the parent's list before the window deletes its children.
        auto modal = std::make_unique<QDialog>(h);
        // A text no receiver would write. The rows pass the address of text along with the signal,
        // so any change means that someone answered, even with an empty string.
        const QString label = QStringLiteral("not yet read");
        QString text = label;
        // No count can be negative, so -7 shows that nobody has written to it; even an answer of 0
        // is then recognised.
        int speakerphones = -7;
        int microphones = -7;
        // Taken once before the rows run. The switch steps through two entries, so 0 becomes 1 and
        // 1 becomes 0, which is what (wdrBefore + 1) % 2 gives.
        const int wdrBefore = setting->form()->wdrCombo->currentIndex();

        // The order matters in places. The row with the hub's abortDiagnostic has no arrange and
        // needs the diagnostic mode that the testCamera row before it switched on; the row back
        // from the device list needs the list opened by the row before. Moved, such a row finds
        // its result already true and is reported as failed. The lambdas refer to the local
        // variables above, so the table cannot outlive this function.
        const QList<Row> rows{
            {"executor silentUpdate -> hub onSilentUpdate",
             [&] { emit cms->silentUpdate(QStringLiteral("no-such-camera"), QStringLiteral("http://127.0.0.1/fw.bin")); },
             [&] { return answered(ZirAgent::CMD_REPT_ZIR_UPDATE, QStringLiteral("FAILED")); }},
            {"executor switchToSettings -> hub onSwitchToSettings", [&] { emit cms->switchToSettings(); },
             [&] { return shown(Page::Setting); }, [&] { h->onSwitchToDiagnostic(); }},
            {"executor remoteISP -> hub onRemoteIsp -> Quit disabled", [&] { emit cms->remoteISP(1); },
             [&] {
                 // Three steps in one check: the hub has stored the state, has passed the signal
                 // on, and the window has disabled Quit because of it.
                 return h->remoteIspState() == 1 && !hubRemoteIsp.isEmpty() && !window->quitAction()->isEnabled();
             }},
            {"executor remoteISP -> diagnostics onRemoteISP", [&] { emit cms->remoteISP(1); },
             [&] { return diagnostic->isRemoteIspRunning(); }, [&] { diagnostic->onRemoteISP(0); }},
            {"exit-disable command -> hub remoteISP -> Quit disabled",
             [&] { cms->onCmdProcedure(ZirAgent::CMD_SET_EXIT_DISABLE, QString()); },
             [&] { return h->remoteIspState() == 1 && !window->quitAction()->isEnabled(); },
             [&] { h->onRemoteIsp(0); }},
            {"executor captureCamera -> hub onCaptureCamera",
             [&] { emit cms->captureCamera(folder.path()); }, freshPicture, stalePicture},
            {"hub UpdateKSCPercentage -> executor onUpdateKSCPercentage", [&] { emit h->UpdateKSCPercentage(37); },
             [&] { return answered(ZirAgent::CMD_REPT_KSC_UPDATE, QStringLiteral("UPDATING,37")); }},
            {"hub NotifyVideoChangeEvent -> executor onNotifyVideoChangeEvent",
             [&] { emit h->NotifyVideoChangeEvent(); }, statusEvent},
            {"settings setRebooting -> executor onIspReboot", [&] { emit setting->setRebooting(true); },
             executorRebooting, notRebooting},
            {"settings setRebooting -> hub onIspReboot", [&] { emit setting->setRebooting(true); },
             [&] { return h->isRebooting(); }, notRebooting},
            {"settings setRebooting -> diagnostics onSetRebooting", [&] { emit setting->setRebooting(true); },
             [&] { return diagnostic->isRebooting(); }, notRebooting},
            {"firmware dialog ispReboot -> settings onIspReboot", [&] { emit dialog->ispReboot(true); },
             [&] { return setting->isIspRebooting(); }, notRebooting},
            {"firmware dialog ispReboot -> hub onIspReboot", [&] { emit dialog->ispReboot(true); },
             [&] { return h->isRebooting(); }, notRebooting},
            {"firmware dialog ispReboot -> executor onIspReboot", [&] { emit dialog->ispReboot(true); },
             executorRebooting, notRebooting},
            {"firmware dialog updateMsg -> executor onUpdateMsg",
             [&] { emit dialog->updateMsg(QStringLiteral("UPDATING,12")); },
             [&] { return answered(ZirAgent::CMD_REPT_ZIR_UPDATE, QStringLiteral("UPDATING,12")); }},
            {"firmware dialog NotifyVideoChangeEvent -> executor onNotifyVideoChangeEvent",
             [&] { emit dialog->NotifyVideoChangeEvent(); }, statusEvent},
            {"hub genSettings -> settings onGenerateSettingHtml", [&] { emit h->genSettings(&text); },
             [&] { return text != label && !text.isEmpty(); }},
            {"hub getMicMute -> settings onGetMicMute", [&] { emit h->getMicMute(&text); },
             [&] { return text != label; }},
            {"hub getDeviceStatus -> diagnostics onGetDeviceStatus", [&] { emit h->getDeviceStatus(&text); },
             [&] { return text != label; }},
            {"hub getDeviceCount -> diagnostics onGetDeviceCount",
             [&] { emit h->getDeviceCount(&speakerphones, &microphones); },
             [&] { return speakerphones != -7 && microphones != -7; }},
            {"ptz switchWDR -> settings onSwitchWDR", [&] { emit ptz->switchWDR(); },
             [&] { return setting->form()->wdrCombo->currentIndex() == (wdrBefore + 1) % 2; }},
            {"settings setFactoryDefault -> ptz onSetFactoryDefault", [&] { emit setting->setFactoryDefault(); },
             [&] { return ptz->form()->cameraSelectLabel->text() != label; },
             [&] { ptz->form()->cameraSelectLabel->setText(label); }},
            {"speakerphone settings setFactoryDefault -> ptz onSetFactoryDefault",
             [&] { emit settingHalo->setFactoryDefault(); },
             [&] { return ptz->form()->cameraSelectLabel->text() != label; },
             [&] { ptz->form()->cameraSelectLabel->setText(label); }},
            {"link updateAudioXYZ -> hub setCoordinate", [&] { emit link->updateAudioXYZ(2, 10, -20, 30); },
             [&] {
                 // Compares the whole argument list, so a swapped or dropped sign in one of the
                 // coordinates is noticed. The empty check comes first, as last() must not be
                 // called on an empty list.
                 return !coordinates.isEmpty()
                        && coordinates.last() == QList<QVariant>{QVariant(2), QVariant(10), QVariant(-20), QVariant(30)};
             }},
            {"link updatePTZNotify -> hub setPTZNotify", [&] { emit link->updatePTZNotify(1.5f, 2.5f, 3.5f); },
             [&] { return !ptzNotes.isEmpty() && ptzNotes.last().at(0).toFloat() == 1.5f; }},
            {"link PTZLinkTriggerGoPreset -> hub onPTZLinkTriggerGoPreset",
             [&] { emit link->PTZLinkTriggerGoPreset(0, QStringLiteral("no-such-camera")); },
             [&] { return !ptzNotes.isEmpty() && ptzNotes.last().at(0).toFloat() == -1.0f; },
             [&] { ptzNotes.clear(); }},
            {"diagnostics testCamera -> hub onTestCamera and ptz onTestCamera", [&] { emit diagnostic->testCamera(); },
             [&] { return h->isTestingCamera() && ptz->isDiagnosticMode(); }},
            {"hub abortDiagnostic -> ptz onAbortDiagnostic", [&] { emit h->abortDiagnostic(); },
             [&] { return !ptz->isDiagnosticMode(); }},
            {"ptz finishDiagnostic -> hub onFinishDiagnostic", [&] { emit ptz->finishDiagnostic(); },
             [&] { return testBar->isHidden() && shown(Page::Diagnostic); }, [&] { emit diagnostic->testCamera(); }},
            {"test bar switchToSettings -> hub onSwitchToSettings", [&] { emit testBar->switchToSettings(); },
             [&] { return shown(Page::Setting); }, [&] { h->onSwitchToDiagnostic(); }},
            {"test bar switchToPtz -> hub onSwitchToPtz", [&] { emit testBar->switchToPtz(); },
             [&] { return shown(Page::Ptz); }, [&] { h->onSwitchToDiagnostic(); }},
            {"settings switchToDiagnostic -> hub onSwitchToDiagnostic", [&] { emit setting->switchToDiagnostic(); },
             [&] { return shown(Page::Diagnostic); }, [&] { h->onSwitchToSettings(); }},
            {"diagnostics switchToSettings -> hub onSwitchToSettings", [&] { emit diagnostic->switchToSettings(); },
             [&] { return shown(Page::Setting); }, [&] { h->onSwitchToDiagnostic(); }},
            {"dongle switchToDeviceList -> hub onSwitchToDeviceList", [&] { emit dongle->switchToDeviceList(); },
             [&] { return shown(Page::SettingList) && !shown(Page::SettingDongle); }},
            {"list switchToUnpairedStatus -> hub onSwitchToDongleForm", [&] { emit list->switchToUnpairedStatus(); },
             [&] { return shown(Page::SettingDongle) && !shown(Page::SettingList); }},
            {"dongle switchToPairingStatus -> hub onSwitchToDongleForm", [&] { emit dongle->switchToPairingStatus(); },
             [&] { return shown(Page::SettingDongle) && !shown(Page::SettingList); },
             [&] { h->onSwitchToDeviceList(); }},
            {"dongle updateDeviceSuffix -> diagnostics onUpdateDeviceSuffix",
             [&] { emit dongle->updateDeviceSuffix(true, QStringLiteral("(Zolt TX12)")); },
             [&] { return diagnostic->currentDeviceSuffix() == QStringLiteral("(Zolt TX12)"); }},
            {"hub changeDevice -> settings and diagnostics onChangeDevice",
             [&] { emit h->changeDevice(QStringLiteral("Zolt OPT47 Pro"), QString()); },
             [&] {
                 // One signal and two receivers: the row passes only when both have the new name.
                 return setting->currentDeviceName() == QStringLiteral("Zolt OPT47 Pro")
                        && diagnostic->currentDeviceName() == QStringLiteral("Zolt OPT47 Pro");
             }},
            {"executor closeOtherWindow -> hub onCloseOtherWindow", [&] { emit cms->closeOtherWindow(); },
             [&] { return modal->isHidden(); },
             [&] {
                 // Has to be modal before it is shown, since the setting takes effect on showing.
                 // The wait makes sure it is the active modal window, because the hub would
                 // otherwise have nothing to close.
                 modal->setModal(true);
                 modal->show();
                 QTRY_VERIFY(QApplication::activeModalWidget() == modal.get());
             }},
            {"agent sendCmdToManager -> executor onCmdProcedure",
             [&] { emit ZirAgent::instance()->sendCmdToManager(ZirAgent::CMD_GET_SPEAKER_SOURCES, QString()); },
             [&] {
                 // Only the code is compared, not the text, as the list of speakers depends on the
                 // machine the test runs on.
                 for (const QList<QVariant> &a : answers) {
                     if (a.at(0).toInt() == ZirAgent::CMD_GET_SPEAKER_SOURCES)
                         return true;
                 }
                 return false;
             }},
            {"test bar abortDiagnostic -> ptz onAbortDiagnostic", [&] { emit testBar->abortDiagnostic(); },
             [&] { return !ptz->isDiagnosticMode(); }, [&] { emit diagnostic->testCamera(); }},
            {"hub enableCameraSelect -> ptz onEnableCameraSelect with the firmware-version reader",
             [&] { emit h->enableCameraSelect(false); }, [&] { return ptz->isCameraSelectEnabled(); },
             // The firmware side's answer stands in: a camera whose version reads.
             [&] { h->setFirmwareFacts(std::make_unique<ReadableVersion>()); }},
            {"tool bar PTZ button -> hub openPtzPanel", [&] { emit h->ordinaryBar()->ptzButton()->clicked(); },
             [&] { return shown(Page::Ptz); }, [&] { h->onSwitchToDiagnostic(); }},
            {"tool bar Settings button -> hub openSettingPanel",
             [&] { emit h->ordinaryBar()->settingsButton()->clicked(); }, [&] { return shown(Page::Setting); },
             [&] { h->onSwitchToDiagnostic(); }},
            {"tool bar Diagnosis button -> hub openDiagnosisPanel",
             [&] { emit h->ordinaryBar()->diagnosisButton()->clicked(); }, [&] { return shown(Page::Diagnostic); },
             [&] { h->onSwitchToSettings(); }},
            {"diagnostics captureCamera -> hub onCaptureCamera", [&] { emit diagnostic->captureCamera(folder.path()); },
             freshPicture, stalePicture},
            {"diagnostics ispReboot -> hub onIspReboot", [&] { emit diagnostic->ispReboot(true); },
             [&] { return h->isRebooting(); }, notRebooting},
            {"diagnostics ispReboot -> settings onIspReboot", [&] { emit diagnostic->ispReboot(true); },
             [&] { return setting->isIspRebooting(); }, notRebooting},
            {"diagnostics saveSettings -> settings onSaveSettings", [&] { emit diagnostic->saveSettings(folder.path()); },
             [&] { return QFileInfo(folder.path() + QStringLiteral("/settings.txt")).size() > 0; },
             [&] { QFile::remove(folder.path() + QStringLiteral("/settings.txt")); }},
            {"hub silentUpdate -> firmware dialog onSilentUpdate",
             [&] { emit h->silentUpdate(QStringLiteral("no-such-camera"), QStringLiteral("http://127.0.0.1/fw.bin"), 7); },
             [&] { return answered(ZirAgent::CMD_REPT_ZIR_UPDATE, QStringLiteral("FAILED")); }},
            {"firmware dialog updateFWing -> executor onUpdateFWing", [&] { emit dialog->updateFWing(true); },
             [&] { return answered(ZirAgent::CMD_NOTE_APP_STAT, QStringLiteral("BUSY")); },
             [&] { cms->onUpdateFWing(false); }, [&] { cms->onUpdateFWing(false); }},
            {"link PTZLinkTriggerGoPTZ -> hub onPTZLinkTriggerGoPTZ",
             [&] {
                 // No camera has this name, so nothing is moved, yet the hub still passes the
                 // values on as a note. The row recognises its own note by the 11, which a float
                 // holds exactly.
                 emit link->PTZLinkTriggerGoPTZ(11, -4, 20, QStringLiteral("no-such-camera"), QString(), 0, false, 0,
                                                false);
             },
             [&] { return !ptzNotes.isEmpty() && ptzNotes.last().at(0).toFloat() == 11.0f; },
             [&] { ptzNotes.clear(); }},
            {"ptz closeRemotecontrol -> hub onCloseRemoteControl", [&] { emit ptz->closeRemotecontrol(); },
             [&] { return pageArea().contains(QStringLiteral("/rcCloseBackground.png")); },
             [&] { h->form()->widgetSetting->setStyleSheet(QString()); }},
            {"ptz pressRemoteControl -> hub onPressRemoteControl",
             [&] { emit ptz->pressRemoteControl(QStringLiteral("No")); },
             [&] { return pageArea().contains(QStringLiteral("/rcCloseBackground-dn.png")); },
             [&] { h->form()->widgetSetting->setStyleSheet(QString()); }},
            {"ptz openRemoteControl -> hub onOpenRemoteControl", [&] { emit ptz->openRemoteControl(); },
             [&] { return pageArea().contains(QStringLiteral("/rcOpenBackground.png")); },
             [&] {
                 h->onSwitchToDiagnostic();
                 // Cleared after the page switch, so neither the switch nor an earlier row leaves
                 // a picture behind that would be taken for the answer.
                 h->form()->widgetSetting->setStyleSheet(QString());
             }},
            {"dongle sendScanDevice -> list onSendScanDevice",
             [&] { emit dongle->sendScanDevice(QStringLiteral("Zolt TX12"), QStringLiteral("00:11:22:33:44:55")); },
             [&] { return list->addresses().contains(QStringLiteral("00:11:22:33:44:55")); }},
            {"dongle clearBtDeviceList -> list onClearBtDeviceList", [&] { emit dongle->clearBtDeviceList(); },
             [&] { return list->names().isEmpty(); },
             [&] { list->onSendScanDevice(QStringLiteral("Zolt TX12"), QStringLiteral("00:11:22:33:44:66")); }},
            {"list pairDevice -> dongle onPairDevice",
             [&] { emit list->pairDevice(QStringLiteral("Zolt TX12"), QStringLiteral("00:11:22:33:44:55")); },
             [&] {
                 // Either view proves that the dongle page took the request. Whether pairing
                 // succeeds is not the question here, so the failure view counts as well.
                 return dongle->view() == UiSettingDongleForm::View::PairingListed
                        || dongle->view() == UiSettingDongleForm::View::Failure;
             }},
            {"update check's downloader sendPercentage -> executor onUpdateAppPercentage",
             [&] { emit check->configDownloader().sendPercentage(37); },
             [&] { return answered(ZirAgent::CMD_REPT_APP_UPDATE, QStringLiteral("DOWNLOADING,37")); }},
            {"executor appUpdate -> update check onAppUpdate",
             [&] { emit cms->appUpdate(silentHost + QStringLiteral("/Orbicon.pkg"), HubFirmwareCheck::ApplicationPackage); },
             [&] { return check->updateKind() == HubFirmwareCheck::ApplicationPackage; }, [] {},
             [&] { check->onCancelUpdate(); }},
            {"executor cancelUpdate -> update check onCancelUpdate", [&] { emit cms->cancelUpdate(); },
             [&] { return check->updateKind() == HubFirmwareCheck::NoPackage; },
             [&] { check->onAppUpdate(silentHost + QStringLiteral("/Orbicon.pkg"), HubFirmwareCheck::ApplicationPackage); },
             [&] { check->onCancelUpdate(); }},
            {"link store DatabaseModified -> hub onReloadPTZLink",
             [&] { storeLink(QStringLiteral("W1")); }, [&] { return engineHolds(QStringLiteral("W1")); }},
            {"executor ReloadPTZLink -> hub onReloadPTZLink", [&] { emit cms->ReloadPTZLink(QString()); },
             [&] { return engineHolds(QStringLiteral("W2")); },
             [&] {
                 // Stored unheard: only the executor's reload brings it to the engine.
                 const QSignalBlocker quiet(DBTool::instance());
                 // The blocker lasts until the lambda ends and so covers this call. If the store
                 // were heard, the engine would hold W2 before the executor's signal, and the row
                 // would be reported as failed.
                 storeLink(QStringLiteral("W2"));
             }},
            {"settings changeCameraState -> hub onChangeCameraState", [&] { emit setting->changeCameraState(true); },
             [&] { return h->isCameraViewOn(); }, [] {}, [&] { h->onChangeCameraState(false); }},
            {"diagnostics changeCameraState -> hub onChangeCameraState",
             [&] { emit diagnostic->changeCameraState(true); }, [&] { return h->isCameraViewOn(); }, [] {},
             [&] { h->onChangeCameraState(false); }},
            {"hub importSettings -> settings onImportSettings",
             [&] { emit h->importSettings(QStringLiteral("noSuchCombo,1")); },
             [&] { return !setting->lastImportComplete(); },
             [&] { QVERIFY(QMetaObject::invokeMethod(setting, "onImportSettings", Q_ARG(QString, QString()))); }},
            {"hub sendVideoStop -> executor onVideoStop", [&] { emit h->sendVideoStop(); },
             [&] { return answered(ZirAgent::CMD_RUN_VIDEO_STOP, QString()); }},
            {"default stream deviceAdd -> hub onDeviceAdd", [&] { defaultCamera->deviceAdd(); },
             [&] { return !diagnosticUpdates.isEmpty(); }, [&] { diagnosticUpdates.clear(); }},
            {"default stream deviceRemove -> hub onDeviceRemove", [&] { defaultCamera->deviceRemove(h->currentName()); },
             [&] { return !removals.isEmpty(); },
             [&] {
                 // The reboot rows above end with the hub still rebooting, so this is taken back
                 // first. The signal reads the current camera's name only when it is fired, so a
                 // camera has to be chosen here, and the spy is emptied last.
                 notRebooting();
                 h->setCurrentCamera(0);
                 QVERIFY(!h->currentName().isEmpty());
                 removals.clear();
             }},
            {"hub removeDevice -> settings onRemoveDevie", [&] { emit h->removeDevice(); },
             [&] { return setting->form()->miracastFrame->isHidden(); },
             [&] { setting->form()->miracastFrame->show(); }},
            {"hub changePosition -> diagnostics onChangePosition", [&] { emit h->changePosition(123, 45); },
             [&] { return diagnostic->storedPosition() == QPoint(123, 45); }},
            {"hub signalLanguage -> diagnostics onSignalLanguage", [&] { emit h->signalLanguage(2); },
             [&] { return diagnostic->storedLanguage() == 2; }},
        };

        // Failures are collected instead of stopping at the first, so one run names every
        // connection that does not work.
        QStringList failed;
        for (const Row &row : rows) {
            // Several rows wait for the same answer, "FAILED" for example, so answers from the row
            // before must not count for this one.
            answers.clear();
            text = label;
            row.arrange();
            // A check that fails inside arrange returns only from its lambda. Without this
            // question the row would go on from a half-prepared state.
            if (QTest::currentTestFailed())
                return;
            bool acted = false;
            // A row whose result is already there proves nothing about its signal. It is not
            // fired, acted stays false, and it is listed as failed.
            if (!row.acted()) {
                row.fire();
                // Handles events while waiting, so queued connections and network answers get
                // through. It returns as soon as the receiver has acted; only a row that fails
                // costs the full five seconds.
                acted = QTest::qWaitFor(row.acted, 5000);
            }
            row.after();
            if (!acted)
                failed << row.name;
        }
        // Each failed row stands on a line of its own in the message.
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("\n  ") + failed.join(QStringLiteral("\n  "))));
    }
};

ORBICON_TEST_MAIN_GUI(TestHubWiring)
#include "tst_hubwiring.moc"
