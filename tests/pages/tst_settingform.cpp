// The settings page on the simulated world (RL46, OPT47 Pro, RL46), made by
// the hub in window mode: its widget tree and item lists, what each control
// sends to the simulated camera, the model rules, save, cancel and the
// factory reset, the export, the import and the web fragment's items.

#include "TestMain.h"

#include "ExtensionUnitMap.h"
#include "HubWorld.h"
#include "IfCamera.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCamera.h"
#include "UiSettingForm.h"
#include "Ui_UiSettingForm.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"
#include "system/ProcessServices.h"
#include "system/sim/SimSystemServices.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtEndian>

#include <functional>
#include <memory>

using namespace HubWorld;

namespace {

// The SET_CUR requests of a device at one extension kind and selector.
QList<QByteArray> setsAt(const QString &uniqueId, const QString &model, int kind, int selector)
{
    // Requests are kept in the order they arrived, so callers can check the count and the bytes in
    // one comparison; an empty list means the control was not written.
    QList<QByteArray> out;
    // The log holds unit numbers, not kinds, so the kind is translated first. The model passed in
    // has to be that of the device being queried, since the map takes both.
    const int unit = ExtensionUnitMap::unitForWrite(kind, model);
    for (const SimUvcFacet::LoggedRequest &r : uvcOf(uniqueId)->requests()) {
        if (r.bRequest == SimUvcFacet::SetCur && r.unit() == unit && r.selector() == selector)
            out << r.data;
    }
    return out;
}

// Counts writes to all units and selectors of the device. A result of 0 therefore proves that
// nothing was written at all, which setsAt() can only show for one control.
int setCount(const QString &uniqueId)
{
    int n = 0;
    for (const SimUvcFacet::LoggedRequest &r : uvcOf(uniqueId)->requests())
        n += r.bRequest == SimUvcFacet::SetCur;
    return n;
}

// Texts come back in row order, so a comparison also fails when the right items stand in the wrong
// order.
QStringList itemTexts(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Runs `act` once the next modal box of the application is open.
void whenModalOpens(std::function<void(QWidget *)> act)
{
    // A modal box runs its own event loop inside the call that opens it, so the code after that
    // call cannot answer the box. The timer fires within that inner loop instead. Arm it before
    // the opening call, and only where a box will open, because it goes on polling until it finds
    // one.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        // Stopped before `act` runs, as `act` may process events and the timer would otherwise
        // fire a second time. deleteLater() is needed because the timer is still delivering its
        // own signal here.
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

// Must be called before the action that opens the box. The box has to offer the given standard
// button. A modal widget that is no QMessageBox uses up the timer without being answered.
void answerNextBox(QMessageBox::StandardButton button)
{
    whenModalOpens([button](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(button)->click();
    });
}

// Seconds of a sleep-timer item's text ("10 sec", "5 minutes", "Off").
int secondsNamed(const QString &text)
{
    // The pattern is anchored at both ends, so a text in another form gives 0 just as "Off" does.
    // For example "10 sec" gives 10 * 1 = 10 and "5 minutes" gives 5 * 60 = 300.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+) (sec|minutes)$")).match(text);
    if (!m.hasMatch())
        return 0;
    return m.captured(1).toInt() * (m.captured(2) == QLatin1String("sec") ? 1 : 60);
}

} // namespace

// Each test gets a newly loaded world and a new hub from init(), with the page on the first camera
// and empty request logs. Tests can therefore run in any order and count requests from zero.
class TestSettingForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;
    // Takes the place of the process services for the whole run; its log is what
    // saveSetsTheLoginItemByTheHotKeyChoice() reads. It is installed by address, so it has to live
    // as long as the override.
    SimProcessServices processes;
    // Taken from the hub and fetched again in each init(), because the hub is rebuilt for every
    // test. Do not use it after hub.reset().
    UiSettingForm *page = nullptr;
    // The page's own form, giving direct access to its controls; it is renewed together with
    // `page`.
    Ui::UiSettingForm *ui = nullptr;

    // Picks a camera the way a user does, through the hub's combo. QComboBox signals only a real
    // change of index, so if the wanted entry is already current another one is chosen first. With
    // three entries and index 2 current, that is (2 + 1) % 3 = 0, then back to 2.
    void select(int comboIndex)
    {
        if (hub->deviceCombo()->currentIndex() == comboIndex)
            hub->deviceCombo()->setCurrentIndex((comboIndex + 1) % hub->deviceCombo()->count());
        hub->deviceCombo()->setCurrentIndex(comboIndex);
        // On failure QCOMPARE returns from this helper only, and the calling test goes on; that is
        // why callers check the device name as well.
        QCOMPARE(hub->deviceCombo()->currentIndex(), comboIndex);
    }

    // Gives the page a model name without any such camera in the world. The slot is called by name
    // and, on the same thread, runs directly, so its effects are in place on return.
    void renamePage(const QString &name)
    {
        QMetaObject::invokeMethod(page, "onChangeDevice", Q_ARG(QString, name));
    }

private slots:
    // Done once, before the first hub exists, so that every hub of this run uses the simulated
    // processes.
    void initTestCase() { ProcessServices::setOverride(&processes); }

    void init()
    {
        // Taken down from user to used: first the hub, then the camera instances, then the world
        // beneath them. After a normal cleanup() this reset finds nothing left to do.
        hub.reset();
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        // The registry's current index is set back to 255 below, so the instance of that index is
        // released along with 0 to 7.
        releaseUVCZirInstance(255);
        // The registry is one object for the whole process, so what an earlier test left in it has
        // to be put back by hand.
        UVCZirRegistry::instance()->backgroundMode = false;
        UVCZirRegistry::instance()->currentCameraIndex = 255;
        // Registered before the device list is loaded; aTransferModeChangeRestartsTheCamera() asks
        // the first camera for this facet.
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(TestEnv::simDevicesJson()));
        installVendors();
        // Built after the world is loaded and the vendor side installed, so the cameras are there
        // when the hub starts.
        hub = std::make_unique<UiCamera>(nullptr, false);
        page = hub->settingPage();
        QVERIFY(page);
        QCOMPARE(hub->page(UiCamera::Page::Setting), static_cast<QWidget *>(page));
        ui = page->form();
        // Forces a real change of device even if the hub already stands on entry 0, so the page
        // has handled a selection before the test begins.
        select(0);
        QCOMPARE(page->currentDeviceName(), QStringLiteral("RL46"));
        // Starting the hub and selecting a camera cause traffic of their own. Clearing it last
        // lets the tests expect exact counts.
        clearRequests();
        processes.log.clear();
    }

