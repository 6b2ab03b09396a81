/*
 * Drives a page that steers a camera: moving and zooming it, its backlight, its Bluetooth pairing,
 * and the remote type and camera number it is bound to. Buttons and hot keys both end in IfCamera
 * calls; a button stops its move on release, a hot key through a timer. onChangeDevice stores the
 * model name, and the flags ModelTraits::ptzGroups gives for that name decide which controls
 * appear and where. onChangeDevice and onTestCamera show the remote panel first and then let
 * hidePanelUnlessOffered take it away again. The binding dialogs receive the model word and camera
 * number through signals, so a dialog must be rebuilt and connected before the signal meant for it
 * is emitted.
 */
#include "UiPtzForm.h"

#include "IfBluetooth.h"
#include "IfCamera.h"
#include "ModelTraits.h"
#include "UVCZirRegistry.h"
#include "UiAttentionDialog.h"
#include "UiCameraSelectDialog.h"
#include "UiScale.h"
#include "Ui_UiPtzForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace {

// The pairing button's module is on camera 0.
constexpr int kBluetoothCamera = 0;
constexpr int kBluetoothPairMs = 120000;
constexpr int kBluetoothCheckMs = 1000;
constexpr int kBluetoothRetryMs = 500;

// The remote panel's on/off choice is kept under these names: file, section, key and its two
// values. remoteRemind mirrors the stored value and is compared with kYes and kNo.
const QString kPtzInfo = QStringLiteral("tevo_ptz_info");
const QString kConfig = QStringLiteral("CONFIG");
const QString kRemoteRemind = QStringLiteral("remoteRemind");
const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");

constexpr int kKeyLeft = Qt::Key_Left, kKeyUp = Qt::Key_Up, kKeyRight = Qt::Key_Right, kKeyDown = Qt::Key_Down;
// The hex values are the character codes, which Qt also uses as key codes for these keys: 0x2B is
// plus, 0x2D is minus, 0x4C is L.
constexpr int kKeyPlus = 0x2B, kKeyMinus = 0x2D, kKeyL = 0x4C, kKeyF = 0x46, kKeyW = 0x57;

// A timer of the factory that fires once.
class OneShot
{
public:
    static void start(RepeatTimer &timer, int ms, std::function<void()> fire)
    {
        RepeatTimer *t = &timer;
        timer.start(ms, [t, fire] {
            // The timer repeats by nature, so without this stop fire would run again every ms
            // milliseconds.
            t->stop();
            fire();
        });
    }
};

// Key codes 0x30 to 0x39 are the characters 0 to 9, so a caller gets the number by subtracting
// 0x30: 0x37 gives 7.
bool isDigit(int key) { return key >= 0x30 && key <= 0x39; }

} // namespace

UiPtzForm::UiPtzForm(QWidget *parent) : QWidget(parent)
{
    ui = new Ui::UiPtzForm;
    // Set before anything can call singleShot, which takes its timers from here;
    // refreshBacklightAndBluetooth at the end of this constructor may already need one.
    timers = [] { return std::unique_ptr<RepeatTimer>(new QtRepeatTimer); };
    const QIcon zoomInIcon(ptzPicture(QStringLiteral("zoomIn.png")));
    const QIcon zoomOutIcon(ptzPicture(QStringLiteral("zoomOut.png")));
    const QIcon framingIcon(ptzPicture(QStringLiteral("smartFraming.png")));
    const QIcon pairingIcon(ptzPicture(QStringLiteral("btPairing.png")));

    ui->setupUi(this);
    ui->controlUpButton->setToolTip(QStringLiteral("Hotkey: Command \u2318 + \u2191"));
    ui->controlLeftButton->setToolTip(QStringLiteral("Hotkey: Command \u2318 + \u2190"));
    ui->controlRightButton->setToolTip(QStringLiteral("Hotkey: Command \u2318 + \u2192"));
    ui->controlDownButton->setToolTip(QStringLiteral("Hotkey: Command \u2318 + \u2193"));
    ui->zoomInButton->setToolTip(QStringLiteral("Hotkey: Command \u2318 + +"));
    ui->zoomOutButton->setToolTip(QStringLiteral("Hotkey: Command \u2318 + -"));
    ui->backLightControlCombo->setToolTip(QStringLiteral("Hotkey: Command \u2318 + L"));
    ui->smartFrameButton->setToolTip(QStringLiteral("Hotkey: Alt ( Option ) + F"));
    ui->backLightControlCombo->setStyleSheet(QString());

    ui->zoomInButton->setIcon(zoomInIcon);
    ui->zoomInButton->setIconSize(QSize(23, 23));
    ui->zoomOutButton->setIcon(zoomOutIcon);
    ui->zoomOutButton->setIconSize(QSize(23, 23));
    ui->smartFrameButton->setIcon(framingIcon);
    ui->smartFrameButton->setIconSize(QSize(32, 23));
    ui->bluetoothButton->setIcon(pairingIcon);
    ui->bluetoothButton->setIconSize(QSize(32, 23));

    // These widgets pass their Enter and Leave events through eventFilter, which changes the mouse
    // cursor over them.
    for (QWidget *w : {static_cast<QWidget *>(ui->controlUpButton), static_cast<QWidget *>(ui->controlLeftButton),
                       static_cast<QWidget *>(ui->controlRightButton), static_cast<QWidget *>(ui->controlDownButton),
                       static_cast<QWidget *>(ui->zoomInButton), static_cast<QWidget *>(ui->zoomOutButton),
                       static_cast<QWidget *>(ui->smartFrameButton), static_cast<QWidget *>(ui->bluetoothButton),
                       static_cast<QWidget *>(ui->diagnosticButton), static_cast<QWidget *>(ui->remoteRemindButton),
                       static_cast<QWidget *>(ui->newRemoteControlButton),
                       static_cast<QWidget *>(ui->oldRemoteControlButton), static_cast<QWidget *>(ui->bindingButton)})
        w->installEventFilter(this);

    // Large screens: the whole page grows once, here; later places are scaled where they are set.
    if (UVCZirRegistry::instance()->largeScreen) {
        resize(int(width() * kLargeScreenFactor), int(height() * kLargeScreenFactor));
        scaleDescendants(this, {});
    }

    // The order of this list is the index into designerSheets used by onResetStyleSheet and
    // onSignalLanguage: 0 and 1 are the zoom buttons, 2 the backlight check, 3 the diagnostic
    // button, 4 to 6 the labels, 7 the binding button. Reordering it means changing both methods.
    // The sheets are copied here, before either method can replace them.
    const QWidget *styled[8] = {ui->zoomInButton, ui->zoomOutButton, ui->backLightCheck, ui->diagnosticButton,
                                ui->backLightControlLabel, ui->remoteControlLabel, ui->cameraSelectLabel,
                                ui->bindingButton};
    for (int i = 0; i < 8; ++i)
        designerSheets[i] = styled[i]->styleSheet();

    fillBacklightCombo();
    iniSettings.setFolderName(QStringLiteral("Zolt_Tevo"));
    // Without a settings file the panel starts as offered: Yes is written first, then read back,
    // so the member holds what the file holds.
    if (iniSettings.fileExists(kPtzInfo)) {
        remoteRemind = readRemoteRemind();
    } else {
        iniSettings.setValue(kPtzInfo, kConfig, kRemoteRemind, kYes);
        remoteRemind = readRemoteRemind();
    }
    if (remoteRemind == kNo) {
        hideRemotePanel();
        setRemindToggle(false, false);
    }
    // Both start hidden. refreshBacklightAndBluetooth brings the check box back for a camera
    // without the three-step backlight, and onTestCamera brings back the diagnostic button.
    ui->backLightCheck->hide();
    ui->diagnosticButton->hide();

    connect(&pairTimer, &QTimer::timeout, this, &UiPtzForm::onPairTimerTick);
    connect(&checkTimer, &QTimer::timeout, this, &UiPtzForm::onCheckTimerTick);

    // The default factories build the real dialogs; setDialogFactories can replace them. They have
    // to be set before the two recreate calls below, which would otherwise have nothing to build
    // with.
    makeCameraSelect = [](QWidget *parent) -> QDialog * { return new UiCameraSelectDialog(parent); };
    makeAttention = [](QWidget *parent) -> QDialog * { return new UiAttentionDialog(parent); };
    // The camera-select dialog comes first because the attention dialog connects one of its
    // signals to it.
    recreateCameraSelectDialog(false);
    recreateAttentionDialog(false);

    // The camera gets no parent, so the destructor deletes it.
    camera = new IfCamera;
    // Hot keys reach the page through this signal of the camera object and not through the page's
    // own key events.
    connect(camera, SIGNAL(keyPressed(int,bool)), this, SLOT(on_HotKeyProcedure(int,bool)));
    bluetooth = new IfBluetooth(this);
    refreshBacklightAndBluetooth();
}

