// The remote-control dialogs: the camera binding by model and remote type
// with the bytes each choice writes (extension unit and speakerphone report
// 34), the attention dialog's prompt and buttons, the hot-key rows per model
// word, and the PTZ and settings pages that open them.

#include "TestMain.h"

#include "ExtensionUnitMap.h"
#include "IfCamera.h"
#include "PhoneWorld.h"
#include "RemoteWorld.h"
#include "UiAttentionDialog.h"
#include "UiCamera.h"
#include "UiCameraSelectDialog.h"
#include "UiHotkeysControlDialog.h"
#include "UiPtzForm.h"
#include "UiScale.h"
#include "UiSettingForm.h"
#include "UVCZirRegistry.h"
#include "Ui_UiPtzForm.h"
#include "Ui_UiSettingForm.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using namespace RemoteWorld;

namespace {

// A device of the model with a remote-control type; -1: the type read fails.
bool worldOf(const QString &model, int remoteType)
{
    // Only the flag productIdOf sets is used here: it decides whether PhoneWorld builds the device
    // or this function describes a plain camera itself.
    bool withSpeakerphone = false;
    PhoneWorld::productIdOf(model, &withSpeakerphone);
    bool made = false;
    if (withSpeakerphone) {
        made = PhoneWorld::oneDevice(model);
    } else {
        // Product ids for the models built as plain cameras. A model missing from this map would
        // get an empty id string, so a new test row for such a model needs an entry here.
        const QMap<QString, QString> ids = {{"OPT14", "0x0110"}, {"OPT49HI", "0x010b"}, {"OPT49", "0x0108"},
                                            {"RL21", "0x0103"}, {"OPT48", "0x0104"}};
        made = reset({camera(model, ids.value(model), "1", 1)});
    }
    // Both steps below act on the simulated device, so a world that could not be built ends the
    // set-up here and fails the caller's QVERIFY.
    if (!made)
        return false;
    // The type goes in through the same IfCamera interface the program uses, where 0 means
    // success. The tests pass 0 for the old remote and 1 for the new one.
    if (remoteType >= 0)
        return IfCamera(nullptr).setRemoteControlType(remoteType) == 0;
    // The type is left unset and a current-value read of selector 21 on device 0 is made to fail,
    // so the dialog has to decide without knowing the remote.
    SimUvcFacet::Failure f;
    f.selector = 21;
    f.request = SimUvcFacet::GetCur;
    facetOf<SimUvcFacet>(0)->injectFailure(f);
    return true;
}

// The binding bytes written to the extension unit (kind 1, selector 25).
QStringList bindingWrites(const QString &model)
{
    // The unit number depends on the model, so it is looked up rather than fixed. The space at the
    // end of the prefix keeps 25 from matching a longer selector number, and what follows it is
    // the payload: a request ending in "/25 02" yields "02".
    const QString prefix = QStringLiteral("set %1/25 ").arg(ExtensionUnitMap::unitForWrite(1, model));
    QStringList out;
    for (const QString &r : requests()) {
        if (r.startsWith(prefix))
            out << r.mid(prefix.size());
    }
    return out;
}

// Report 34 as sent on the audio interface: its value bytes.
QStringList speakerphoneBindings()
{
    // The two lists run in parallel: entry i of the interfaces belongs to entry i of the reports.
    QStringList out;
    const QList<QByteArray> sent = PhoneWorld::sentReports();
    const QList<int> interfaces = PhoneWorld::sentInterfaces();
    for (int i = 0; i < sent.size(); ++i) {
        // The third prefix byte, 0x22, is 34 in decimal. The value sits at index 4, so a matching
        // report must have at least five bytes. The cast to quint8 makes arg() print a number
        // where a plain char would be inserted as a character. "1:2" therefore reads as interface
        // 1, value 2.
        if (sent.at(i).startsWith(QByteArray::fromHex("081122")))
            out << QStringLiteral("%1:%2").arg(interfaces.at(i)).arg(quint8(sent.at(i).at(4)));
    }
    return out;
}

// Empties both logs, so that what a test reads afterwards comes from the action under test and not
// from its set-up. The facet is checked for null because a world may have no HID side.
void clearAll()
{
    clearRequests();
    if (SimHidFacet *hid = facetOf<SimHidFacet>(0))
        hid->clearSentReports();
}

// Takes the camera number as shown to the user, counted from 1, while buttons and written bytes
// count from 0. Callers that start from a button index add 1.
QString bindingLabel(int camera)
{
    return QStringLiteral("Camera is binding to camera %1 on remote control,\nyou can choose the camera button to change binding.")
        .arg(camera);
}

// Key texts built from the segment table.
QString span(const QString &style, const QString &text)
{
    // The labels are compared as whole strings, so this must give the markup character for
    // character, including any space that opens the style.
    return "<span style=\"" + style + "\">" + text + "</span>";
}
// These styles are part of the expected text. The leading spaces matter, and so does the symbol's
// colour 01b0ff, which differs by one digit from the 00b0ff of the words.
const QString kWord = " font-weight:600; color:#00b0ff;";
const QString kSymbol = " font-family:'Lucida Grande'; color:#01b0ff;";
const QString kJoin = " font-size:small;";
const QString kArrow = " color:#00b0ff;";
QString keys(const QString &segments)
{
    return "<html><head/><body><p>" + segments + "</p></body></html>";
}
// Each piece carries its own trailing space inside its span, so the next key can be appended
// directly. U+2318 is the Command key sign.
QString command()
{
    return span(kWord, "Command ") + span(kSymbol, QString::fromUtf8("\u2318 ")) + span(kJoin, "+ ");
}
// Two spaces follow the closing bracket inside the span; dropping one would break the preset
// comparisons.
QString alt()
{
    return span(kWord, "Alt ( Option )  ") + span(kJoin, "+ ");
}

// The name must belong to a QLabel somewhere below the widget, since the result of findChild is
// used directly.
QString labelText(const QWidget &w, const char *name)
{
    return w.findChild<QLabel *>(QLatin1String(name))->text();
}

// Asks isHidden() rather than !isVisible(): children of a dialog that was never shown are all
// invisible, but only those hidden explicitly count as hidden. The row tests depend on this, as
// they never show their dialog.
bool hidden(const QWidget &w, const char *name)
{
    return w.findChild<QWidget *>(QLatin1String(name))->isHidden();
}

} // namespace

