/*
 * Shows every setting of the connected camera and its speakerphone as a page of rows and sends
 * each change to the device at once. The model name in deviceName picks the combo lists, then the
 * two load methods read the device into the controls, then the row rules show only the rows that
 * model has. Loading mostly moves the controls with their signals on, so many handlers compare
 * with the device or ignore a hidden row. savedValues keeps the last loaded or saved state; Save
 * copies the controls into it and Cancel puts it back through the same handlers. Changes that
 * restart the camera run behind one process-wide wait message.
 */
#include "UiSettingForm.h"
#include "UiVStreamDialog.h"

#include "Ui_UiSettingForm.h"

#include "AppCursor.h"
#include "IfCamera.h"
#include "IfFirmwareDownloader.h"
#include "IfPhone.h"
#include "IfStream.h"
#include "IfUSBTransferMode.h"
#include "IniKeys.h"
#include "MacAppService.h"
#include "SettingHtmlItem.h"
#include "SettingPageHtml.h"
#include "SettingPageModels.h"
#include "UVCZirRegistry.h"
#include "UiHotkeysControlDialog.h"
#include "UiScale.h"
#include "UiUSBTransferModeDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QTextStream>
#include <QMessageBox>
#include <QPointer>

#include <functional>

using namespace SettingPageModels;