UiPtzForm::~UiPtzForm()
{
    // Timers go first: their callbacks run methods of this object that use ui and camera, which
    // are deleted just below.
    pairTimer.stop();
    checkTimer.stop();
    pending.clear();
    delete ui;
    delete camera;
}

void UiPtzForm::setTimerFactory(RepeatTimerFactory factory)
{
    // Only shots started after this call use the new factory; timers already in pending keep
    // running.
    timers = std::move(factory);
}

void UiPtzForm::setDialogFactories(DialogFactory cameraSelect, DialogFactory attention)
{
    // Both dialogs are rebuilt at once so that none from the old factories stays in use. An empty
    // factory is allowed: the dialog pointer is then null, and the code that shows a dialog tests
    // for that.
    makeCameraSelect = std::move(cameraSelect);
    makeAttention = std::move(attention);
    recreateCameraSelectDialog(false);
    recreateAttentionDialog(false);
}

// Runs a slot once after ms milliseconds. Each call has a timer of its own, so a new shot does not
// cancel an earlier one, and two shots for the same slot both run.
void UiPtzForm::singleShot(int ms, void (UiPtzForm::*slot)())
{
    // Timers that have fired are dropped here, never from inside their own call.
    pending.remove_if([](const std::unique_ptr<RepeatTimer> &t) { return !t->isActive(); });
    pending.push_back(timers());
    OneShot::start(*pending.back(), ms, [this, slot] { (this->*slot)(); });
}

double UiPtzForm::scale() const
{
    return UVCZirRegistry::instance()->largeScreen ? kLargeScreenFactor : 1.0;
}

// Turns a place in the page's base coordinates into one for the current screen. The products are
// cut to whole numbers, not rounded: a factor of 1.5, for instance, would turn x = 273 into 409,
// from 409.5. On a normal screen the factor is 1.0 and nothing changes.
QRect UiPtzForm::scaled(int x, int y, int w, int h) const
{
    const double s = scale();
    return QRect(int(x * s), int(y * s), int(w * s), int(h * s));
}

int UiPtzForm::currentCamera() const
{
    return UVCZirRegistry::instance()->currentCameraIndex;
}

bool UiPtzForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        // Qt keeps override cursors on a stack. Popping the last one before pushing the next keeps
        // the stack from growing with each Enter and Leave; popping an empty stack does nothing.
        QApplication::restoreOverrideCursor();
        QApplication::setOverrideCursor(event->type() == QEvent::Enter ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // The event is only observed here and goes on to the base class, so the buttons still react to
    // it.
    return QWidget::eventFilter(watched, event);
}

// --------------------------------------------------------------- form parts

void UiPtzForm::fillBacklightCombo()
{
    QComboBox *combo = ui->backLightControlCombo;
    combo->clear();
    // Any connection already made between this signal and slot, such as one Qt made from the
    // slot's name, is dropped before connecting again. With two connections each change would be
    // sent to the camera twice.
    disconnect(combo, SIGNAL(currentIndexChanged(int)), this, SLOT(on_backLightControlCombo_currentIndexChanged(int)));
    // The position of an item is the value sent to the camera: 0 for Off, 1 for Auto, 2 for On.
    // The order must therefore stay as it is, whatever the translation.
    backlightItems = QStringList{tr("Off"), tr("Auto"), tr("On")};
    for (int i = 0; i < backlightItems.size(); ++i) {
        combo->addItem(backlightItems.at(i), i);
        combo->setItemData(i, backlightItems.at(i), Qt::ToolTipRole);
    }
    connect(combo, SIGNAL(currentIndexChanged(int)), this, SLOT(on_backLightControlCombo_currentIndexChanged(int)));
}

