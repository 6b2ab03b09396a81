// The PTZ page in the hub on the simulated world: held buttons and hot keys
// move the simulated camera, the layout follows the model, and the
// remote-control panel keeps its state in the INI file.
#include "TestMain.h"

#include "IfCamera.h"
#include "IniSettings.h"
#include "MacHotKeyManager.h"
#include "MacUVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "UiPtzForm.h"
#include "UiScale.h"
#include "XvfbDisplay.h"
#include "Ui_UiCamera.h"
#include "Ui_UiPtzForm.h"
#include "hotkeys/GlobalHotKeyCenter.h"
#include "hotkeys/MacKeyCodes.h"
#include "hotkeys/RepeatTimer.h"
#include "hotkeys/linux/XcbHotKeyBackend.h"
#include "hotkeys/sim/SimHotKeyBackend.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

using Page = UiCamera::Page;
// The tests work on the world that is already loaded and pick their camera by this serial number,
// so that world must contain it.
const QString kSerial = QStringLiteral("46000001");

// Looks the camera up anew at each call, so no test holds a facet pointer of its own. It returns
// null when the serial number isn't found, and the callers use the result without a check.
SimUvcFacet *uvc()
{
    for (const SimDevicePtr &d : SimWorld::instance()->devices()) {
        if (d->serialNumber() == kSerial)
            return d->facet<SimUvcFacet>();
    }
    return nullptr;
}

// SET_CUR requests of the motion controls: pan/tilt (27), zoom (28), the
// extension-unit settings left out.
int motionSets()
{
    // A start and a stop are one request each, so a press and its release count as 2. The count
    // runs from the last clearRequests(), which makeHub() calls.
    int n = 0;
    for (const SimUvcFacet::LoggedRequest &r : uvc()->requests()) {
        if (r.bRequest == SimUvcFacet::SetCur && (r.selector() == 27 || r.selector() == 28))
            ++n;
    }
    return n;
}

// Each axis is 1, 0 or -1 in these tests: pan right, tilt up and zoom in are positive, and 0 is
// standing still. One string lets a single comparison check that the other axes are at rest too.
QString motion()
{
    return QStringLiteral("pan %1 tilt %2 zoom %3").arg(uvc()->motion("pan")).arg(uvc()->motion("tilt")).arg(uvc()->motion("zoom"));
}

// The picture a widget's style sheet draws when not pressed: its first border image.
QString normalPicture(const QWidget *w)
{
    // Takes the text between the first "url(" and the next bracket and keeps what follows the last
    // slash, so the tests don't depend on the folder of the pictures. The sheet must contain a
    // url.
    const QString sheet = w->styleSheet();
    const int from = sheet.indexOf(QLatin1String("url(")) + 4;
    const QString url = sheet.mid(from, sheet.indexOf(QLatin1Char(')'), from) - from);
    return url.section(QLatin1Char('/'), -1);
}

// Brings back the state of a first start. A page made afterwards writes the setting anew, as
// panelToggleOnAFreshHome() checks.
void removePtzInfo()
{
    IniSettings().removeFile(QStringLiteral("tevo_ptz_info"));
}

// Reads through a fresh IniSettings, so it shows what was stored and not what the page remembers.
// A missing entry reads as an empty string.
QString readRemind()
{
    return IniSettings().value(QStringLiteral("tevo_ptz_info"), QStringLiteral("CONFIG"), QStringLiteral("remoteRemind")).toString();
}

// Stand-in for both binding dialogs: their slots record what reached them,
// their signals are emitted by the tests.
class StandInDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;
    // Entries are in the order of arrival. The tests look at the last one or search the list, so a
    // new slot should add its own kind of text.
    QStringList got;
signals:
    // The page doesn't know this class, so it can reach these signals and the slots below only
    // through the meta-object, by name and argument types. A changed name or signature would cut
    // the connection without a compile error.
    void setSelectedCameraID(int irID);
    void showAttentionDialog();
    void resetCameraSelectID();
    void dialogClose();
public slots:
    void onSetCameraSelectID(int id) { got << QStringLiteral("select %1").arg(id); }
    void onSetCurrentDevice(QString name) { got << QStringLiteral("device ") + name; }
    void onResetCameraSelectID() { got << QStringLiteral("reset"); }
    void onResetStyleSheet() { got << QStringLiteral("style"); }
    void onSignalLanguage(int language) { got << QStringLiteral("language %1").arg(language); }
};

} // namespace

// Qt Test runs init() and cleanup() round each case and each data row, so a test always starts
// with a new hub, a new page and a new INI file. The simulated camera is not rebuilt, which is why
// tests set the camera values they rely on.
class TestPtzPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    // The cast relies on the hub putting a UiPtzForm at Page::Ptz. The pointer dies with the hub,
    // so it is fetched at each use and must not be kept across makeHub().
    UiPtzForm *page() const { return static_cast<UiPtzForm *>(hub->page(Page::Ptz)); }
    Ui::UiPtzForm *ui() const { return page()->form(); }

    // The old hub is deleted first, because assigning the new one directly would build it while
    // the old one still lived. Clearing the log at the end drops the requests of the start-up, so
    // the motion count begins at 0.
    void makeHub()
    {
        hub.reset();
        hub = std::make_unique<UiCamera>(nullptr, false);
        QVERIFY(page());
        uvc()->clearRequests();
    }