namespace {

// This INI file and group hold the settings that belong to the application and not to the device:
// numericKeyControl, openGL and vStream. They are written as soon as their combo changes, and hot
// key and openGL once more on Save.
const char kSettingFile[] = "tevo_setting_info";
const char kSettingGroup[] = "SETTING";
const char kUsbModeFile[] = "tevo_usb_mode";

// One wait message for every settings page of the process.
QPointer<QMessageBox> waitMessage;

// The negative margin lets the handle stand out of the 4 px groove by 6 px above and below, so it
// is 16 px high. Its width is 14 px plus two 1 px borders, also 16, and a radius of 8 makes it a
// circle. Change these numbers together.
const char kSliderSheet[] =
    "QSlider::groove:horizontal {border: none; height: 4px;}QSlider::handle:horizontal{    background: white;    "
    "border: 1px solid #EBEBEB;    width: 14px;    margin: -6px 0;    border-radius: 8px;}QSlider::add-page:horizontal "
    "{background: #C7C7C7; border-radius: 2px;}QSlider::sub-page:horizontal {background: #206DE3; border-radius: "
    "2px;}QSlider::handle:horizontal:disabled {background: #FBFBFB;}QSlider::add-page:horizontal:disabled "
    "{background: #E3E3E3;}QSlider::sub-page:horizontal:disabled {background: #8FB6F1;}";

// QT_TRANSLATE_NOOP only marks the text for the translation files; the lookup happens later in
// tr(kTrackingTip). The context must stay the class name and the text must match its translation
// entry to the letter, or the tip appears untranslated.
const char kTrackingTip[] = QT_TRANSLATE_NOOP(
    "UiSettingForm",
    "Notes: To trigger the audio tracking, the presenter needs to speak over 3 seconds\n\nAudio Tracking:\nFunction: "
    "Pans/tilts until speaker is centered before zooming in.\nHot key: Press number 2 button on remote controller for 1 "
    "second.\n\nAudio frame:\nFunction: Camera won't Pans/tilts but shows the speaker in view and zoom in.\nHot key: "
    "Press number 3 button on remote controller for 1 second.\n\nAudio Preset Tracking:\nFunction: Pans to speaker "
    "based on presets.\nHot key: Press number 4 button on remote controller for 1 second.\nNotes: Please set up preset "
    "points in manual frame mode or Tracking Off mode\n\nTracking Off:\nFunction: Turn off all the tracking "
    "functions\nHot key: Press number 5 button on remote controller for 1 second.\n\n");

// Replaces kTrackingTip for Tx38, whose last auto-frame item is the presentation mode instead of
// audio preset tracking. applyDeviceModel puts the other tip back first, so the text follows every
// change of model.
const char kPresentationTip[] = QT_TRANSLATE_NOOP(
    "UiSettingForm",
    "Notes: To trigger the audio tracking, the presenter needs to speak over 3 seconds\n\nAudio Tracking:\nFunction: "
    "Pans/tilts until speaker is centered before zooming in.\nHot key: Press number 2 button on remote controller for 1 "
    "second.\n\nAudio frame:\nFunction: Camera won't Pans/tilts but shows the speaker in view and zoom in.\nHot key: "
    "Press number 3 button on remote controller for 1 second.\n\nPresentation mode:\nFunction: Pan to shoot the "
    "assigned presentation area, such as white board area.\nHot key: While under this mode, press P and number 2 "
    "button on remote controller to set up the area.\nNotes: When people talk in this area, camera shoot to this area "
    "instead of zoom in people. Anyone speaks out of this area, camera will do audio tracking to this person.\n\n"
    "Tracking Off:\nFunction: Turn off all the tracking functions\nHot key: Press number 5 button on remote "
    "controller for 1 second.\n\n");

using Widgets = std::initializer_list<QWidget *>;

// The flag is shared by the whole process and read afresh on each call, so a switch of mode takes
// effect at the next action of the page without a signal.
bool backgroundMode()
{
    return UVCZirRegistry::instance()->backgroundMode.load();
}

// Explicitly hidden: the widget or its parent (what the export and the
// set-by-name operation test).
bool shownForExport(const QWidget *w)
{
    // Qt also sets the Hidden flag on a widget that was never shown. Only together with
    // ExplicitShowHide does it mean that somebody hid the widget. isVisible() would not do here,
    // because it is false for all rows while the page itself is not on screen.
    if (w->testAttribute(Qt::WA_WState_Hidden) && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return false;
    // Only the direct parent is asked, which for a control is normally its row. A container
    // further up that is hidden does not take the control out.
    const QWidget *p = w->parentWidget();
    return !(p && p->testAttribute(Qt::WA_WState_Hidden) && p->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// The same flag test without the parent. The HTML export uses it because it tests the row first
// and then each child on its own.
bool explicitlyHidden(const QWidget *w)
{
    return w->testAttribute(Qt::WA_WState_Hidden) && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Sets a control's index or value without running its handler.
template <typename W, typename F>
void quietly(W *w, F &&f)
{
    // The former state is put back rather than false, so a call inside another quiet section does
    // not switch the signals on too early. Blocking also cuts the link between a slider and its
    // edit field, so callers must set both.
    const bool was = w->blockSignals(true);
    f();
    w->blockSignals(was);
}

// Both ends are included: numbers(1, 9) gives nine items, so item 0 reads "1". Handlers that send
// the text therefore send index plus one.
QStringList numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

namespace {

// The device codes of the three sleep-timer encodings, by seconds; -1 where
// an encoding has no such time.
int sleepCode(int encoding, int seconds)
{
    // The position in a row of the table is the device code. Ten seconds, for example, is code 1
    // in encoding 0, code 4 in encoding 1, and has no code in encoding 2, which gives -1.
    static const int secondsOfCode[3][5] = {{0, 10, 300, 600, 1200}, {0, 300, 600, 1200, 10}, {0, 300, 600, 1200, -1}};
    for (int code = 0; code < 5; ++code) {
        if (secondsOfCode[encoding][code] == seconds)
            return code;
    }
    return -1;
}

// The way back from a device code to seconds, used when loading. Its table must stay equal to the
// one in sleepCode, or a time read from the camera would be sent back as another. Code 4 means
// 1200 seconds in encoding 0 but 10 in encoding 1; a code outside 0 to 4 gives -1.
int sleepSeconds(int encoding, int code)
{
    static const int secondsOfCode[3][5] = {{0, 10, 300, 600, 1200}, {0, 300, 600, 1200, 10}, {0, 300, 600, 1200, -1}};
    return code >= 0 && code < 5 ? secondsOfCode[encoding][code] : -1;
}

// The number selects a row of the code tables and also the pair of camera calls that carries the
// code. loadSpeakerphoneSetting picks its read by the same model lists, so a new model has to be
// added in both places. The first match wins: Tx35Plus and Tx35Pro are asked for before Tx35, so a
// name that answers to both words gets encoding 0.
int sleepEncoding(const QString &m)
{
    if (matchesAny(m, {Opt49, Tx35Plus, Tx35Pro, Rl46Pro, Opt47Pro, Tx38}))
        return 0;
    if (matchesAny(m, {Opt47, Rl46Plus}))
        return 1;
    if (matches(m, Tx35))
        return 2;
    // No sleep timer is known for this model; on_wallPowerSleepCombo_currentIndexChanged then
    // sends nothing.
    return -1;
}

} // namespace

// The order matters: the combos get their items before the device objects exist, the device
// objects exist before their signals are connected, and the first load comes after the connections
// so that sliders and edit fields follow each other. The model name is still empty here, so the
// first load applies the rules for an unknown model.
UiSettingForm::UiSettingForm(QWidget *parent, QObject *hub)
    : QWidget(parent), ui(new Ui::UiSettingForm), parentWidget(parent)
{
    // initComboItems writes its lists by a running index and uses 41 of these entries. The number
    // must not fall below the count of lists it hands out, since the index is not checked there.
    for (int i = 0; i < 43; ++i)
        comboItemLists.append(QStringList());
    ui->setupUi(this);
    applyWidgetStyles();
    // Save shows the wait cursor for half a second; onWaitTimerTick stops the timer, which would
    // otherwise repeat.
    waitTimer.setInterval(500);
    remoteAccessTimer.setInterval(1000);
    ui->infoButton->setToolTip(tr(kTrackingTip));
    // The button only carries the tool tip, which Qt shows for a disabled widget too, so it offers
    // nothing to press.
    ui->infoButton->setEnabled(false);
    for (QWidget *b : Widgets{static_cast<QWidget *>(ui->defaultButton), static_cast<QWidget *>(ui->saveButton),
                       static_cast<QWidget *>(ui->cancelButton)})
        b->installEventFilter(this);
    initComboItems();

    camera = new IfCamera;
    usbTransferMode = new IfUSBTransferMode;
    phone = new IfPhone(nullptr, 255);
    firmwareDownloader = new IfFirmwareDownloader;
    stream = new IfStream(nullptr, 255, 0);
    usbTransferModeDialog = new UiUSBTransferModeDialog(this);
    scaleUsbTransferModeDialogWidgets();

    connect(usbTransferModeDialog, &UiUSBTransferModeDialog::changeTransferMode, this,
            &UiSettingForm::onChangeTransferMode);
    connect(camera, &IfCamera::deviceAdd, this, &UiSettingForm::onDeviceAdd);
    connect(ui->whiteBalanceHorizontalSlider, &QSlider::valueChanged, this,
            &UiSettingForm::onWhiteBalanceSliderValueChange);
    connect(ui->whiteBalanceEdit, &QLineEdit::textChanged, this, &UiSettingForm::onWhiteBalanceEditTextChange);
    connect(ui->whiteBalanceEdit, &QLineEdit::editingFinished, this,
            &UiSettingForm::onWhiteBalanceEditEditingFinished);
    connect(ui->focusHorizontalSlider, &QSlider::valueChanged, this,
            &UiSettingForm::onFocusHorizontalSliderValueChange);
    connect(ui->cameraFocusEdit, &QLineEdit::textChanged, this, &UiSettingForm::onCameraFocusEditTextChange);
    connect(ui->noiseReductionHorizontalSlider, &QSlider::valueChanged, this,
            &UiSettingForm::onNoiseReductionSliderValueChange);
    connect(ui->noiseReductionEdit, &QLineEdit::textChanged, this, &UiSettingForm::onNoiseReductionEditTextChange);
    // The dialog exists with a hub only; both addresses reach the hub once
    // it takes them.
    if (hub)
        vStreamDialog = new UiVStreamDialog(this);
    // The hub is a plain QObject, so its slot is looked up by name. The signature must be written
    // in Qt's normalized form, without a space after the comma, or indexOfSlot does not find it.
    if (hub && hub->metaObject()->indexOfSlot("onSetStreamURL(QString,bool)") >= 0) {
        connect(vStreamDialog, SIGNAL(setStreamURL(QString, bool)), hub, SLOT(onSetStreamURL(QString, bool)));
        connect(this, SIGNAL(setStreamURL(QString, bool)), hub, SLOT(onSetStreamURL(QString, bool)));
    }
    // setupUi connects this slot by its name. It stays off during the first load, because index 1
    // writes the INI key and opens the hot-keys dialog, which must not happen while the page is
    // being built. The connection comes back after the load.
    disconnect(ui->numericKeyControlCombo, SIGNAL(currentIndexChanged(int)), this,
               SLOT(on_numericKeyControlCombo_currentIndexChanged(int)));
    connect(ui->noiseHorizontalSlider, &QSlider::valueChanged, this,
            &UiSettingForm::onNoiseHorizontalSliderValueChange);
    connect(ui->noiseSuppressionEdit, &QLineEdit::textChanged, this,
            &UiSettingForm::onNoiseSuppressionEditTextChange);

    loadCameraSetting(true, false);
    loadSpeakerphoneSetting();
    // onRefreshTrackingMode asks whether the audio-fence row is visible on screen, which cannot be
    // true inside the constructor. The call a second later repeats the test once the page may have
    // been shown.
    QTimer::singleShot(1000, this, &UiSettingForm::onRefreshTrackingMode);
    connect(ui->numericKeyControlCombo, SIGNAL(currentIndexChanged(int)), this,
            SLOT(on_numericKeyControlCombo_currentIndexChanged(int)));
    connect(&waitTimer, &QTimer::timeout, this, &UiSettingForm::onWaitTimerTick);
}

UiSettingForm::~UiSettingForm()
{
    if (camera) {
        // Unsaved changes go back to the device, without the restart
        // warnings and the wait a quitting window cannot show.
        externalChange = true;
        // Cancel sends through camera, phone and firmwareDownloader, so it must run before any of
        // them is deleted.
        cancelChanges();
        delete camera;
        camera = nullptr;
    }
    // These objects were made without a parent and belong to the page. The transfer-mode dialog is
    // a child as well; deleting it here takes it off the child list, so it is not deleted twice.
    // The hot-keys and stream dialogs are left to the QWidget destructor.
    delete usbTransferMode;
    delete phone;
    delete firmwareDownloader;
    delete stream;
    delete usbTransferModeDialog;
    delete ui;
}

// Answers for the whole process, not for this page alone. The QPointer clears itself when the box
// is destroyed, so no dangling box is reported.
bool UiSettingForm::waitMessageShown()
{
    return !waitMessage.isNull();
}

void UiSettingForm::applyWidgetStyles()
{
    const QList<QWidget *> all = findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (auto *f = qobject_cast<QFrame *>(w)) {
            // The cast also succeeds for classes derived from QFrame, such as QLabel. The class
            // name keeps those out, so only real frames lose their border.
            if (QString::fromLatin1(f->metaObject()->className()).contains(QLatin1String("QFrame"))) {
                f->setFrameShape(QFrame::NoFrame);
                f->setFrameShadow(QFrame::Plain);
            }
        }
        // An empty sheet removes whatever the form file set for the combo.
        if (auto *c = qobject_cast<QComboBox *>(w))
            c->setStyleSheet(QString());
        if (auto *s = qobject_cast<QSlider *>(w))
            s->setStyleSheet(QLatin1String(kSliderSheet));
    }
    ui->openGLFrame->hide();
}

// Replaces the items without running the combo's handler; clear() and the new current index would
// otherwise be sent to the device. With positionData each item carries its own index as data. The
// stream combo carries its text, and other combos carry no data. A list, if given, receives a copy
// of the texts.
void UiSettingForm::fillCombo(QComboBox *combo, const QStringList &texts, int defaultIndex, bool positionData,
                              QStringList *list)
{
    if (list)
        *list = texts;
    quietly(combo, [&] {
        combo->clear();
        for (int i = 0; i < texts.size(); ++i) {
            QVariant data;
            if (positionData)
                data = i;
            else if (combo == ui->vStreamCombo)
                data = texts.at(i);
            combo->addItem(texts.at(i), data);
        }
        combo->setCurrentIndex(defaultIndex);
    });
}

// Runs at start and again after a language change. It puts the controls back to defaults without
// telling the device, so a load has to follow before the page shows the real settings again.
void UiSettingForm::initComboItems()
{
    // Each combo filled with a list takes the next entry of comboItemLists, so the order of the
    // calls below fixes which entry belongs to which combo. A call put in between shifts all later
    // entries.
    int list = 0;
    const auto position = [&](QComboBox *combo, const QStringList &texts, int defaultIndex = 0) {
        fillCombo(combo, texts, defaultIndex, true, &comboItemLists[list++]);
    };
    const auto plain = [&](QComboBox *combo, const QStringList &texts) { fillCombo(combo, texts, 0, false); };
    const QStringList offOn = {tr("Off"), tr("On")};

    fillCombo(ui->vStreamCombo, offOn, 0, false, &comboItemLists[list++]);
    position(ui->whiteBalanceCombo, {tr("Auto"), tr("Cloudy"), tr("Daylight"), tr("Fluorescent"), tr("Tungsten")});
    // Slider and edit field are set one by one because their signals are blocked and neither would
    // update the other.
    quietly(ui->whiteBalanceHorizontalSlider, [&] { ui->whiteBalanceHorizontalSlider->setValue(5000); });
    quietly(ui->whiteBalanceEdit, [&] { ui->whiteBalanceEdit->setText(QStringLiteral("5000")); });
    position(ui->fovCombo, {tr("Wide room_120°"), tr("Depth room_90°")});
    position(ui->noiseFilterCombo, {tr("Off"), tr("Low"), tr("Medium"), tr("High")});
    position(ui->brightnessCombo, numbers(1, 9));
    position(ui->aspectRatioCombo, {tr("Auto"), tr("Medium"), tr("High")});
    ui->aspectRatioFrame->hide();
    position(ui->sharpnessCombo, {tr("Off"), tr("Low"), tr("Medium"), tr("High")});
    position(ui->saturationCombo, numbers(1, 9));
    position(ui->lowLightCompensationCombo, offOn);
    // The items run 1 to 12 and then 0 down to -6, nineteen in all. An index is therefore not an
    // angle: index 11 reads "12", index 12 reads "0" and index 18 reads "-6".
    QStringList tilt = numbers(1, 12);
    for (int i = 0; i >= -6; --i)
        tilt << QString::number(i);
    position(ui->tiltAngleCompensationCombo, tilt);
    position(ui->wdrCombo, offOn);
    position(ui->flipCombo, offOn);
    position(ui->mirrorCombo, offOn);
    position(ui->addrCombo, {QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04"),
                             QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08")});
    position(ui->miracastCombo, {tr("Enable"), tr("Disable")});
    position(ui->rs485Combo, offOn);
    ui->rs485Frame->hide();
    position(ui->protocolCombo, {QStringLiteral("VISCA"), QStringLiteral("PELCO_P"), QStringLiteral("PELCO_D")});
    ui->protocolFrame->hide();
    position(ui->viscaOverIpCombo, offOn);
    ui->viscaOverIpFrame->hide();
    position(ui->baudRateCombo,
             {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("115200")});
    plain(ui->H264Combo, offOn);
    position(ui->autoFrameCombo, {tr("Manual frame"), tr("Auto frame"), tr("Tracking Mode Off"), tr("Audio Tracking"),
                                  tr("Audio Frame"), tr("Audio Preset Tracking")});
    // Hidden until applyCommonRowRules finds a model that has automatic framing. The protocol,
    // VISCA over IP, beamforming and audio-fence rows start hidden for the same reason.
    ui->autoFrameFrame->hide();
    position(ui->frameTrackingSpeedCombo, {tr("High speed"), tr("Middle speed"), tr("Slow speed")});
    // The default takes index 0, so preset n sits at index n + 1: preset 9 is item 10.
    QStringList framePositions = {tr("Default(central of the screen)")};
    for (int i = 0; i <= 9; ++i)
        framePositions << tr("Preset %1").arg(i);
    position(ui->autoFramePosCombo, framePositions);
    position(ui->allowRemoteAccessCombo, {tr("Not Allowed"), tr("Allowed")});
    position(ui->onScreenMenuCombo, {tr("On Screen Menu Off"), tr("On Screen Menu On"), tr("Load preset off")});
    position(ui->autoFocusCombo, {tr("PTZ"), tr("Continuous")});
    position(ui->numericKeyControlCombo, offOn);
    // On several models the item order differs from the camera's numbers. homeValueOfIndex and
    // sleepValueOfIndex translate on the way out and loadCameraSetting on the way in, so a
    // reordered list needs all three changed.
    plain(ui->homePositionCombo, {tr("Last operating position"), tr("Factory center position"), tr("Preset 0")});
    plain(ui->sleepPositionCombo, {tr("Factory sleep position"), tr("Preset 9")});
    plain(ui->audioCombo, {tr("AEC and noise suppression"), tr("Noise suppression"), tr("No processing")});
    position(ui->phoneInJackCombo,
             {tr("Phone-in"), tr("External microphone only"), tr("External microphone mix in")});
    position(ui->fastZoomTrackingCombo, {tr("Normal"), tr("Turbo")});
    position(ui->usbDataTransferModeCombo, {tr("Bulk"), tr("Isochronous")});
    position(ui->usbAudioCombo, offOn, 1);
    // sleepSecondsOfIndex recognizes the order of this list by the text of its second item. The
    // translated "10 sec" must therefore come from the same source text there and here.
    position(ui->wallPowerSleepCombo,
             {tr("Off"), tr("5 minutes"), tr("10 minutes"), tr("20 minutes"), tr("10 sec")});
    position(ui->beamformingCombo, offOn, 1);
    ui->beamFormingFrame->hide();
    position(ui->audioFenceCombo, offOn);
    ui->audioFenceFrame->hide();
    position(ui->gainCombo, offOn);
    position(ui->aecCombo, offOn);
    quietly(ui->noiseHorizontalSlider, [&] { ui->noiseHorizontalSlider->setValue(30); });
    quietly(ui->noiseSuppressionEdit, [&] { ui->noiseSuppressionEdit->setText(QStringLiteral("30")); });
    position(ui->kbPaperCombo, offOn);
    position(ui->phoneInJackSpeakerphoneCombo,
             {tr("Phone in"), tr("External microphone only"), tr("External microphone mix in")});
    position(ui->expansionMicMuteCombo, {tr("Individual"), tr("All")});
    position(ui->autoPowerOnCombo, offOn);
    position(ui->disableDeviceButtonsCombo, offOn, 1);
    position(ui->displaylinkCombo, offOn, 1);
    ui->frame_12->hide();

    // The filter swallows the mouse wheel over a combo, and StrongFocus, unlike WheelFocus, does
    // not let the wheel give it the focus. Running this again after a language change is harmless,
    // since Qt keeps one entry for the same filter object.
    for (QComboBox *c : findChildren<QComboBox *>()) {
        c->installEventFilter(this);
        c->setFocusPolicy(Qt::StrongFocus);
    }
}

// ------------------------------------------------------------------ loading

int UiSettingForm::readHotKeySetting() const
{
    // Without the file the hot keys count as on. Once the file exists, a missing key means off,
    // because the default passed to value() is 0.
    if (!iniSettings.fileExists(QLatin1String(kSettingFile)))
        return 1;
    return iniSettings.value(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("numericKeyControl"), 0)
        .toInt();
}

// A failed read leaves the row's index and stored value as they were: the
// handler would otherwise write a value the camera never reported.
void UiSettingForm::loadCameraSetting(bool reloadHotKey, bool noReminder)
{
    // In background mode the page stays away from the camera, except that the stored hot-key
    // switch is still passed on when a reload of it is asked for. During followDevice this test
    // fails and the full load runs.
    if (idleInBackground()) {
        if (!reloadHotKey)
            return;
        savedValues.hotKey = readHotKeySetting();
        if (camera)
            camera->setHotKeyEnable(savedValues.hotKey, 255);
        return;
    }
    const QString &m = deviceName;
    if (camera) {
        int v = 0;
        // The camera itself decides the form of this row: if it answers with a white-balance
        // value, the slider, edit field and auto check are shown, otherwise the combo with the
        // modes.
        if (camera->getWhiteBalance(&v) == 0) {
            int automatic = 0;
            if (camera->getAutoWhiteBalance(&automatic) == 0) {
                ui->autoWhiteBalanceCheck->setChecked(automatic != 0);
                savedValues.autoWhiteBalance = automatic;
            }
            // With signals on, this also fills the edit field. The slider's handler asks the
            // camera first and sends nothing while automatic white balance is on.
            ui->whiteBalanceHorizontalSlider->setValue(v);
            savedValues.whiteBalance = v;
            for (QWidget *w : Widgets{static_cast<QWidget *>(ui->whiteBalanceHorizontalSlider),
                               static_cast<QWidget *>(ui->whiteBalanceEdit),
                               static_cast<QWidget *>(ui->autoWhiteBalanceCheck), static_cast<QWidget *>(ui->frame_12)})
                w->show();
            ui->whiteBalanceCombo->hide();
        } else {
            // In this form savedValues.whiteBalance holds a mode index and not a slider value.
            // Save and Cancel repeat the getWhiteBalance test to know which of the two meanings
            // applies.
            if (camera->getWhiteBalanceMode(&v) == 0) {
                ui->whiteBalanceCombo->setCurrentIndex(v);
                savedValues.whiteBalance = v;
            }
            ui->whiteBalanceCombo->show();
            for (QWidget *w : Widgets{static_cast<QWidget *>(ui->whiteBalanceHorizontalSlider),
                               static_cast<QWidget *>(ui->whiteBalanceEdit),
                               static_cast<QWidget *>(ui->autoWhiteBalanceCheck), static_cast<QWidget *>(ui->frame_12)})
                w->hide();
        }
        // Stores the index shown, which is not always the number the camera uses. The combo's
        // signals are on, so a changed index runs the handler, which sends the value just read
        // back to the camera. The index must therefore translate back to exactly that value.
        const auto load = [&](int rc, QComboBox *combo, int *saved, int index) {
            if (rc != 0)
                return;
            combo->setCurrentIndex(index);
            *saved = index;
        };
        if (camera->getFov(&v) == 0)
            load(0, ui->fovCombo, &savedValues.fov, v);
        if (camera->getNoiseFilter(&v) == 0)
            load(0, ui->noiseFilterCombo, &savedValues.noiseFilter, v);
        if (camera->getPowerLineFrequency(&v) == 0) {
            // These models have a list without a first "Off" or "Auto" item, so 50 Hz, value 1, is
            // item 0 and 60 Hz, value 2, is item 1. The saved value is the camera's number, unlike
            // most rows, and Cancel does the same subtraction.
            ui->frequencyCombo->setCurrentIndex(matchesAny(m, {Opt49, Opt47Pro, Rl46Pro}) ? v - 1 : v);
            savedValues.frequency = v;
        }
        // The camera counts from 1 and the combo from 0: brightness 5 is item 4, whose text is "5"
        // and is what the handler sends. Saturation and the camera address are shifted in the same
        // way.
        if (camera->getBrightness(&v) == 0)
            load(0, ui->brightnessCombo, &savedValues.brightness, v - 1);
        if (camera->getAspectRatio(&v) == 0)
            load(0, ui->aspectRatioCombo, &savedValues.aspectRatio, v);
        if (camera->getSharpness(&v) == 0)
            load(0, ui->sharpnessCombo, &savedValues.sharpness, v);
        if (camera->getSaturation(&v) == 0)
            load(0, ui->saturationCombo, &savedValues.saturation, v - 1);
        if (camera->getLowLightCompensation(&v) == 0)
            load(0, ui->lowLightCompensationCombo, &savedValues.lowLight, v);
        if (matchesAny(m, {Tx35Plus, Opt47Pro, Rl46Pro, Tx38})) {
            if (camera->getBacklightCompensation(&v) == 0)
                load(0, ui->wdrCombo, &savedValues.wdr, v);
            ui->wdrFrame->show();
        } else {
            ui->wdrFrame->hide();
        }
        if (camera->getFlip(&v, 255) == 0)
            load(0, ui->flipCombo, &savedValues.flip, v);
        if (camera->getMirror(&v, 255) == 0)
            load(0, ui->mirrorCombo, &savedValues.mirror, v);
        if (camera->getCameraAddress(&v) == 0)
            load(0, ui->addrCombo, &savedValues.address, v - 1);
        // The Miracast read never answers; the row keeps its index.
        if (camera->getMiracast(&v) == 0)
            load(0, ui->miracastCombo, &savedValues.miracast, v);
        if (camera->getRs485(&v) == 0)
            load(0, ui->rs485Combo, &savedValues.rs485, v);
        if (camera->getControlProtocol(&v) == 0)
            load(0, ui->protocolCombo, &savedValues.protocol, v);
        if (camera->getViscaOverIp(&v) == 0)
            load(0, ui->viscaOverIpCombo, &savedValues.viscaOverIp, v);
        if (camera->getBaudRate(&v) == 0)
            load(0, ui->baudRateCombo, &savedValues.baudRate, v);

        // On these models the camera's 0 is preset 0 (item 2), 10 is the factory center (item 1)
        // and other values, such as 11, are the last position (item 0). homeValueOfIndex is the
        // way back. With no model name the meaning is unknown and the combo stays as it is.
        const bool mapsHome = matchesAny(m, {Opt49, Tx35, Opt47Pro, Rl46Pro, Tx38});
        if (camera->getHomePosition(&v, 0) == 0) {
            if (mapsHome)
                ui->homePositionCombo->setCurrentIndex(v == 0 ? 2 : v == 10 ? 1 : 0);
            else if (!m.isEmpty())
                ui->homePositionCombo->setCurrentIndex(v);
            // Kept as the camera's own number, not as the index; Cancel translates it again for
            // the model of that moment.
            savedValues.homePosition = v;
            ui->homeFrame->setVisible(!matches(m, Rl21));
        } else {
            ui->homeFrame->hide();
        }
        if (camera->getSleepPosition(&v, 0) == 0) {
            // Opt49Hi is asked for before Opt49 because its values equal the indexes, while plain
            // Opt49 uses 9 for the preset and another value for the factory position.
            if (matches(m, Opt49Hi))
                ui->sleepPositionCombo->setCurrentIndex(v);
            else if (matches(m, Opt49))
                ui->sleepPositionCombo->setCurrentIndex(v == 9 ? 1 : 0);
            else if (!m.isEmpty())
                ui->sleepPositionCombo->setCurrentIndex(v);
            savedValues.sleepPosition = v;
            ui->sleepFrame->setVisible(!matches(m, Rl21));
        } else {
            ui->sleepFrame->hide();
        }
        ui->audioFrame->setVisible(!matchesAny(m, {Opt47, Opt48, Rl46Pro}));
        if (matches(m, Rl46)) {
            int enable = 0;
            int select = 0;
            // Two camera switches are shown as one choice: not enabled is item 2, enabled and
            // selected is item 0, enabled only is item 1. Both reads must succeed, because one
            // alone does not determine the item.
            if (camera->getAudioEnable(&enable) == 0 && camera->getAudioSelect(&select) == 0) {
                ui->audioCombo->setCurrentIndex(enable == 0 ? 2 : select != 0 ? 0 : 1);
                savedValues.audioEnable = enable;
                savedValues.audioSelect = select;
            }
            if (camera->getPhoneInJack(&v) == 0)
                load(0, ui->phoneInJackCombo, &savedValues.phoneInJack, v);
        }
        if (camera->getH264Mode(&v) == 0) {
            // Remembers that the camera answered, so the row rules that run later can show this
            // row again without another read.
            h264Supported_ = true;
            // The camera's mode runs against the item order: mode 1 is "Off", item 0, and mode 0
            // is "On", item 1. The handler reads the mode again, finds it equal and returns, so
            // loading does not restart the camera.
            ui->H264Combo->setCurrentIndex(1 - v);
            savedValues.h264 = v;
            ui->H264frame->show();
        } else {
            h264Supported_ = false;
            ui->H264frame->hide();
        }
        if (camera->getRemoteAccess(&v) == 0)
            load(0, ui->allowRemoteAccessCombo, &savedValues.remoteAccess, v);
        if (camera->getOnScreenMenu(&v) == 0)
            load(0, ui->onScreenMenuCombo, &savedValues.onScreenMenu, v);
        if (camera->getAutoFocusMode(&v) == 0)
            load(0, ui->autoFocusCombo, &savedValues.autoFocusMode, v);
        if (camera->getAutoFrame(&v, 255) == 0)
            load(0, ui->autoFrameCombo, &savedValues.autoFrame, v);
        if (camera->getFrameTrackingSpeed(&v, 255) == 0)
            load(0, ui->frameTrackingSpeedCombo, &savedValues.trackingSpeed, v);
        if (camera->getAutoFramePosition(&v) == 0)
            load(0, ui->autoFramePosCombo, &savedValues.framePosition, v);
        int minimum = 0;
        int maximum = 0;
        if (camera->getFocusWithRange(&v, &minimum, &maximum) == 0) {
            // setRange may push the old value into the new range and report that as a change,
            // which would move the lens. So range and value are set silently, and the edit field
            // is filled separately below.
            quietly(ui->focusHorizontalSlider, [&] {
                ui->focusHorizontalSlider->setRange(minimum, maximum);
                ui->focusHorizontalSlider->setValue(v);
            });
            ui->cameraFocusEdit->setText(QString::number(v));
            savedValues.focus = v;
        }
        if (camera->getAutoFocus(&v) == 0) {
            ui->autoFocusCheckBox->setChecked(v != 0);
            // The choice between the focus modes only has a meaning while auto focus is on.
            ui->autoFocusCombo->setEnabled(v == 1);
            savedValues.autoFocus = v;
        }
    }
    // The hot-key setting is the application's, not the camera's.
    if (reloadHotKey)
        savedValues.hotKey = readHotKeySetting();
    // Set silently, because index 1 would write the INI key and open the hot-keys dialog on each
    // load.
    quietly(ui->numericKeyControlCombo, [&] { ui->numericKeyControlCombo->setCurrentIndex(savedValues.hotKey); });
    if (camera) {
        camera->setHotKeyEnable(savedValues.hotKey, 255);
        int v = 0;
        bool usbAudioShown = false;
        // The capability is asked for first, and only on Opt31; the switch itself is read when the
        // answer is 1. In all other cases usbAudioShown stays false and the row is hidden.
        if (matches(m, Opt31) && camera->getUsbAudioCapability(&v) == 0) {
            savedValues.usbAudioCapability = v;
            if (v == 1) {
                usbAudioShown = true;
                if (camera->getUsbAudio(&v) == 0) {
                    ui->usbAudioCombo->setCurrentIndex(v);
                    savedValues.usbAudio = v;
                }
            }
        }
        ui->usbAudioFrame->setVisible(usbAudioShown);
        if (camera->getUsbDataTransferMode(&v) == 0) {
            usbModeReminder(v, noReminder);
            // The handler leads to changeUsbTransferMode, which finds the camera already in this
            // mode and returns. That comparison is what keeps a load from restarting the camera.
            ui->usbDataTransferModeCombo->setCurrentIndex(v);
            savedValues.usbTransferMode = v;
        }
        if (camera->getNoiseReduction(&v) == 0) {
            ui->noiseReductionHorizontalSlider->setValue(v);
            savedValues.noiseReduction = v;
        }
        // Zoom tracking is read back with the read matching its write.
        if (camera->getFastZoomTracking(&v) == 0) {
            ui->fastZoomTrackingCombo->setCurrentIndex(v);
            savedValues.zoomTracking = v;
        }
        applyCameraRowRules();
    }
    // Must follow the camera rules, since both touch some of the same rows and the later one wins:
    // for Opt49 the auto-focus row is hidden there and shown again here.
    applyCommonRowRules();
}

// The reminder concerns bulk mode, value 0, on the models not listed in the first test. The INI
// file is created with remind set to Yes on first use; if it exists without that key, the answer
// is "0" and no reminder follows.
void UiSettingForm::usbModeReminder(int mode, bool noReminder)
{
    const QString &m = deviceName;
    if (mode != 0 || m.isEmpty() || matchesExactly(m, Tx35Plus) || matchesExactly(m, Tx38)
        || matchesAny(m, {Opt49Hi, Opt47Pro, Rl46Pro}))
        return;
    if (!iniSettings.fileExists(QLatin1String(kUsbModeFile)))
        iniSettings.setValue(QLatin1String(kUsbModeFile), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                             QStringLiteral("Yes"));
    const QString remind = iniSettings
                               .value(QLatin1String(kUsbModeFile), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                                      QStringLiteral("0"))
                               .toString();
    if (remind != QLatin1String("Yes"))
        return;
    int connection = 0;
    // A failed read counts as connection 0, which cannot lead to a reminder.
    if (usbTransferMode && usbTransferMode->getTransferMode(&connection) != 0)
        connection = 0;
    if (connection == 3 && !noReminder)
        QTimer::singleShot(1000, this, &UiSettingForm::showUsbTransferModeDialog);
}

// Needs a camera, since it reads the flip setting without testing the pointer; loadCameraSetting
// calls it only when there is one. Each branch first sets a whole group of rows and then corrects
// single models, so the order of the blocks is part of the rule.
void UiSettingForm::applyCameraRowRules()
{
    const QString &m = deviceName;
    // The Pro names are ruled out by a second test, so that they do not count as plain Rl46 or
    // Opt47.
    ui->fastZoomTrackingFrame->setVisible(matchesAny(m, {Rl46, Opt47}) && !matchesAny(m, {Opt47Pro, Rl46Pro}));
    ui->externalMicFrame->setVisible(matches(m, Rl46) && !matches(m, Rl46Pro));
    if (matchesAny(m, {Opt31, OptGs8, Rl23, Tx35, Tx38, Opt49})) {
        for (QWidget *w : Widgets{static_cast<QWidget *>(ui->focusFrame), ui->mirrorFrame, ui->miracastFrame, ui->addrFrame,
                           ui->baudRateFrame, ui->H264frame, ui->autoFocusFrame})
            w->hide();
        ui->usbDataTransferModeFrame->setVisible(!matches(m, OptGs8));
        if (matchesAny(m, {Tx35Plus, Tx38})) {
            for (QWidget *w : Widgets{ui->mirrorFrame, ui->addrFrame, ui->protocolFrame, ui->baudRateFrame})
                w->show();
            ui->usbDataTransferModeFrame->hide();
            ui->infoButton->show();
        } else {
            ui->infoButton->hide();
        }
        int v = 0;
        const bool flipRead = camera->getFlip(&v, 255) == 0;
        // Within this group the flip row depends on the camera answering, with two exceptions:
        // Tx35Plus shows it even if the read fails, and other Tx35 models hide it even if the read
        // works.
        ui->flipFrame->setVisible((flipRead && !matches(m, Tx35)) || matches(m, Tx35Plus));
        if (matches(m, Opt49)) {
            for (QWidget *w : Widgets{ui->protocolFrame, ui->addrFrame, ui->baudRateFrame})
                w->show();
        }
        if (matches(m, Opt49Hi)) {
            ui->mirrorFrame->show();
            ui->usbDataTransferModeFrame->hide();
        }
    } else {
        for (QWidget *w : Widgets{ui->flipFrame, ui->mirrorFrame, ui->addrFrame, ui->baudRateFrame})
            w->show();
        ui->miracastFrame->hide();
        ui->usbDataTransferModeFrame->hide();
        ui->infoButton->hide();
        ui->H264frame->setVisible(h264Supported_);
    }
    // This list also holds Rl21, which the test above does not name, so that model loses its focus
    // rows here. Of the listed models, the inner test leaves only OptGs8 and Rl21 without the
    // on-screen menu row.
    if (matchesAny(m, {Opt31, OptGs8, Rl21, Rl23, Tx35, Tx38, Opt49})) {
        ui->onScreenMenuFrame->setVisible(matchesAny(m, {Opt31, Rl23, Tx35, Tx38, Opt49}));
        ui->focusFrame->hide();
        ui->autoFocusFrame->hide();
    } else {
        ui->onScreenMenuFrame->show();
        ui->focusFrame->show();
        ui->autoFocusFrame->show();
    }
}

// Works from the model name alone and asks the device nothing, so it also runs without a camera.
// It comes last in both loadCameraSetting and applyDeviceModel and settles the rows that they set
// differently.
void UiSettingForm::applyCommonRowRules()
{
    const QString &m = deviceName;
    // The rows of a full speakerphone are switched as one block. Models with only some of them are
    // corrected afterwards: Rl46Pro loses the system rows, Tx38 gains beamforming and the audio
    // fence.
    QWidget *const speakerRows[] = {ui->speakerphoneFrame, ui->noiseFrame, ui->gainFrame, ui->aecFrame,
                                    ui->kbPaperFrame, ui->externalMicSpeakerphoneFrame, ui->expansionMicMuteFrame,
                                    ui->systemFrame, ui->autoPowerOnFrame, ui->disableDeviceButtonsFrame,
                                    ui->displayLinkFrame};
    if (matchesAny(m, {Tx35, Rl46Pro, Tx38})) {
        for (QWidget *w : speakerRows)
            w->show();
        ui->wallPowerSleepFrame->show();
        ui->beamFormingFrame->hide();
        ui->audioFenceFrame->hide();
        if (matches(m, Rl46Pro)) {
            for (QWidget *w : Widgets{ui->expansionMicMuteFrame, ui->systemFrame, ui->autoPowerOnFrame,
                               ui->disableDeviceButtonsFrame, ui->displayLinkFrame})
                w->hide();
        }
        if (matches(m, Tx38)) {
            ui->beamFormingFrame->show();
            ui->audioFenceFrame->show();
            ui->autoPowerOnFrame->hide();
            ui->disableDeviceButtonsFrame->hide();
        }
    } else {
        for (QWidget *w : speakerRows)
            w->hide();
        ui->beamFormingFrame->hide();
        ui->audioFenceFrame->hide();
        // Of the block just hidden, Rl23 keeps only the noise row.
        ui->noiseFrame->setVisible(matches(m, Rl23));
        ui->wallPowerSleepFrame->setVisible(matchesAny(m, {Opt47, Rl46Plus, Opt49, Rl46Pro}));
    }
    ui->noiseReductionFrame->setVisible(matches(m, Rl46) && !matches(m, Rl46Pro));
    // For Opt49 the protocol row is left as the earlier rules set it; for other models this is the
    // place that decides it.
    if (matches(m, Opt49))
        ui->autoFocusFrame->show();
    else
        ui->protocolFrame->setVisible(matchesAny(m, {Tx35Plus, Opt47Pro, Rl46Pro, Tx38}));
    if (matchesAny(m, {Opt49, Tx35Plus, Opt47Pro, Rl46Pro, Tx38})) {
        ui->autoFrameFrame->show();
        ui->lowLightCompensationFrame->show();
        // Opt49Hi keeps the low-light row, the other Opt49 models lose it again.
        if (matches(m, Opt49) && !matches(m, Opt49Hi))
            ui->lowLightCompensationFrame->hide();
    } else {
        ui->autoFrameFrame->hide();
        ui->lowLightCompensationFrame->hide();
    }
    ui->fovFrame->setVisible(matches(m, Opt31Plus));
    if (matchesAny(m, {Opt47Pro, Rl46Pro})) {
        ui->viscaOverIpFrame->show();
        ui->allowRemoteAccessFrame->show();
        ui->autoFramePosFrame->show();
    } else {
        ui->viscaOverIpFrame->hide();
        ui->allowRemoteAccessFrame->setVisible(matches(m, Tx38));
        ui->autoFramePosFrame->setVisible(matches(m, Opt49Hi));
    }
    if (matches(m, Tx38)) {
        ui->saturationFrame->show();
        ui->frameTrackingSpeedFrame->show();
        ui->tiltAngleCompensationFrame->hide();
    } else {
        ui->saturationFrame->setVisible(matchesAny(m, {Opt49, Opt31Plus, Tx35Plus, Opt47Pro, Rl46Pro}));
        ui->tiltAngleCompensationFrame->hide();
        ui->frameTrackingSpeedFrame->hide();
    }
    // The audio-fence row may just have appeared or gone, and the auto-frame combo is locked only
    // while that row is on screen with the fence not off.
    onRefreshTrackingMode();
}

// ---------------------------------------------------------- model set-up

void UiSettingForm::refillCombo(QComboBox *combo, const QStringList &texts, const QList<int> &data)
{
    // The new items run no device action.
    quietly(combo, [&] {
        // Adding the first item to an emptied combo selects index 0. As the device hears nothing
        // of this, the shown choice is wrong until a load has set the index. Items beyond the end
        // of data carry no value.
        combo->clear();
        for (int i = 0; i < texts.size(); ++i)
            combo->addItem(texts.at(i), i < data.size() ? QVariant(data.at(i)) : QVariant());
    });
}

// Three steps in a fixed order: fill the lists for the model, read the device, then set the row
// visibility. Loading before the lists were ready would set indexes that mean something else, as
// with the frequency and the sleep timer. An empty name is valid and gives the lists for an
// unknown model.
void UiSettingForm::applyDeviceModel()
{
    if (idleInBackground())
        return;
    const QString &m = deviceName;
    ui->infoButton->setToolTip(tr(kTrackingTip));

    // The item data is what the handler sends, so lists of different length still send the same
    // numbers: "60 Hz" is item 1 in list 2 and item 2 in the others, and carries 2 each time.
    const auto frequency = [&](int list) {
        if (list == 1)
            refillCombo(ui->frequencyCombo, {tr("Off"), tr("50 Hz"), tr("60 Hz")}, {0, 1, 2});
        else if (list == 2)
            refillCombo(ui->frequencyCombo, {tr("50 Hz"), tr("60 Hz")}, {1, 2});
        else
            refillCombo(ui->frequencyCombo, {tr("Auto"), tr("50 Hz"), tr("60 Hz")}, {0, 1, 2});
    };
    const auto sleepList = [&](int preset) {
        refillCombo(ui->sleepPositionCombo, {tr("Factory sleep position"), tr("Preset %1").arg(preset)});
    };
    const QStringList t3 = {tr("Manual frame"), tr("Auto frame"), tr("Tracking Mode Off")};
    // Two orders of the same five times. "10 sec" stands last in one list and second in the other,
    // and sleepSecondsOfIndex tells them apart by that.
    const QStringList w1 = {tr("Off"), tr("5 minutes"), tr("10 minutes"), tr("20 minutes"), tr("10 sec")};
    const QStringList w2 = {tr("Off"), tr("10 sec"), tr("5 minutes"), tr("10 minutes"), tr("20 minutes")};
    if (matches(m, Rl21)) {
        frequency(1);
        sleepList(9);
    } else if (matchesAny(m, {Opt31, Rl23, Tx35, Tx38, Opt49})) {
        frequency(matches(m, Opt49) ? 2 : 1);
        // Tx35Plus is tested before plain Tx35, which has the other sleep list and a different
        // preset number and gets no new auto-frame list.
        if (matchesAny(m, {Tx35Plus, Tx38})) {
            if (matches(m, Tx38))
                ui->infoButton->setToolTip(tr(kPresentationTip));
            sleepList(9);
            refillCombo(ui->autoFrameCombo, t3 + QStringList{tr("Audio Tracking"), tr("Audio Frame"),
                                                             matches(m, Tx38) ? tr("Presentation mode")
                                                                              : tr("Audio Preset Tracking")});
            refillCombo(ui->wallPowerSleepCombo, w1);
        } else if (matches(m, Tx35)) {
            sleepList(3);
            refillCombo(ui->wallPowerSleepCombo, w2);
        } else {
            sleepList(9);
            refillCombo(ui->autoFrameCombo, t3);
            refillCombo(ui->wallPowerSleepCombo, w1);
        }
    } else {
        frequency(3);
        sleepList(9);
        if (matchesAny(m, {Opt47Pro, Rl46Pro})) {
            frequency(2);
            refillCombo(ui->autoFrameCombo, t3);
        }
    }
    // Only these models get the third item; elsewhere the menu can just be switched off and on.
    if (matchesAny(m, {Opt31, Opt49, Tx35Plus, Tx38, Opt47Pro, Rl46Pro}))
        refillCombo(ui->onScreenMenuCombo, {tr("On Screen Menu Off"), tr("On Screen Menu On"), tr("Load preset off")},
                    {0, 1, 2});
    else
        refillCombo(ui->onScreenMenuCombo, {tr("On Screen Menu Off"), tr("On Screen Menu On")}, {0, 1});

    // This load already applies its own row rules. The rules that follow run after it on purpose,
    // because they override some of them for the model.
    loadCameraSetting(true, false);
    loadSpeakerphoneSetting();

    // Row visibility; a later rule wins.
    ui->miracastFrame->hide();
    const bool rl21 = matches(m, Rl21);
    for (QWidget *w : Widgets{ui->addrFrame, ui->baudRateFrame, ui->autoFocusFrame, ui->numericKeyFrame, ui->focusFrame})
        w->setVisible(!rl21);
    if (rl21) {
        ui->homeFrame->hide();
        ui->sleepFrame->hide();
        ui->miracastCombo->setEnabled(false);
    }
    if (matches(m, Rl46) && !rl21)
        ui->audioFrame->hide();
    ui->fastZoomTrackingFrame->setVisible(matchesAny(m, {Rl46, Opt47}) && !matchesAny(m, {Opt47Pro, Rl46Pro}));
    const bool groupA = matchesAny(m, {Opt31, Rl23, Tx35, Tx38, Opt49});
    if (groupA) {
        ui->usbDataTransferModeFrame->show();
        for (QWidget *w : Widgets{ui->focusFrame, ui->wdrFrame, ui->mirrorFrame, ui->miracastFrame, ui->addrFrame,
                                  ui->baudRateFrame, ui->H264frame, ui->autoFocusFrame})
            w->hide();
        if (matchesAny(m, {Tx35Plus, Tx38})) {
            for (QWidget *w : Widgets{ui->wdrFrame, ui->mirrorFrame, ui->addrFrame, ui->protocolFrame, ui->baudRateFrame})
                w->show();
            ui->usbDataTransferModeFrame->hide();
        }
        if (matches(m, Opt49)) {
            for (QWidget *w : Widgets{ui->protocolFrame, ui->addrFrame, ui->baudRateFrame})
                w->show();
        }
        if (matches(m, Opt49Hi)) {
            ui->mirrorFrame->show();
            ui->usbDataTransferModeFrame->hide();
        }
    } else {
        for (QWidget *w : Widgets{ui->mirrorFrame, ui->addrFrame, ui->baudRateFrame})
            w->show();
        ui->wdrFrame->setVisible(matchesAny(m, {Opt47Pro, Rl46Pro}));
        ui->miracastFrame->hide();
        ui->H264frame->setVisible(h264Supported_);
        ui->usbDataTransferModeFrame->hide();
    }
    if (groupA || rl21) {
        ui->onScreenMenuFrame->setVisible(groupA);
        ui->focusFrame->hide();
        ui->autoFocusFrame->hide();
    } else {
        ui->onScreenMenuFrame->show();
        ui->focusFrame->show();
        ui->autoFocusFrame->show();
    }
    // Has the last word over the rows set above: the auto-focus row of Opt49, for instance, was
    // hidden with its group and is shown again here.
    applyCommonRowRules();
}

void UiSettingForm::loadSpeakerphoneSetting()
{
    if (idleInBackground())
        return;
    const QString &m = deviceName;
    if (camera) {
        int index = 0;
        int rc = -1;
        // The read must be the one that belongs to the encoding returned by sleepEncoding for the
        // same model, because the number it yields is decoded with that table.
        if (matchesAny(m, {Opt49, Tx35Plus, Rl46Pro, Opt47Pro, Tx35Pro, Tx38}))
            rc = camera->getWallPowerSleepTime(&index);
        else if (matchesAny(m, {Opt47, Rl46Plus}))
            rc = camera->getWallPowerSleepTime2(&index);
        else if (matches(m, Tx35))
            rc = camera->getWallPowerSleepMinutes(&index);
        if (rc != 0)
            index = 0;
        const int encoding = sleepEncoding(m);
        // The code is turned into seconds and the seconds into the item of the list now shown.
        // Tx35 reporting code 1 means 300 seconds, and its list has "10 sec" second, so the index
        // becomes 2. Opt49 reporting code 1 means 10 seconds, the last item, index 4.
        if (rc == 0 && encoding >= 0)
            index = sleepIndexOfSeconds(sleepSeconds(encoding, index));
        savedValues.sleepTimer = index;
        ui->wallPowerSleepCombo->setCurrentIndex(index);
    }
    // The other models have no rows for the speakerphone values, so nothing is asked of it.
    if (!phone || !matchesAny(m, {Tx35, Rl23, Rl46Pro, Tx38}))
        return;
    if (firmwareDownloader)
        firmwareDownloader->reOpenHid(1);
    // A failed read leaves its control and saved value as they were: taking
    // the previous read's value would write another setting to the device.
    const auto read = [this](int (IfPhone::*get)(int *), int *saved, const std::function<void(int)> &show) {
        // The saved value is stored before the control moves, because moving it runs the handler,
        // which sends the value back to the speakerphone.
        int v = 0;
        if ((phone->*get)(&v) != 0)
            return;
        *saved = v;
        show(v);
    };
    const auto combo = [](QComboBox *c) { return [c](int v) { c->setCurrentIndex(v); }; };
    SavedValues &s = savedValues;
    read(&IfPhone::getGainControl, &s.gain, combo(ui->gainCombo));
    read(&IfPhone::getBeamforming, &s.beamforming, combo(ui->beamformingCombo));
    read(&IfPhone::getAudioFence, &s.audioFence, combo(ui->audioFenceCombo));
    read(&IfPhone::getEchoCancellation, &s.echoCancellation, combo(ui->aecCombo));
    read(&IfPhone::getNoiseSuppression, &s.noiseSuppression,
         [this](int v) { ui->noiseHorizontalSlider->setValue(v); });
    read(&IfPhone::getKeyboardNoiseSuppression, &s.keyboardNoise, combo(ui->kbPaperCombo));
    read(&IfPhone::getPhoneInJack, &s.phoneInJackSpeakerphone, combo(ui->phoneInJackSpeakerphoneCombo));
    read(&IfPhone::getExpansionMicMute, &s.expansionMicMute, combo(ui->expansionMicMuteCombo));
    read(&IfPhone::getAutoPowerOn, &s.autoPowerOn, combo(ui->autoPowerOnCombo));
    read(&IfPhone::getDisableDeviceButtons, &s.deviceButtons, combo(ui->disableDeviceButtonsCombo));
    read(&IfPhone::getDisplayLinkMode, &s.displayLink, combo(ui->displaylinkCombo));
}

void UiSettingForm::onChangeDevice(QString name)
{
    // The same name again must not reload: a load would overwrite the controls and the values that
    // Cancel returns to.
    if (name == deviceName)
        return;
    deviceName = name;
    applyDeviceModel();
}

void UiSettingForm::onRemoveDevie()
{
    ui->miracastFrame->hide();
    // Losing one device of several changes nothing. Only when the stream lists no device any more
    // is the model cleared, which brings the rows of an unknown model; an already empty name is
    // not applied again.
    if (stream && stream->getDeviceList().isEmpty() && !deviceName.isEmpty()) {
        deviceName.clear();
        applyDeviceModel();
    }
}

void UiSettingForm::onDeviceAdd()
{
    qDebug("UiSettingForm::onDeviceAdd()");
    // A device that appears means the restart is over, so the wait message goes without waiting
    // for its time limit. The speakerphone settings are read again for the same reason.
    if (camera)
        endWaitMessage();
    if (phone)
        loadSpeakerphoneSetting();
}

bool UiSettingForm::idleInBackground() const
{
    // In background mode the page neither loads nor restores settings; following lifts this for
    // the length of one followDevice call.
    return backgroundMode() && !following;
}

void UiSettingForm::followDevice(const QString &name)
{
    if (!backgroundMode()) {
        onChangeDevice(name);
        return;
    }
    // In background mode a device is applied once per name. The separate flag is needed because
    // followedName starts empty and an empty name could not otherwise be told from "nothing
    // followed yet". restartForTransferMode clears the flag, so the same camera is applied again
    // after its restart.
    if (followed && name == followedName)
        return;
    followed = true;
    followedName = name;
    // Opens the gate in idleInBackground for this one call. It must be closed again below, or
    // later loads would reach the device from the background.
    following = true;
    deviceName = name;
    applyDeviceModel();
    following = false;
}

// ------------------------------------------------------------------ actions

bool UiSettingForm::onScreen(const QWidget *widget) const
{
    // Unlike shownForExport this asks for real visibility, including all parents. Handlers that
    // use it do not send while the page is closed.
    return widget->isVisible();
}

// Drops everything from the first parenthesis, so "Name(2)" becomes "Name"; a name without one is
// used whole. Only the texts of the restart warnings use it.
QString UiSettingForm::deviceWord() const
{
    const int cut = deviceName.indexOf(QLatin1Char('('));
    return cut < 0 ? deviceName : deviceName.left(cut);
}

// Inverse of the mapping in loadCameraSetting: "Preset 0", item 2, is the camera's 0, the factory
// center is 10 and the last position 11. On other models index and value are equal. 255 marks an
// index without an item, and Save stores that as -1.
int UiSettingForm::homeValueOfIndex(int index) const
{
    if (!matchesAny(deviceName, {Opt49, Tx35, Opt47Pro, Rl46Pro, Tx38}))
        return index;
    switch (index) {
    case 0: return 11;
    case 1: return 10;
    case 2: return 0;
    default: return 255;
    }
}

int UiSettingForm::sleepValueOfIndex(int index) const
{
    // Only Opt49 models other than Opt49Hi need a translation: the factory position is sent as 10
    // and the preset as 9. Elsewhere the index is the value.
    if (matches(deviceName, Opt49Hi) || !matches(deviceName, Opt49))
        return index;
    switch (index) {
    case 0: return 10;
    case 1: return 9;
    default: return 255;
    }
}

// The sleep-timer lists name their times in two orders; each position goes
// to the camera as the time its item names, whatever the encoding.
int UiSettingForm::sleepSecondsOfIndex(int index) const
{
    // The list itself is asked instead of the model, so the result stays right whichever of the
    // two lists was filled last. Item 1 is 10 seconds in one and 300 in the other.
    const bool tenSecondsFirst = ui->wallPowerSleepCombo->count() > 1
                                 && ui->wallPowerSleepCombo->itemText(1) == tr("10 sec");
    static const int w1[] = {0, 300, 600, 1200, 10};
    static const int w2[] = {0, 10, 300, 600, 1200};
    if (index < 0 || index > 4)
        return -1;
    return tenSecondsFirst ? w2[index] : w1[index];
}

int UiSettingForm::sleepIndexOfSeconds(int seconds) const
{
    // Searches the list now shown. A time it does not contain, including the -1 of an unknown
    // code, falls back to item 0, "Off".
    for (int i = 0; i < 5; ++i) {
        if (sleepSecondsOfIndex(i) == seconds)
            return i;
    }
    return 0;
}


void UiSettingForm::on_vStreamCombo_currentIndexChanged(int index)
{
    // The choice is stored at once, not on Save. "Off" announces an empty address with false;
    // otherwise the stream dialog, which exists only with a hub, asks for the address.
    iniSettings.setValue(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("vStream"),
                         QString::number(index));
    if (index == 0)
        emit setStreamURL(QString(), false);
    else if (vStreamDialog)
        vStreamDialog->show();
}

void UiSettingForm::on_whiteBalanceCombo_currentIndexChanged(int index)
{
    // As in the handlers below, the change reaches the camera right away while savedValues keeps
    // the old value. That difference is what lets Cancel go back.
    if (camera)
        camera->setWhiteBalanceMode(index);
}

void UiSettingForm::onWhiteBalanceSliderValueChange(int value)
{
    if (camera) {
        int automatic = 0;
        // While the camera sets the white balance itself, the slider only follows it and nothing
        // is sent. If the automatic state cannot be read, it counts as manual.
        if (camera->getAutoWhiteBalance(&automatic) != 0 || automatic == 0)
            camera->setWhiteBalance(value);
    }
    // The edit field and the slider set each other. The circle ends because setting a value that
    // is already there raises no signal.
    ui->whiteBalanceEdit->setText(QString::number(value));
}

void UiSettingForm::onWhiteBalanceEditTextChange(const QString &text)
{
    // Text that is not a number counts as 0, and the slider limits the value to its own range.
    ui->whiteBalanceHorizontalSlider->setValue(text.toInt());
}

void UiSettingForm::onWhiteBalanceEditEditingFinished()
{
    // The limits apply when editing ends, not at each key, so a number can be typed digit by
    // digit. An entry of 100 becomes 2800, and the new text moves the slider along.
    ui->whiteBalanceEdit->setText(QString::number(qBound(2800, ui->whiteBalanceEdit->text().toInt(), 10000)));
}

void UiSettingForm::on_autoWhiteBalanceCheck_toggled(bool checked)
{
    if (camera) {
        camera->setAutoWhiteBalance(checked ? 1 : 0);
        int v = 0;
        // The value is read again after the switch, so the slider shows what the camera uses now.
        // It is then locked while automatic mode is on.
        if (camera->getWhiteBalance(&v) == 0)
            ui->whiteBalanceHorizontalSlider->setValue(v);
    }
    ui->whiteBalanceHorizontalSlider->setEnabled(!checked);
    ui->whiteBalanceEdit->setEnabled(!checked);
}

void UiSettingForm::on_fovCombo_currentIndexChanged(int index)
{
    if (!camera)
        return;
    int v = 0;
    // The camera is written only if it reports another value or does not answer, so loading the
    // page does not send the field of view again.
    if (camera->getFov(&v) != 0 || v != index)
        camera->setFov(index);
}

void UiSettingForm::onFocusHorizontalSliderValueChange(int value)
{
    if (camera) {
        int automatic = 0;
        // The same rule as for white balance: with auto focus on, a slider move only follows the
        // camera and is not sent.
        if (camera->getAutoFocus(&automatic) != 0 || automatic == 0)
            camera->setFocus(value);
    }
    ui->cameraFocusEdit->setText(QString::number(value));
}

void UiSettingForm::onCameraFocusEditTextChange(const QString &text)
{
    ui->focusHorizontalSlider->setValue(text.toInt());
}

void UiSettingForm::on_autoFocusCheckBox_toggled(bool checked)
{
    if (camera) {
        camera->setAutoFocus(checked ? 1 : 0);
        int v = 0;
        if (camera->getFocusWithRange(&v) != 0)
            v = 0;
        ui->focusHorizontalSlider->setValue(v);
    }
    // The focus mode belongs to auto focus, the slider and its field to manual focus, so exactly
    // one side can be used at a time.
    ui->autoFocusCombo->setEnabled(checked);
    ui->focusHorizontalSlider->setEnabled(!checked);
    ui->cameraFocusEdit->setEnabled(!checked);
}

void UiSettingForm::on_noiseFilterCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setNoiseFilter(index);
}

void UiSettingForm::on_frequencyCombo_currentIndexChanged(int index)
{
    // The data is sent and not the index, since the lists differ by model: "50 Hz" is item 0 in
    // one and item 1 in another, but its data is 1 in both. Index -1, an emptied combo, has no
    // data and is left out.
    if (camera && index >= 0)
        camera->setPowerLineFrequency(ui->frequencyCombo->itemData(index).toInt());
}

void UiSettingForm::on_brightnessCombo_currentIndexChanged(const QString &text)
{
    // The item text is the camera's own number, so no shift by one is needed here. An emptied
    // combo reports an empty text, which would otherwise be sent as 0.
    if (camera && !text.isEmpty())
        camera->setBrightness(text.toInt());
}

void UiSettingForm::on_aspectRatioCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setAspectRatio(index);
}

void UiSettingForm::on_sharpnessCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setSharpness(index);
}

void UiSettingForm::on_saturationCombo_currentIndexChanged(const QString &text)
{
    // Changes made while the row is not on screen, such as loading a closed page, are not sent.
    if (camera && !text.isEmpty() && onScreen(ui->saturationFrame))
        camera->setSaturation(text.toInt());
}

void UiSettingForm::on_lowLightCompensationCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setLowLightCompensation(index);
}

void UiSettingForm::on_tiltAngleCompensationCombo_currentIndexChanged(int) {}

void UiSettingForm::on_wdrCombo_currentIndexChanged(int index)
{
    // This setter is given the index of the camera selected at the moment, read from the shared
    // registry at each change.
    if (camera)
        camera->setBacklightCompensation(index, UVCZirRegistry::instance()->currentCameraIndex.load());
}

void UiSettingForm::on_flipCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setFlip(index);
}

void UiSettingForm::on_mirrorCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setMirror(index);
}