QString UiPtzForm::readRemoteRemind()
{
    return iniSettings.value(kPtzInfo, kConfig, kRemoteRemind, 0).toString();
}

void UiPtzForm::showChooser(bool shown)
{
    ui->remoteControlLabel->setVisible(shown);
    ui->newRemoteControlButton->setVisible(shown);
    ui->oldRemoteControlButton->setVisible(shown);
}

// Shows the binding label and button at these unscaled places.
void UiPtzForm::placeBinding(const QRect &label, const QRect &button)
{
    ui->cameraSelectLabel->setGeometry(scaled(label.x(), label.y(), label.width(), label.height()));
    ui->cameraSelectLabel->show();
    ui->bindingButton->setGeometry(scaled(button.x(), button.y(), button.width(), button.height()));
    ui->bindingButton->show();
}

void UiPtzForm::hideRemotePanel()
{
    showChooser(false);
    ui->cameraSelectLabel->hide();
    ui->bindingButton->hide();
}

void UiPtzForm::setRemindToggle(bool open, bool scaledPlace)
{
    // Open and closed differ in height and place, so the geometry has to be set together with the
    // picture. scaledPlace chooses whether the place is multiplied by the screen factor.
    const QRect place = open ? QRect(217, 176, 66, 66) : QRect(217, kRemoteRemindClosedY, 66, 34);
    ui->remoteRemindButton->setGeometry(scaledPlace ? scaled(place.x(), place.y(), place.width(), place.height()) : place);
    const QString picture = open ? QStringLiteral("rcOpen") : QStringLiteral("rcClose");
    ui->remoteRemindButton->setStyleSheet(ptzButtonSheet(QStringLiteral("remoteRemindButton"), picture + ".png",
                                                         picture + "-dn.png"));
}

void UiPtzForm::setPadPicture(const QString &picture)
{
    ui->controlLabel->setStyleSheet(QStringLiteral("border-image:url(%1);").arg(ptzPicture(picture)));
}

void UiPtzForm::setWidePicture(QWidget *button, bool down)
{
    button->setStyleSheet(ptzButtonSheet(button->objectName(),
                                         down ? QStringLiteral("buttonWidth212-dn.png") : QStringLiteral("buttonWidth212.png"),
                                         QStringLiteral("buttonWidth212-dn.png")));
}

void UiPtzForm::bindingNumberRead()
{
    if (!camera)
        return;
    int value = 0;
    // The camera counts from 0 and the page from 1: a reading of 0 is camera 1, a reading of 2 is
    // camera 3. If the read fails, cameraId keeps its last value.
    if (camera->getCameraSelect(&value) == 0)
        cameraId = value + 1;
}

// ------------------------------------------------------ direction and zoom

void UiPtzForm::on_controlUpButton_clicked() {}
void UiPtzForm::on_controlRightButton_clicked() {}
void UiPtzForm::on_controlDownButton_clicked() {}
void UiPtzForm::on_controlLeftButton_clicked() {}
void UiPtzForm::on_zoomInButton_clicked() {}
void UiPtzForm::on_zoomOutButton_clicked() {}

// Shows the pressed picture and starts the movement, which goes on until stopMove is called. The
// four direction buttons share one picture on controlLabel, so picture names the variant to show
// there. A zoom button changes its own picture, and picture is ignored.
void UiPtzForm::startMove(QWidget *art, const QString &picture, int (IfCamera::*move)(int))
{
    if (art == ui->controlLabel)
        setPadPicture(picture);
    else
        setWidePicture(art, true);
    // The picture changes even without a camera; only the command is left out. The buttons pass
    // 255 where the hot keys pass currentCamera().
    if (camera)
        (camera->*move)(255);
}

// Counterpart of startMove, called on release with the same art. The stop command must fit the
// axis: up and down end with stopTilt, left and right with stopPan, both zooms with stopZoom.
void UiPtzForm::stopMove(QWidget *art, void (IfCamera::*stop)(int))
{
    if (art == ui->controlLabel)
        setPadPicture(QStringLiteral("controlPanel.png"));
    else
        setWidePicture(art, false);
    if (camera)
        (camera->*stop)(255);
}

void UiPtzForm::on_controlUpButton_pressed() { startMove(ui->controlLabel, QStringLiteral("controlPanelTop-dn.png"), &IfCamera::tiltUp); }
void UiPtzForm::on_controlUpButton_released() { stopMove(ui->controlLabel, &IfCamera::stopTilt); }
void UiPtzForm::on_controlRightButton_pressed() { startMove(ui->controlLabel, QStringLiteral("controlPanelRight-dn.png"), &IfCamera::panRight); }
void UiPtzForm::on_controlRightButton_released() { stopMove(ui->controlLabel, &IfCamera::stopPan); }
void UiPtzForm::on_controlDownButton_pressed() { startMove(ui->controlLabel, QStringLiteral("controlPanelBottom-dn.png"), &IfCamera::tiltDown); }
void UiPtzForm::on_controlDownButton_released() { stopMove(ui->controlLabel, &IfCamera::stopTilt); }
void UiPtzForm::on_controlLeftButton_pressed() { startMove(ui->controlLabel, QStringLiteral("controlPanelLeft-dn.png"), &IfCamera::panLeft); }
void UiPtzForm::on_controlLeftButton_released() { stopMove(ui->controlLabel, &IfCamera::stopPan); }
void UiPtzForm::on_zoomInButton_pressed() { startMove(ui->zoomInButton, QString(), &IfCamera::zoomIn); }
void UiPtzForm::on_zoomInButton_released() { stopMove(ui->zoomInButton, &IfCamera::stopZoom); }
void UiPtzForm::on_zoomOutButton_pressed() { startMove(ui->zoomOutButton, QString(), &IfCamera::zoomOut); }
void UiPtzForm::on_zoomOutButton_released() { stopMove(ui->zoomOutButton, &IfCamera::stopZoom); }

