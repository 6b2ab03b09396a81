// The hub's window side on the real main window and hub, on the simulated
// world, in window mode (not in the background): start-up view, page
// switching, device kinds, camera view, full screen with its pad, overlay.
#include "TestMain.h"

#include "IniSettings.h"
#include "MacUVCZir.h"
#include "MainWindow.h"
#include "UVCZirRegistry.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiDataForm.h"
#include "UiFloatingPtzForm.h"
#include "UiMsgForm.h"
#include "UiOrdinaryToolBar.h"
#include "UiTestToolBar.h"
#include "UiToolButton.h"
#include "BaseToolButton.h"
#include "Ui_UiCamera.h"

#include "sim/SimWorld.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSignalSpy>

#include <memory>

namespace {

// Name of the settings file that decides how the hub starts. A test writes or removes it before
// makeWindow(), since the start-up view is already chosen when the window's constructor returns:
// no file counts as a first start, "initialActivation" set to "No" as a later one.
const QString kAppInfo = QStringLiteral("tevo_app_info");
using Page = UiCamera::Page;

// Which of the three page buttons are toggled on, as "P", "S", "D".
QString checkedButtons(UiCamera *hub)
{
    // The letters are added in a set order, so two buttons on at once give "PS" rather than "P"
    // and fail a comparison with one letter. No button on gives an empty string.
    QString out;
    if (hub->ordinaryBar()->ptzButton()->isChecked())
        out += QLatin1Char('P');
    if (hub->ordinaryBar()->settingsButton()->isChecked())
        out += QLatin1Char('S');
    if (hub->ordinaryBar()->diagnosisButton()->isChecked())
        out += QLatin1Char('D');
    return out;
}

// The product's camera object with its capture road recorded, answering a
// start as the test says, so the preview's start and stop are what it shows.
class PreviewZir : public MacUVCZir
{
public:
    // The start answer is 0 unless a test passes another value, and -1 plays a camera that cannot
    // start. In the initialiser the name in brackets is the parameter, not the member.
    explicit PreviewZir(int index, int startAnswer = 0) : MacUVCZir(index), startAnswer(startAnswer) {}
    // Takes the place of the base class's start without calling it, so no capture is opened. The
    // call is kept as text: index 0 with width 0 and height 0 becomes "start 0 0x0".
    int startVideoStream(int index, int width, int height) override
    {
        calls << QStringLiteral("start %1 %2x%3").arg(index).arg(width).arg(height);
        return startAnswer;
    }
    // Records the stop in the same list as the starts, so one comparison checks both the number of
    // calls and their order. It answers 0 even when nothing was started.
    int stopVideoStream() override
    {
        calls << QStringLiteral("stop");
        return 0;
    }
    // Holds the calls since construction or the last clear(). The start-up already adds a "stop",
    // so a test that looks at the camera button alone clears the list first.
    QStringList calls;
    const int startAnswer;
};

// Lets go of the camera objects 0 to 7 and of 255, the default one the preview tests fetch. A test
// with its own camera factory calls this before the window is made; an object left over from
// earlier would otherwise be handed out again and the cast to PreviewZir would fail.
void releaseCameras()
{
    for (int i = 0; i < 8; ++i)
        releaseUVCZirInstance(i);
    releaseUVCZirInstance(255);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each data row, so a test
// starts without a window, with the simulated devices loaded afresh. A test writes its settings,
// calls makeWindow(), then drives the hub through its buttons, slots and signals and reads back
// widgets and signal counts.
class TestHubWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    // Both this and ui() follow the window pointer without a check, so they may be used only after
    // makeWindow() and before cleanup() resets it.
    UiCamera *hub() const { return window->hub(); }
    Ui_UiCamera *ui() const { return window->hub()->form(); }

    void makeWindow()
    {
        // Settings, the large-screen flag and the camera factory have to be in place before this
        // line, because the hub lists its devices and opens its first page during construction.
        window = std::make_unique<MainWindow>(nullptr, false, [] { return nullptr; });
    }

    // Plain stand-ins for the seven pages, so the switching can be seen.
    QStringList installStandInPages()
    {
        // The names follow the order of the Page values, since the loop turns its index into a
        // Page. There must be a name for every index below kPageCount, as at() stops on an index
        // outside the list.
        const QStringList names{"ptz", "setting", "settingHalo", "settingDongle", "settingList", "diagnostic",
                                "diagnosticHalo"};
        for (int i = 0; i < UiCamera::kPageCount; ++i) {
            auto *page = new QWidget;
            page->setObjectName(names.at(i));
            hub()->setPage(Page(i), page);
        }
        return names;
    }

    // Asks isHidden() and not isVisible(), so a page counts by its own state even when a parent or
    // the window is not on screen. Pages that are not set are skipped, and the names come in page
    // order, so two pages shown at once appear as two entries.
    QStringList shownPages() const
    {
        QStringList out;
        for (int i = 0; i < UiCamera::kPageCount; ++i) {
            if (QWidget *page = hub()->page(Page(i)); page && !page->isHidden())
                out << page->objectName();
        }
        return out;
    }

    // Shows a device text in the combo without the selection handler.
    void showDeviceText(const QString &text)
    {
        QComboBox *combo = hub()->deviceCombo();
        // Holds back the combo's change signals until the function returns. The tests then call
        // applyDeviceKind() or emit a signal themselves, so what they see comes from that one step
        // and not from a selection made along the way.
        const QSignalBlocker blocker(combo);
        combo->addItem(text);
        // Selects by position and not by text, so the new entry is chosen even if the same text
        // was in the list before.
        combo->setCurrentIndex(combo->count() - 1);
    }

private slots:
    // The registry is one object for the whole program, so its large-screen flag is set back here
    // as well as in cleanup(). If the simulated world cannot be loaded, the check fails and Qt
    // Test does not run the test function.
    void init()
    {
        UVCZirRegistry::instance()->largeScreen = false;
        QVERIFY(SimWorld::instance()->resetFromJson(TestEnv::simDevicesJson()));
    }

    // Runs after a failed test too. The window goes first, so the hub and its pages are gone
    // before the camera objects are released; the empty factory takes out one a test may have set,
    // whose cameras would otherwise turn up in the next test.
    void cleanup()
    {
        window.reset();
        UVCZirRegistry::instance()->largeScreen = false;
        UVCZirRegistry::setCameraFactory(UVCZirRegistry::CameraFactory());
        releaseCameras();
    }

    void firstStartShowsDiagnosisWithTheViewClosed()
    {
        IniSettings ini;
        // The file may be left from an earlier test or run. With it gone the hub takes the start
        // for the first one, and writes "No" so that the next start is a later one.
        ini.removeFile(kAppInfo);
        QVERIFY(!ini.fileExists(kAppInfo));
        makeWindow();
        QCOMPARE(ini.value(kAppInfo, "CONFIG", "initialActivation").toString(), QString("No"));
        QCOMPARE(checkedButtons(hub()), QString("D"));
        QVERIFY(ui()->widgetToolbar->styleSheet().contains("Diagnostic Utility_bar.png"));
        QVERIFY(!hub()->isCameraViewOn());
        QVERIFY(ui()->widgetLive->isHidden());
        // The window shows the pages without the preview.
        QVERIFY(window->isVisible());
        // The closed preview is taken off the full height: with the 280 of formLayout_data() this
        // gives 720 - 280 = 440.
        QCOMPARE(window->height(), 720 - ui()->widgetLive->height());

        // The same start once more, watched: the main window is told before
        // and after the view is closed.
        ini.removeFile(kAppInfo);
        // A spy sees only what is sent after it is made, and the first start ran inside
        // makeWindow() before a hub existed to watch. That is why the file is removed once more
        // and initStartupView() called by hand.
        QSignalSpy startup(hub(), &UiCamera::openLiveStartup);
        QSignalSpy live(hub(), &UiCamera::openLiveCamera);
        hub()->initStartupView();
        QCOMPARE(startup.count(), 2);
        QCOMPARE(startup.at(0).at(0).toBool(), true);
        QCOMPARE(startup.at(1).at(0).toBool(), false);
        QCOMPARE(live.count(), 1);
        QCOMPARE(live.at(0).at(0).toBool(), false);
        // The second argument carries the preview's height along with the closing, the same amount
        // by which the window was found to be shorter above.
        QCOMPARE(live.at(0).at(1).toInt(), ui()->widgetLive->height());
        QVERIFY(ini.fileExists(kAppInfo));
    }

    void laterStartWithACameraShowsPtz()
    {
        IniSettings ini;
        ini.setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        // The rest of the test holds only with a camera chosen, so this is checked first: the
        // simulated devices must have put a name into the combo.
        QVERIFY(!hub()->deviceCombo()->currentText().isEmpty());
        QCOMPARE(checkedButtons(hub()), QString("P"));
        QVERIFY(ui()->widgetToolbar->styleSheet().contains("PTZ_bar.png"));
        QVERIFY(!hub()->isCameraViewOn());
        QVERIFY(hub()->ordinaryBar()->ptzButton()->isEnabled());
        QVERIFY(ui()->cameraButton->isEnabled());
    }

    void toolBarClicksSwitchPages_data()
    {
        // The number is the place in the test's buttons array: 0 PTZ, 1 Settings, 2 Diagnosis.
        // "bar" is the picture's name without folder and ending, which the test adds.
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("bar");
        QTest::newRow("settings") << 1 << QStringList{"setting"} << "S" << "Settings_bar";
        QTest::newRow("diagnosis") << 2 << QStringList{"diagnostic"} << "D" << "Diagnostic Utility_bar";
        QTest::newRow("ptz") << 0 << QStringList{"ptz"} << "P" << "PTZ_bar";
    }

    void toolBarClicksSwitchPages()
    {
        QFETCH(int, button);
        QFETCH(QStringList, shown);
        QFETCH(QString, checked);
        QFETCH(QString, bar);
        // Without this line the window could come up as on a first start, with the Diagnosis page,
        // and the page shown would depend on what an earlier test left in the file.
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        installStandInPages();
        // Start from another page than the one clicked.
        (button == 1 ? hub()->ordinaryBar()->diagnosisButton() : hub()->ordinaryBar()->settingsButton())
            ->widget()->click();
        // Makes sure the click under test has something to change. The Settings row starts from
        // Diagnosis and the other two start from Settings, so a dead button cannot pass by already
        // being on the right page.
        QVERIFY(checkedButtons(hub()) != checked);
        UiOrdinaryToolBar *tools = hub()->ordinaryBar();
        UiToolButton *buttons[] = {tools->ptzButton(), tools->settingsButton(), tools->diagnosisButton()};
        buttons[button]->widget()->click();
        QCOMPARE(shownPages(), shown);
        QCOMPARE(checkedButtons(hub()), checked);
        QVERIFY(ui()->widgetToolbar->styleSheet().contains("/" + bar + ".png"));
        // A second click keeps the page and its button on.
        buttons[button]->widget()->click();
        // A toggle button would go off on a second click and leave no page button on. The hub has
        // to keep it on, and this catches a handler that merely follows the button's state.
        QCOMPARE(checkedButtons(hub()), checked);
        QCOMPARE(shownPages(), shown);
    }

    void deviceKindsChooseButtonsAndPages_data()
    {
        // The three flags are the expected enabled states of the PTZ, Settings and camera buttons.
        // "camera" is used twice: it also says whether a view that was open stays open for this
        // kind of device.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ptz");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QString>("cameraPicture");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("expansion") << "Expansion HALO" << false << false << false << "cameraDisabled"
                                   << QStringList{"diagnosticHalo"};
        QTest::newRow("speakerphone") << "HALO63" << false << true << false << "cameraDisabled"
                                      << QStringList{"settingHalo"};
        QTest::newRow("dongle") << "Zoltlink" << false << true << false << "cameraDisabled"
                                << QStringList{"settingDongle"};
        // The text has a number in brackets behind the model and must still be taken for a camera.
        // It is the one row in which the page and the open view both stay as they were.
        QTest::newRow("camera") << "RL46 (9)" << true << true << true << "cameraOpen" << QStringList{"ptz"};
    }

    void deviceKindsChooseButtonsAndPages()
    {
        QFETCH(QString, text);
        QFETCH(bool, ptz);
        QFETCH(bool, settings);
        QFETCH(bool, camera);
        QFETCH(QString, cameraPicture);
        QFETCH(QStringList, shown);
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        installStandInPages();
        // Starts from the PTZ page with the view open, the state that fits a camera. Each other
        // kind then has to disable the camera button, close the view and leave the page, so all
        // three changes can be seen.
        hub()->openPtzPanel();
        ui()->cameraButton->click();
        QVERIFY(hub()->isCameraViewOn());
        showDeviceText(text);
        // Called by hand because showDeviceText() kept the combo silent. The kind has to be worked
        // out from the text now shown, as no simulated device stands behind it.
        hub()->applyDeviceKind();
        QCOMPARE(hub()->ordinaryBar()->ptzButton()->isEnabled(), ptz);
        QCOMPARE(hub()->ordinaryBar()->settingsButton()->isEnabled(), settings);
        QCOMPARE(ui()->cameraButton->isEnabled(), camera);
        QCOMPARE(ui()->cameraButton->styleSheet().contains("/" + cameraPicture + ".png"), true);
        QCOMPARE(shownPages(), shown);
        // Only a camera keeps its view.
        QCOMPARE(hub()->isCameraViewOn(), camera);
    }

    void cameraButtonRunsThePreview()
    {
        // The order matters: old camera objects go, then the factory is set, then the window is
        // made. Only then is the hub's default camera a PreviewZir whose calls can be read.
        releaseCameras();
        UVCZirRegistry::setCameraFactory([](int index) -> UVCZir * { return new PreviewZir(index); });
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        // The plain pointer stays valid because the registry keeps the object until cleanup()
        // releases it. The cast gives null if the default camera was not made by the factory
        // above, which the next line catches.
        auto *master = dynamic_cast<PreviewZir *>(getUVCZirInstance(255).get());
        QVERIFY(master);
        // The start-up view counts as open and is closed.
        QCOMPARE(master->calls, QStringList{"stop"});
        master->calls.clear();
        QSignalSpy live(hub(), &UiCamera::openLiveCamera);
        ui()->cameraButton->click();
        QVERIFY(hub()->isCameraViewOn());
        QVERIFY(hub()->isVideoRunning());
        QCOMPARE(master->calls, QStringList{"start 0 0x0"});
        QVERIFY(!ui()->widgetLive->isHidden());
        QCOMPARE(ui()->cameraButton->toolTip(), QString("Camera View : on"));
        QVERIFY(ui()->cameraButton->styleSheet().contains("cameraOpen.png"));
        QCOMPARE(live.count(), 1);
        QCOMPARE(live.at(0).at(0).toBool(), true);
        // With the preview open the window has its full height again; closing it below gives 720 -
        // 280 = 440.
        QCOMPARE(window->height(), 720);

        ui()->cameraButton->click();
        QVERIFY(!hub()->isCameraViewOn());
        QVERIFY(!hub()->isVideoRunning());
        // The list was not cleared between the clicks, so this also shows that closing sends one
        // stop and no second start. The extra brackets keep the comma in the list from splitting
        // the macro's arguments.
        QCOMPARE(master->calls, (QStringList{"start 0 0x0", "stop"}));
        QVERIFY(ui()->widgetLive->isHidden());
        QCOMPARE(ui()->cameraButton->toolTip(), QString("Camera View : off"));
        QVERIFY(ui()->cameraButton->styleSheet().contains("cameraClose.png"));
        QCOMPARE(window->height(), 720 - 280);
    }

    void previewThatCannotStartStillOpensTheView()
    {
        releaseCameras();
        UVCZirRegistry::setCameraFactory([](int index) -> UVCZir * { return new PreviewZir(index, -1); });
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        auto *master = dynamic_cast<PreviewZir *>(getUVCZirInstance(255).get());
        QVERIFY(master);
        // Drops the "stop" of the start-up, so that the one entry expected below is the button's
        // start.
        master->calls.clear();
        ui()->cameraButton->click();
        QCOMPARE(master->calls, QStringList{"start 0 0x0"});
        QVERIFY(hub()->isCameraViewOn());
        // View and video are two separate states: the start answered -1, so no video runs, yet the
        // area is opened. Code that needs frames has to ask isVideoRunning(), not
        // isCameraViewOn().
        QVERIFY(!hub()->isVideoRunning());
        QVERIFY(!ui()->widgetLive->isHidden());
        // A settings page may ask for the view; it is open already.
        hub()->onChangeCameraState(false);
        QVERIFY(hub()->isCameraViewOn());
    }

    void stateChangeOpensAndClosesTheView()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        QVERIFY(!hub()->isCameraViewOn());
        // Calls the slot directly, without the camera button. In this test true opens the view and
        // false closes it; previewThatCannotStartStillOpensTheView() has the case where false
        // leaves it open.
        hub()->onChangeCameraState(true);
        QVERIFY(hub()->isCameraViewOn());
        hub()->onChangeCameraState(false);
        QVERIFY(!hub()->isCameraViewOn());
    }