void UiSettingForm::on_addrCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setCameraAddress(index + 1);
}

void UiSettingForm::on_miracastCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setMiracast(index);
}

void UiSettingForm::on_rs485Combo_currentIndexChanged(int index)
{
    if (camera)
        camera->setRs485(index);
}

void UiSettingForm::on_protocolCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setControlProtocol(index);
}

void UiSettingForm::on_viscaOverIpCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setViscaOverIp(index);
}

void UiSettingForm::on_baudRateCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setBaudRate(index);
}

void UiSettingForm::on_H264Combo_currentIndexChanged(int index)
{
    changeH264(index);
}

void UiSettingForm::on_autoFrameCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setAutoFrame(index);
}

void UiSettingForm::on_frameTrackingSpeedCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setFrameTrackingSpeed(index);
}

void UiSettingForm::on_autoFramePosCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setAutoFramePosition(index);
}

void UiSettingForm::on_allowRemoteAccessCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setRemoteAccess(index);
}

void UiSettingForm::on_onScreenMenuCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setOnScreenMenu(index);
}

void UiSettingForm::on_autoFocusCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setAutoFocusMode(index);
}

void UiSettingForm::on_numericKeyControlCombo_currentIndexChanged(int index)
{
    // The switch takes effect on the camera and in the INI file at once, without Save. The dialog
    // opens only when the hot keys are turned on by hand; during an import it would stand in the
    // way.
    if (camera)
        camera->setHotKeyEnable(index, 255);
    iniSettings.setValue(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("numericKeyControl"),
                         QString::number(index));
    if (index == 1 && !importInProgress) {
        // Each opening makes a new dialog; the one of the last opening goes.
        delete hotkeysControlDialog;
        hotkeysControlDialog = new UiHotkeysControlDialog(this);
        connect(this, &UiSettingForm::resetStyleSheet, hotkeysControlDialog, &UiHotkeysControlDialog::onResetStyleSheet);
        connect(this, &UiSettingForm::signalLanguage, hotkeysControlDialog, &UiHotkeysControlDialog::onSignalLanguage);
        connect(this, &UiSettingForm::setCurrentDevice, hotkeysControlDialog, &UiHotkeysControlDialog::onSetCurrentDevice);
        // A dialog made after onResetStyleSheet or a language signal has missed both, so they are
        // sent again. That works only after the connections above. The signals reach all their
        // other receivers once more as well.
        if (styleSheetReset) {
            scaleHotkeysControlDialogWidgets();
            emit resetStyleSheet();
            emit signalLanguage(language);
        }
        QString word = noHotKeyModel();
        // The first match wins, so the longer names Opt31Plus and Tx35Plus stand before Opt31 and
        // Tx35. A model found in none of them gets the word of noHotKeyModel().
        for (Word w : {Opt31Plus, Tx35Plus, Tx35, Tx38, Opt49, Opt31, Opt47Pro, Rl46Pro}) {
            if (matches(deviceName, w)) {
                word = text(w);
                break;
            }
        }
        emit setCurrentDevice(word);
        hotkeysControlDialog->show();
    }
}