void UiPtzForm::on_diagnosticButton_pressed() { setWidePicture(ui->diagnosticButton, true); }
void UiPtzForm::on_diagnosticButton_released() { setWidePicture(ui->diagnosticButton, false); }
void UiPtzForm::on_bindingButton_pressed() { setWidePicture(ui->bindingButton, true); }
void UiPtzForm::on_bindingButton_released() { setWidePicture(ui->bindingButton, false); }

// ------------------------------------------------------------------ hot keys

void UiPtzForm::on_HotKeyProcedure(int key, bool pressed)
{
    const int idx = currentCamera();
    // Only the release of a modifier is used. A movement key's release is ignored here, since
    // on_KeyRelease finds the end of a move by the lack of repeats.
    if (!pressed) {
        if (key == Qt::Key_Alt)
            altDown = false;
        else if (key == Qt::Key_Control)
            ctrlDown = false;
        return;
    }
    if (key == Qt::Key_Alt) {
        altDown = true;
        return;
    }
    // Qt on macOS reports the Command key as Key_Control by default, which fits the tooltips that
    // name Command.
    if (key == Qt::Key_Control) {
        ctrlDown = true;
        return;
    }
    if (ctrlDown) {
        // A held key arrives again and again. The camera command is not sent anew; the repeat is
        // only noted, and that tells on_KeyRelease that the key is still down.
        if (key == lastKey) {
            keyRepeat = true;
            qDebug("keyRepeat");
            return;
        }
        // Control, Alt and a digit pass 0 as the second argument of setPreset, while Alt and a
        // digit pass 1 further down. No digit matches a case of the switch, so it leaves through
        // default without touching lastKey or starting a timer.
        if (isDigit(key) && altDown && camera)
            camera->setPreset(key - 0x30, 0, idx);
        switch (key) {
        case kKeyLeft: if (camera) camera->panLeft(idx); break;
        case kKeyUp: if (camera) camera->tiltUp(idx); break;
        case kKeyRight: if (camera) camera->panRight(idx); break;
        case kKeyDown: if (camera) camera->tiltDown(idx); break;
        case kKeyPlus: if (camera) camera->zoomIn(idx); break;
        case kKeyMinus: if (camera) camera->zoomOut(idx); break;
        // Steps the backlight by changing the visible control, whose own slot then sends the value
        // to the camera. A failed level read means there is no three-step backlight, so the check
        // box is toggled. Otherwise the combo box goes round: 0, 1, 2, then (2 + 1) % 3 = 0. Since
        // L is stored in lastKey as well, holding it makes one step, not many.
        case kKeyL:
            if (camera) {
                int level = 0;
                if (camera->getBacklightLevel(&level, idx) != 0)
                    ui->backLightCheck->toggle();
                else
                    ui->backLightControlCombo->setCurrentIndex((ui->backLightControlCombo->currentIndex() + 1) % 3);
            }
            break;
        default: return;
        }
        // From here on the same key counts as a repeat until on_KeyRelease clears lastKey. A
        // single tap therefore moves the camera for about 600 ms.
        lastKey = key;
        singleShot(600, &UiPtzForm::on_KeyRelease);
        qDebug("PTZ HotKeyProcedure %d", key);
        return;
    }
    // Reached only while Control is up, because the branch above returns in each case.
    if (altDown) {
        if (isDigit(key) && camera)
            camera->setPreset(key - 0x30, 1, idx);
        else if (key == kKeyF && camera)
            camera->setSmartFrame(1, idx);
        else if (key == kKeyW)
            emit switchWDR();
    }
}

// Decides whether the key in lastKey is still held. If a repeat came since the last look, the flag
// is cleared and the next look follows in 200 ms; if none came, the move stops. For a key pressed
// at 0 ms whose last repeat comes at 900 ms, the looks at 600, 800 and 1000 ms find repeats, and
// the one at 1200 ms finds none and stops the camera.
void UiPtzForm::on_KeyRelease()
{
    if (keyRepeat) {
        keyRepeat = false;
        singleShot(200, &UiPtzForm::on_KeyRelease);
        return;
    }
    const int idx = currentCamera();
    if (camera) {
        if (lastKey == kKeyLeft || lastKey == kKeyRight)
            camera->stopPan(idx);
        else if (lastKey == kKeyUp || lastKey == kKeyDown)
            camera->stopTilt(idx);
        else if (lastKey == kKeyPlus || lastKey == kKeyMinus)
            camera->stopZoom(idx);
    }
    // No key has the code -1, so the next press of the same key starts a new move instead of
    // counting as a repeat. For L this reset is all that happens here.
    lastKey = -1;
}

// ------------------------------------------------------------- backlight

void UiPtzForm::on_backLightControlCombo_currentIndexChanged(int index)
{
    // This also runs when code changes the index, as the L hot key and
    // refreshBacklightAndBluetooth do. Qt sends the signal only if the index really changes, so
    // setting the value already shown sends nothing to the camera.
    if (camera)
        camera->setBacklightCompensation(index, 255);
}

void UiPtzForm::on_backLightCheck_toggled(bool checked)
{
    if (camera)
        camera->setBacklightCompensation(checked ? 1 : 0, currentCamera());
}

void UiPtzForm::on_smartFrameButton_clicked()
{
    // The OPT31+ shows the button only when it answers the smart-framing
    // read, so a shown button turns smart framing on for it too.
    const quint32 g = ModelTraits::ptzGroups(deviceName);
    // isHidden looks at the button's own state, not at that of its parents, so it reflects the
    // show or hide done by onChangeDevice after its probe.
    const bool shownProbe = (g & ModelTraits::PtzSmartFrameProbe) && !ui->smartFrameButton->isHidden();
    if (((g & ModelTraits::PtzFraming) || shownProbe) && camera)
        camera->setSmartFrame(1, 255);
}