// Most tests here follow one order: build the world, give the dialog its device and binding, clear
// the logs, attach the signal spies, then act. The bytes are checked together with the signals and
// the label, because a choice must show up consistently in all of them.
class TestRemoteDialogs : public QObject
{
    Q_OBJECT

    PhoneWorld::NoPauses noPauses;

private slots:
    // Runs once before the first test, so the HID facet is known to the simulated world before any
    // device is built.
    void initTestCase() { SimHidFacet::registerWith(SimWorld::instance()); }
    // Runs after every test and data row, even one that failed halfway, so a Japanese default
    // locale cannot leak into the next prompt comparison.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // ------------------------------------------------------------ binding

    void savingAButton_data()
    {
        // The button column counts from 0, so "camera 3" in a row name is button 2. A refused row
        // expects the attention signal and no write at all; report34 lists what the speakerphone
        // must receive as well.
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("remoteType");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("report34");
        QTest::newRow("OPT14, old remote, camera 2") << "OPT14" << 0 << 1 << true << QStringList();
        QTest::newRow("OPT14, old remote, camera 1") << "OPT14" << 0 << 0 << false << QStringList();
        QTest::newRow("OPT14, new remote, camera 3") << "OPT14" << 1 << 2 << false << QStringList();
        // A type that cannot be read is treated like the old remote: camera 2 is refused.
        QTest::newRow("OPT14, type unread, camera 2") << "OPT14" << -1 << 1 << true << QStringList();
        // With a speakerphone the choice is written twice over: as byte "02" to the extension unit
        // and as value 2 on interface 1.
        QTest::newRow("TX35+, camera 3") << "TX35+" << 0 << 2 << false << QStringList{"1:2"};
        QTest::newRow("RL46 Pro2, camera 2") << "RL46 Pro2" << 0 << 1 << false << QStringList{"1:1"};
        QTest::newRow("TX38, camera 2") << "TX38" << 0 << 1 << false << QStringList{"1:1"};
        QTest::newRow("OPT47 Pro, camera 3") << "OPT47 Pro" << 0 << 2 << false << QStringList();
        QTest::newRow("OPT49, camera 3") << "OPT49" << 0 << 2 << false << QStringList();
        // The same type and button as the OPT49 row above, yet refused: the restriction depends on
        // the model as well as on the remote.
        QTest::newRow("OPT49HI, old remote") << "OPT49HI" << 0 << 2 << true << QStringList();
        QTest::newRow("OPT49HI, new remote") << "OPT49HI" << 1 << 2 << false << QStringList();
        QTest::newRow("RL21, camera 2") << "RL21" << 0 << 1 << false << QStringList();
    }
    void savingAButton()
    {
        QFETCH(QString, model);
        QFETCH(int, remoteType);
        QFETCH(int, button);
        QFETCH(bool, refused);
        QFETCH(QStringList, report34);
        QVERIFY(worldOf(model, remoteType));
        UiCameraSelectDialog dialog(nullptr);
        // The binding is set to camera 1 on purpose: after a refusal the label must still name
        // camera 1, which is what the last two checks expect.
        dialog.onSetCurrentDevice(model);
        dialog.onSetCameraSelectID(1);
        // Has to come after the set-up, because worldOf may itself write the remote type to the
        // device.
        clearAll();
        QSignalSpy attention(&dialog, &UiCameraSelectDialog::showAttentionDialog);
        QSignalSpy selected(&dialog, &UiCameraSelectDialog::setSelectedCameraID);
        // The order must match the button column, as the array is indexed with it.
        const char *names[] = {"cameraOneButton", "cameraTwoButton", "cameraThreeButton"};
        dialog.findChild<QPushButton *>(names[button])->click();
        QVERIFY(bindingWrites(model).isEmpty()); // a choice alone writes nothing
        dialog.findChild<QPushButton *>("saveButton")->click();

        // The two outcomes exclude each other. For button 2, acceptance gives byte "02", one
        // selected signal carrying 3 and a label for camera 3; refusal gives one attention signal
        // and leaves the rest untouched.
        QCOMPARE(attention.count(), refused ? 1 : 0);
        QCOMPARE(bindingWrites(model), refused ? QStringList() : QStringList{QStringLiteral("0%1").arg(button)});
        QCOMPARE(speakerphoneBindings(), report34);
        QCOMPARE(selected.count(), refused ? 0 : 1);
        if (!refused)
            QCOMPARE(selected.first().first().toInt(), button + 1);
        QCOMPARE(labelText(dialog, "cameraSelectLabel"), bindingLabel(refused ? 1 : button + 1));
        QCOMPARE(dialog.binding(), bindingLabel(refused ? 1 : button + 1));
    }