void UiSettingForm::on_homePositionCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setHomePosition(homeValueOfIndex(index), 0);
}

void UiSettingForm::on_sleepPositionCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setSleepPosition(sleepValueOfIndex(index), 0);
}

void UiSettingForm::on_audioCombo_currentIndexChanged(int index)
{
    // The way back from one choice to the camera's two switches: item 0 sends 1 and 1, item 1
    // sends 1 and 0, item 2 sends 0 and 0. An index outside these is ignored, which Cancel relies
    // on when it clears the selection.
    if (!camera || index < 0 || index > 2)
        return;
    camera->setAudioEnable(index == 2 ? 0 : 1);
    camera->setAudioSelect(index == 0 ? 1 : 0);
}

void UiSettingForm::on_phoneInJackCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setPhoneInJack(index);
}

void UiSettingForm::on_openGLCombo_currentIndexChanged(int index)
{
    iniSettings.setValue(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("openGL"),
                         QString::number(index));
    // The signal carries the opposite of the index: item 0 announces 1, other items announce 0.
    // The INI file keeps the index itself.
    emit setEnableOpenGL(index == 0 ? 1 : 0);
}

void UiSettingForm::on_fastZoomTrackingCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setFastZoomTracking(index);
}

void UiSettingForm::on_usbDataTransferModeCombo_currentIndexChanged(int index)
{
    changeUsbTransferMode(index);
}