// Turns the link on and starts one pairing attempt of two minutes on camera 0,
// polled once a second.
void UiPtzForm::on_bluetoothButton_clicked()
{
    if (!bluetooth)
        return;
    bluetooth->reOpenHid(1, kBluetoothCamera);
    bluetooth->setTransport(IfBluetooth::AudioHid);
    int state = -1;
    bluetooth->getLinkState(&state, kBluetoothCamera);
    // If enabling the link fails, pairing is not tried, and if either call fails neither timer
    // starts. Another click during an attempt that succeeds restarts the two minutes, because
    // starting a running QTimer begins its interval anew.
    if (bluetooth->enableLink(kBluetoothCamera) != 0 || bluetooth->startPairing(kBluetoothCamera) != 0)
        return;
    pairTimer.start(kBluetoothPairMs);
    checkTimer.start(kBluetoothCheckMs);
}

void UiPtzForm::onCheckTimerTick()
{
    int state = -1;
    // Polling ends early only when a read succeeds and reports something other than pairing. A
    // failed read says nothing about the link, so polling goes on until the next answer or until
    // pairTimer closes the window. Both timers stop together, as one attempt owns them both.
    if (!bluetooth || (bluetooth->getLinkState(&state, kBluetoothCamera) == 0 && state != IfBluetooth::LinkPairing)) {
        checkTimer.stop();
        pairTimer.stop();
    }
}

// The pairing window has closed: the link polling ends with it.
void UiPtzForm::onPairTimerTick()
{
    pairTimer.stop();
    checkTimer.stop();
}

// ------------------------------------------------------ style and language

void UiPtzForm::onResetStyleSheet()
{
    ui->zoomInButton->setStyleSheet(designerSheets[0] + QStringLiteral("QPushButton{font-size: 8pt;}"));
    ui->zoomOutButton->setStyleSheet(designerSheets[1] + QStringLiteral("QPushButton{font-size: 8pt;}"));
    QWidget *rest[6] = {ui->backLightCheck, ui->diagnosticButton, ui->backLightControlLabel,
                        ui->remoteControlLabel, ui->cameraSelectLabel, ui->bindingButton};
    for (int i = 0; i < 6; ++i)
        rest[i]->setStyleSheet(designerSheets[i + 2] + QStringLiteral("font-size: 10pt;"));
    // Remembered for dialogs built later: wireDialog scales them and sends them the style and
    // language.
    styleReset = true;
}

// Puts the saved sheets back on a set of widgets that depends on the language, which removes the
// font sizes onResetStyleSheet gave them. Values other than 0 and 1 change no sheet. The value is
// stored in each case because wireDialog passes it on to new dialogs.
void UiPtzForm::onSignalLanguage(int lang)
{
    if (lang == 0) {
        ui->backLightControlLabel->setStyleSheet(designerSheets[4]);
        ui->remoteControlLabel->setStyleSheet(designerSheets[5]);
        ui->cameraSelectLabel->setStyleSheet(designerSheets[6]);
    } else if (lang == 1) {
        ui->zoomInButton->setStyleSheet(designerSheets[0]);
        ui->zoomOutButton->setStyleSheet(designerSheets[1]);
        ui->backLightCheck->setStyleSheet(designerSheets[2]);
        ui->diagnosticButton->setStyleSheet(designerSheets[3]);
        ui->cameraSelectLabel->setStyleSheet(designerSheets[6]);
    }
    language = lang;
}

// ---------------------------------------------------- model-dependent set-up

void UiPtzForm::onChangeDevice(QString name, QString)
{
    deviceName = name;
    const quint32 g = ModelTraits::ptzGroups(name);
    bool split = g & ModelTraits::PtzFraming;
    // A model in the probe group has the smart-framing button only if the camera answers the read;
    // without a camera the answer counts as no.
    if (!split && (g & ModelTraits::PtzSmartFrameProbe)) {
        int value = 0;
        split = camera && camera->getSmartFrame(&value) == 0;
    }
    if (split) {
        // The two narrow buttons share one row: 273 + 105 = 378, a gap of 2, then 380 + 105 = 485,
        // the same right edge as one wide button (273 + 212). Without smart framing the wide
        // buttons stand one above the other.
        ui->zoomInButton->setGeometry(scaled(273, 32, 105, 35));
        ui->zoomOutButton->setGeometry(scaled(380, 32, 105, 35));
        ui->smartFrameButton->show();
    } else {
        ui->zoomInButton->setGeometry(scaled(273, 32, 212, 35));
        ui->zoomOutButton->setGeometry(scaled(273, 75, 212, 35));
        ui->smartFrameButton->hide();
    }

    if (g & ModelTraits::PtzRemoteType) {
        readBindingText();
        emit setCurrentDevice(ModelTraits::ptzChainWord(name, ModelTraits::PtzChain::Page));
        ui->cameraSelectLabel->setText(bindingText);
        ui->cameraSelectLabel->show();
        ui->cameraSelectLabel->setGeometry(scaled(273, 255, 211, 20));
        ui->bindingButton->show();
        ui->bindingButton->setGeometry(scaled(273, 273, 212, 35));
        showChooser(true);
        // Overrides the places just set: the binding label and button move from x = 273 to x =
        // 143, and the remote chooser goes away.
        if (g & ModelTraits::PtzCentredBinding) {
            ui->cameraSelectLabel->setGeometry(scaled(143, 245, 211, 20));
            ui->bindingButton->setGeometry(scaled(143, 273, 212, 35));
            showChooser(false);
        }
    } else {
        emit setCurrentDevice(name);
        placeBinding(QRect(143, 245, 211, 20), QRect(143, 273, 212, 35));
        showChooser(false);
    }

    refreshBacklightAndBluetooth();
    // Diagnostic mode outlasts a change of model, so its layout is applied again over the normal
    // one.
    if (diagnosticMode) {
        hideBacklightAndPairing();
        layOutCameraTest();
    }

    // Has to come after the show calls above, including those in layOutCameraTest, or a panel the
    // user has turned off would come back.
    hidePanelUnlessOffered();

    followRemoteForModel();
}

