// The RL21's presentation input: the interface's selectors and records, the
// test dialog's panels, its toggle and the ways it ends, and the
// diagnostics page's Test Present button, asserting the extension-unit
// requests that reached the simulated camera (kind 3 is unit 7 there, the
// status word kind 1 unit 5).

#include "TestMain.h"

#include "IfPresent.h"
#include "RemoteWorld.h"
#include "UiDiagnosticForm.h"
#include "UiPresentDialog.h"
#include "UVCZir.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

using namespace RemoteWorld;

namespace {

// Compared with the labels' whole text, so colour, bold tag and wording must match the dialog's
// markup to the character.
const QString kReady = QStringLiteral("<font color='#00b0ff'><b>Ready</b></font>");
const QString kNotPlugged = QStringLiteral("<font color='#00b0ff'><b>Not plugged in or detected</b></font>");

// The closing comma belongs to the entry: camera() puts this text directly before its "uvc"
// member, and without the comma the world's JSON would not parse.
QByteArray rl21(const QByteArray &present)
{
    return camera("RL21", "0x0103", "21000001", 1, "\"present\": " + present + ",");
}

// Input and output differ in every value, so a record read from the wrong selector, or width
// swapped with height, shows up in the comparisons.
const QByteArray kBothPlugged = R"({ "source": 1,
    "input":  { "name": "Laptop", "width": 1920, "height": 1080, "frameRate": 60 },
    "output": { "name": "Room TV", "width": 3840, "height": 2160, "frameRate": 30 } })";

// Looked up anew on each call because reset() replaces the world; a pointer kept across a reset
// would belong to the old one. Null when the world has no device at position 0.
SimPresentFacet *present() { return facetOf<SimPresentFacet>(0); }

// Finds the label by its object name at any depth. The result is not checked for null, so the name
// must be one the dialog really has.
QString text(const QDialog &d, const char *label)
{
    return d.findChild<QLabel *>(QLatin1String(label))->text();
}

// Searches for a plain QWidget, so it serves any widget type that carries a style sheet.
QString sheet(const QDialog &d, const char *label)
{
    return d.findChild<QWidget *>(QLatin1String(label))->styleSheet();
}

} // namespace

// Each test builds its own simulated world, drives the interface, dialog or page, then compares
// both the visible result and the exact list of requests. Tests that use the shared dialog start
// with makeDialog().
class TestPresentInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiPresentDialog> dialog;

    // The order matters: the old dialog goes before reset() drops the camera objects, and the log
    // is cleared last, so a test sees only the requests it causes itself and none from building
    // the dialog.
    void makeDialog(const QByteArray &presentEntry = kBothPlugged)
    {
        dialog.reset();
        QVERIFY(reset({rl21(presentEntry)}));
        dialog = std::make_unique<UiPresentDialog>(nullptr);
        clearRequests();
    }