void UiSettingForm::on_usbAudioCombo_currentIndexChanged(int index)
{
    if (camera)
        camera->setUsbAudio(index);
}

void UiSettingForm::on_wallPowerSleepCombo_currentIndexChanged(int index)
{
    if (!camera)
        return;
    const int encoding = sleepEncoding(deviceName);
    if (encoding < 0)
        return;
    // The item is turned into seconds and these into the code of the model's encoding. On Tx35
    // item 2, "5 minutes", is 300 seconds and code 1, whereas item 1, "10 sec", has no code and is
    // not sent.
    const int code = sleepCode(encoding, sleepSecondsOfIndex(index));
    // A time the encoding cannot carry is not sent as another.
    if (code < 0)
        return;
    if (encoding == 0)
        camera->setWallPowerSleepTime(code);
    else if (encoding == 1)
        camera->setWallPowerSleepTime2(code);
    else
        camera->setWallPowerSleepMinutes(code);
}

void UiSettingForm::onNoiseReductionSliderValueChange(int value)
{
    if (camera)
        camera->setNoiseReduction(value);
    ui->noiseReductionEdit->setText(QString::number(value));
}

void UiSettingForm::onNoiseReductionEditTextChange(const QString &text)
{
    ui->noiseReductionHorizontalSlider->setValue(text.toInt());
}