// Reads the backlight and Bluetooth state and shows the controls that fit. Bar models get no
// backlight controls, at most the pairing button; other models get the combo box or the check box
// and no pairing button. In diagnostic mode values are still read but nothing is shown.
void UiPtzForm::refreshBacklightAndBluetooth()
{
    if (UVCZirRegistry::instance()->backgroundMode || !camera)
        return;
    const quint32 g = ModelTraits::ptzGroups(deviceName);
    if (g & ModelTraits::PtzBar) {
        ui->backLightCheck->hide();
        ui->backLightControlLabel->hide();
        ui->backLightControlCombo->hide();
        if (!bluetooth || !(g & ModelTraits::PtzBluetooth)) {
            ui->bluetoothButton->hide();
            return;
        }
        bluetooth->reOpenHid(1, kBluetoothCamera);
        bluetooth->setTransport(IfBluetooth::AudioHid);
        int support = -1;
        if (bluetooth->getSupportState(&support, kBluetoothCamera) != 0) {
            // Asked again until the module answers; the button stays as it is.
            singleShot(kBluetoothRetryMs, &UiPtzForm::onloadCameraSetting);
            return;
        }
        // A support value of 0 is the one that shows the button; any other answer hides it.
        ui->bluetoothButton->setVisible(support == 0 && !diagnosticMode);
        return;
    }
    ui->bluetoothButton->hide();
    int level = 0;
    // Whether the level read succeeds decides between the two controls; the level itself is not
    // used.
    const bool threeStep = camera->getBacklightLevel(&level, 255) == 0;
    int value = 0;
    const bool read = camera->getBacklightCompensation(&value) == 0;
    if (threeStep) {
        if (read)
            ui->backLightControlCombo->setCurrentIndex(value);
        ui->backLightCheck->hide();
        if (!diagnosticMode) {
            ui->backLightControlLabel->show();
            ui->backLightControlCombo->show();
        }
    } else {
        // The check box is set only for 1 and 0. After a failed read or another value it stays as
        // it was.
        if (read && value == 1)
            ui->backLightCheck->setChecked(true);
        else if (read && value == 0)
            ui->backLightCheck->setChecked(false);
        if (!diagnosticMode)
            ui->backLightCheck->show();
        ui->backLightControlLabel->hide();
        ui->backLightControlCombo->hide();
    }
}

void UiPtzForm::hideBacklightAndPairing()
{
    ui->backLightCheck->hide();
    ui->backLightControlLabel->hide();
    ui->backLightControlCombo->hide();
    ui->bluetoothButton->hide();
}

// Fixed-binding models take the new remote and show their binding; the
// others show the remote type the camera reports.
void UiPtzForm::followRemoteForModel()
{
    if (ModelTraits::ptzGroups(deviceName) & ModelTraits::PtzFixedBinding) {
        newRemote = true;
        if (camera) {
            bindingNumberRead();
            onSetSelectedCameraID(cameraId);
            emit setCameraSelectID(cameraId);
        }
    } else {
        refreshRemoteControlType();
    }
}

// Only prepares bindingText and tells the dialog the number; the callers put the text on the
// label. A reading of 2 gives cameraId 3 and the text ends in 3. Without a camera the old text
// stays.
void UiPtzForm::readBindingText()
{
    if (!camera)
        return;
    bindingNumberRead();
    emit setCameraSelectID(cameraId);
    bindingText = tr("Camera binds to camera ") + QString::number(cameraId);
}

// Reads the setting afresh and can only hide, never show. A caller that wants the panel visible
// shows it first and then calls this.
void UiPtzForm::hidePanelUnlessOffered()
{
    remoteRemind = readRemoteRemind();
    if (remoteRemind == kNo || !cameraSelectEnabled)
        hideRemotePanel();
}

void UiPtzForm::onloadCameraSetting()
{
    refreshBacklightAndBluetooth();
}

void UiPtzForm::layOutCameraTest()
{
    const quint32 g = ModelTraits::ptzGroups(deviceName);
    ui->cameraSelectLabel->show();
    if (g & ModelTraits::PtzFixedBinding) {
        ui->cameraSelectLabel->setGeometry(scaled(143, 245, 211, 31));
        ui->bindingButton->setGeometry(scaled(143, 273, 212, 35));
        ui->bindingButton->show();
        // Fixed-binding models move the diagnostic button only if they carry this flag; the others
        // leave it where it was. Models without fixed binding move it in any case.
        if (g & ModelTraits::PtzAbortHigh)
            ui->diagnosticButton->setGeometry(scaled(273, 141, 212, 35));
    } else {
        ui->cameraSelectLabel->setGeometry(scaled(273, 255, 211, 20));
        ui->bindingButton->setGeometry(scaled(273, 273, 212, 35));
        ui->bindingButton->show();
        ui->diagnosticButton->setGeometry(scaled(273, 141, 212, 35));
    }
}

void UiPtzForm::onTestCamera()
{
    diagnosticMode = true;
    hideBacklightAndPairing();
    ui->diagnosticButton->show();
    layOutCameraTest();
    hidePanelUnlessOffered();
}

void UiPtzForm::onAbortDiagnostic()
{
    emit finishDiagnostic();
    // Cleared before the refresh, which keeps the backlight and pairing controls hidden as long as
    // the flag is set.
    diagnosticMode = false;
    refreshBacklightAndBluetooth();
    ui->diagnosticButton->hide();
    ui->cameraSelectLabel->hide();
    ui->bindingButton->hide();
}

void UiPtzForm::on_diagnosticButton_clicked()
{
    onAbortDiagnostic();
}

void UiPtzForm::onSetFactoryDefault()
{
    refreshBacklightAndBluetooth();
    // Reads the settings a second time after two seconds, so that values changing after the first
    // read still reach the page.
    singleShot(2000, &UiPtzForm::onloadCameraSetting);
    if (camera) {
        readBindingText();
        ui->cameraSelectLabel->setText(bindingText);
    }
    followRemoteForModel();
    if (diagnosticMode) {
        hideBacklightAndPairing();
    }
}

// ------------------------------------------------------ remote-control panel

void UiPtzForm::refreshRemoteRemind()
{
    ui->cameraSelectLabel->show();
    ui->bindingButton->show();
    hidePanelUnlessOffered();
}