    // The hub goes while the simulated world and the process override still exist, so whatever it
    // does on its way out reaches them.
    void cleanup() { hub.reset(); }

    // ------------------------------------------------------------ structure

    void theTreeHoldsTheControlsByName()
    {
        // findChildren() returns descendants but not the widget itself, so frame_4 is added by
        // name along with its own children. The counts below cover both groups.
        QList<QWidget *> all = ui->scrollArea->widget()->findChildren<QWidget *>();
        all << ui->frame_4 << ui->frame_4->findChildren<QWidget *>();
        QMap<QString, int> kinds;
        QStringList keyed;
        for (QWidget *w : all) {
            // The class name is the exact one, so a control replaced by a subclass is counted
            // under another name and the test fails.
            const QString cls = QString::fromLatin1(w->metaObject()->className());
            kinds[cls] += 1;
            const QString n = w->objectName();
            if (n.contains("Combo") || n.contains("Edit") || n.contains("Check")) {
                keyed << n;
                QVERIFY2(cls == "QComboBox" || cls == "QLineEdit" || cls == "QCheckBox", qPrintable(n));
            }
        }
        QCOMPARE(kinds.value("QComboBox"), 47);
        QCOMPARE(kinds.value("QSlider"), 4);
        QCOMPARE(kinds.value("QLineEdit"), 4);
        QCOMPARE(kinds.value("QCheckBox"), 2);
        QCOMPARE(kinds.value("QPushButton"), 4);
        QCOMPARE(kinds.value("QLabel"), 56);
        // 47 combos + 4 line edits + 2 check boxes = 53. As each keyed widget must be of one of
        // these three classes, the equal total proves that every such control carries "Combo",
        // "Edit" or "Check" in its name. Adding a control means changing its class count and this
        // sum.
        QCOMPARE(keyed.size(), 53);
        QCOMPARE(page->objectName(), QStringLiteral("UiSettingForm"));
        // The label of "Enable device buttons" sits in the row of the combo of that name.
        QCOMPARE(ui->disableDeviceButtonsCombo->parentWidget(), ui->label_41->parentWidget());
        // No combo may carry a style sheet of its own.
        for (QComboBox *c : page->findChildren<QComboBox *>())
            QVERIFY2(c->styleSheet().isEmpty(), qPrintable(c->objectName()));
        QVERIFY(ui->openGLFrame->isHidden());
        QVERIFY(!ui->infoButton->isEnabled());
    }