void UiSettingForm::onNoiseHorizontalSliderValueChange(int value)
{
    if (phone)
        phone->setNoiseSuppression(value);
    ui->noiseSuppressionEdit->setText(QString::number(value));
}

void UiSettingForm::onNoiseSuppressionEditTextChange(const QString &text)
{
    ui->noiseHorizontalSlider->setValue(text.toInt());
}

// Negative indexes (an emptied combo) send nothing: the setters refuse them.
void UiSettingForm::on_beamformingCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setBeamforming(index);
}

void UiSettingForm::on_audioFenceCombo_currentIndexChanged(int index)
{
    // A fence on a page that is not on screen is neither sent nor allowed to lock the auto-frame
    // combo. Switched on, it locks that combo, because the two cannot be chosen together here.
    if (phone && onScreen(ui->audioFenceCombo)) {
        ui->autoFrameCombo->setEnabled(index != 1);
        phone->setAudioFence(index);
    }
}

void UiSettingForm::on_gainCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setGainControl(index);
}

void UiSettingForm::on_aecCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setEchoCancellation(index);
}

void UiSettingForm::on_kbPaperCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setKeyboardNoiseSuppression(index);
}

void UiSettingForm::on_phoneInJackSpeakerphoneCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setPhoneInJack(index);
}

void UiSettingForm::on_expansionMicMuteCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setExpansionMicMute(index);
}

void UiSettingForm::on_autoPowerOnCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setAutoPowerOn(index);
}

void UiSettingForm::on_disableDeviceButtonsCombo_currentIndexChanged(int index)
{
    // The combo starts at "On" and is moved by loads too; only a change on a visible row reaches
    // the device.
    if (phone && onScreen(ui->disableDeviceButtonsCombo))
        phone->setDisableDeviceButtons(index);
}

void UiSettingForm::on_displaylinkCombo_currentIndexChanged(int index)
{
    if (phone)
        phone->setDisplayLinkMode(index);
}

void UiSettingForm::onSwitchWDR()
{
    // Steps between the two items: 0 becomes 1 and 1 becomes 0. Going through the combo lets its
    // handler send the change and keeps the display in step.
    ui->wdrCombo->setCurrentIndex((ui->wdrCombo->currentIndex() + 1) % 2);
}

void UiSettingForm::onRefreshTrackingMode()
{
    ui->autoFrameCombo->setEnabled(!(onScreen(ui->audioFenceFrame) && ui->audioFenceCombo->currentIndex() != 0));
}

void UiSettingForm::onIspCompleted()
{
    // Leaves the hot-key value as it is in memory and raises no reminder about the USB mode.
    loadCameraSetting(false, true);
}

void UiSettingForm::onIspReboot(bool booting)
{
    ispRebooting = booting;
}

void UiSettingForm::onGetRemoteAccessTimerTick()
{
    // The remote-access setting can change on the device itself, so it is polled. Polling pauses
    // during a firmware restart and is limited to the models whose row exists.
    if (ispRebooting || !camera || !matchesAny(deviceName, {Opt47Pro, Rl46Pro, Tx38}))
        return;
    int v = 0;
    if (camera->getRemoteAccess(&v) != 0)
        return;
    // Saved as well as shown, so that Cancel does not undo a change that was made outside this
    // page.
    savedValues.remoteAccess = v;
    ui->allowRemoteAccessCombo->setCurrentIndex(v);
}

void UiSettingForm::onSetMicMute(int mute)
{
    if (phone)
        phone->setMicMute(mute);
}

void UiSettingForm::onGetMicMute(QString *muteStatus)
{
    // Without a phone the caller's string is left untouched, so the caller should set it
    // beforehand.
    if (muteStatus && phone)
        *muteStatus = QString::number(phone->getMicMute());
}

void UiSettingForm::onGetOpenGLEnable(bool) {}

void UiSettingForm::onChangeTransferMode()
{
    // Index 1 is the isochronous mode in usbDataTransferModeCombo. The dialog's request thus takes
    // the same path, warnings included, as a change of the combo.
    changeUsbTransferMode(1);
}

void UiSettingForm::showUsbTransferModeDialog() {}

// -------------------------------------------------------- restarting changes

void UiSettingForm::changeH264(int index)
{
    if (index == -1 || !camera)
        return;
    int mode = 0;
    // Stops when the camera already has the mode, where item 1 stands for mode 0. Loading a page
    // or cancelling without a change therefore ends here. A failed read ends here too, since a
    // restart should not be started blindly.
    if (camera->getH264Mode(&mode) != 0 || mode == 1 - index)
        return;
    emit setRebooting(true);
    // One restart at a time for all pages of the process: while a wait message stands, a second
    // change is not sent.
    if (waitMessage)
        return;
    if (!externalChange) {
        const QString word = deviceWord();
        // The warning blocks until it is confirmed, and only then is the mode sent. Its text names
        // the device twice, so the word is passed for both places.
        QMessageBox::warning(this, tr("Warning"),
                             tr("Changing H.264 setting requires restarting %1 conference camera.  %2 will be back "
                                "online in about 30 seconds.\n")
                                 .arg(word, word),
                             QMessageBox::Ok);
    }
    camera->setH264Mode(1 - index);
    // A change by import or while quitting must not open a box that blocks. The timer alone then
    // ends the wait, and endWaitMessage reports the end of the restart.
    if (!externalChange)
        showWaitMessage(100000, false);
    else
        QTimer::singleShot(100000, this, &UiSettingForm::onCloseWaitMessage);
}

void UiSettingForm::changeUsbTransferMode(int index)
{
    if (index == -1 || !camera)
        return;
    int mode = 0;
    // The same guard as for H.264: an equal mode or a failed read stops here, so loads and an
    // unchanged Cancel do not restart the camera.
    if (camera->getUsbDataTransferMode(&mode) != 0 || mode == index)
        return;
    if (firmwareDownloader) {
        emit setRebooting(true);
        firmwareDownloader->reOpenHid(0);
    }
    if (waitMessage)
        return;
    // Unlike H.264 the mode is sent before the warning, because the restart is a separate step
    // that waits for the confirmation and the settling time.
    camera->setUsbDataTransferMode(index);
    if (!externalChange) {
        const QString word = deviceWord();
        QMessageBox::warning(this, tr("Warning"),
                             tr("Changing USB Data Transfer Mode setting requires restarting %1 conference camera.  "
                                "%2 will be back online later.\n")
                                 .arg(word, word),
                             QMessageBox::Ok);
    }
    // The camera takes the new mode before it is restarted; the second
    // passes on the event loop, not in a sleep.
    QTimer::singleShot(kTransferModeSettleMs, this, &UiSettingForm::restartForTransferMode);
}

void UiSettingForm::restartForTransferMode()
{
    if (firmwareDownloader)
        firmwareDownloader->rebootDevice();
    const bool hadName = !deviceName.isEmpty();
    // The name is forgotten so that the returning camera counts as new. With the old name,
    // onChangeDevice and followDevice would take it for the device already shown and skip the
    // reload.
    deviceName.clear();
    followed = false;
    if (hadName)
        applyDeviceModel();
    if (!externalChange) {
        showWaitMessage(30000, true);
    } else {
        waitMessageTimer.setSingleShot(true);
        waitMessageTimer.start(30000);
    }
}

void UiSettingForm::showWaitMessage(int limitMs, bool usbMode)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"), tr("Please wait...."), QMessageBox::NoButton,
                                this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setObjectName(QStringLiteral("waitMessage"));
    box->setStandardButtons(QMessageBox::NoButton);
    // No button: Escape and the close control do nothing.
    box->setEscapeButton(static_cast<QAbstractButton *>(nullptr));
    // Set before exec(), since everything that happens during the wait, in this page or another,
    // tests this pointer.
    waitMessage = box;
    if (usbMode) {
        waitMessageTimer.setSingleShot(true);
        waitMessageTimer.start(limitMs);
    } else {
        QTimer::singleShot(limitMs, this, &UiSettingForm::onCloseWaitMessage);
    }
    // Runs an event loop of its own, so timers and the arrival of the device are still handled. It
    // returns when endWaitMessage rejects the box, and the lines after it report that the restart
    // is over.
    box->exec();
    emit setRebooting(false);
}