private slots:
    void init()
    {
        // The registry outlives the tests, and a failed check leaves a test before it can put its
        // flags back. They are therefore reset here, ahead of makeHub(), since the hub is built
        // according to them.
        UVCZirRegistry::instance()->largeScreen = false;
        UVCZirRegistry::instance()->backgroundMode = false;
        removePtzInfo();
        makeHub();
    }
    void cleanup() { hub.reset(); }

    // isHidden() tells whether the page itself was hidden, so the result doesn't depend on the
    // window round it being on the screen.
    void pageSitsFirstInTheHub()
    {
        QCOMPARE(hub->page(Page::Ptz)->objectName(), QStringLiteral("UiPtzForm"));
        QCOMPARE(page()->parentWidget(), hub->form()->widgetSetting);
        hub->openPtzPanel();
        QVERIFY(!page()->isHidden());
    }

    // The "moving" text is compared with motion() while the button is down. All six buttons must
    // return to "pan 0 tilt 0 zoom 0" on release.
    void heldButtonsMoveCamera255_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("moving");
        QTest::addColumn<QString>("pressedPicture");
        QTest::addColumn<QString>("restPicture");
        QTest::newRow("up") << "controlUpButton" << "pan 0 tilt 1 zoom 0" << "controlPanelTop-dn.png" << "controlPanel.png";
        QTest::newRow("right") << "controlRightButton" << "pan 1 tilt 0 zoom 0" << "controlPanelRight-dn.png" << "controlPanel.png";
        QTest::newRow("down") << "controlDownButton" << "pan 0 tilt -1 zoom 0" << "controlPanelBottom-dn.png" << "controlPanel.png";
        QTest::newRow("left") << "controlLeftButton" << "pan -1 tilt 0 zoom 0" << "controlPanelLeft-dn.png" << "controlPanel.png";
        QTest::newRow("zoom in") << "zoomInButton" << "pan 0 tilt 0 zoom 1" << "buttonWidth212-dn.png" << "buttonWidth212.png";
        QTest::newRow("zoom out") << "zoomOutButton" << "pan 0 tilt 0 zoom -1" << "buttonWidth212-dn.png" << "buttonWidth212.png";
    }
    void heldButtonsMoveCamera255()
    {
        QFETCH(QString, button);
        QFETCH(QString, moving);
        QFETCH(QString, pressedPicture);
        QFETCH(QString, restPicture);
        // Hot keys may address another camera; the buttons always the default one.
        UVCZirRegistry::instance()->currentCameraIndex = 0;
        auto *b = page()->findChild<QPushButton *>(button);
        QVERIFY(b);
        // The four arrows have no picture of their own: controlLabel behind them shows the whole
        // pad with the pressed side. The zoom buttons change their own style sheet.
        QWidget *art = button.startsWith(QLatin1String("control")) ? static_cast<QWidget *>(ui()->controlLabel)
                                                                   : static_cast<QWidget *>(b);
        QCOMPARE(normalPicture(art), restPicture);

        // Press and release are sent apart so that the state in between can be checked. Each must
        // cause exactly one request, hence 1 and then 2.
        QTest::mousePress(b, Qt::LeftButton);
        QCOMPARE(motionSets(), 1);
        QCOMPARE(motion(), moving);
        QCOMPARE(normalPicture(art), pressedPicture);
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(motionSets(), 2);
        QCOMPARE(motion(), QStringLiteral("pan 0 tilt 0 zoom 0"));
        QCOMPARE(normalPicture(art), restPicture);
        // The index lives in the registry and init() doesn't reset it, so it is put back for the
        // tests that follow.
        UVCZirRegistry::instance()->currentCameraIndex = 255;
    }

    void clickedSlotsSendNothing()
    {
        // The movement belongs to press and release, and a click is reported in addition to them.
        // A slot that sent something here would move the camera again after the stop.
        // invokeMethod() also fails if a slot of that name no longer exists.
        for (const char *slot : {"on_controlUpButton_clicked", "on_controlRightButton_clicked", "on_controlDownButton_clicked",
                                 "on_controlLeftButton_clicked", "on_zoomInButton_clicked", "on_zoomOutButton_clicked"})
            QVERIFY(QMetaObject::invokeMethod(page(), slot));
        QCOMPARE(motionSets(), 0);
    }

    // ------------------------------------------------------------ hot keys

    void hotKeysOnTheRealRoad()
    {
        using namespace MacKeyCodes;
        // Key presses go from the back end through the center and the manager to the handler, and
        // from there to the page. Each object is given a pointer to one declared before it, so
        // they are destroyed in the right order at the end.
        SimHotKeyBackend backend;
        GlobalHotKeyCenter center(&backend);
        // Time moves only when the test calls advance(), so the repeats and the stop check come at
        // exact moments without real waiting.
        ManualTimerClock clock;
        MacHotKeyManager manager(&center, clock.factory());
        // The master camera object's handler, as the camera back end installs it.
        manager.setHotKeyCallbackFun(MacHotKeyManager::sharedInstance()->hotKeyCallbackFun());
        QVERIFY(manager.hotKeyCallbackFun());
        manager.hotKeyRegister(true);
        QVERIFY(backend.registered().size() > 40);
        // The page's timers must run on the same clock as the manager's. Otherwise the stop check
        // would not keep step with the repeats.
        page()->setTimerFactory(clock.factory());
        QSignalSpy wdr(page(), &UiPtzForm::switchWDR);

        // Command + Right held 2 s: one pan, then one stop 200-400 ms after the repeats end.
        QVERIFY(backend.pressKey(RightArrow, CommandKeyMask));
        QCOMPARE(motion(), QStringLiteral("pan 1 tilt 0 zoom 0"));
        clock.advance(2000);
        // Two seconds of repeats add no request: a key that is already the last hot key doesn't
        // start the motion again.
        QCOMPARE(motionSets(), 1);
        QCOMPARE(page()->lastHotKey(), int(Qt::Key_Right));
        QVERIFY(backend.releaseKey(RightArrow, CommandKeyMask));
        // After 150 ms the stop check hasn't run out yet. With the next 300 ms it is at 450 ms,
        // past the 400 ms that it may take at most. lastHotKey() goes back to -1 together with the
        // stop.
        clock.advance(150);
        QCOMPARE(motionSets(), 1);
        clock.advance(300);
        QCOMPARE(motionSets(), 2);
        QCOMPARE(motion(), QStringLiteral("pan 0 tilt 0 zoom 0"));
        QCOMPARE(page()->lastHotKey(), -1);

        // Right, then Up while panning: tilt at once, and the stop check stops the tilt.
        QVERIFY(backend.pressKey(RightArrow, CommandKeyMask));
        // The clock stands still between the two keys, so the stop check for Right is still
        // pending when Up arrives. The pan must already be 0 in the next check, before any time
        // has passed.
        QVERIFY(backend.releaseKey(RightArrow, CommandKeyMask));
        QVERIFY(backend.pressKey(UpArrow, CommandKeyMask));
        QVERIFY(backend.releaseKey(UpArrow, CommandKeyMask));
        QCOMPARE(motion(), QStringLiteral("pan 0 tilt 1 zoom 0"));
        const int before = motionSets();
        clock.advance(1000);
        QCOMPARE(motion(), QStringLiteral("pan 0 tilt 0 zoom 0"));
        QVERIFY(motionSets() > before);
        QCOMPARE(page()->lastHotKey(), -1);

        // Command + Option + 3 stores preset 3; Option + 3 brings the camera back to it.
        QVERIFY(uvc()->setValue(QStringLiteral("pan"), 40));
        QVERIFY(backend.pressKey(ANSI_3, CommandKeyMask | OptionKeyMask));
        QVERIFY(backend.releaseKey(ANSI_3, CommandKeyMask | OptionKeyMask));
        QVERIFY(uvc()->presets().contains(3));
        QCOMPARE(page()->lastHotKey(), -1);
        QVERIFY(uvc()->setValue(QStringLiteral("pan"), -60));
        QVERIFY(backend.pressKey(ANSI_3, OptionKeyMask));
        QVERIFY(backend.releaseKey(ANSI_3, OptionKeyMask));
        // Polled for a while, since the camera need not have arrived when the key call returns.
        QTRY_COMPARE(uvc()->value(QStringLiteral("pan")), qint64(40));

        // Option + F turns smart framing on, whatever the model.
        page()->onChangeDevice(QStringLiteral("Zolt RL46"), QString());
        uvc()->clearRequests();
        QVERIFY(backend.pressKey(ANSI_F, OptionKeyMask));
        QVERIFY(backend.releaseKey(ANSI_F, OptionKeyMask));
        bool framingSent = false;
        for (const SimUvcFacet::LoggedRequest &r : uvc()->requests())
            framingSent = framingSent || r.bRequest == SimUvcFacet::SetCur;
        QVERIFY(framingSent);

        // Option + W goes to the settings page.
        QVERIFY(backend.pressKey(ANSI_W, OptionKeyMask));
        QVERIFY(backend.releaseKey(ANSI_W, OptionKeyMask));
        QCOMPARE(wdr.count(), 1);

        // Command + L steps the three-step backlight from On to Off, sent to camera 255.
        ui()->backLightControlCombo->setCurrentIndex(2);
        QCOMPARE(uvc()->value(QStringLiteral("backlightCompensation")), qint64(2));
        QVERIFY(backend.pressKey(ANSI_L, CommandKeyMask));
        QVERIFY(backend.releaseKey(ANSI_L, CommandKeyMask));
        QCOMPARE(ui()->backLightControlCombo->currentIndex(), 0);
        QCOMPARE(uvc()->value(QStringLiteral("backlightCompensation")), qint64(0));
        // A second one before the stop check counts as a repeat.
        QVERIFY(backend.pressKey(ANSI_L, CommandKeyMask));
        QVERIFY(backend.releaseKey(ANSI_L, CommandKeyMask));
        // Without the repeat rule the box would now stand at 1. The clock hasn't moved since the
        // first press, so the page still has L as its last hot key.
        QCOMPARE(ui()->backLightControlCombo->currentIndex(), 0);
        clock.advance(1000);
        QCOMPARE(page()->lastHotKey(), -1);
    }

    // The same road with the X11 back end: a key held on the display pans
    // the camera, its release stops it.
    void x11HotKeysMoveTheCamera()
    {
        XvfbDisplay display;
        QString why;
        // A machine on which the virtual display can't be started skips the case and gives the
        // reason, rather than failing.
        if (!display.start(&why))
            QSKIP(qPrintable(why));
        XcbHotKeyBackend backend(display.name());
        GlobalHotKeyCenter center(&backend);
        ManualTimerClock clock;
        MacHotKeyManager manager(&center, clock.factory());
        manager.setHotKeyCallbackFun(MacHotKeyManager::sharedInstance()->hotKeyCallbackFun());
        manager.hotKeyRegister(true);
        QVERIFY(center.registeredHotKeys().size() > 40);
        page()->setTimerFactory(clock.factory());
        // The release travels through the X server and arrives at some later time. The test waits
        // for this signal before it moves the clock, or the repeats would still be running and no
        // stop would come.
        QSignalSpy released(&backend, &HotKeyBackend::hotKeyReleased);

        // The super key of the X keyboard plays the part of Command.
        QVERIFY(display.xdotool({"keydown", "super+Right"}));
        QTRY_COMPARE_WITH_TIMEOUT(motion(), QStringLiteral("pan 1 tilt 0 zoom 0"), 30000);
        clock.advance(1000); // held: the repeats
        QCOMPARE(page()->lastHotKey(), int(Qt::Key_Right));
        QVERIFY(display.xdotool({"keyup", "super+Right"}));
        QTRY_COMPARE_WITH_TIMEOUT(released.count(), 1, 30000);
        clock.advance(150);
        clock.advance(300); // the stop check after the repeats end
        QCOMPARE(motion(), QStringLiteral("pan 0 tilt 0 zoom 0"));
        QCOMPARE(page()->lastHotKey(), -1);
        // Gives the keys back while the display and the back end still exist, as both go away at
        // the end of the function.
        manager.hotKeyRegister(false);
    }

    // --------------------------------------------------------- model layout

    void layoutByModel_data()
    {
        // "split" stands for two narrow zoom buttons side by side with the smart-frame button
        // shown, "chooser" for the choice between old and new remote, and "word" for the name sent
        // to the dialogs. Models with the chooser have the binding button on the right, the others
        // in the centre.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("backlight");
        QTest::addColumn<QRect>("bindingButton");
        QTest::addColumn<bool>("chooser");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("newRemote");
        const QRect right(273, 273, 212, 35), centre(143, 273, 212, 35);
        QTest::newRow("OPT49") << "Zolt OPT49" << true << true << centre << false << "OPT49" << true;
        QTest::newRow("OPT47 Pro") << "Zolt OPT47 Pro" << true << false << centre << false << "OPT47 Pro" << true;
        QTest::newRow("RL46 Pro") << "Zolt RL46 Pro" << true << false << centre << false << "RL46 Pro" << true;
        QTest::newRow("TX35+") << "Zolt TX35+" << true << false << centre << false << "Zolt TX35+" << true;
        QTest::newRow("TX38") << "Zolt TX38" << true << false << centre << false << "Zolt TX38" << true;
        // The word is shortened for some models only: RL46+ becomes RL46, while the TX models keep
        // the full name with "Zolt".
        QTest::newRow("RL46+") << "Zolt RL46+" << false << true << right << true << "RL46" << false;
        QTest::newRow("OPT47") << "Zolt OPT47" << false << true << right << true << "OPT47" << false;
        QTest::newRow("OPT48") << "Zolt OPT48" << false << true << right << true << "OPT48" << false;
        QTest::newRow("TX35") << "Zolt TX35" << false << true << centre << false << "Zolt TX35" << true;
        QTest::newRow("other") << "Zolt OPT53" << false << true << centre << false << "Zolt OPT53" << false;
    }
    void layoutByModel()
    {
        QFETCH(QString, name);
        QFETCH(bool, split);
        QFETCH(bool, backlight);
        QFETCH(QRect, bindingButton);
        QFETCH(bool, chooser);
        QFETCH(QString, word);
        QFETCH(bool, newRemote);
        // The reader is replaced and the camera selection switched on before the model changes, so
        // that the remote-control panel is shown in all rows and its places can be compared.
        page()->setFirmwareVersionReader([](int) { return QStringLiteral("1.2.3"); });
        page()->onEnableCameraSelect(true);
        QVERIFY(page()->isCameraSelectEnabled());
        // The camera reports the old remote, so only fixed-binding models set newRemote.
        IfCamera().setRemoteControlType(0);
        QSignalSpy words(page(), &UiPtzForm::setCurrentDevice);
        page()->onChangeDevice(name, QString());

        // The split pair fills the width of one wide button: 273 + 105 = 378, a gap of 2, then 380
        // + 105 = 485, which is also 273 + 212. Unsplit, the second button goes below the first.
        QCOMPARE(ui()->zoomInButton->geometry(), split ? QRect(273, 32, 105, 35) : QRect(273, 32, 212, 35));
        QCOMPARE(ui()->zoomOutButton->geometry(), split ? QRect(380, 32, 105, 35) : QRect(273, 75, 212, 35));
        QCOMPARE(!ui()->smartFrameButton->isHidden(), split);
        const bool check = !ui()->backLightCheck->isHidden();
        const bool combo = !ui()->backLightControlCombo->isHidden();
        // Either the check box or the three-step box may serve the backlight, so the row only says
        // whether there is one. The next check makes sure that both are never shown together.
        QCOMPARE(check || combo, backlight);
        QVERIFY(!(check && combo));
        QVERIFY(ui()->bluetoothButton->isHidden());
        QCOMPARE(ui()->bindingButton->geometry(), bindingButton);
        QVERIFY(!ui()->bindingButton->isHidden());
        QCOMPARE(!ui()->remoteControlLabel->isHidden(), chooser);
        QCOMPARE(!ui()->newRemoteControlButton->isHidden(), chooser);
        QVERIFY(!words.isEmpty());
        QCOMPARE(words.first().first().toString(), word);
        QCOMPARE(page()->isNewRemote(), newRemote);
    }

    void largeScreenScalesNamedPlaces()
    {
        // init() has already built a hub at normal size, so the flag is set and the hub built
        // again. Places set later by a model change must be scaled too: 273, 32, 105 and 35 times
        // 1.35, cut to whole numbers, give 368, 43, 141 and 47.
        UVCZirRegistry::instance()->largeScreen = true;
        makeHub();
        QCOMPARE(ui()->controlUpButton->geometry(), QRect(149, 21, 67, 67));
        QCOMPARE(page()->size(), QSize(675, 456));
        page()->onChangeDevice(QStringLiteral("Zolt OPT49"), QString());
        QCOMPARE(ui()->zoomInButton->geometry(), QRect(368, 43, 141, 47));
        UVCZirRegistry::instance()->largeScreen = false;
    }

    // OPT31+ is decided by asking the camera: the button appears only if the read succeeds. For
    // the other two models the name is enough.
    void smartFrameButtonByModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("sends");
        QTest::newRow("framing model") << "Zolt OPT47 Pro" << false << true;
        QTest::newRow("answering OPT31+") << "Zolt OPT31+" << false << true;
        QTest::newRow("silent OPT31+") << "Zolt OPT31+" << true << false;
        QTest::newRow("other") << "Zolt RL46" << false << false;
    }
    void smartFrameButtonByModel()
    {
        QFETCH(QString, name);
        QFETCH(bool, readFails);
        QFETCH(bool, sends);
        // The failure applies to GET_CUR requests and is lifted straight after the model change,
        // so it affects only the reads made during that change.
        if (readFails) {
            SimUvcFacet::Failure f;
            f.request = SimUvcFacet::GetCur;
            uvc()->injectFailure(f);
        }
        page()->onChangeDevice(name, QString());
        uvc()->clearFailures();
        QCOMPARE(!ui()->smartFrameButton->isHidden(), sends);
        QCOMPARE(ui()->zoomOutButton->geometry(), sends ? QRect(380, 32, 105, 35) : QRect(273, 75, 212, 35));
        uvc()->clearRequests();
        // The slot is called directly because the button is hidden in two rows. Even then it must
        // send nothing for a model without framing.
        page()->on_smartFrameButton_clicked();
        bool sent = false;
        for (const SimUvcFacet::LoggedRequest &r : uvc()->requests())
            sent = sent || r.bRequest == SimUvcFacet::SetCur;
        QCOMPARE(sent, sends);
    }

    void cameraTestKeepsBacklightHidden()
    {
        page()->onChangeDevice(QStringLiteral("Zolt RL46"), QString());
        QVERIFY(!ui()->backLightControlCombo->isHidden());
        QSignalSpy finished(page(), &UiPtzForm::finishDiagnostic);
        // From here the page is in its diagnostic mode. A model change normally shows the
        // backlight controls, so changing to RL21 checks that the mode wins over the model.
        page()->onTestCamera();
        QVERIFY(!ui()->diagnosticButton->isHidden());
        page()->onChangeDevice(QStringLiteral("Zolt RL21"), QString());
        QVERIFY(ui()->backLightControlCombo->isHidden());
        QVERIFY(ui()->backLightCheck->isHidden());
        QVERIFY(ui()->backLightControlLabel->isHidden());
        QCOMPARE(ui()->cameraSelectLabel->geometry(), QRect(143, 245, 211, 31));
        QCOMPARE(ui()->diagnosticButton->geometry(), QRect(273, 141, 212, 35));
        // One click ends the mode: it reports the end once, hides the button and brings the
        // backlight box back without another model change.
        QTest::mouseClick(ui()->diagnosticButton, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!page()->isDiagnosticMode());
        QVERIFY(!ui()->backLightControlCombo->isHidden());
        QVERIFY(ui()->diagnosticButton->isHidden());
    }

    // ----------------------------------------------------- remote-control panel

    void panelToggleOnAFreshHome()
    {
        // init() removed the file before the hub was made, so this "Yes" was written by the page
        // itself while it was set up.
        QCOMPARE(readRemind(), QStringLiteral("Yes"));
        // A known firmware version, a model and the enabled selection are all set up first, so
        // that the binding button is visible and its hiding afterwards means something.
        page()->setFirmwareVersionReader([](int) { return QStringLiteral("1.2.3"); });
        page()->onChangeDevice(QStringLiteral("Zolt RL46"), QString());
        page()->onEnableCameraSelect(true);
        QVERIFY(!ui()->bindingButton->isHidden());
        QSignalSpy closed(page(), &UiPtzForm::closeRemotecontrol);
        QSignalSpy opened(page(), &UiPtzForm::openRemoteControl);

        QTest::mouseClick(ui()->remoteRemindButton, Qt::LeftButton);
        QCOMPARE(readRemind(), QStringLiteral("No"));
        // The casts give the list one element type, since the widgets are of different classes.
        for (QWidget *w : {static_cast<QWidget *>(ui()->remoteControlLabel), static_cast<QWidget *>(ui()->newRemoteControlButton),
                           static_cast<QWidget *>(ui()->oldRemoteControlButton), static_cast<QWidget *>(ui()->cameraSelectLabel),
                           static_cast<QWidget *>(ui()->bindingButton)})
            QVERIFY(w->isHidden());
        // Closed, the button is a strip of 66 x 34 at y 304. Open, it is 66 x 66 at y 176. Both
        // places are checked, so a layout change has to update the pair.
        QCOMPARE(ui()->remoteRemindButton->geometry(), QRect(217, 304, 66, 34));
        QVERIFY(ui()->remoteRemindButton->styleSheet().contains(QLatin1String("rcClose.png")));
        QCOMPARE(closed.count(), 1);

        QTest::mouseClick(ui()->remoteRemindButton, Qt::LeftButton);
        QCOMPARE(readRemind(), QStringLiteral("Yes"));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(ui()->remoteRemindButton->geometry(), QRect(217, 176, 66, 66));
        QVERIFY(!ui()->bindingButton->isHidden());
    }

    void panelIgnoresOtherValues()
    {
        // "0" is neither Yes nor No. It is written before the hub is rebuilt, which also shows
        // that the start-up keeps an existing value and writes its default only when there is
        // none.
        IniSettings().setValue(QStringLiteral("tevo_ptz_info"), QStringLiteral("CONFIG"), QStringLiteral("remoteRemind"),
                               QStringLiteral("0"));
        makeHub();
        QSignalSpy closed(page(), &UiPtzForm::closeRemotecontrol);
        QSignalSpy opened(page(), &UiPtzForm::openRemoteControl);
        const QRect place = ui()->remoteRemindButton->geometry();
        QTest::mouseClick(ui()->remoteRemindButton, Qt::LeftButton);
        QCOMPARE(readRemind(), QStringLiteral("0"));
        // The sum is 0 only if neither signal was sent.
        QCOMPARE(closed.count() + opened.count(), 0);
        QCOMPARE(ui()->remoteRemindButton->geometry(), place);
    }

    void panelClosesWhenItsFileIsGone()
    {
        QSignalSpy closed(page(), &UiPtzForm::closeRemotecontrol);
        // The hub isn't rebuilt here, so the open page finds no entry at the click. A missing
        // entry is treated like "Yes" and the panel closes, unlike the unknown value in the case
        // above.
        removePtzInfo();
        QTest::mouseClick(ui()->remoteRemindButton, Qt::LeftButton);
        QCOMPARE(readRemind(), QStringLiteral("No"));
        QCOMPARE(closed.count(), 1);
    }

    void withoutFirmwareVersionThePanelStaysHidden()
    {
        page()->onEnableCameraSelect(false);
        QVERIFY(!page()->isCameraSelectEnabled());
        QVERIFY(ui()->bindingButton->isHidden());
        QVERIFY(ui()->remoteControlLabel->isHidden());
        // Opening the page must not bring the panel back: the disabled selection counts for more
        // than the saved "Yes".
        hub->openPtzPanel();
        QVERIFY(!page()->isHidden());
        QVERIFY(ui()->bindingButton->isHidden());
        QVERIFY(ui()->cameraSelectLabel->isHidden());
    }