private slots:
    // Runs once before the first test, so the facet is registered before any reset() builds a
    // world from JSON.
    void initTestCase() { SimHidFacet::registerWith(SimWorld::instance()); }
    // Qt Test calls this after every test function and every data row, also after a failed one, so
    // no dialog with a running timer reaches the next test.
    void cleanup() { dialog.reset(); }

    // ------------------------------------------------------------ interface

    void interfaceReadsAndWritesItsSelectors()
    {
        QVERIFY(reset({rl21(kBothPlugged)}));
        IfPresent p;
        QCOMPARE(p.enterPresentMode(), 0);
        QVERIFY(present()->presentMode());
        QCOMPARE(p.setSource(IfPresent::CameraPicture), 0);
        // Starts at -1 because the expected value is 0: only a real read can make the next
        // comparison pass.
        int source = -1;
        QCOMPARE(p.getSource(source), 0);
        QCOMPARE(source, 0);
        QCOMPARE(p.exitPresentMode(), 0);
        QVERIFY(!present()->presentMode());
        // Selector 3 carries present mode (01 enters, 00 leaves) and selector 4 the source. The
        // exact match also shows that creating the interface sends no such request. It stands
        // before the HDMI reads, which would add their own entries.
        QCOMPARE(requests(), QStringList({"set 7/3 01", "set 7/4 00", "get 7/4", "set 7/3 00"}));

        char name[32] = {};
        int w = 0, h = 0, rate = 0;
        QCOMPARE(p.getHdmiInfo(name, w, h, rate), 0);
        QCOMPARE(QByteArray(name), QByteArray("Laptop"));
        QCOMPARE(QList<int>({w, h, rate}), QList<int>({1920, 1080, 60}));
        QCOMPARE(p.getHdmiOutputInfo(name, w, h, rate), 0);
        QCOMPARE(QByteArray(name), QByteArray("Room TV"));
        QCOMPARE(QList<int>({w, h, rate}), QList<int>({3840, 2160, 30}));
    }

    // The "sent" column shows how far a read gets: first the status word at 5/11, then the
    // signal's record, only if its plugged bit is set. A failingSelector of -1 injects nothing.
    void signalReadsKeepTheirOutputsOnFailure_data()
    {
        QTest::addColumn<bool>("output");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("failingSelector");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("input unplugged: no record read") << false << QByteArray(R"({ "output": { "name": "TV" } })") << -1
                                                         << QStringList{"get 5/11"};
        QTest::newRow("output unplugged") << true << QByteArray(R"({ "input": { "name": "PC" } })") << -1
                                          << QStringList{"get 5/11"};
        QTest::newRow("status word fails") << false << kBothPlugged << 11 << QStringList{"get 5/11"};
        // The failing request is still logged, so "get 7/2" appears although no record came back.
        QTest::newRow("record fails") << true << kBothPlugged << 2 << QStringList{"get 5/11", "get 7/2"};
    }
    void signalReadsKeepTheirOutputsOnFailure()
    {
        QFETCH(bool, output);
        QFETCH(QByteArray, entry);
        QFETCH(int, failingSelector);
        QFETCH(QStringList, sent);
        QVERIFY(reset({rl21(entry)}));
        // Only the selector is given, which is enough here: 11 hits the status word and 2 the
        // output record, and each row reads the chosen one once.
        if (failingSelector > 0) {
            SimUvcFacet::Failure f;
            f.selector = failingSelector;
            facetOf<SimUvcFacet>(0)->injectFailure(f);
        }
        IfPresent p;
        // Marker values that no row's device reports. They must survive the call, so a failed read
        // may not clear or half fill the caller's variables.
        char name[32] = "kept";
        int w = 7, h = 8, rate = 9;
        QCOMPARE(output ? p.getHdmiOutputInfo(name, w, h, rate) : p.getHdmiInfo(name, w, h, rate), -1);
        QCOMPARE(QByteArray(name), QByteArray("kept"));
        QCOMPARE(QList<int>({w, h, rate}), QList<int>({7, 8, 9}));
        QCOMPARE(requests(), sent);
    }

    // With an empty world the calls return -1 instead of crashing, and getSource() leaves the
    // caller's 5 as it was.
    void withoutACameraEveryOperationFails()
    {
        QVERIFY(reset({}));
        IfPresent p;
        int source = 5;
        char name[32] = {};
        int w = 0, h = 0, rate = 0;
        QCOMPARE(p.enterPresentMode(), -1);
        QCOMPARE(p.getSource(source), -1);
        QCOMPARE(source, 5);
        QCOMPARE(p.getHdmiInfo(name, w, h, rate), -1);
    }

    // The Bluetooth member is spliced in by replacing the key "present" in the finished JSON,
    // which works because that key occurs once in the entry.
    void theStatusWordKeepsTheOtherBits()
    {
        // The Bluetooth module's bit shares the word with the plugged bits.
        QVERIFY(reset({rl21(R"({ "input": { "name": "PC" } })").replace(
            "\"present\"", "\"bluetooth\": { \"transport\": \"uvc\" }, \"present\"")}));
        IfPresent p;
        char name[32] = {};
        int w = 0, h = 0, rate = 0;
        // Input has an entry and output has none, so the same word must give success for one and
        // -1 for the other, with the Bluetooth bit set beside them.
        QCOMPARE(p.getHdmiInfo(name, w, h, rate), 0);
        QCOMPARE(p.getHdmiOutputInfo(name, w, h, rate), -1);
        unsigned char word[2] = {};
        // Reads the raw word past the interface: selector 11, two bytes, kind 1. The expected
        // second byte 09 is 8 + 1, so exactly two bits are set: one for the plugged input, one for
        // the Bluetooth module, none for the output.
        QCOMPARE(getUVCZirInstance(255)->getExProperty(11, word, 2, 1), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(word), 2).toHex(), QByteArray("0009"));
    }

    // --------------------------------------------------------------- dialog

    void cameraPictureShowsTheModelAndReadsOnlyTheOutput()
    {
        // The input is plugged here on purpose: the missing "get 7/1" below then comes from the
        // chosen source, not from an empty socket.
        makeDialog(R"({ "source": 0, "input": { "name": "PC", "width": 1, "height": 1, "frameRate": 1 },
                        "output": { "name": "Room TV", "width": 3840, "height": 2160, "frameRate": 30 } })");
        dialog->onSetPresentState(0);
        QCOMPARE(requests(), QStringList({"get 7/4", "get 5/11", "get 7/2"}));
        QCOMPARE(text(*dialog, "inputTitleLabel"), QStringLiteral("RL21"));
        QCOMPARE(text(*dialog, "inputInfoLabel"), kReady);
        QCOMPARE(sheet(*dialog, "inputLabel"), QStringLiteral("QLabel#inputLabel{border-image:url(:/images/bin/images/rl21.png);}"));
        QCOMPARE(sheet(*dialog, "promptLabel"),
                 QStringLiteral("QLabel#promptLabel{border-image:url(:/images/bin/images/presentBlue.png);}"));
        QCOMPARE(text(*dialog, "outputInfoLabel"),
                 "Room TV<br>Resolution: 3840 x 2160<br>Frame Rate: 30fps<br>" + kReady);
    }

    // Input and output each read the status word for themselves, so "get 5/11" comes twice:
    // source, status, input record, status, output record. An unplugged input drops only "get
    // 7/1".
    void hdmiInputPanels_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("inputText");
        QTest::addColumn<QString>("outputText");
        QTest::newRow("both plugged") << kBothPlugged << QStringList{"get 7/4", "get 5/11", "get 7/1", "get 5/11", "get 7/2"}
                                      << "Resolution: 1920 x 1080<br>Frame Rate: 60fps<br>" + kReady
                                      << "Room TV<br>Resolution: 3840 x 2160<br>Frame Rate: 30fps<br>" + kReady;
        QTest::newRow("input not plugged: selector 1 not read")
            << QByteArray(R"({ "source": 1, "output": { "name": "TV", "width": 1280, "height": 720, "frameRate": 50 } })")
            << QStringList{"get 7/4", "get 5/11", "get 5/11", "get 7/2"} << kNotPlugged
            << "TV<br>Resolution: 1280 x 720<br>Frame Rate: 50fps<br>" + kReady;
        // 26 letters and 6 digits make exactly 32 bytes, which leaves no room for a closing zero
        // in a 32-byte field. The final 5 must still show, with nothing after it.
        QTest::newRow("a 32-byte name shown whole")
            << QByteArray(R"({ "source": 1, "output": { "name": "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "width": 1, "height": 2, "frameRate": 3 } })")
            << QStringList{"get 7/4", "get 5/11", "get 5/11", "get 7/2"} << kNotPlugged
            << "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345<br>Resolution: 1 x 2<br>Frame Rate: 3fps<br>" + kReady;
        // The label shows rich text, so the device's name has to be escaped or its tags would be
        // taken as markup. The missing size and rate read as 0, yet the output still counts as
        // plugged.
        QTest::newRow("a name is text") << QByteArray(R"({ "source": 1, "output": { "name": "<b>A&B</b>" } })")
                                        << QStringList{"get 7/4", "get 5/11", "get 5/11", "get 7/2"} << kNotPlugged
                                        << "&lt;b&gt;A&amp;B&lt;/b&gt;<br>Resolution: 0 x 0<br>Frame Rate: 0fps<br>" + kReady;
    }
    void hdmiInputPanels()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QStringList, sent);
        QFETCH(QString, inputText);
        QFETCH(QString, outputText);
        makeDialog(entry);
        dialog->onSetPresentState(1);
        QCOMPARE(requests(), sent);
        QCOMPARE(text(*dialog, "inputTitleLabel"), QStringLiteral("HDMI Input"));
        QCOMPARE(text(*dialog, "inputInfoLabel"), inputText);
        QCOMPARE(text(*dialog, "outputInfoLabel"), outputText);
        QCOMPARE(sheet(*dialog, "inputLabel"), QStringLiteral("QLabel#inputLabel{border-image:url(:/images/bin/images/hdmi.png);}"));
    }

    void miracastIsShownAndKeptByPresentState()
    {
        makeDialog(R"({ "source": 2, "output": { "name": "TV" } })");
        // Asks for the camera picture while the device is on Miracast; the value read back, 2,
        // wins over the 0 passed in.
        dialog->onSetPresentState(0);
        QCOMPARE(dialog->currentSource(), 2); // the refresh read the device
        dialog->onSetPresentState(2);         // not a value the page sets: ignored
        QCOMPARE(text(*dialog, "inputTitleLabel"), QStringLiteral("Miracast Input"));
        QCOMPARE(text(*dialog, "inputInfoLabel"), kReady);
        QCOMPARE(sheet(*dialog, "promptLabel"),
                 QStringLiteral("QLabel#promptLabel{border-image:url(:/images/bin/images/presentGreen.png);}"));
        QCOMPARE(sheet(*dialog, "inputLabel"),
                 QStringLiteral("QLabel#inputLabel{border-image:url(:/images/bin/images/miracast.png);}"));
    }

    void everySourceHasItsPictures()
    {
        makeDialog();
        for (int source : {0, 1, 2}) {
            // Changes the source on the device itself, behind the dialog's back, so
            // refreshSource() has to pick it up by reading.
            present()->setSource(source);
            dialog->refreshSource();
            // Puts the button's pressed picture into its style sheet, so that file is checked
            // along with the panels' pictures.
            dialog->on_toggleButton_pressed();
            QCOMPARE(missingPictures(*dialog), QStringList());
        }
    }

    // An empty "written" means that no set request may be sent at all.
    void toggleSwitchesBetweenCameraAndHdmi_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("after");
        QTest::newRow("camera picture writes 1") << 0 << "set 7/4 01" << 1;
        QTest::newRow("HDMI input writes 0") << 1 << "set 7/4 00" << 0;
        QTest::newRow("Miracast writes nothing") << 2 << QString() << 2;
    }
    void toggleSwitchesBetweenCameraAndHdmi()
    {
        QFETCH(int, from);
        QFETCH(QString, written);
        QFETCH(int, after);
        makeDialog(QStringLiteral(R"({ "source": %1, "output": { "name": "TV" } })").arg(from).toUtf8());
        // The dialog must know the device's source before the click, since the toggle picks the
        // new value from it. The log is cleared afterwards, so this read is not counted.
        dialog->refreshSource();
        clearRequests();
        dialog->findChild<QPushButton *>("toggleButton")->click();
        const QStringList sets = requests().filter("set ");
        QCOMPARE(sets, written.isEmpty() ? QStringList() : QStringList{written});
        // Device and dialog are compared separately, so a dialog that switched its display without
        // the write reaching the device would fail.
        QCOMPARE(present()->source(), after);
        QCOMPARE(dialog->currentSource(), after);
        // The refresh after the toggle reads what the device now uses.
        QCOMPARE(requests().at(written.isEmpty() ? 0 : 1), QStringLiteral("get 7/4"));
    }

    // Calls the timer's slot directly instead of waiting two seconds. The timer already runs while
    // the dialog is hidden; the slot itself must then send nothing.
    void aTickRefreshesOnlyWhileShown()
    {
        makeDialog();
        QCOMPARE(dialog->infoTimer()->interval(), 2000);
        QVERIFY(dialog->infoTimer()->isActive());
        dialog->onCheckInfoTimer();
        QCOMPARE(requests(), QStringList());
        dialog->show();
        dialog->onCheckInfoTimer();
        QCOMPARE(requests().first(), QStringLiteral("get 7/4"));
        // Five requests are one full refresh with both signals plugged, so show() and the tick
        // together cause exactly one.
        QCOMPARE(requests().size(), 5);
    }

    void everyWayOfClosingLeavesPresentMode_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("abort") << "abort";
        QTest::newRow("window button") << "close";
        QTest::newRow("escape") << "escape";
    }
    void everyWayOfClosingLeavesPresentMode()
    {
        QFETCH(QString, how);
        makeDialog();
        // Present mode is entered through a separate, temporary interface; the device keeps the
        // mode after that object is gone, and the dialog has to end it.
        IfPresent().enterPresentMode();
        clearRequests();
        dialog->show();
        if (how == QLatin1String("abort"))
            dialog->findChild<QPushButton *>("abortButton")->click();
        else if (how == QLatin1String("close"))
            QVERIFY(dialog->close());
        else
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        // Matches the whole log, so closing sends the leave request once, and showing the dialog
        // adds no reads of its own.
        QCOMPARE(requests(), QStringList({"set 7/3 00"}));
        QVERIFY(!present()->presentMode());
        QVERIFY(!dialog->infoTimer()->isActive());
        // Once ended, showing and closing it again sends nothing.
        dialog->show();
        dialog->close();
        QCOMPARE(requests().size(), 1);
        dialog.reset();
        QCOMPARE(requests().size(), 1); // its end sends nothing either
    }

    // Only unit 7 fails. The status word on unit 5 still reports both signals as plugged, so "not
    // plugged in" must come from the failed record reads.
    void failedTransfersShowNothingPlugged()
    {
        makeDialog();
        SimUvcFacet::Failure f;
        f.unit = 7;
        facetOf<SimUvcFacet>(0)->injectFailure(f);
        // 3 is no known source and the device's own value can't be read, so neither may change the
        // current source from 1.
        dialog->onSetPresentState(3);
        QCOMPARE(dialog->currentSource(), 1);
        QCOMPARE(text(*dialog, "inputTitleLabel"), QStringLiteral("HDMI Input"));
        QCOMPARE(text(*dialog, "inputInfoLabel"), kNotPlugged);
        QCOMPARE(text(*dialog, "outputInfoLabel"), kNotPlugged);
    }

    // The pressed and released slots are called directly, without a click, so only the picture
    // changes and no source is toggled.
    void pressedButtonsShowTheirDownPicture()
    {
        makeDialog();
        auto *toggle = dialog->findChild<QPushButton *>("toggleButton");
        dialog->on_toggleButton_pressed();
        QCOMPARE(toggle->styleSheet(), QStringLiteral("QPushButton#toggleButton{color:rgb(33, 33, 33);border-image:url("
                                                      ":/images/bin/images/buttonWidth212-dn.png);}"));
        dialog->on_toggleButton_released();
        QVERIFY(toggle->styleSheet().endsWith("buttonWidth212.png);}"));
        dialog->onSignalLanguage(3);
        QCOMPARE(dialog->storedLanguage(), 3);
    }

    // -------------------------------------------------- diagnostics page

    void testPresentButtonEntersPresentModeAndShowsTheSource()
    {
        QVERIFY(reset({rl21(R"({ "source": 0, "output": { "name": "TV", "width": 1280, "height": 720, "frameRate": 60 } })")}));
        UiDiagnosticForm page(nullptr);
        // Drops whatever building the page sent, so the list below starts with the button's own
        // requests.
        clearRequests();
        page.on_testPresentButton_clicked();
        UiPresentDialog *first = page.presentDialog();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->isModal());
        QVERIFY(present()->presentMode());
        // Only the first two are compared, because their order is the rule: present mode is on
        // before the source is read.
        QCOMPARE(requests().mid(0, 2), QStringList({"set 7/3 01", "get 7/4"}));
        QCOMPARE(first->currentSource(), 0);
        QCOMPARE(text(*first, "inputTitleLabel"), QStringLiteral("RL21"));
        QCOMPARE(first->size(), first->minimumSize()); // fixed at its size

        first->close();
        QVERIFY(!present()->presentMode());
        // A QPointer turns null when its object is destroyed, so the check below proves that the
        // first dialog is gone by the time the second click returns. From then on "first" must not
        // be used; the page is asked for its dialog again.
        const QPointer<UiPresentDialog> old(first);
        page.on_testPresentButton_clicked();
        QVERIFY(old.isNull()); // each test makes a new dialog
        QVERIFY(page.presentDialog()->isVisible());
        QVERIFY(present()->presentMode());
    }
};

ORBICON_TEST_MAIN_GUI(TestPresentInput)
#include "tst_presentinput.moc"