void UiSettingForm::endWaitMessage()
{
    waitMessageTimer.stop();
    if (waitMessage) {
        QMessageBox *box = waitMessage;
        // The shared pointer is cleared before the box is closed, so code that runs on closing
        // already sees no wait. deleteLater() is needed because exec() of this box is still on the
        // stack.
        waitMessage = nullptr;
        box->reject();
        box->deleteLater();
    }
    // Without a box nobody returns from exec() to report the end, so it is reported here. With a
    // box showWaitMessage does it. The flag is cleared so that the next change by hand shows its
    // warning again.
    if (externalChange) {
        externalChange = false;
        emit setRebooting(false);
    }
}

void UiSettingForm::onCloseWaitMessage()
{
    endWaitMessage();
}

// ----------------------------------------------------------- widget behaviour

bool UiSettingForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox *>(watched)) {
        // Returning true keeps the wheel from changing a setting while the page is scrolled.
        // ignore() lets Qt offer the event to the parent, so the page still scrolls.
        event->ignore();
        return true;
    }
    // The wait message has no button and ends only by itself.
    if (event->type() == QEvent::KeyPress && watched == waitMessage.data())
        return true;
    const bool button = watched == ui->defaultButton || watched == ui->saveButton || watched == ui->cancelButton;
    if (button && event->type() == QEvent::Enter) {
        setAppCursor(Qt::PointingHandCursor);
    } else if (button && event->type() == QEvent::Leave) {
        // Leaving a button must not remove the wait cursor that Save has just set; onWaitTimerTick
        // puts the arrow back later.
        if (!QApplication::overrideCursor() || QApplication::overrideCursor()->shape() != Qt::WaitCursor)
            setAppCursor(Qt::ArrowCursor);
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// A bar button's border image, pressed ("-dn") or not.
void setButtonImage(QPushButton *button, const char *picture, bool pressed)
{
    // The rule names the button by its object name, so it does not spread to other buttons. For
    // "buttonWidth101" the pressed picture is buttonWidth101-dn.png, which has to exist beside the
    // normal one.
    button->setStyleSheet(QStringLiteral("QPushButton#%1{border-image:url(:/images/bin/images/%2%3.png);}")
                              .arg(button->objectName(), QLatin1String(picture),
                                   pressed ? QStringLiteral("-dn") : QString()));
}

} // namespace

void UiSettingForm::on_defaultButton_pressed() { setButtonImage(ui->defaultButton, "buttonWidth212", true); }
void UiSettingForm::on_defaultButton_released() { setButtonImage(ui->defaultButton, "buttonWidth212", false); }
void UiSettingForm::on_saveButton_pressed() { setButtonImage(ui->saveButton, "buttonWidth101", true); }
void UiSettingForm::on_saveButton_released() { setButtonImage(ui->saveButton, "buttonWidth101", false); }
void UiSettingForm::on_cancelButton_pressed() { setButtonImage(ui->cancelButton, "buttonWidth101", true); }
void UiSettingForm::on_cancelButton_released() { setButtonImage(ui->cancelButton, "buttonWidth101", false); }

void UiSettingForm::onResetStyleSheet()
{
    ui->defaultButton->setStyleSheet(QStringLiteral(
        "QPushButton#defaultButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth212.png);}"));
    ui->saveButton->setStyleSheet(QStringLiteral(
        "QPushButton#saveButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth101.png);}"));
    ui->cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton#cancelButton{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/buttonWidth101.png);}"));
    // Remembered for the hot-keys dialog, which is made later and would otherwise miss the new
    // look.
    styleSheetReset = true;
}

// A dialog's fonts shrink on a scaled desktop (its pixel sizes stay).
static void shrinkDialogFonts(QWidget *dialog)
{
    if (!dialog || getUiScaleFactor() <= 1.0f)
        return;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        QFont f = w->font();
        // A font given in pixels reports -1 points and is skipped. The result is cut to whole
        // points, so 12 becomes 10. Each call shrinks again, so a dialog should pass through here
        // only once.
        const int p = f.pointSize();
        if (p > 0 && int(p * 0.9) < p) {
            f.setPointSize(int(p * 0.9));
            w->setFont(f);
        }
    }
}

void UiSettingForm::scaleUsbTransferModeDialogWidgets()
{
    shrinkDialogFonts(usbTransferModeDialog);
}

void UiSettingForm::scaleHotkeysControlDialogWidgets()
{
    // Does nothing without a dialog or on a normal screen. It enlarges the current size, so it
    // belongs to a newly made dialog and must not be repeated on the same one.
    if (!hotkeysControlDialog || !UVCZirRegistry::instance()->largeScreen)
        return;
    QWidget *dialog = hotkeysControlDialog;
    dialog->resize(int(dialog->width() * kLargeScreenFactor), int(dialog->height() * kLargeScreenFactor));
    const float s = getUiScaleFactor();
    scaleDescendants(dialog, [s](int p) { return int(p * 1.45 * kLargeScreenFactor / s); });
}

// ------------------------------------------------------ save, cancel, default

void UiSettingForm::onWaitTimerTick()
{
    // The timer is a repeating one, so it is stopped at the first tick.
    waitTimer.stop();
    setAppCursor(Qt::ArrowCursor);
}

// Sends nothing to the device, because the handlers already did when each control changed. It only
// makes the present state the one that Cancel returns to, and stores the application's own
// settings.
void UiSettingForm::on_saveButton_clicked()
{
    if (!waitTimer.isActive())
        setAppCursor(Qt::WaitCursor);
    // A second click within the half second restarts the time, so the wait cursor stays until the
    // last click has run out.
    waitTimer.start();
    SavedValues &s = savedValues;
    const QString &m = deviceName;
    if (camera) {
        int v = 0;
        // The same test as in loading decides whether the combo or the slider holds the setting,
        // and thus what s.whiteBalance means.
        if (camera->getWhiteBalance(&v) != 0) {
            s.whiteBalance = ui->whiteBalanceCombo->currentIndex();
        } else {
            s.autoWhiteBalance = ui->autoWhiteBalanceCheck->isChecked() ? 1 : 0;
            s.whiteBalance = ui->whiteBalanceHorizontalSlider->value();
        }
    }
    s.fov = ui->fovCombo->currentIndex();
    s.noiseFilter = ui->noiseFilterCombo->currentIndex();
    // The camera's number from the item data, as in loading, and not the index: "60 Hz" is saved
    // as 2 even where it is item 1.
    s.frequency = ui->frequencyCombo->currentData().toInt();
    s.brightness = ui->brightnessCombo->currentIndex();
    s.aspectRatio = ui->aspectRatioCombo->currentIndex();
    s.sharpness = ui->sharpnessCombo->currentIndex();
    s.saturation = ui->saturationCombo->currentIndex();
    s.lowLight = ui->lowLightCompensationCombo->currentIndex();
    s.tiltAngle = ui->tiltAngleCompensationCombo->currentIndex();
    s.wdr = ui->wdrCombo->currentIndex();
    s.flip = ui->flipCombo->currentIndex();
    s.mirror = ui->mirrorCombo->currentIndex();
    s.address = ui->addrCombo->currentIndex();
    s.miracast = ui->miracastCombo->currentIndex();
    s.rs485 = ui->rs485Combo->currentIndex();
    s.protocol = ui->protocolCombo->currentIndex();
    s.viscaOverIp = ui->viscaOverIpCombo->currentIndex();
    s.baudRate = ui->baudRateCombo->currentIndex();
    s.h264 = 1 - ui->H264Combo->currentIndex();
    s.remoteAccess = ui->allowRemoteAccessCombo->currentIndex();
    s.onScreenMenu = ui->onScreenMenuCombo->currentIndex();
    s.autoFocusMode = ui->autoFocusCombo->currentIndex();
    s.autoFrame = ui->autoFrameCombo->currentIndex();
    s.trackingSpeed = ui->frameTrackingSpeedCombo->currentIndex();
    s.framePosition = ui->autoFramePosCombo->currentIndex();
    s.hotKey = ui->numericKeyControlCombo->currentIndex();
    iniSettings.setValue(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("numericKeyControl"),
                         QString::number(s.hotKey));
    // The login item follows the hot-key switch: on with it and off without it.
    MacAppService::setLoginItem(s.hotKey != 0);
    s.focus = ui->focusHorizontalSlider->value();
    s.autoFocus = ui->autoFocusCheckBox->isChecked() ? 1 : 0;
    const int home = homeValueOfIndex(ui->homePositionCombo->currentIndex());
    // 255 means that no item was selected; it is stored as -1.
    s.homePosition = home == 255 ? -1 : home;
    s.openGL = ui->openGLCombo->currentIndex();
    iniSettings.setValue(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("openGL"),
                         QString::number(s.openGL));
    const int sleep = sleepValueOfIndex(ui->sleepPositionCombo->currentIndex());
    s.sleepPosition = sleep == 255 ? -1 : sleep;
    s.phoneInJack = ui->phoneInJackCombo->currentIndex();
    s.zoomTracking = ui->fastZoomTrackingCombo->currentIndex();
    s.usbTransferMode = ui->usbDataTransferModeCombo->currentIndex();
    s.usbAudio = ui->usbAudioCombo->currentIndex();
    s.noiseReduction = ui->noiseReductionHorizontalSlider->value();
    // With no item selected the two saved switches keep their former values.
    switch (ui->audioCombo->currentIndex()) {
    case 0: s.audioEnable = 1; s.audioSelect = 1; break;
    case 1: s.audioEnable = 1; s.audioSelect = 0; break;
    case 2: s.audioEnable = 0; s.audioSelect = 0; break;
    default: break;
    }
    // The model lists here must stay the same as in cancelChanges. Otherwise Cancel would restore
    // speakerphone values that were not saved for the model.
    if (matchesAny(m, {Opt47, Rl46Plus, Opt49, Rl46Pro})) {
        s.sleepTimer = ui->wallPowerSleepCombo->currentIndex();
    } else if (matchesAny(m, {Tx35, Tx38})) {
        s.gain = ui->gainCombo->currentIndex();
        s.beamforming = ui->beamformingCombo->currentIndex();
        s.audioFence = ui->audioFenceCombo->currentIndex();
        s.echoCancellation = ui->aecCombo->currentIndex();
        s.noiseSuppression = ui->noiseHorizontalSlider->value();
        s.keyboardNoise = ui->kbPaperCombo->currentIndex();
        s.phoneInJackSpeakerphone = ui->phoneInJackSpeakerphoneCombo->currentIndex();
        s.expansionMicMute = ui->expansionMicMuteCombo->currentIndex();
        s.autoPowerOn = ui->autoPowerOnCombo->currentIndex();
        s.deviceButtons = ui->disableDeviceButtonsCombo->currentIndex();
        s.displayLink = ui->displaylinkCombo->currentIndex();
        s.sleepTimer = ui->wallPowerSleepCombo->currentIndex();
    }
}

void UiSettingForm::on_cancelButton_clicked()
{
    cancelChanges();
}