void UiPtzForm::onEnableCameraSelect(bool enabled)
{
    const QString version = readVersion ? readVersion(255) : QString();
    // What counts as enabled for the page is a non-empty version, not the argument. With enabled
    // false, a version leaves the centred binding label and button without the chooser, and no
    // version hides the whole panel. With enabled true, label, button and chooser are all shown. A
    // stored No hides the panel in each of these cases.
    cameraSelectEnabled = !version.isEmpty();
    if (!enabled && cameraSelectEnabled) {
        placeBinding(QRect(143, 245, 211, 31), QRect(143, 273, 212, 35));
        showChooser(false);
    } else if (!enabled) {
        hideRemotePanel();
    } else {
        readBindingText();
        ui->cameraSelectLabel->setText(bindingText);
        ui->cameraSelectLabel->show();
        ui->bindingButton->show();
        showChooser(true);
    }
    remoteRemind = readRemoteRemind();
    if (remoteRemind == kNo)
        hideRemotePanel();
}

void UiPtzForm::onSetSelectedCameraID(int irID)
{
    bindingText = tr("Camera binds to camera ") + QString::number(irID);
    ui->cameraSelectLabel->setText(bindingText);
}

void UiPtzForm::onChangePosition(int posX, int posY)
{
    // Kept for on_bindingButton_clicked, which places the camera-select dialog relative to it.
    position = QPoint(posX, posY);
}

void UiPtzForm::on_remoteRemindButton_clicked()
{
    // A missing file counts as Yes, as in the constructor, so the click turns the panel off and
    // writes No.
    if (!iniSettings.fileExists(kPtzInfo)) {
        iniSettings.setValue(kPtzInfo, kConfig, kRemoteRemind, kNo);
        remoteRemind = readRemoteRemind();
        hideRemotePanel();
        setRemindToggle(false, false);
        emit closeRemotecontrol();
        return;
    }
    remoteRemind = readRemoteRemind();
    if (remoteRemind == kYes) {
        iniSettings.setValue(kPtzInfo, kConfig, kRemoteRemind, kNo);
        remoteRemind = readRemoteRemind();
        hideRemotePanel();
        setRemindToggle(false, true);
        emit closeRemotecontrol();
    } else if (remoteRemind == kNo) {
        // Yes must be stored before onChangeDevice runs, because that reads the setting again and
        // would hide the panel on a No.
        iniSettings.setValue(kPtzInfo, kConfig, kRemoteRemind, kYes);
        remoteRemind = readRemoteRemind();
        onChangeDevice(deviceName, QString());
        setRemindToggle(true, true);
        emit openRemoteControl();
    }
}

void UiPtzForm::on_remoteRemindButton_pressed()
{
    // Qt sends pressed before clicked, so this passes on the setting as it was before the click
    // changes it.
    emit pressRemoteControl(remoteRemind);
}

// state: 1 new remote, 0 old remote, -1 undetermined.
void UiPtzForm::setRemoteTypeArtwork(int state)
{
    const QString n = QStringLiteral("newRemoteControlButton"), o = QStringLiteral("oldRemoteControlButton");
    if (state == 1) {
        ui->newRemoteControlButton->setStyleSheet(ptzButtonSheet(n, "newRemoteControl-dn.png", "newRemoteControl-dn.png"));
        ui->oldRemoteControlButton->setStyleSheet(ptzButtonSheet(o, "oldRemoteControl.png", "oldRemoteControl-dn.png"));
    } else if (state == 0) {
        ui->newRemoteControlButton->setStyleSheet(ptzButtonSheet(n, "newRemoteControl.png", "newRemoteControl-dn.png"));
        ui->oldRemoteControlButton->setStyleSheet(ptzButtonSheet(o, "oldRemoteControl-dn.png", "oldRemoteControl-dn.png"));
    } else {
        ui->newRemoteControlButton->setStyleSheet(ptzButtonSheet(n, "newRemoteControl-un.png", QString()));
        ui->oldRemoteControlButton->setStyleSheet(ptzButtonSheet(o, "oldRemoteControl-dn.png", "oldRemoteControl-dn.png"));
    }
}

void UiPtzForm::refreshRemoteControlType()
{
    if (!camera)
        return;
    int type = 0;
    // When the type can't be read the page treats the remote as the old one, and the artwork for
    // -1 shows the old button as chosen. A type other than 0 or 1 changes nothing.
    if (camera->getRemoteControlType(&type) != 0) {
        setRemoteTypeArtwork(-1);
        newRemote = false;
    } else if (type == 1) {
        setRemoteTypeArtwork(1);
        newRemote = true;
    } else if (type == 0) {
        setRemoteTypeArtwork(0);
        newRemote = false;
    }
}

void UiPtzForm::on_newRemoteControlButton_clicked()
{
    // The artwork and newRemote change only after the camera has accepted the type, so a refused
    // command leaves the page as it was.
    if (camera && camera->setRemoteControlType(1) == 0) {
        newRemote = true;
        setRemoteTypeArtwork(1);
    }
}

void UiPtzForm::on_oldRemoteControlButton_clicked()
{
    if (!camera)
        return;
    int value = 0;
    // The old remote is accepted only while the binding is camera 1, which reads as 0. A reading
    // of 2, camera 3, opens the attention dialog and leaves the type unchanged. If the read fails,
    // the type is set without this check.
    if (camera->getCameraSelect(&value) == 0 && value != 0) {
        recreateAttentionDialog(false);
        emit setCurrentDevice(ModelTraits::ptzChainWord(deviceName, ModelTraits::PtzChain::Page));
        if (attentionDialog)
            attentionDialog->show();
        return;
    }
    if (camera->setRemoteControlType(0) == 0) {
        newRemote = false;
        setRemoteTypeArtwork(0);
    }
}

// ----------------------------------------------------------- binding dialogs

// The page's style, language and model word reach a dialog through these;
// a dialog made after the large style was set gets it at once.
void UiPtzForm::wireDialog(QDialog *d, bool withDevice, void (UiPtzForm::*scaleIt)())
{
    connect(this, SIGNAL(resetStyleSheet()), d, SLOT(onResetStyleSheet()));
    connect(this, SIGNAL(signalLanguage(int)), d, SLOT(onSignalLanguage(int)));
    if (withDevice)
        connect(this, SIGNAL(setCurrentDevice(QString)), d, SLOT(onSetCurrentDevice(QString)));
    // scaleIt works on the dialog through the member pointer, so the recreate methods assign that
    // member before they call wireDialog.
    if (styleReset) {
        (this->*scaleIt)();
        emit resetStyleSheet();
        emit signalLanguage(language);
    }
}