    void trayHideStopsTheViewOnlyWhenItIsOn()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        // The tray handler is called directly, so no real tray icon is needed. The first double
        // click hides the window with the view off and must not send the signal; the second, after
        // show() and with the view on, sends it once and closes the view.
        QSignalSpy disable(window.get(), &MainWindow::disableCamera);
        QVERIFY(window->isVisible());
        window->onTrayActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!window->isVisible());
        QCOMPARE(disable.count(), 0);

        window->show();
        ui()->cameraButton->click();
        QVERIFY(hub()->isCameraViewOn());
        window->onTrayActivated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(disable.count(), 1);
        QVERIFY(!hub()->isCameraViewOn());
    }

    void fullScreenPlacesButtonAndPad()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        // Has to be set before the window is made, so that the forms are laid out at the large
        // size.
        UVCZirRegistry::instance()->largeScreen = true;
        makeWindow();
        // The large-screen factor. Sizes are cut and not rounded, so the expected values use int()
        // in the same way: 46 * 1.35 = 62.1 gives 62, and 37 * 1.35 = 49.95 gives 49.
        const double s = 1.35;
        ui()->cameraButton->click();
        QSignalSpy full(hub(), &UiCamera::openLiveFullScreen);
        const QRect screen = hub()->screen()->geometry();
        // The screen's corner is added to each expected position, because on a desk with several
        // screens it need not be at 0, 0.
        const int X = screen.x(), Y = screen.y(), W = screen.width(), H = screen.height();

        // First entry: the pad is made, the button not yet placed.
        ui()->fullScreenButton->click();
        QVERIFY(hub()->isFullScreen());
        QCOMPARE(full.count(), 1);
        QCOMPARE(full.at(0).at(0).toBool(), true);
        QCOMPARE(full.at(0).at(1).toInt(), H);
        QVERIFY(ui()->widgetSetting->isHidden());
        QVERIFY(ui()->widgetToolbar->isHidden());
        QVERIFY(hub()->fullScreenWaitTimer()->isActive());
        UiFloatingPtzForm *pad = hub()->floatingPad();
        QVERIFY(pad);
        QCOMPARE(pad->parentWidget(), ui()->widgetLive);
        QVERIFY(pad->isHidden());
        // A screen change places both.
        QSignalSpy adjusted(hub(), &UiCamera::openLiveCamera);
        hub()->onScreenResized(0);
        QCOMPARE(adjusted.count(), 1);
        // The button is 74 by 59 here whatever the factor, and its place leaves 50 pixels on both
        // sides: 124 - 74 = 50 to the right edge and 109 - 59 = 50 to the lower edge.
        QCOMPARE(ui()->fullScreenButton->geometry(), QRect(X + W - 124, Y + H - 109, 74, 59));
        QVERIFY(pad->isVisible());

        // Leaving puts the button back beside the preview.
        ui()->fullScreenButton->click();
        QVERIFY(!hub()->isFullScreen());
        QCOMPARE(full.count(), 2);
        QCOMPARE(full.at(1).at(0).toBool(), false);
        QVERIFY(!ui()->widgetSetting->isHidden());
        QVERIFY(pad->isHidden());
        QCOMPARE(ui()->fullScreenButton->size(), QSize(int(46 * s), int(37 * s)));
        // Outside full screen a screen change leaves the button alone.
        const QRect windowButton = ui()->fullScreenButton->geometry();
        // Only in full screen may this slot place the button; otherwise a screen change would
        // throw it from the preview into the screen's corner.
        hub()->onAdjustFullScreen();
        QCOMPARE(ui()->fullScreenButton->geometry(), windowButton);

        // Second entry: button at the lower right, pad at the lower left.
        ui()->fullScreenButton->click();
        QVERIFY(hub()->isFullScreen());
        // The pad made on the first entry is used again, so a pointer to it stays good over
        // leaving and entering.
        QCOMPARE(hub()->floatingPad(), pad);
        QCOMPARE(ui()->fullScreenButton->geometry(), QRect(X + W - 124, Y + H - 109, 74, 59));
        QVERIFY(ui()->fullScreenButton->isVisible());
        QCOMPARE(ui()->fullScreenButton->styleSheet().contains("shrinkScreen.png"), true);
        // The pad's margins grow with the factor, unlike the button's: 50 * 1.35 from the left and
        // (275 - 225) * 1.35 from below. On a screen 1080 high that starts at 0, the top is 1080 -
        // 371.25 = 708.75, cut to 708.
        QCOMPARE(pad->geometry(), QRect(int(X + 50 * s), int(Y + H - 275 * s), int(311 * s), int(225 * s)));
        QVERIFY(pad->isVisible());
        QCOMPARE(window->geometry(), screen);
        // The pad's own buttons grew with it.
        QCOMPARE(pad->controlUpButton->geometry(), QRect(int(89 * s), int(23 * s), int(50 * s), int(50 * s)));

        // A window move in full screen keeps both in their corners.
        ui()->fullScreenButton->move(0, 0);
        pad->move(0, 0);
        emit window->changePosition(0, 0);
        QCOMPARE(ui()->fullScreenButton->geometry(), QRect(X + W - 124, Y + H - 109, 74, 59));
        QCOMPARE(pad->geometry(), QRect(int(X + 50 * s), int(Y + H - 275 * s), int(311 * s), int(225 * s)));

        // The wait timer's tick hides both unless the pointer is over the pad.
        hub()->onSetFloatingPtzFormShow(true);
        hub()->onWaitTimerTick();
        QVERIFY(pad->isVisible());
        hub()->onSetFloatingPtzFormShow(false);
        hub()->fullScreenWaitTimer()->start();
        hub()->onWaitTimerTick();
        QVERIFY(!pad->isVisible());
        QVERIFY(!ui()->fullScreenButton->isVisible());

        // Escape leaves; outside full screen it does nothing.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!hub()->isFullScreen());
        // Entering and leaving each send the signal once: in, out, in and this Escape make 4. The
        // second Escape must leave the count at 4.
        QCOMPARE(full.count(), 4);
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(full.count(), 4);
        QVERIFY(!hub()->isFullScreen());
    }

    void pointerInFullScreenShowsAndHidesThePad()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        ui()->cameraButton->click();
        ui()->fullScreenButton->click();
        // Three clicks are enter, leave, enter. After a first entry the pad stays hidden until a
        // screen change, while the second entry shows it at once, and the test needs it visible.
        ui()->fullScreenButton->click();
        ui()->fullScreenButton->click();
        UiFloatingPtzForm *pad = hub()->floatingPad();
        QVERIFY(pad && pad->isVisible());
        // Divides before multiplying, so the rest is dropped: a height of 800 gives 266 * 2 = 532.
        // The moves stay 10 pixels away from the line, so this rounding does not decide the
        // result.
        const int threshold = hub()->screen()->geometry().height() / 3 * 2;
        // Only the global y changes while the local point stays at 5, 5, so the hub has to judge
        // by the place on the screen. sendEvent() delivers at once and does not take the event, so
        // it may live on the stack.
        const auto moveTo = [this](int y) {
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, y), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(ui()->widgetLive, &move);
        };
        // While the wait timer runs nothing changes.
        QVERIFY(hub()->fullScreenWaitTimer()->isActive());
        moveTo(threshold - 10);
        QVERIFY(pad->isVisible());
        // Stopping the timer ends the waiting time without its tick, which would hide both
        // controls itself. From here on only the pointer's height decides: above the line hides,
        // below it shows.
        hub()->fullScreenWaitTimer()->stop();
        moveTo(threshold - 10);
        QVERIFY(!pad->isVisible());
        QVERIFY(!ui()->fullScreenButton->isVisible());
        moveTo(threshold + 10);
        QVERIFY(pad->isVisible());
        QVERIFY(ui()->fullScreenButton->isVisible());
    }

    void enteringThePreviewShowsTheButton()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        // One event object serves both sends, since sendEvent() does not delete it. The second
        // send differs only in that the preview is open.
        QEvent enter(QEvent::Enter);
        // Without the preview the button stays hidden.
        QApplication::sendEvent(ui()->widgetLive, &enter);
        QVERIFY(ui()->fullScreenButton->isHidden());
        ui()->cameraButton->click();
        QApplication::sendEvent(ui()->widgetLive, &enter);
        QVERIFY(!ui()->fullScreenButton->isHidden());
    }

    void remoteAccessNoteOverThePreview()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        QSignalSpy stop(hub(), &UiCamera::sendVideoStop);
        // Set before the view opens, as the note is shown on opening. Its place of 10, 10 counts
        // from the preview's corner, because the preview is its parent.
        hub()->setAgentVideoOn(true);
        ui()->cameraButton->click();
        UiMsgForm *note = hub()->messageForm();
        QCOMPARE(note->parentWidget(), ui()->widgetLive);
        QVERIFY(note->isVisible());
        QCOMPARE(note->message(), QString("Remote access now!"));
        QCOMPARE(note->geometry(), QRect(10, 10, 200, 30));
        ui()->cameraButton->click();
        QVERIFY(!note->isVisible());
        QCOMPARE(stop.count(), 1);
        ui()->cameraButton->click();
        ui()->cameraButton->click();
        // The first closing told the other side to stop. Opening and closing again must not repeat
        // it, so the count stays at 1.
        QCOMPARE(stop.count(), 1);
    }

    void remoteControlBackground_data()
    {
        // An empty picture means that the background must stay as it was, either because the model
        // has no such picture or because it gets no offer.
        QTest::addColumn<QString>("remind");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("picture");
        QTest::newRow("reminder off") << "No" << "RL46" << "rcCloseBackground.png";
        QTest::newRow("reminder off, no picture for this model") << "No" << "optgs8" << "";
        QTest::newRow("reminder on") << "Yes" << "RL46" << "rcOpenBackground.png";
        QTest::newRow("reminder on, no offer for this model") << "Yes" << "halo61" << "";
    }

    void remoteControlBackground()
    {
        QFETCH(QString, remind);
        QFETCH(QString, device);
        QFETCH(QString, picture);
        IniSettings ini;
        ini.setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        ini.setValue("tevo_ptz_info", "CONFIG", "remoteRemind", remind);
        makeWindow();
        // Let the start-up's own reminder run first.
        QTest::qWait(100);
        hub()->openDiagnosisPanel();
        showDeviceText(device);
        // Taken after the page switch and the device text, so that only the signal sent next can
        // make a difference to it.
        const QString white = ui()->widgetSetting->styleSheet();
        emit window->refreshRemoteControlBackground();
        // The rows without a picture need this wait: compared at once, the style would be
        // unchanged even if a late handler were still to set it. The rows with a picture go on
        // trying until it comes.
        QTest::qWait(50);
        if (picture.isEmpty())
            QCOMPARE(ui()->widgetSetting->styleSheet(), white);
        else
            QTRY_VERIFY(ui()->widgetSetting->styleSheet().contains("/" + picture + ")"));
    }

    void firstReminderReadWritesYes()
    {
        IniSettings ini;
        ini.setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        // With the file gone there is no answer to read, so the start-up has to take "Yes" and
        // also write it. The removal must come before makeWindow() for that.
        ini.removeFile("tevo_ptz_info");
        makeWindow();
        QCOMPARE(ini.value("tevo_ptz_info", "CONFIG", "remoteRemind").toString(), QString("Yes"));
    }

    void formLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("logo") << "logoLabel" << QRect(15, 10, 64, 20);
        QTest::newRow("camera") << "cameraButton" << QRect(424, 5, 30, 30);
        QTest::newRow("combo") << "comboDevice" << QRect(98, 7, 140, 26);
        QTest::newRow("help") << "questionButton" << QRect(471, 14, 13, 13);
        QTest::newRow("no video text") << "labelNoVideoText" << QRect(186, 98, 300, 41);
        QTest::newRow("no video") << "labelNoVideo" << QRect(95, 91, 84, 47);
        QTest::newRow("message") << "labelMessage" << QRect(92, 160, 400, 50);
        // Areas: their place in the column (header 40, preview 280, tool bar 62).
        QTest::newRow("preview") << "widgetLive" << QRect(0, 40, 500, 280);
        // The areas follow each other without a gap: 40 + 280 = 320 for the tool bar, 320 + 62 =
        // 382 for the pages, and 382 + 338 = 720, the window's height. Changing one height moves
        // each area below it.
        QTest::newRow("tool bar") << "widgetToolbar" << QRect(0, 320, 500, 62);
        QTest::newRow("pages") << "widgetSetting" << QRect(0, 382, 500, 338);
    }

    void formLayout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        // The start-up closes the preview, which shortens the window and moves the areas up. The
        // table describes the open state, so the view is opened first.
        ui()->cameraButton->click();
        QCOMPARE(window->size(), QSize(500, 720));
        auto *widget = hub()->findChild<QWidget *>(name);
        QVERIFY(widget);
        // Tried repeatedly, because a layout may settle only when events are handled after the
        // resize.
        QTRY_COMPARE(widget->geometry(), geometry);
        QCOMPARE(hub()->objectName(), QString("UiCamera"));
        QVERIFY(ui()->labelNoVideo->isHidden());
        // As a window of its own the button is placed in screen coordinates, which is why other
        // tests compare it with mapped points. It also does not move or hide along with the main
        // window by itself.
        QVERIFY(ui()->fullScreenButton->isWindow());
        QVERIFY(ui()->fullScreenButton->testAttribute(Qt::WA_TranslucentBackground));
    }

    void minimisingHidesTheFullScreenControls()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        ui()->cameraButton->click();
        // Enter, leave, enter: the second entry is the one that places and shows the pad without a
        // screen change.
        for (int i = 0; i < 3; ++i)
            ui()->fullScreenButton->click();
        QVERIFY(hub()->floatingPad()->isVisible());
        QVERIFY(ui()->fullScreenButton->isVisible());
        window->showMinimized();
        // The window system may minimise later than the call returns, so state and pad are waited
        // for. The button is checked straight after, as it has to go together with the pad.
        QTRY_VERIFY(window->isMinimized());
        QTRY_VERIFY(!hub()->floatingPad()->isVisible());
        QVERIFY(!ui()->fullScreenButton->isVisible());
    }

    void languageResetReachesTheTestBar()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        QSignalSpy reset(hub(), &UiCamera::resetStyleSheet);
        QSignalSpy language(hub(), &UiCamera::signalLanguage);
        auto *label = hub()->testBar()->toAdvLabel;
        // Emptied so that any style written later can be told apart. Language 2 is passed on by
        // the hub but must leave the label empty.
        label->setStyleSheet(QString());
        emit window->signalLanguage(2);
        QCOMPARE(language.count(), 1);
        QVERIFY(label->styleSheet().isEmpty()); // only language 1 resets the bar
        emit window->resetStyleSheet(0);
        QCOMPARE(reset.count(), 1);
        // The reset also makes the hub send a language once more, now 0, so the count goes from 1
        // to 2, while the label gets its style back.
        QCOMPARE(language.count(), 2);
        QCOMPARE(language.last().at(0).toInt(), 0);
        QVERIFY(label->styleSheet().startsWith("QLabel#toAdvLabel{color:rgb(33,33,33);}"));
        QCOMPARE(ui()->labelNoVideoText->styleSheet(),
                 QString("QWidget#labelNoVideoText{background-color: rgb(0, 0, 0); color : white;}"));
    }

    void windowModeButtonSitsOnThePreview()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        ui()->cameraButton->click();
        ui()->fullScreenButton->click();
        ui()->fullScreenButton->click();
        // Back in the window, the preview has its window size again.
        QCOMPARE(window->size(), QSize(500, 720));
        QTRY_COMPARE(ui()->widgetLive->geometry(), QRect(0, 40, 500, 280));
        QCOMPARE(ui()->widgetSetting->geometry(), QRect(0, 382, 500, 338));
        const QPoint corner = ui()->widgetLive->mapToGlobal(QPoint(0, 0));
        // The button sits at 430, 224 from the preview's corner: 430 + 46 = 476 leaves 24 to the
        // right edge of 500, and 224 + 37 = 261 leaves 19 to the lower edge of 280. The
        // large-screen flag is off, so nothing is scaled.
        QCOMPARE(ui()->fullScreenButton->geometry(), QRect(corner + QPoint(430, 224), QSize(46, 37)));
        // A move of the main window takes it along, and the overlay too.
        window->move(window->pos() + QPoint(30, 40));
        emit window->changePosition(window->x(), window->y());
        // Mapped anew after the move, since the old corner is 30, 40 away by now. The overlay goes
        // by the window's own position instead, 100 to the right and 250 down.
        const QPoint moved = ui()->widgetLive->mapToGlobal(QPoint(0, 0));
        QCOMPARE(ui()->fullScreenButton->pos(), moved + QPoint(430, 224));
        QCOMPARE(window->dataForm()->pos(), window->pos() + QPoint(100, 250));
    }

    void overlayToggles()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        UiDataForm *overlay = window->dataForm();
        QVERIFY(overlay);
        QVERIFY(overlay->isHidden());
        // The hot-key road: F1 counts only while Control is held.
        emit overlay->keyPressed(Qt::Key_F1, true);
        QVERIFY(overlay->isHidden());
        // The second argument is true for down and false for up, and the overlay's side remembers
        // Control between the signals. Each F1 while it is held turns the overlay over, and after
        // the release F1 does nothing again.
        emit overlay->keyPressed(Qt::Key_Control, true);
        emit overlay->keyPressed(Qt::Key_F1, true);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->pos(), QPoint(100, 100));
        emit overlay->keyPressed(Qt::Key_F1, true);
        QVERIFY(overlay->isHidden());
        emit overlay->keyPressed(Qt::Key_Control, false);
        emit overlay->keyPressed(Qt::Key_F1, true);
        QVERIFY(overlay->isHidden());

        // Control+F1 in the window, then Escape hides it again.
        window->activateWindow();
        // Key handling may depend on which window is active, so the test waits until the system
        // has really made this one active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_F1, Qt::ControlModifier);
        QVERIFY(overlay->isVisible());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(overlay->isHidden());

        // The hub's link signals reach its lines.
        emit hub()->setCoordinate(3, 10, 20, 30);
        // Three times -1 stands for a preset call and not for a position, so the line names a
        // preset instead of three values.
        emit hub()->setPTZNotify(-1, -1, -1);
        QCOMPARE(overlay->coordinateLine(), QString("Id: 3 X: 10 Y: 20 Z: 30"));
        QCOMPARE(overlay->ptzLine(), QString("Go Preset 0 !"));
    }

    void executorClosesDialogsButNotFileDialogs()
    {
        IniSettings().setValue(kAppInfo, "CONFIG", "initialActivation", "No");
        makeWindow();
        QDialog dialog(window.get());
        dialog.setModal(true);
        // show() and not exec(), which would hold the test inside the dialog's own loop. The check
        // that follows makes sure the dialog really is the active modal one, as that is what the
        // hub has to close.
        dialog.show();
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
        emit hub()->executor()->closeOtherWindow();
        QVERIFY(!dialog.isVisible());
        QVERIFY(!QApplication::activeModalWidget());

        QFileDialog files(window.get());
        // A system file dialog would not be an ordinary Qt widget, and neither activeModalWidget()
        // nor isVisible() would tell what the test needs.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setModal(true);
        files.show();
        QCOMPARE(QApplication::activeModalWidget(), &files);
        emit hub()->executor()->closeOtherWindow();
        QVERIFY(files.isVisible());
        // Closed by hand because the hub must leave it open. Both dialogs are on the stack with
        // the window as parent; they go at the end of the function, before cleanup() deletes the
        // window.
        files.close();
    }
};

ORBICON_TEST_MAIN_GUI(TestHubWindow)
#include "tst_hubwindow.moc"