void UiSettingForm::cancelChanges()
{
    // In idle background mode the controls do not reflect a device, so restoring them could send
    // stale values.
    if (idleInBackground())
        return;
    // The controls are set with their signals on, and the handlers do the sending. A control that
    // already shows the saved value raises no signal, so only what changed since the last load or
    // Save goes to the device.
    const SavedValues &s = savedValues;
    const QString &m = deviceName;
    if (camera) {
        int v = 0;
        if (camera->getWhiteBalance(&v) != 0) {
            ui->whiteBalanceCombo->setCurrentIndex(s.whiteBalance);
        } else {
            // The check comes first: the slider's handler asks the camera whether automatic mode
            // is on, and the saved value is sent only after that has been switched off.
            ui->autoWhiteBalanceCheck->setChecked(s.autoWhiteBalance != 0);
            ui->whiteBalanceHorizontalSlider->setValue(s.whiteBalance);
        }
    }
    ui->fovCombo->setCurrentIndex(s.fov);
    ui->noiseFilterCombo->setCurrentIndex(s.noiseFilter);
    // The saved number is the camera's, so it needs the same shift as in loading: 2 for 60 Hz is
    // item 1 on these models and item 2 elsewhere.
    ui->frequencyCombo->setCurrentIndex(matchesAny(m, {Opt49, Opt47Pro, Rl46Pro}) ? s.frequency - 1 : s.frequency);
    ui->brightnessCombo->setCurrentIndex(s.brightness);
    ui->aspectRatioCombo->setCurrentIndex(s.aspectRatio);
    ui->sharpnessCombo->setCurrentIndex(s.sharpness);
    ui->saturationCombo->setCurrentIndex(s.saturation);
    ui->lowLightCompensationCombo->setCurrentIndex(s.lowLight);
    ui->tiltAngleCompensationCombo->setCurrentIndex(s.tiltAngle);
    ui->wdrCombo->setCurrentIndex(s.wdr);
    ui->flipCombo->setCurrentIndex(s.flip);
    ui->mirrorCombo->setCurrentIndex(s.mirror);
    ui->addrCombo->setCurrentIndex(s.address);
    ui->miracastCombo->setCurrentIndex(s.miracast);
    ui->rs485Combo->setCurrentIndex(s.rs485);
    ui->protocolCombo->setCurrentIndex(s.protocol);
    ui->viscaOverIpCombo->setCurrentIndex(s.viscaOverIp);
    ui->baudRateCombo->setCurrentIndex(s.baudRate);
    // If the mode really differs from the camera's, this restarts the camera like a change by
    // hand. The USB transfer mode further down behaves the same way.
    ui->H264Combo->setCurrentIndex(1 - s.h264);
    ui->allowRemoteAccessCombo->setCurrentIndex(s.remoteAccess);
    ui->onScreenMenuCombo->setCurrentIndex(s.onScreenMenu);
    ui->autoFocusCombo->setCurrentIndex(s.autoFocusMode);
    ui->autoFrameCombo->setCurrentIndex(s.autoFrame);
    ui->frameTrackingSpeedCombo->setCurrentIndex(s.trackingSpeed);
    ui->autoFramePosCombo->setCurrentIndex(s.framePosition);
    ui->numericKeyControlCombo->setCurrentIndex(s.hotKey);
    ui->focusHorizontalSlider->setValue(s.focus);
    ui->autoFocusCheckBox->setChecked(s.autoFocus != 0);
    if (matchesAny(m, {Opt49, Tx35, Tx38, Opt47Pro, Rl46Pro}))
        ui->homePositionCombo->setCurrentIndex(s.homePosition == 0 ? 2 : s.homePosition == 10 ? 1 : 0);
    else
        ui->homePositionCombo->setCurrentIndex(s.homePosition);
    ui->openGLCombo->setCurrentIndex(s.openGL);
    if (matches(m, Opt49Hi))
        ui->sleepPositionCombo->setCurrentIndex(s.sleepPosition);
    else if (matches(m, Opt49))
        ui->sleepPositionCombo->setCurrentIndex(s.sleepPosition == 9 ? 1 : 0);
    else
        ui->sleepPositionCombo->setCurrentIndex(s.sleepPosition);
    ui->phoneInJackCombo->setCurrentIndex(s.phoneInJack);
    ui->fastZoomTrackingCombo->setCurrentIndex(s.zoomTracking);
    ui->usbDataTransferModeCombo->setCurrentIndex(s.usbTransferMode);
    ui->usbAudioCombo->setCurrentIndex(s.usbAudio);
    ui->noiseReductionHorizontalSlider->setValue(s.noiseReduction);
    // Saved switches that fit none of the three items leave -1, which clears the combo. Its
    // handler ignores that index, so the camera keeps what it has.
    int audio = -1;
    if (s.audioEnable == 1 && s.audioSelect == 1)
        audio = 0;
    else if (s.audioEnable == 1 && s.audioSelect == 0)
        audio = 1;
    else if (s.audioEnable == 0 && s.audioSelect == 0)
        audio = 2;
    ui->audioCombo->setCurrentIndex(audio);
    if (matchesAny(m, {Opt47, Rl46Plus, Opt49, Rl46Pro})) {
        ui->wallPowerSleepCombo->setCurrentIndex(s.sleepTimer);
    } else if (matchesAny(m, {Tx35, Tx38})) {
        ui->gainCombo->setCurrentIndex(s.gain);
        ui->beamformingCombo->setCurrentIndex(s.beamforming);
        ui->audioFenceCombo->setCurrentIndex(s.audioFence);
        ui->aecCombo->setCurrentIndex(s.echoCancellation);
        ui->noiseHorizontalSlider->setValue(s.noiseSuppression);
        ui->kbPaperCombo->setCurrentIndex(s.keyboardNoise);
        ui->phoneInJackSpeakerphoneCombo->setCurrentIndex(s.phoneInJackSpeakerphone);
        ui->expansionMicMuteCombo->setCurrentIndex(s.expansionMicMute);
        ui->wallPowerSleepCombo->setCurrentIndex(s.sleepTimer);
        ui->autoPowerOnCombo->setCurrentIndex(s.autoPowerOn);
        ui->disableDeviceButtonsCombo->setCurrentIndex(s.deviceButtons);
        ui->displaylinkCombo->setCurrentIndex(s.displayLink);
    }
}

void UiSettingForm::on_defaultButton_clicked()
{
    const auto answer = QMessageBox::warning(
        this, tr("Warning"),
        tr("Once clicked Factory Default, video screen will be closed automatically.\nDo you want to continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // The video is asked to close before the reset, and processEvents() lets events already
    // waiting be handled first, so the reset does not meet a running picture.
    emit changeCameraState(false);
    QCoreApplication::processEvents();
    resetDevices(false, false, 255);
    // These two belong to the application, so the device reset does not touch them. The INI file
    // must get them as well: the reload two seconds later takes the hot-key value from there.
    savedValues.openGL = 1;
    savedValues.hotKey = 1;
    iniSettings.setValue(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("openGL"),
                         QStringLiteral("1"));
    iniSettings.setValue(QLatin1String(kSettingFile), QLatin1String(kSettingGroup), QStringLiteral("numericKeyControl"),
                         QStringLiteral("1"));
}

void UiSettingForm::onFactoryDefault(int keepIp, int keepPw, int zirId)
{
    resetDevices(keepIp != 0, keepPw != 0, zirId);
}

void UiSettingForm::resetDevices(bool keepIp, bool keepPw, int zirId)
{
    if (camera) {
        camera->setFactoryDefault(keepIp, keepPw, zirId);
        emit setFactoryDefault();
        // Read once right away and again after two seconds, when the device has had time to take
        // its defaults. The speakerphone part below does the same.
        loadCameraSetting(true, false);
        QTimer::singleShot(2000, this, &UiSettingForm::onloadCameraSetting);
    }
    if (phone) {
        if (firmwareDownloader)
            firmwareDownloader->reOpenHid(1);
        phone->setFactoryDefault(zirId);
        loadSpeakerphoneSetting();
        QTimer::singleShot(2000, this, &UiSettingForm::onloadHaloSetting);
        // Locked for 1.5 seconds so that a second reset is not started during the first;
        // finishLoading unlocks it.
        ui->defaultButton->setEnabled(false);
        QTimer::singleShot(1500, this, &UiSettingForm::finishLoading);
    }
}

void UiSettingForm::finishLoading()
{
    ui->defaultButton->setEnabled(true);
}

void UiSettingForm::onloadCameraSetting()
{
    // The hot-key value is read again from the INI file, which on_defaultButton_clicked has
    // rewritten by then. The USB reminder is held back.
    loadCameraSetting(true, true);
}

void UiSettingForm::onloadHaloSetting()
{
    loadSpeakerphoneSetting();
}

void UiSettingForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Shared by all pages of the process. The first language change only translates the form;
        // from the second on the lists are rebuilt and the device is read again.
        static bool firstChangeSeen = false;
        ui->retranslateUi(this);
        if (firstChangeSeen) {
            // Rebuilding resets all combos to their defaults, so the model's lists and then the
            // device's values have to follow in this order.
            initComboItems();
            applyDeviceModel();
            loadCameraSetting(false, false);
            loadSpeakerphoneSetting();
        }
        firstChangeSeen = true;
    }
    QWidget::changeEvent(event);
}

// -------------------------------------------------------- export and import

// The page's own widgets: the dialogs it owns are windows of their own, and
// their controls are no settings of the device.
QList<QWidget *> UiSettingForm::pageWidgets() const
{
    QList<QWidget *> out;
    for (QWidget *w : findChildren<QWidget *>()) {
        // A dialog is a child of the page but its own window, so comparing the windows leaves its
        // controls out. Without this an import could hit a control in a dialog with the same name.
        if (w->window() == window())
            out.append(w);
    }
    return out;
}

void UiSettingForm::onSaveSettings(QString fileLocation)
{
    QFile file(QStringLiteral("%1/settings.txt").arg(fileLocation));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream out(&file);
        for (QWidget *w : pageWidgets()) {
            const QString name = w->objectName();
            // Only rows that the model shows are written, one "name=value" line per control. The
            // kind is taken from the object name and confirmed by the cast, so a wrongly named
            // widget is skipped. Combos are written with their text, while setWidgetValue expects
            // an index.
            if (!shownForExport(w))
                continue;
            if (name.contains(QLatin1String("Combo")))
                if (auto *c = qobject_cast<QComboBox *>(w))
                    out << name << '=' << c->currentText() << "\r\n";
            if (name.contains(QLatin1String("Edit")))
                if (auto *e = qobject_cast<QLineEdit *>(w))
                    out << name << '=' << e->text() << "\r\n";
            if (name.contains(QLatin1String("Check")))
                if (auto *c = qobject_cast<QCheckBox *>(w))
                    out << name << '=' << (c->isChecked() ? "1" : "0") << "\r\n";
        }
        out.flush();
        file.close();
    }
    // Sent whether or not the file could be opened, so the step that follows the export is always
    // reached.
    emit switchToDiagnostic();
}

// A combo takes only a decimal index of one of its items: anything else
// would reach the camera as 0 or as 255.
bool UiSettingForm::setWidgetValue(const QString &name, const QString &value)
{
    // Keeps warnings and blocking boxes away from a change that nobody at the page made. It stays
    // set after the return, because a restart begun here ends later; endWaitMessage clears it.
    externalChange = true;
    // Set only for this call. It keeps the hot-keys dialog closed when the import turns the hot
    // keys on.
    importInProgress = true;
    bool applied = false;
    QWidget *target = nullptr;
    for (QWidget *w : pageWidgets()) {
        if (w->objectName() == name) {
            target = w;
            break;
        }
    }
    // A control that the model does not show is refused, as is a name that is not on the page;
    // both return false.
    if (target && shownForExport(target)) {
        if (name.contains(QLatin1String("Combo"))) {
            if (auto *c = qobject_cast<QComboBox *>(target)) {
                bool ok = false;
                const int n = value.toInt(&ok, 10);
                if (ok && n >= 0 && n < c->count()) {
                    c->setCurrentIndex(n);
                    applied = true;
                }
            }
        }
        if (name.contains(QLatin1String("Edit"))) {
            if (auto *e = qobject_cast<QLineEdit *>(target)) {
                e->setText(value);
                applied = true;
            }
        }
        if (name.contains(QLatin1String("Slider"))) {
            if (auto *s = qobject_cast<QAbstractSlider *>(target)) {
                // The slider limits the number to its range, and its handler sends it and fills
                // the edit field. Text that is not a number counts as 0.
                s->setValue(value.toInt());
                applied = true;
            }
        }
        if (name.contains(QLatin1String("Check"))) {
            if (auto *c = qobject_cast<QCheckBox *>(target)) {
                // Only the exact word "true" checks the box; any other value clears it.
                c->setChecked(value == QLatin1String("true"));
                applied = true;
            }
        }
    }
    importInProgress = false;
    return applied;
}

void UiSettingForm::onImportSettings(QString cameraSettings)
{
    const QStringList fields = cameraSettings.split(QLatin1Char(','));
    // Fields come in pairs of name and value. A single field left over counts as one refusal:
    // "a,1,b" has three fields, starts at 1, and the loop handles only the first pair. An empty
    // string splits into one empty field and is not counted.
    importRefused = cameraSettings.isEmpty() ? 0 : fields.size() % 2;
    for (int i = 0; 2 * i + 1 < fields.size(); ++i) {
        if (!setWidgetValue(fields.at(2 * i), fields.at(2 * i + 1)))
            ++importRefused;
    }
}

void UiSettingForm::onGenerateSettingHtml(QString *htmlText)
{
    if (!htmlText)
        return;
    QList<SettingHtmlItem> items;
    for (QWidget *row : pageWidgets()) {
        const QString rowName = row->objectName();
        // A row is recognized by "Frame" or "frame" in its object name. Rows hidden for the model
        // do not appear in the page.
        if (!(rowName.contains(QLatin1String("Frame")) || rowName.contains(QLatin1String("frame"))) || explicitlyHidden(row))
            continue;
        const QList<QWidget *> children = row->findChildren<QWidget *>();
        // Looked up in a pass of its own, because the kind of a slider depends on the check box
        // and the slider may come first among the children.
        bool hasAuto = false;
        for (QWidget *c : children) {
            if (c->objectName().contains(QLatin1String("Check")) && !explicitlyHidden(c))
                hasAuto = true;
        }
        SettingHtmlItem item;
        for (QWidget *c : children) {
            const QString n = c->objectName();
            if (n.contains(QLatin1String("Check")) && !explicitlyHidden(c)) {
                item.autoCheck = qobject_cast<QCheckBox *>(c);
            } else if (!explicitlyHidden(c) && n.contains(QLatin1String("Slider"))) {
                item.control = c;
                item.kind = hasAuto ? SettingHtmlItem::SliderWithAuto : SettingHtmlItem::Slider;
            } else if (!explicitlyHidden(c) && n.contains(QLatin1String("Combo"))) {
                item.control = c;
                item.kind = SettingHtmlItem::DropDown;
            } else if (!explicitlyHidden(c) && n.toLower().contains(QLatin1String("label"))) {
                if (auto *l = qobject_cast<QLabel *>(c)) {
                    // A label reading "Off" is not taken as the row's title. If several others
                    // remain, the last one found gives the title.
                    if (l->text() != QLatin1String("Off"))
                        item.title = l->text();
                }
            }
        }
        // Kind 0 means that no slider or combo was found, as in a frame that only holds labels;
        // such a row is left out.
        if (item.kind != 0)
            items.append(item);
    }
    *htmlText = buildSettingPageHtml(items);
}