    void saveWithoutAChoiceDoesNothing()
    {
        // The new remote is used so that a silent save cannot be explained by a refusal; only the
        // absent choice is left as the reason.
        QVERIFY(worldOf("OPT47 Pro", 1));
        UiCameraSelectDialog dialog(nullptr);
        dialog.onSetCurrentDevice("OPT47 Pro");
        QSignalSpy attention(&dialog, &UiCameraSelectDialog::showAttentionDialog);
        QSignalSpy selected(&dialog, &UiCameraSelectDialog::setSelectedCameraID);
        clearAll();
        // The slot is called directly, so the check does not depend on whether the button can be
        // clicked at this moment.
        dialog.on_saveButton_clicked(); // after construction
        // A reported binding of 2 does choose a button, so the -1 below shows that Abort cleared
        // it.
        dialog.onSetCameraSelectID(2);
        dialog.findChild<QPushButton *>("abortButton")->click();
        QCOMPARE(dialog.chosenButton(), -1);
        dialog.on_saveButton_clicked(); // after Abort
        // The whole request log is compared, not just the binding writes: without a choice the
        // device is not even read.
        QCOMPARE(requests(), QStringList());
        QCOMPARE(attention.count() + selected.count(), 0);
    }

    void theReportedBindingChoosesAButton_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("button");
        QTest::newRow("3") << 3 << 2;
        QTest::newRow("2") << 2 << 1;
        QTest::newRow("1") << 1 << 0;
        // An id of 0 falls back to the first button, although the label and reportedCameraId()
        // still give 0 as reported.
        QTest::newRow("0") << 0 << 0;
    }
    void theReportedBindingChoosesAButton()
    {
        QFETCH(int, id);
        QFETCH(int, button);
        // No world is built: choosing a button from a reported id is tested on the dialog alone.
        UiCameraSelectDialog dialog(nullptr);
        dialog.onSetCameraSelectID(id);
        QCOMPARE(dialog.chosenButton(), button);
        QCOMPARE(dialog.reportedCameraId(), id);
        QCOMPARE(labelText(dialog, "cameraSelectLabel"), bindingLabel(id));
        const char *names[] = {"cameraOneButton", "cameraTwoButton", "cameraThreeButton"};
        for (int i = 0; i < 3; ++i) {
            // With id 2, the sheet of cameraTwoButton must not contain "camera2.png", while the
            // other two must contain "camera1.png" and "camera3.png".
            const QString sheet = dialog.findChild<QPushButton *>(names[i])->styleSheet();
            const QString normal = QStringLiteral("camera%1.png").arg(i + 1);
            QCOMPARE(sheet.contains(normal), i != button); // the chosen one shows "-dn" in both states
        }
    }

    void resetSavesCameraOne_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("report34");
        // One reset writes the extension unit twice, and the number of speakerphone reports varies
        // by model: two here, one for TX35 Pro, none for OPT14.
        QTest::newRow("TX35+: the speakerphone twice") << "TX35+" << QStringList{"1:0", "1:0"};
        QTest::newRow("TX35 Pro: once") << "TX35 Pro" << QStringList{"1:0"};
        QTest::newRow("OPT14: none") << "OPT14" << QStringList();
    }
    void resetSavesCameraOne()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, report34);
        QVERIFY(worldOf(model, 0));
        UiCameraSelectDialog dialog(nullptr);
        dialog.onSetCurrentDevice(model);
        // Starts from camera 3, so that the move to camera 1 is visible in the button and the
        // label.
        dialog.onSetCameraSelectID(3);
        clearAll();
        QSignalSpy selected(&dialog, &UiCameraSelectDialog::setSelectedCameraID);
        dialog.onResetCameraSelectID(); // while the dialog is hidden
        QCOMPARE(bindingWrites(model), QStringList({"00", "00"}));
        QCOMPARE(speakerphoneBindings(), report34);
        // One signal for each of the two writes; the second is checked to carry camera 1, counted
        // from 1.
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected.at(1).first().toInt(), 1);
        QCOMPARE(dialog.chosenButton(), 0);
        QCOMPARE(labelText(dialog, "cameraSelectLabel"), bindingLabel(1));
        // Starts at -1 so that a read which leaves it alone is not mistaken for camera 1. The
        // device answers 0, counted from 0, where the dialog says 1.
        int bound = -1;
        QCOMPARE(IfCamera(nullptr).getCameraSelect(&bound), 0);
        QCOMPARE(bound, 0);
    }

    // ---------------------------------------------------------- attention

    void attentionPromptNamesTheModel_data()
    {
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("English") << QLocale::English << "Reset this <b>OPT47 Pro</b> binding to<br><b>camera 1</b>";
        // The wording stays English; only the order of the three pieces changes, to action,
        // device, then opening words.
        QTest::newRow("Japanese: the device after the action")
            << QLocale::Japanese << "</b> binding to<br><b>camera 1</b>OPT47 ProReset this <b>";
    }
    void attentionPromptNamesTheModel()
    {
        QFETCH(QLocale::Language, language);
        QFETCH(QString, prompt);
        QLocale::setDefault(QLocale(language));
        UiAttentionDialog dialog(nullptr);
        // Holds in the Japanese row too: until a device name arrives, the prompt has its default
        // model and the English order.
        QCOMPARE(dialog.prompt(), QStringLiteral("Reset this <b>OPT47</b> binding to<br><b>camera 1</b>"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Attention Needed"));
        dialog.onSetCurrentDevice("OPT47 Pro");
        QCOMPARE(dialog.prompt(), prompt);
    }

    void attentionButtonsEndTheDialog()
    {
        UiAttentionDialog dialog(nullptr);
        QSignalSpy reset(&dialog, &UiAttentionDialog::resetCameraSelectID);
        QSignalSpy closed(&dialog, &UiAttentionDialog::dialogClose);
        bool hiddenAtClose = false;
        // The visibility is recorded while the signal is being delivered. Checked after the click,
        // it would not show whether the dialog was hidden before or after the signal.
        connect(&dialog, &UiAttentionDialog::dialogClose, this, [&] { hiddenAtClose = !dialog.isVisible(); });
        dialog.show();
        dialog.findChild<QPushButton *>("resetButton")->click();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(closed.count(), 0);
        QVERIFY(!dialog.isVisible());
        // The reset button has hidden the dialog, so it is shown again; otherwise the hidden state
        // seen at close would prove nothing.
        dialog.show();
        dialog.findChild<QPushButton *>("cancelButton")->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(hiddenAtClose);
        QCOMPARE(reset.count(), 1);
    }

    void theDialogsHaveTheirPictures()
    {
        UiCameraSelectDialog select(nullptr);
        // Choosing camera 2 brings the "-dn" picture of a chosen button into the check beside the
        // normal ones.
        select.onSetCameraSelectID(2);
        UiAttentionDialog attention(nullptr);
        UiHotkeysControlDialog hotKeys(nullptr);
        for (const QWidget *d : std::initializer_list<const QWidget *>{&select, &attention, &hotKeys})
            QCOMPARE(missingPictures(*d), QStringList());
    }

    // ------------------------------------------------------------ hot keys

    void hotKeyRowsFollowTheExactName_data()
    {
        // The two flags are independent: OPT49 has the framing row without WDR. NOTOPT31 and tx35+
        // guard against matching part of a name or ignoring case.
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("wdr");
        QTest::addColumn<bool>("framing");
        QTest::newRow("TX35") << "TX35" << false << false;
        QTest::newRow("TX35+") << "TX35+" << true << true;
        QTest::newRow("OPT49") << "OPT49" << false << true;
        QTest::newRow("OPT47 Pro") << "OPT47 Pro" << true << true;
        QTest::newRow("RL46 Pro") << "RL46 Pro" << true << true;
        QTest::newRow("NOTOPT31") << "NOTOPT31" << false << false;
        QTest::newRow("tx35+ (case counts)") << "tx35+" << false << false;
    }
    void hotKeyRowsFollowTheExactName()
    {
        QFETCH(QString, word);
        QFETCH(bool, wdr);
        QFETCH(bool, framing);
        UiHotkeysControlDialog dialog(nullptr);
        QVERIFY(!hidden(dialog, "autoFrameLabel")); // all six rows until a name arrives
        dialog.onSetCurrentDevice(word);
        // One row serves both functions: its caption and its letter change together, W for WDR and
        // L for backlight.
        QCOMPARE(labelText(dialog, "blcLabel"), wdr ? QStringLiteral("WDR") : QStringLiteral("Backlight Control"));
        QCOMPARE(labelText(dialog, "blcKeyLabel"), keys(command() + span(kWord, wdr ? "W" : "L")));
        // The separator line_6 goes with the framing row, while line_5 must stay.
        for (const char *row : {"autoFrameLabel", "autoFrameKeyLabel", "line_6"})
            QCOMPARE(hidden(dialog, row), !framing);
        QVERIFY(!hidden(dialog, "line_5"));
    }

    void hotKeyTextsAreTheSegmentSpans()
    {
        UiHotkeysControlDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Hotkey Control"));
        QStringList arrows;
        // Up, down, left, right: the order in which the label lists them.
        for (const char *a : {"\u2191", "\u2193", "\u2190", "\u2192"})
            arrows << span(kArrow, QString::fromUtf8(a));
        QCOMPARE(labelText(dialog, "panTiltKeyLabel"), keys(command() + arrows.join("  /  ")));
        QCOMPARE(labelText(dialog, "zoomKeyLabel"), keys(command() + span(kWord, "+") + "  /  " + span(kWord, "-")));
        QCOMPARE(labelText(dialog, "blcKeyLabel"), keys(command() + span(kWord, "L")));
        QCOMPARE(labelText(dialog, "presetKeyLabel"), keys(alt() + span(kWord, "0~9")));
        // Loading a preset takes Alt and a digit, saving one takes Command as well.
        QCOMPARE(labelText(dialog, "presetKeyLabel_2"), keys(command() + alt() + span(kWord, "0~9")));
        // This label uses font tags instead of the styled spans, so its text is written out rather
        // than built with the helpers.
        QCOMPARE(labelText(dialog, "autoFrameKeyLabel"),
                 QStringLiteral("<font color='#00b0ff'><b>Alt ( Option )</b></font>&nbsp;&nbsp;<font size='2'>+</font>"
                                "&nbsp;&nbsp;<font color='#00b0ff'><b>F</b></font>"));
        const QStringList descriptions = {labelText(dialog, "panTiltLabel"), labelText(dialog, "zoomLabel"),
                                          labelText(dialog, "blcLabel"), labelText(dialog, "presetLabel"),
                                          labelText(dialog, "presetSaveLabel"), labelText(dialog, "autoFrameLabel")};
        QCOMPARE(descriptions, QStringList({"Pan / Tilt", "Zoom In / Out", "Backlight Control", "Preset Load",
                                            "Preset Save", "Smart Framing"}));
        dialog.show();
        auto *close = dialog.findChild<QPushButton *>("closeButton");
        QCOMPARE(close->text(), QStringLiteral("Close"));
        // In a QDialog a push button is autoDefault unless told otherwise, and Enter could then
        // trigger it.
        QVERIFY(!close->autoDefault());
        close->click();
        QVERIFY(!dialog.isVisible());
    }

    // ----------------------------------------------------- pages open them

    void thePtzPageBindsThroughTheRealDialogs()
    {
        // The old remote is needed here, so that choosing camera 2 below leads to the attention
        // dialog.
        QVERIFY(worldOf("OPT48", 0));
        UiCamera hub(nullptr, false);
        auto *page = static_cast<UiPtzForm *>(hub.page(UiCamera::Page::Ptz));
        QVERIFY(page);
        page->onChangeDevice(QStringLiteral("Zolt OPT48"), QString());
        QVERIFY(!page->isNewRemote());
        // The click returns while the dialog is open, so the test can go on to drive it; a dialog
        // run with exec() would block here.
        QTest::mouseClick(page->form()->bindingButton, Qt::LeftButton);
        auto *select = qobject_cast<UiCameraSelectDialog *>(page->cameraSelect());
        QVERIFY(select);
        QVERIFY(select->isVisible());
        QCOMPARE(select->device(), QStringLiteral("Zolt OPT48")); // no shorter word for it
        QCOMPARE(select->binding(), bindingLabel(1));

        // Camera 2 with the old remote: refused, the page shows why.
        clearAll();
        select->findChild<QPushButton *>("cameraTwoButton")->click();
        select->findChild<QPushButton *>("saveButton")->click();
        QVERIFY(bindingWrites("OPT48").isEmpty());
        auto *attention = qobject_cast<UiAttentionDialog *>(page->attention());
        QVERIFY(attention);
        QVERIFY(attention->isVisible());
        QVERIFY(!select->isVisible());
        // The prompt uses the short word OPT48, although the select dialog was given the full
        // device name.
        QCOMPARE(attention->prompt(), QStringLiteral("Reset this <b>OPT48</b> binding to<br><b>camera 1</b>"));

        // Its reset reaches the hidden camera-select dialog, which writes camera 1.
        attention->findChild<QPushButton *>("resetButton")->click();
        // Two writes, as for any reset of the select dialog, and the page's own label follows with
        // its shorter wording.
        QCOMPARE(bindingWrites("OPT48"), QStringList({"00", "00"}));
        QCOMPARE(page->form()->cameraSelectLabel->text(), QStringLiteral("Camera binds to camera 1"));
    }

    void theSettingsPageOpensTheHotKeyHelp()
    {
        QVERIFY(worldOf("OPT49", 0));
        UiCamera hub(nullptr, false);
        UiSettingForm *page = hub.settingPage();
        QVERIFY(page);
        // Called by name through the meta-object, so renaming the slot or changing its argument
        // breaks this at run time, not when compiling.
        QMetaObject::invokeMethod(page, "onChangeDevice", Q_ARG(QString, QStringLiteral("OPT49")));
        // The combo box signals only a change of index, so it is put on 0 first to make the step
        // to 1 count.
        page->form()->numericKeyControlCombo->setCurrentIndex(0);
        QVERIFY(!page->hotkeysDialog());
        page->form()->numericKeyControlCombo->setCurrentIndex(1);
        // A QPointer turns null when its object is destroyed, which is how the replacement is
        // detected below.
        QPointer<UiHotkeysControlDialog> first = page->hotkeysDialog();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(!hidden(*first, "autoFrameLabel"));
        QCOMPARE(labelText(*first, "blcLabel"), QStringLiteral("Backlight Control"));
        first->close();
        page->form()->numericKeyControlCombo->setCurrentIndex(0);
        page->form()->numericKeyControlCombo->setCurrentIndex(1);
        QVERIFY(first.isNull()); // each opening makes a new one
        QVERIFY(page->hotkeysDialog()->isVisible());
    }

    // On a large screen the hot-key help grows by 1.35 with its children;
    // fonts shrink to p x 1.45 x 1.35 / screen factor where that is smaller.
    void hotKeyHelpScalesOnALargeScreen()
    {
        QVERIFY(worldOf("OPT49", 0));
        UiCamera hub(nullptr, false);
        UiSettingForm *page = hub.settingPage();
        QVERIFY(page);
        page->form()->numericKeyControlCombo->setCurrentIndex(0);
        page->form()->numericKeyControlCombo->setCurrentIndex(1);
        UiHotkeysControlDialog *dialog = page->hotkeysDialog();
        QVERIFY(dialog);
        // Sizes and fonts are noted before scaling, since the expected values are computed from
        // them. Labels without an object name are left out because the name is the key used to
        // find them again.
        const QSize size = dialog->size();
        QMap<QString, QPair<QRect, int>> before;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            if (!l->objectName().isEmpty())
                before.insert(l->objectName(), {l->geometry(), l->font().pointSize()});
        QVERIFY(!before.isEmpty());

        constexpr float kScreenFactor = 3.0f;
        UVCZirRegistry::instance()->largeScreen = true;
        setUiScaleFactorOverride(kScreenFactor);
        // The guard also runs when a failed QCOMPARE returns early, so neither global setting
        // outlives the test.
        const auto restore = qScopeGuard([] {
            UVCZirRegistry::instance()->largeScreen = false;
            setUiScaleFactorOverride(0.0f);
        });
        QVERIFY(QMetaObject::invokeMethod(page, "scaleHotkeysControlDialogWidgets"));
        // int() cuts the fraction off: a width of 401 gives 541.35 and so 541.
        QCOMPARE(dialog->size(), QSize(int(size.width() * 1.35), int(size.height() * 1.35)));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QLabel *l = dialog->findChild<QLabel *>(it.key());
            const QRect r = it.value().first;
            // Position and size are truncated one by one, so rounding the rectangle as a whole
            // could differ by a pixel.
            QCOMPARE(l->geometry(), QRect(int(r.x() * 1.35), int(r.y() * 1.35), int(r.width() * 1.35), int(r.height() * 1.35)));
            const int p = it.value().second;
            // pointSize() is -1 for a font set in pixels, so those labels are skipped. At factor 3
            // a 12-point font gives 12 x 1.9575 / 3 = 7.83, cut to 7; with a factor below 1.9575
            // the product would exceed p and qMin would keep 12.
            if (p > 0)
                QCOMPARE(l->font().pointSize(), qMin(p, int(p * 1.45 * 1.35 / kScreenFactor)));
        }
    }
};

ORBICON_TEST_MAIN_GUI(TestRemoteDialogs)
#include "tst_remotedialogs.moc"