    void itemLists_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QStringList>("texts");
        // True where each item carries its own position as data, false where the items carry none.
        QTest::addColumn<bool>("positionData");
        // Text and position differ here: "1" is at 0, "0" at 12, "-1" at 13 and "-6" at 18. Since
        // the data is the position, reordering the texts would change what each of them stands
        // for.
        QTest::newRow("tilt") << "tiltAngleCompensationCombo"
                              << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                             "0", "-1", "-2", "-3", "-4", "-5", "-6"}
                              << true;
        QTest::newRow("protocol") << "protocolCombo" << QStringList{"VISCA", "PELCO_P", "PELCO_D"} << true;
        QTest::newRow("baud") << "baudRateCombo" << QStringList{"2400", "4800", "9600", "115200"} << true;
        QTest::newRow("address") << "addrCombo"
                                 << QStringList{"01", "02", "03", "04", "05", "06", "07", "08"} << true;
        QTest::newRow("home") << "homePositionCombo"
                              << QStringList{"Last operating position", "Factory center position", "Preset 0"}
                              << false;
        QTest::newRow("audio") << "audioCombo"
                               << QStringList{"AEC and noise suppression", "Noise suppression", "No processing"}
                               << false;
        QTest::newRow("speakerphone jack")
            << "phoneInJackSpeakerphoneCombo"
            << QStringList{"Phone in", "External microphone only", "External microphone mix in"} << true;
        QTest::newRow("frame position") << "autoFramePosCombo"
                                        << QStringList{"Default(central of the screen)", "Preset 0", "Preset 1",
                                                       "Preset 2", "Preset 3", "Preset 4", "Preset 5", "Preset 6",
                                                       "Preset 7", "Preset 8", "Preset 9"}
                                        << true;
    }

    void itemLists()
    {
        QFETCH(QString, combo);
        QFETCH(QStringList, texts);
        QFETCH(bool, positionData);
        auto *c = page->findChild<QComboBox *>(combo);
        QVERIFY(c);
        QCOMPARE(itemTexts(c), texts);
        // -1 marks an item without data. Positions start at 0, so the two cases cannot be
        // confused.
        for (int i = 0; i < c->count(); ++i)
            QCOMPARE(c->itemData(i).isValid() ? c->itemData(i).toInt() : -1, positionData ? i : -1);
    }

    void theItemPassLeavesDefaults()
    {
        // Run again on a page that has already loaded a camera, so the texts checked below are the
        // defaults of the pass and not values read from the device.
        page->initComboItems();
        QCOMPARE(ui->brightnessCombo->currentText(), QStringLiteral("1"));
        for (QComboBox *c : {ui->usbAudioCombo, ui->beamformingCombo, ui->disableDeviceButtonsCombo,
                             ui->displaylinkCombo})
            QCOMPARE(c->currentText(), QStringLiteral("On"));
        // This list carries the text itself as data, unlike the lists that carry a position.
        QCOMPARE(ui->vStreamCombo->itemData(1).toString(), ui->vStreamCombo->itemText(1));
        // isHidden() reports a widget's own hidden state whether or not its window is on the
        // screen. isVisible() would also depend on the window and on every parent.
        for (QWidget *row : {ui->aspectRatioFrame, ui->rs485Frame, ui->protocolFrame, ui->viscaOverIpFrame,
                             ui->autoFrameFrame, ui->beamFormingFrame, ui->audioFenceFrame, ui->frame_12})
            QVERIFY2(row->isHidden(), qPrintable(row->objectName()));
    }

    void aWheelOverAComboChangesNothing()
    {
        const int before = ui->sharpnessCombo->currentIndex();
        // An angle of -120 is one notch down, which moves a plain QComboBox to its next item. The
        // page has to stop this, or scrolling past a row would write to the camera.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(ui->sharpnessCombo, &wheel);
        QCOMPARE(ui->sharpnessCombo->currentIndex(), before);
        // The second condition covers every control of the camera, so a write to some other
        // selector fails the test too.
        QVERIFY(setsAt(kRl46A, "RL46", 1, 14).isEmpty() && setCount(kRl46A) == 0);
    }

    // -------------------------------------------------------------- actions

    void aChangeReachesTheCamera_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("selector");
        // The first byte expected in the request. It equals the item's index in all rows but the
        // address ones, where item 0 ("01") sends 1 and item 7 ("08") sends 8.
        QTest::addColumn<int>("sent");
        QTest::newRow("flip") << "flipCombo" << 1 << 1 << 15 << 1;
        QTest::newRow("mirror") << "mirrorCombo" << 1 << 1 << 16 << 1;
        QTest::newRow("address is one up") << "addrCombo" << 0 << 1 << 22 << 1;
        QTest::newRow("address 8") << "addrCombo" << 7 << 1 << 22 << 8;
        QTest::newRow("noise filter") << "noiseFilterCombo" << 3 << 1 << 14 << 3;
        QTest::newRow("baud") << "baudRateCombo" << 2 << 1 << 23 << 2;
        QTest::newRow("protocol") << "protocolCombo" << 2 << 1 << 21 << 2;
        QTest::newRow("rs485") << "rs485Combo" << 1 << 1 << 24 << 1;
        QTest::newRow("on-screen menu") << "onScreenMenuCombo" << 1 << 2 << 20 << 1;
        QTest::newRow("zoom tracking") << "fastZoomTrackingCombo" << 1 << 2 << 29 << 1;
        QTest::newRow("camera jack") << "phoneInJackCombo" << 2 << 2 << 28 << 2;
        // The RL46 sends the index unchanged. The same item on the OPT47 Pro goes out as 10, see
        // positionTablesOfTheMappingModels_data().
        QTest::newRow("home plain") << "homePositionCombo" << 1 << 2 << 25 << 1;
        QTest::newRow("sleep plain") << "sleepPositionCombo" << 1 << 2 << 27 << 1;
    }

    void aChangeReachesTheCamera()
    {
        QFETCH(QString, combo);
        QFETCH(int, index);
        QFETCH(int, kind);
        QFETCH(int, selector);
        QFETCH(int, sent);
        auto *c = page->findChild<QComboBox *>(combo);
        // Setting the current index again would signal nothing and so send nothing. The combo is
        // moved away first, and that write is cleared so that exactly one remains to be found.
        if (c->currentIndex() == index) {
            c->setCurrentIndex((index + 1) % c->count());
            clearRequests();
        }
        c->setCurrentIndex(index);
        const QList<QByteArray> sets = setsAt(kRl46A, "RL46", kind, selector);
        QCOMPARE(sets.size(), 1);
        QCOMPARE(int(quint8(sets.first().at(0))), sent);
        // The request was sent, and the simulated control must also hold the value afterwards.
        QCOMPARE(uvcOf(kRl46A)->controlBytes(ExtensionUnitMap::unitForWrite(kind, "RL46"), selector).at(0),
                 char(sent));
        // The second camera must stay untouched while the first is the selected one.
        QCOMPARE(setCount(kOpt47Pro), 0);
    }

    void audioProcessingWritesItsPair_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("enable");
        QTest::addColumn<int>("select");
        // One choice becomes two bytes: selector 23 takes `enable` and selector 24 takes `select`.
        // Item 0 gives 1 and 1, item 1 gives 1 and 0, item 2 gives 0 and 0.
        QTest::newRow("aec and noise") << 0 << 1 << 1;
        QTest::newRow("noise") << 1 << 1 << 0;
        QTest::newRow("none") << 2 << 0 << 0;
    }

    void audioProcessingWritesItsPair()
    {
        QFETCH(int, index);
        QFETCH(int, enable);
        QFETCH(int, select);
        if (ui->audioCombo->currentIndex() == index) {
            ui->audioCombo->setCurrentIndex((index + 1) % 3);
            clearRequests();
        }
        ui->audioCombo->setCurrentIndex(index);
        // Comparing with a list of one element checks both the value and that it was sent only
        // once. Both halves of the pair are expected after a single change.
        QCOMPARE(setsAt(kRl46A, "RL46", 2, 23), QList<QByteArray>{QByteArray(1, char(enable))});
        QCOMPARE(setsAt(kRl46A, "RL46", 2, 24), QList<QByteArray>{QByteArray(1, char(select))});
    }

    void positionTablesOfTheMappingModels_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("selector");
        QTest::addColumn<int>("sent");
        // The items at 0, 1 and 2 go out as 11, 10 and 0, so neither the index nor an offset from
        // it can stand in for the table.
        QTest::newRow("home last") << "homePositionCombo" << 0 << 25 << 11;
        QTest::newRow("home centre") << "homePositionCombo" << 1 << 25 << 10;
        QTest::newRow("home preset 0") << "homePositionCombo" << 2 << 25 << 0;
    }

    // The OPT47 Pro maps its home positions; the write goes to camera index 0.
    void positionTablesOfTheMappingModels()
    {
        QFETCH(QString, combo);
        QFETCH(int, index);
        QFETCH(int, selector);
        QFETCH(int, sent);
        select(1);
        QCOMPARE(page->currentDeviceName(), QStringLiteral("OPT47 Pro"));
        auto *c = page->findChild<QComboBox *>(combo);
        // If the wanted item is already current, the combo is moved off it so that the call below
        // is a real change. The request this causes is dropped by the clearing that follows.
        if (c->currentIndex() == index)
            c->setCurrentIndex((index + 1) % c->count());
        clearRequests();
        c->setCurrentIndex(index);
        QCOMPARE(setsAt(kRl46A, "RL46", 2, selector), QList<QByteArray>{QByteArray(1, char(sent))});
        QVERIFY(setsAt(kOpt47Pro, "OPT47 Pro", 2, selector).isEmpty());
    }

    // Each sleep-timer position goes out as the time its item names.
    void theSleepTimerSendsTheTimeItsItemNames()
    {
        select(1);
        QComboBox *c = ui->wallPowerSleepCombo;
        // Item 0 is left out; from item 1 on, each step moves the combo to the next item and has
        // to cause exactly one write.
        for (int i = 1; i < c->count(); ++i) {
            clearRequests();
            c->setCurrentIndex(i);
            const QList<QByteArray> sets = setsAt(kOpt47Pro, "OPT47 Pro", 2, 26);
            QCOMPARE(sets.size(), 1);
            QCOMPARE(sets.first().size(), 4);
            // The time travels as four bytes, lowest first: 300 seconds is 2C 01 00 00. The
            // expected number is read from the item's text, so a list and a time table that drift
            // apart are caught. An item worded in a way secondsNamed() does not know counts as 0.
            QCOMPARE(int(qFromLittleEndian<quint32>(sets.first().constData())), secondsNamed(c->itemText(i)));
        }
        // And the time read back selects the item that names it.
        c->setCurrentIndex(0);
        // Going through item 0 first makes this a real change, so the time of item 4 is the last
        // one the camera received before the page reads it back.
        c->setCurrentIndex(4);
        page->loadSpeakerphoneSetting();
        QCOMPARE(c->currentIndex(), 4);
    }

    // ------------------------------------------------------------- loading

    void aFailedReadWritesNothing()
    {
        // The value is put straight into the simulated control, behind the page's back. A read
        // that worked would bring it into the combo.
        uvcOf(kRl46A)->setControlBytes(ExtensionUnitMap::unitForRead(1, "RL46"), 15, QByteArray(1, char(1)));
        SimUvcFacet::Failure f;
        f.unit = ExtensionUnitMap::unitForRead(1, "RL46");
        f.selector = 15;
        // Only GET_CUR fails; a SET_CUR would still get through, so a wrong write would show up in
        // the log.
        f.request = SimUvcFacet::GetCur;
        uvcOf(kRl46A)->injectFailure(f);
        const int before = ui->flipCombo->currentIndex();
        page->loadCameraSetting(false, true);
        uvcOf(kRl46A)->clearFailures();
        // The combo keeps the item it had. Had the page put a default there instead, the change
        // could have been sent on and replaced the setting in the camera.
        QCOMPARE(ui->flipCombo->currentIndex(), before);
        QVERIFY(setsAt(kRl46A, "RL46", 1, 15).isEmpty());
        // Without the failure the camera's value comes in.
        page->loadCameraSetting(false, true);
        QCOMPARE(ui->flipCombo->currentIndex(), 1);
    }

    void modelRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("frequency");
        // The `shown` and `hidden` lists are samples of telling rows, not the full layout of a
        // model. An empty list checks nothing.
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // The three lists put "50 Hz" at different positions: 1 in f1 and f3, but 0 in f2. An
        // index of this combo therefore means nothing without the model.
        const QStringList f1 = {"Off", "50 Hz", "60 Hz"};
        const QStringList f2 = {"50 Hz", "60 Hz"};
        const QStringList f3 = {"Auto", "50 Hz", "60 Hz"};
        QTest::newRow("empty") << "" << f3 << QStringList{"mirrorFrame", "addrFrame"}
                               << QStringList{"speakerphoneFrame", "fovFrame", "autoFrameFrame", "protocolFrame"};
        QTest::newRow("unknown") << "Webcam X" << f3 << QStringList{"mirrorFrame", "onScreenMenuFrame"}
                                 << QStringList{"wallPowerSleepFrame", "noiseReductionFrame"};
        QTest::newRow("OPT31+") << "OPT31+" << f1 << QStringList{"fovFrame", "saturationFrame"}
                                << QStringList{"mirrorFrame", "focusFrame"};
        QTest::newRow("OPT47") << "OPT47" << f3 << QStringList{"fastZoomTrackingFrame", "wallPowerSleepFrame"}
                               << QStringList{"viscaOverIpFrame"};
        QTest::newRow("OPT47 Pro") << "OPT47 Pro" << f2
                                   << QStringList{"wdrFrame", "viscaOverIpFrame", "allowRemoteAccessFrame",
                                                  "autoFramePosFrame", "protocolFrame"}
                                   << QStringList{"fastZoomTrackingFrame"};
        QTest::newRow("OPT49") << "OPT49" << f2 << QStringList{"protocolFrame", "autoFocusFrame", "autoFrameFrame"}
                               << QStringList{"lowLightCompensationFrame"};
        QTest::newRow("OPT49HI") << "OPT49HI" << f2
                                 << QStringList{"lowLightCompensationFrame", "mirrorFrame", "autoFramePosFrame"}
                                 << QStringList{"usbDataTransferModeFrame"};
        QTest::newRow("RL21") << "RL21" << f1 << QStringList{}
                              << QStringList{"onScreenMenuFrame", "homeFrame", "sleepFrame", "focusFrame"};
        QTest::newRow("RL23") << "RL23" << f1 << QStringList{"noiseFrame"} << QStringList{"speakerphoneFrame"};
        QTest::newRow("RL46") << "RL46" << f3 << QStringList{"noiseReductionFrame", "fastZoomTrackingFrame"}
                              << QStringList{"audioFrame", "speakerphoneFrame"};
        QTest::newRow("RL46 Pro") << "RL46 Pro" << f2 << QStringList{"speakerphoneFrame", "viscaOverIpFrame"}
                                  << QStringList{"systemFrame", "expansionMicMuteFrame", "noiseReductionFrame"};
        QTest::newRow("TX35") << "TX35" << f1 << QStringList{"speakerphoneFrame", "systemFrame"}
                              << QStringList{"protocolFrame", "beamFormingFrame"};
        QTest::newRow("TX35 Pro") << "TX35 Pro" << f1 << QStringList{"speakerphoneFrame"}
                                  << QStringList{"protocolFrame"};
        QTest::newRow("TX35+") << "TX35+" << f1 << QStringList{"protocolFrame", "mirrorFrame", "autoFrameFrame"}
                               << QStringList{"usbDataTransferModeFrame"};
        QTest::newRow("TX38") << "TX38" << f1
                              << QStringList{"beamFormingFrame", "audioFenceFrame", "allowRemoteAccessFrame",
                                             "frameTrackingSpeedFrame"}
                              << QStringList{"autoPowerOnFrame", "disableDeviceButtonsFrame"};
    }

    void modelRules()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, frequency);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        // The page is first given a different name so that the next call is a change in every row.
        // Without it the RL46 row would only repeat the name the page has had since init(), and
        // the empty row needs a name that is not empty.
        renamePage(name.isEmpty() ? QStringLiteral("placeholder") : QStringLiteral(""));
        renamePage(name);
        QCOMPARE(page->currentDeviceName(), name);
        QCOMPARE(itemTexts(ui->frequencyCombo), frequency);
        for (const QString &row : shown)
            QVERIFY2(!page->findChild<QWidget *>(row)->isHidden(), qPrintable(row));
        for (const QString &row : hidden)
            QVERIFY2(page->findChild<QWidget *>(row)->isHidden(), qPrintable(row));
        QVERIFY(ui->openGLFrame->isHidden());
        // TX38 is the one model in this table with the extra framing mode. The combo and the tool
        // tip of the info button have to agree on it.
        const bool presentation = name == QLatin1String("TX38");
        QCOMPARE(itemTexts(ui->autoFrameCombo).contains("Presentation mode"), presentation);
        QCOMPARE(ui->infoButton->toolTip().contains("Presentation mode"), presentation);
    }

    // ------------------------------------------------ save, cancel, default

    void cancelWritesTheSavedValueBack()
    {
        // Item 1 is saved, then item 3 is set without saving. Both reach the camera at once, so
        // cancel has to restore the control and also write the old value back to the device.
        ui->sharpnessCombo->setCurrentIndex(1);
        QMetaObject::invokeMethod(ui->saveButton, "click");
        ui->sharpnessCombo->setCurrentIndex(3);
        clearRequests();
        QMetaObject::invokeMethod(ui->cancelButton, "click");
        QCOMPARE(ui->sharpnessCombo->currentIndex(), 1);
        QCOMPARE(uvcOf(kRl46A)->requests().isEmpty(), false);
        // Other controls may be written as well, so the log is searched for one SET_CUR at
        // selector 8 with the value 1. The data byte is looked at only after the first two
        // conditions hold.
        bool sentBack = false;
        for (const SimUvcFacet::LoggedRequest &r : uvcOf(kRl46A)->requests())
            sentBack |= r.bRequest == SimUvcFacet::SetCur && r.selector() == 8 && quint8(r.data.at(0)) == 1;
        QVERIFY(sentBack);
        // Now the saved and the current values are the same, so a cancel must not write anything.
        QMetaObject::invokeMethod(ui->saveButton, "click");
        clearRequests();
        QMetaObject::invokeMethod(ui->cancelButton, "click");
        QCOMPARE(setCount(kRl46A), 0);
    }

    void saveSetsTheLoginItemByTheHotKeyChoice()
    {
        // Starts with 1 and then goes to 0, so the login item is added first and removed after.
        for (int index : {1, 0}) {
            ui->numericKeyControlCombo->setCurrentIndex(index);
            // Cleared after the combo has changed, so the single line expected below can only come
            // from the save itself.
            processes.log.clear();
            QMetaObject::invokeMethod(ui->saveButton, "click");
            const QStringList lines = processes.log.lines().filter("loginItem");
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(index ? "loginItem add " : "loginItem remove "),
                     qPrintable(lines.first()));
        }
    }

    void factoryDefaultAsksFirst()
    {
        QSignalSpy state(page, &UiSettingForm::changeCameraState);
        // Armed before the click, because the click does not return until the question has been
        // answered.
        answerNextBox(QMessageBox::No);
        QMetaObject::invokeMethod(ui->defaultButton, "click");
        QCOMPARE(state.count(), 0);
        QVERIFY(setsAt(kRl46A, "RL46", 1, 26).isEmpty());

        // Each prepared answer serves one box only, so the second click needs its own. With Yes
        // the page emits one state change with `false` and sends one reset.
        answerNextBox(QMessageBox::Yes);
        QMetaObject::invokeMethod(ui->defaultButton, "click");
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.first().first().toBool(), false);
        QCOMPARE(setsAt(kRl46A, "RL46", 1, 26).size(), 1);
    }

    void theHubsFactoryDefaultResetsTheNamedCamera()
    {
        // The page still shows the first RL46 while the reset is meant for the second one, so the
        // write has to follow the arguments and not the selection.
        QMetaObject::invokeMethod(page, "onFactoryDefault", Q_ARG(int, 1), Q_ARG(int, 1), Q_ARG(int, 2));
        QCOMPARE(setsAt(kRl46B, "RL46", 1, 26).size(), 1);
        QVERIFY(setsAt(kRl46A, "RL46", 1, 26).isEmpty());
        // The texts are joined before the search, so the test does not depend on the order of the
        // options or on how they are spread over the requests.
        QStringList options;
        for (const SimVendorHid::OptionRequest &r : vendors().value(kRl46B)->optionRequests())
            options << QString::fromLatin1(r.text);
        QVERIFY2(options.join(' ').contains("sys_keep_ip_en"), qPrintable(options.join(' ')));
        QVERIFY2(options.join(' ').contains("sys_keep_pwd_en"), qPrintable(options.join(' ')));
    }

    // ------------------------------------------------ restarting changes

    void h264FromOutsideWritesWithoutABox()
    {
        QVERIFY(page->h264Supported());
        // The combo has two items, so 1 minus the index is always the other one and the call is a
        // real change.
        const int target = 1 - ui->H264Combo->currentIndex();
        QVERIFY(page->setWidgetValue("H264Combo", QString::number(target)));
        // The byte is the reverse of the index: item 1 sends 0 and item 0 sends 1.
        QCOMPARE(setsAt(kRl46A, "RL46", 1, 29), QList<QByteArray>{QByteArray(1, char(1 - target))});
        QVERIFY(!UiSettingForm::waitMessageShown());
        QVERIFY(page->isExternalChange());
        // Stands for the camera coming back after its restart. Until then the page still treats
        // the change as one from outside.
        emit page->cameraInterface()->deviceAdd();
        QVERIFY(!page->isExternalChange());
    }

    void aSecondChangeDuringTheWaitWritesNothing()
    {
        QSignalSpy rebooting(page, &UiSettingForm::setRebooting);
        const int first = 1 - ui->H264Combo->currentIndex();
        // -1 means that the check inside the wait never ran, which is different from 0, the result
        // wanted.
        int setsInsideWait = -1;
        bool waitSeen = false;
        answerNextBox(QMessageBox::Ok);
        // The wait message opens after the warning; inside it the user
        // changes the row again, then the camera comes back.
        auto *watch = new QTimer(this);
        // This timer runs alongside the one that answers the warning. It passes over the warning
        // because it looks for the object name of the wait message.
        watch->setInterval(5);
        connect(watch, &QTimer::timeout, this, [&, watch] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w->objectName() != QLatin1String("waitMessage"))
                return;
            watch->stop();
            waitSeen = UiSettingForm::waitMessageShown();
            // Drops the requests of the first change, so the count taken below belongs to the
            // second change alone.
            clearRequests();
            ui->H264Combo->setCurrentIndex(1 - first);
            setsInsideWait = setCount(kRl46A);
            // The returning camera closes the wait message; only then can the outer
            // setCurrentIndex() return.
            emit page->cameraInterface()->deviceAdd();
        });
        watch->start();
        // Does not return before both boxes are closed, so the checks below see the final state.
        // Both timers have to be running by now.
        ui->H264Combo->setCurrentIndex(first);
        QVERIFY(waitSeen);
        QCOMPARE(setsInsideWait, 0);
        QVERIFY(!UiSettingForm::waitMessageShown());
        QVERIFY(rebooting.count() >= 3);
        QCOMPARE(rebooting.last().first().toBool(), false);
        // The timer's function refers to local variables of this test, so it must not outlive
        // them.
        delete watch;
    }

    // The camera is told the new transfer mode, then restarted by the
    // firmware side a second later, from the event loop, before the wait.
    void aTransferModeChangeRestartsTheCamera()
    {
        // Gives the change a known starting point: from mode 0 it has to arrive at mode 1. The
        // return value 0 means success.
        QCOMPARE(page->cameraInterface()->setUsbDataTransferMode(0), 0);
        SimHidFacet *hid = SimWorld::instance()->deviceByUniqueId(kRl46A)->facet<SimHidFacet>();
        QVERIFY(hid);
        hid->clearSentReports();
        // Counts the HID reports that begin with the bytes 8 and 7, the ones taken as a restart
        // here. The size is checked first, so shorter reports are skipped and never read past
        // their end.
        const auto restarts = [hid] {
            int n = 0;
            for (const SimHidFacet::SentReport &r : hid->sentReports())
                n += r.bytes.size() >= 2 && quint8(r.bytes.at(0)) == 8 && quint8(r.bytes.at(1)) == 7;
            return n;
        };
        QSignalSpy rebooting(page, &UiSettingForm::setRebooting);
        int restartsAtWait = -1;
        auto *watch = new QTimer(this);
        watch->setInterval(5);
        connect(watch, &QTimer::timeout, this, [&, watch] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w->objectName() != QLatin1String("waitMessage"))
                return;
            watch->stop();
            // The count is taken at the moment the wait message is first seen, so a restart sent
            // only afterwards would leave it at 0.
            restartsAtWait = restarts();
            emit page->cameraInterface()->deviceAdd();
        });
        watch->start();
        answerNextBox(QMessageBox::Ok);
        // The slot returns before the restart. Right afterwards the new mode is already stored and
        // the first setRebooting signal was `true`, but no restart report has gone out yet.
        QVERIFY(QMetaObject::invokeMethod(page, "onChangeTransferMode"));
        int mode = -1;
        QCOMPARE(page->cameraInterface()->getUsbDataTransferMode(&mode), 0);
        QCOMPARE(mode, 1);
        QVERIFY(!rebooting.isEmpty());
        QCOMPARE(rebooting.first().first().toBool(), true);
        QCOMPARE(restarts(), 0);
        // Keeps the event loop running, which the delayed restart needs, and ends as soon as the
        // value is 1. The 15 seconds are only the upper limit.
        QTRY_COMPARE_WITH_TIMEOUT(restartsAtWait, 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!UiSettingForm::waitMessageShown(), 15000);
        delete watch;
    }

    // ------------------------------------------------ export and import

    void theExportWritesTheShownControls()
    {
        QTemporaryDir dir;
        // Chosen by its text, because the position of "50 Hz" depends on the model.
        ui->frequencyCombo->setCurrentIndex(ui->frequencyCombo->findText("50 Hz"));
        QSignalSpy back(page, &UiSettingForm::switchToDiagnostic);
        QMetaObject::invokeMethod(page, "onSaveSettings", Q_ARG(QString, dir.path()));
        QCOMPARE(back.count(), 1);
        QFile f(dir.filePath("settings.txt"));
        // Opened without the Text flag, so the "\r\n" line ends stay visible to the checks.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("frequencyCombo=50 Hz\r\n"));
        QVERIFY(ui->fovFrame->isHidden());
        QVERIFY(!text.contains("fovCombo="));
        const QList<QByteArray> lines = text.split('\n');
        // Splitting at '\n' leaves the '\r' at the end of each line and an empty piece after the
        // last one, which is skipped.
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            QVERIFY2(line.endsWith('\r'), line.constData());
            const QString name = QString::fromLatin1(line.left(line.indexOf('=')));
            QWidget *w = page->findChild<QWidget *>(name);
            // Each name in the file must be the object name of a control that is not hidden itself
            // and whose direct parent is not hidden either.
            QVERIFY2(w && !w->isHidden() && !w->parentWidget()->isHidden(), qPrintable(name));
        }
    }

    void setWidgetValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("taken");
        QTest::newRow("combo index") << "sharpnessCombo" << "2" << true;
        // The combo's last item is 3, so 4 is the first index to be refused. Values have to be an
        // index: "High" is refused too.
        QTest::newRow("combo past the items") << "sharpnessCombo" << "4" << false;
        QTest::newRow("combo negative") << "sharpnessCombo" << "-1" << false;
        QTest::newRow("combo text") << "sharpnessCombo" << "High" << false;
        // The field-of-view row is hidden on the RL46, and a hidden control takes no value from
        // outside.
        QTest::newRow("hidden row") << "fovCombo" << "1" << false;
        QTest::newRow("unknown") << "noSuchCombo" << "1" << false;
        QTest::newRow("slider") << "noiseReductionHorizontalSlider" << "12" << true;
        QTest::newRow("edit") << "noiseReductionEdit" << "9" << true;
    }

    void setWidgetValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, taken);
        // A known start: a refused value has to leave the combo at 0 and cause no write.
        ui->sharpnessCombo->setCurrentIndex(0);
        clearRequests();
        QCOMPARE(page->setWidgetValue(name, value), taken);
        // The change counts as external even when the value was refused.
        QVERIFY(page->isExternalChange());
        if (name == QLatin1String("sharpnessCombo")) {
            QCOMPARE(ui->sharpnessCombo->currentIndex(), taken ? value.toInt() : 0);
            QCOMPARE(setCount(kRl46A) > 0, taken);
        }
        // The edit and the slider show the same value, so "9" written to the edit has to move the
        // slider to 9 as well.
        if (name.startsWith("noiseReduction"))
            QCOMPARE(ui->noiseReductionHorizontalSlider->value(), value.toInt());
    }

    void theImportAppliesPairs()
    {
        // Hidden controls are refused, so the check box and its row are shown first to make sure
        // the import can take the value.
        ui->autoFocusCheckBox->show();
        ui->focusFrame->show();
        // Names and values alternate. The last name has no value, yet the two complete pairs
        // before it are still applied.
        QMetaObject::invokeMethod(page, "onImportSettings",
                                  Q_ARG(QString, "flipCombo,1,autoFocusCheckBox,true,mirrorCombo"));
        QCOMPARE(ui->flipCombo->currentIndex(), 1);
        QVERIFY(ui->autoFocusCheckBox->isChecked());
        QVERIFY(!page->lastImportComplete()); // "mirrorCombo" came without a value
        // Only lower-case "true" checks the box. "True" clears it and still counts as a value
        // taken. The result of the earlier, incomplete import is replaced.
        QMetaObject::invokeMethod(page, "onImportSettings", Q_ARG(QString, "autoFocusCheckBox,True"));
        QVERIFY(!ui->autoFocusCheckBox->isChecked());
        QVERIFY(page->lastImportComplete());
    }

    // The import says whether every value was taken: the answer to the
    // server is "Ok" only then.
    void theImportSaysWhatItApplied_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("complete");
        QTest::newRow("all taken") << "flipCombo,1,sharpnessCombo,2" << true;
        // An empty list has nothing that could be refused, so it counts as complete.
        QTest::newRow("nothing to take") << "" << true;
        // One refused pair is enough to make the whole import incomplete, even though the pair
        // before it is valid.
        QTest::newRow("unknown name") << "flipCombo,1,noSuchCombo,1" << false;
        QTest::newRow("combo past its items") << "sharpnessCombo,9" << false;
        QTest::newRow("hidden row") << "fovCombo,1" << false;
        QTest::newRow("name without value") << "flipCombo" << false;
    }

    void theImportSaysWhatItApplied()
    {
        QFETCH(QString, settings);
        QFETCH(bool, complete);
        // The outcome is asked for separately, through lastImportComplete(), and describes the
        // latest import only.
        QMetaObject::invokeMethod(page, "onImportSettings", Q_ARG(QString, settings));
        QCOMPARE(page->lastImportComplete(), complete);
    }

    void theFragmentItemsFollowTheShownRows()
    {
        QString html;
        // The slot writes its result through the pointer. The call runs directly on this thread,
        // so the local string is filled on return.
        QMetaObject::invokeMethod(page, "onGenerateSettingHtml", Q_ARG(QString *, &html));
        QVERIFY(html.contains("<select id='flipCombo'>"));
        QVERIFY(!html.contains("id='fovCombo'"));
        // The white-balance row shows the slider with its check box.
        QVERIFY(!ui->whiteBalanceHorizontalSlider->isHidden());
        // Sliders get the prefix "slider_" in the fragment, while check boxes and combos keep
        // their object names as ids.
        QVERIFY(html.contains("id='slider_whiteBalanceHorizontalSlider'"));
        QVERIFY(html.contains("id='autoWhiteBalanceCheck'"));
        QVERIFY(html.contains("White Balance"));
        // The camera's noise suppression: a slider without a check box.
        QVERIFY(html.contains("Off&nbsp;&nbsp;<input type='range' id='slider_noiseReductionHorizontalSlider'"));
        // The fragment is built from the current state of the page, so the new choice has to
        // appear as the selected option when it is generated again.
        ui->flipCombo->setCurrentIndex(1);
        QMetaObject::invokeMethod(page, "onGenerateSettingHtml", Q_ARG(QString *, &html));
        QVERIFY(html.contains(QStringLiteral("<option value='1' selected>%1</option>").arg(ui->flipCombo->itemText(1))));
    }

    // ---------------------------------------------------------- languages

    void theSecondLanguageChangeReloads()
    {
        ui->sharpnessCombo->setCurrentIndex(2);
        QEvent first(QEvent::LanguageChange);
        QApplication::sendEvent(page, &first);
        // The first language change must leave the user's choice alone; only the second one
        // refills the lists and loads the camera again.
        QCOMPARE(ui->sharpnessCombo->currentIndex(), 2);
        QVERIFY(ui->autoFocusCheckBox->text().isEmpty());
        clearRequests();
        QEvent second(QEvent::LanguageChange);
        QApplication::sendEvent(page, &second);
        // The lists were refilled and the camera's value loaded again.
        int sharpness = 0;
        // Compared with what the camera itself reports and not with a fixed number, as the reload
        // has to end at the device's value.
        QCOMPARE(page->cameraInterface()->getSharpness(&sharpness), 0);
        QCOMPARE(ui->sharpnessCombo->currentIndex(), sharpness);
        QVERIFY(ui->infoButton->text().isEmpty());
    }
};

// Supplies main() for this class. The moc output is included below because a class with Q_OBJECT
// that is declared in a .cpp file needs its generated code in the same file.
ORBICON_TEST_MAIN_GUI(TestSettingForm)
#include "tst_settingform.moc"