private:
    // Helpers of the binding cases, not cases of their own.
    void installStandIns()
    {
        page()->setDialogFactories([](QWidget *parent) { return new StandInDialog(parent); },
                                   [](QWidget *parent) { return new StandInDialog(parent); });
    }
    // These casts hold only after installStandIns() and once the page has made its dialogs. With
    // the page's own factories the type would be wrong.
    StandInDialog *selectDialog() const { return static_cast<StandInDialog *>(page()->cameraSelect()); }
    StandInDialog *attentionDialog() const { return static_cast<StandInDialog *>(page()->attention()); }

private slots:

    // "boundTo" counts cameras from 1, as the dialogs do, while the camera stores them from 0,
    // hence the boundTo - 1 in the test. The warning comes only for an old remote with a camera
    // other than 1.
    void bindingButtonOpensTheDialogForTheRemote_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("remoteType");
        QTest::addColumn<int>("boundTo");
        QTest::addColumn<bool>("selectShown");
        QTest::addColumn<QString>("attentionWord");
        QTest::newRow("new remote, camera 3") << "Zolt RL46" << 1 << 3 << true << QString();
        QTest::newRow("old remote, camera 1") << "Zolt OPT48" << 0 << 1 << true << QString();
        QTest::newRow("old remote, camera 2") << "Zolt OPT48" << 0 << 2 << false << "OPT48";
    }
    void bindingButtonOpensTheDialogForTheRemote()
    {
        QFETCH(QString, name);
        QFETCH(int, remoteType);
        QFETCH(int, boundTo);
        QFETCH(bool, selectShown);
        QFETCH(QString, attentionWord);
        installStandIns();
        IfCamera camera;
        // The remote type and the binding are written to the camera before the model change, as
        // isNewRemote() must already give the right answer directly after it.
        QCOMPARE(camera.setRemoteControlType(remoteType), 0);
        QCOMPARE(camera.setCameraSelect(boundTo - 1), 0);
        page()->onChangeDevice(name, QString());
        QCOMPARE(page()->isNewRemote(), remoteType == 1);
        // A QPointer becomes null when its object is deleted, so it can show that the click
        // replaced the dialog. A plain pointer would be left dangling.
        const QPointer<QDialog> firstSelect = page()->cameraSelect();
        QVERIFY(firstSelect);

        QSignalSpy ids(page(), &UiPtzForm::setCameraSelectID);
        QTest::mouseClick(ui()->bindingButton, Qt::LeftButton);
        QVERIFY(firstSelect.isNull()); // made anew for each click
        QCOMPARE(selectDialog()->isVisible(), selectShown);
        if (selectShown) {
            QCOMPARE(selectDialog()->got.last(), QStringLiteral("select %1").arg(boundTo));
            QVERIFY(attentionDialog()->isHidden());
        } else {
            QVERIFY(attentionDialog()->isVisible());
            QCOMPARE(attentionDialog()->got.last(), QStringLiteral("device ") + attentionWord);
        }
        // A saved binding in the dialog sets the page's label.
        emit selectDialog()->setSelectedCameraID(2);
        QCOMPARE(ui()->cameraSelectLabel->text(), QStringLiteral("Camera binds to camera 2"));
    }

    void warningFromTheSelectDialogReturnsOnCancel()
    {
        installStandIns();
        page()->onChangeDevice(QStringLiteral("Zolt OPT47"), QString());
        QTest::mouseClick(ui()->bindingButton, Qt::LeftButton);
        StandInDialog *select = selectDialog();
        // The page links the two dialogs: the request hides the selection and shows the warning
        // with the short model word. The reset is passed back to the selection, and closing the
        // warning shows the selection again.
        emit select->showAttentionDialog();
        QVERIFY(select->isHidden());
        QVERIFY(attentionDialog()->isVisible());
        QCOMPARE(attentionDialog()->got.last(), QStringLiteral("device OPT47"));
        emit attentionDialog()->resetCameraSelectID();
        QCOMPARE(select->got.last(), QStringLiteral("reset"));
        emit attentionDialog()->dialogClose();
        QVERIFY(select->isVisible());
    }

    void dialogsMadeLaterGetTheLargeStyle()
    {
        UVCZirRegistry::instance()->largeScreen = true;
        installStandIns();
        // Style and language reach the page before the click, and the click makes new dialogs. The
        // page must therefore remember both and pass them on, or the new ones would come up
        // unstyled and in the wrong language.
        page()->onResetStyleSheet();
        page()->onSignalLanguage(2);
        page()->onChangeDevice(QStringLiteral("Zolt RL46"), QString());
        selectDialog()->resize(300, 200);
        QTest::mouseClick(ui()->bindingButton, Qt::LeftButton);
        QVERIFY(selectDialog()->got.contains(QStringLiteral("style")));
        QVERIFY(selectDialog()->got.contains(QStringLiteral("language 2")));
        UVCZirRegistry::instance()->largeScreen = false;
    }

    // The old remote is accepted only for camera 1. With camera 3 the page leaves the type at 1,
    // shows the warning and keeps the button in its unpressed picture.
    void oldRemoteButton_data()
    {
        QTest::addColumn<int>("boundTo");
        QTest::addColumn<bool>("written");
        QTest::newRow("bound to camera 1") << 1 << true;
        QTest::newRow("bound to camera 3") << 3 << false;
    }
    void oldRemoteButton()
    {
        QFETCH(int, boundTo);
        QFETCH(bool, written);
        installStandIns();
        IfCamera camera;
        QCOMPARE(camera.setRemoteControlType(1), 0);
        QCOMPARE(camera.setCameraSelect(boundTo - 1), 0);
        page()->onChangeDevice(QStringLiteral("Zolt OPT48"), QString());
        QVERIFY(page()->isNewRemote());
        QTest::mouseClick(ui()->oldRemoteControlButton, Qt::LeftButton);
        // Starts at a value that is no remote type, so a read that wrote nothing would not pass
        // for the old remote.
        int type = -1;
        QCOMPARE(camera.getRemoteControlType(&type), 0);
        QCOMPARE(type, written ? 0 : 1);
        QCOMPARE(page()->isNewRemote(), !written);
        QCOMPARE(attentionDialog()->isVisible(), !written);
        QCOMPARE(normalPicture(ui()->oldRemoteControlButton),
                 written ? QStringLiteral("oldRemoteControl-dn.png") : QStringLiteral("oldRemoteControl.png"));
    }

    void backgroundHubKeepsTheFirstLayout()
    {
        hub.reset();
        // The flag is set after the hub from init() is gone and before the new one is built, so
        // that it holds from the first layout on.
        UVCZirRegistry::instance()->backgroundMode = true;
        hub = std::make_unique<UiCamera>(nullptr, true);
        const QRect zoom = ui()->zoomInButton->geometry();
        const bool combo = ui()->backLightControlCombo->isHidden();
        // Outside background mode OPT49 would narrow the zoom button to 105. Here the model change
        // arrives through the hub's signal and the places must stay as they were at the start.
        emit hub->changeDevice(QStringLiteral("Zolt OPT49"), QString());
        QCOMPARE(ui()->zoomInButton->geometry(), zoom);
        page()->refreshBacklightAndBluetooth();
        QCOMPARE(ui()->backLightControlCombo->isHidden(), combo);
        QVERIFY(ui()->backLightCheck->isHidden());
        UVCZirRegistry::instance()->backgroundMode = false;
    }

    // The dialog goes 534 to the right of the window's corner and 29 below it: 100 + 534 = 634 and
    // 100 + 29 = 129. Where that would leave the screen, 1080 and 592 are used. Each axis is
    // limited on its own, so the middle rows change one number only.
    void bindingDialogPlace_data()
    {
        QTest::addColumn<QPoint>("window");
        QTest::addColumn<QPoint>("expected");
        const QSize screen(1920, 1080);
        QTest::newRow("beside, below the top") << QPoint(100, 100) << QPoint(634, 129);
        QTest::newRow("too far right") << QPoint(1500, 100) << QPoint(1080, 129);
        QTest::newRow("too low") << QPoint(100, 900) << QPoint(634, 592);
        QTest::newRow("both") << QPoint(1500, 900) << QPoint(1080, 592);
    }
    void bindingDialogPlace()
    {
        QFETCH(QPoint, window);
        QFETCH(QPoint, expected);
        QCOMPARE(UiPtzForm::bindingDialogPlace(window, QSize(400, 300), QSize(1920, 1080)), expected);
    }

    // Only the font depends on u: 12 points become 10 at 2.0 and stay 12 at 1.0. The places grow
    // by 1.35 in both rows, cut to whole numbers, so 10 becomes 13 and 30 becomes 40.
    void dialogFontsShrinkForTheScaleFactor_data()
    {
        QTest::addColumn<double>("u");
        QTest::addColumn<int>("points");
        QTest::newRow("u 2.0") << 2.0 << 10;
        QTest::newRow("u 1.0") << 1.0 << 12;
    }
    void dialogFontsShrinkForTheScaleFactor()
    {
        QFETCH(double, u);
        QFETCH(int, points);
        QDialog dialog;
        dialog.resize(400, 200);
        auto *label = new QLabel(&dialog);
        QFont f = label->font();
        f.setPointSize(12);
        label->setFont(f);
        label->setGeometry(10, 20, 100, 30);
        // largeScreen is false here, so the function scales whenever it is called and leaves the
        // decision to its caller.
        UiPtzForm::scaleDialog(&dialog, u);
        QCOMPARE(label->font().pointSize(), points);
        QCOMPARE(label->geometry(), QRect(13, 27, 135, 40));
        QCOMPARE(dialog.size(), QSize(540, 270));
    }
};

// Both StandInDialog and the test class declare Q_OBJECT in this .cpp, so the generated code has
// to be included after them.
ORBICON_TEST_MAIN_GUI(TestPtzPage)
#include "tst_ptzpage.moc"