void UiPtzForm::recreateCameraSelectDialog(bool withDevice)
{
    delete cameraSelectDialog;
    cameraSelectDialog = makeCameraSelect ? makeCameraSelect(this) : nullptr;
    if (!cameraSelectDialog)
        return;
    QDialog *d = cameraSelectDialog;
    connect(this, SIGNAL(setCameraSelectID(int)), d, SLOT(onSetCameraSelectID(int)));
    connect(d, SIGNAL(setSelectedCameraID(int)), this, SLOT(onSetSelectedCameraID(int)));
    connect(d, SIGNAL(showAttentionDialog()), this, SLOT(onShowAttentionDialog()));
    wireDialog(d, withDevice, &UiPtzForm::scaleCameraSelectDialogWidgets);
}

void UiPtzForm::recreateAttentionDialog(bool withClose)
{
    // Building anew also renews the connection to the current camera-select dialog, because the
    // one held by the old dialog ended when its target was deleted. withClose is for the case
    // where the camera-select dialog waits hidden and should return on close.
    delete attentionDialog;
    attentionDialog = makeAttention ? makeAttention(this) : nullptr;
    if (!attentionDialog)
        return;
    QDialog *d = attentionDialog;
    if (cameraSelectDialog)
        connect(d, SIGNAL(resetCameraSelectID()), cameraSelectDialog, SLOT(onResetCameraSelectID()));
    if (withClose)
        connect(d, SIGNAL(dialogClose()), this, SLOT(onAttentionDialogClose()));
    wireDialog(d, true, &UiPtzForm::scaleAttentionDialogWidgets);
}

// Puts the dialog to the right of and a little below pos, or on the other side if it would pass
// the screen edge; each axis is decided alone. With pos (1000, 100), a 400 by 300 dialog and a
// 1920 by 1080 screen, 1000 + 534 + 400 = 1934 is too wide, so x = 1000 - 400 - 20 = 580.
// Downwards 429 fits, so y = 129. An exact fit does not flip.
QPoint UiPtzForm::bindingDialogPlace(QPoint pos, QSize dialog, QSize screen)
{
    const bool right = pos.x() + 534 + dialog.width() > screen.width();
    const bool below = pos.y() + 29 + dialog.height() > screen.height();
    return QPoint(right ? pos.x() - dialog.width() - 20 : pos.x() + 534,
                  below ? pos.y() - dialog.height() - 8 : pos.y() + 29);
}

void UiPtzForm::on_bindingButton_clicked()
{
    // Rebuilt with the device connection and only then given the model word, since a signal
    // emitted earlier would miss the new dialog.
    recreateCameraSelectDialog(true);
    emit setCurrentDevice(ModelTraits::ptzChainWord(deviceName, ModelTraits::PtzChain::CameraSelect));
    if (cameraSelectDialog) {
        // Any large-screen scaling was done during the rebuild, so this is the final size; it is
        // fixed here and used for the placement.
        cameraSelectDialog->setFixedSize(cameraSelectDialog->size());
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->size() : QSize();
        cameraSelectDialog->move(bindingDialogPlace(position, cameraSelectDialog->size(), screenSize));
    }
    if (!camera) {
        if (cameraSelectDialog)
            cameraSelectDialog->show();
        return;
    }
    bindingNumberRead();
    // The choice of camera opens for the new remote, or for the old one while the binding is still
    // camera 1. With the old remote and another number the attention dialog appears instead,
    // without the close connection, so closing it does not open the other dialog.
    if (newRemote || cameraId == 1) {
        emit setCameraSelectID(cameraId);
        if (cameraSelectDialog)
            cameraSelectDialog->show();
        return;
    }
    recreateAttentionDialog(false);
    emit setCurrentDevice(ModelTraits::ptzChainWord(deviceName, ModelTraits::PtzChain::Attention));
    if (attentionDialog)
        attentionDialog->show();
}

void UiPtzForm::onShowAttentionDialog()
{
    // Called by a signal of the camera-select dialog, which is why that dialog is hidden and not
    // rebuilt. The true connects the close signal, so onAttentionDialogClose can bring it back.
    recreateAttentionDialog(true);
    emit setCurrentDevice(ModelTraits::ptzChainWord(deviceName, ModelTraits::PtzChain::Page));
    if (cameraSelectDialog)
        cameraSelectDialog->hide();
    if (attentionDialog)
        attentionDialog->show();
}

void UiPtzForm::onAttentionDialogClose()
{
    if (cameraSelectDialog)
        cameraSelectDialog->show();
}

// Enlarges the dialog and its contents. Each call multiplies the current size, so it may run only
// once for each dialog built.
void UiPtzForm::scaleDialog(QWidget *dialog, double u)
{
    dialog->resize(int(dialog->width() * kLargeScreenFactor), int(dialog->height() * kLargeScreenFactor));
    std::function<int(int)> limit;
    // Used only if the UI scale factor is not 1.0; otherwise scaleDescendants gets an empty
    // function, as the constructor passes for the page. For p = 10 and u = 1.5 the result is 8.7
    // times kLargeScreenFactor, cut to a whole number.
    if (u != 1.0)
        limit = [u](int p) { return int(p * 0.9 * 1.45 * kLargeScreenFactor / u); };
    scaleDescendants(dialog, limit);
}

void UiPtzForm::scaleCameraSelectDialogWidgets()
{
    if (cameraSelectDialog && UVCZirRegistry::instance()->largeScreen)
        scaleDialog(cameraSelectDialog, getUiScaleFactor());
}

void UiPtzForm::scaleAttentionDialogWidgets()
{
    if (attentionDialog && UVCZirRegistry::instance()->largeScreen)
        scaleDialog(attentionDialog, getUiScaleFactor());
}
