#pragma once

#include "IniSettings.h"
#include "hotkeys/RepeatTimer.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>

class IfBluetooth;
class IfCamera;
class QDialog;
namespace Ui {
class UiPtzForm;
}

// The PTZ page of the window: moves the camera while its pad and zoom
// buttons are held, turns the global PTZ hot keys into moves, presets and
// smart framing, shows the backlight control for the model, and keeps the
// collapsible remote-control panel whose state lives in an INI key.
class UiPtzForm : public QWidget
{
    Q_OBJECT
public:
    explicit UiPtzForm(QWidget *parent = nullptr);
    ~UiPtzForm() override;

    void refreshRemoteRemind();
    void refreshBacklightAndBluetooth();
    void refreshRemoteControlType();

    // Single-shot delays (hot-key stop checks, retries) run on timers of this
    // factory; Qt timers unless replaced.
    void setTimerFactory(RepeatTimerFactory factory);
    // Makers of the two binding dialogs (the camera-select and attention
    // dialogs unless replaced); without one that dialog is not made.
    using DialogFactory = std::function<QDialog *(QWidget *parent)>;
    void setDialogFactories(DialogFactory cameraSelect, DialogFactory attention);

    // Reads the firmware version text of a camera; without one the text is
    // empty, so the remote-control panel is not offered.
    using VersionReader = std::function<QString(int cameraIndex)>;
    void setFirmwareVersionReader(VersionReader reader) { readVersion = std::move(reader); }

    Ui::UiPtzForm *form() const { return ui; }
    // The Bluetooth pairing attempt's two timers.
    QTimer *bluetoothPairTimer() { return &pairTimer; }
    QTimer *bluetoothCheckTimer() { return &checkTimer; }
    QDialog *cameraSelect() const { return cameraSelectDialog; }
    QDialog *attention() const { return attentionDialog; }
    QString currentRemoteRemind() const { return remoteRemind; }
    bool isNewRemote() const { return newRemote; }
    bool isCameraSelectEnabled() const { return cameraSelectEnabled; }
    bool isDiagnosticMode() const { return diagnosticMode; }
    int boundCamera() const { return cameraId; }
    int lastHotKey() const { return lastKey; }
    QString binding() const { return bindingText; }

    static constexpr int kRemoteRemindClosedY = 304;
    // Where the binding dialog of size dialog opens beside a window at pos.
    static QPoint bindingDialogPlace(QPoint pos, QSize dialog, QSize screen);
    // Large-screen scaling of a dialog: its size, its descendants' places and
    // sizes, and fonts shrunk for the UI scale factor u.
    static void scaleDialog(QWidget *dialog, double u);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void finishDiagnostic();
    void setCameraSelectID(int irID);
    void setCurrentDevice(QString name);
    void resetStyleSheet();
    void signalLanguage(int language);
    void openRemoteControl();
    void closeRemotecontrol();
    void pressRemoteControl(QString remind);
    void switchWDR();

public slots:
    void on_controlUpButton_clicked();
    void on_controlRightButton_clicked();
    void on_controlDownButton_clicked();
    void on_controlLeftButton_clicked();
    void on_zoomInButton_clicked();
    void on_zoomOutButton_clicked();
    void on_controlUpButton_pressed();
    void on_controlUpButton_released();
    void on_controlRightButton_pressed();
    void on_controlRightButton_released();
    void on_controlDownButton_pressed();
    void on_controlDownButton_released();
    void on_controlLeftButton_pressed();
    void on_controlLeftButton_released();
    void on_zoomInButton_pressed();
    void on_zoomInButton_released();
    void on_zoomOutButton_pressed();
    void on_zoomOutButton_released();
    void on_diagnosticButton_pressed();
    void on_diagnosticButton_released();
    void on_diagnosticButton_clicked();
    void on_bindingButton_pressed();
    void on_bindingButton_released();
    void onAttentionDialogClose();
    void on_bindingButton_clicked();
    void onTestCamera();
    void onSetFactoryDefault();
    void onResetStyleSheet();
    void scaleAttentionDialogWidgets();
    void scaleCameraSelectDialogWidgets();
    void onSignalLanguage(int language);
    void onChangeDevice(QString name, QString devicePath);
    void onChangePosition(int posX, int posY);
    void onEnableCameraSelect(bool enabled);
    void onSetSelectedCameraID(int irID);
    void onShowAttentionDialog();
    void onloadCameraSetting();
    void onAbortDiagnostic();
    void on_backLightCheck_toggled(bool checked);
    void on_KeyRelease();
    void on_HotKeyProcedure(int key, bool pressed);
    void on_backLightControlCombo_currentIndexChanged(int index);
    void on_newRemoteControlButton_clicked();
    void on_oldRemoteControlButton_clicked();
    void on_remoteRemindButton_clicked();
    void on_remoteRemindButton_pressed();
    void on_smartFrameButton_clicked();
    void on_bluetoothButton_clicked();
    void onPairTimerTick();
    void onCheckTimerTick();

private:
    double scale() const;
    QRect scaled(int x, int y, int w, int h) const;
    void singleShot(int ms, void (UiPtzForm::*slot)());
    void fillBacklightCombo();
    QString readRemoteRemind();
    void hideRemotePanel();
    void showChooser(bool shown);
    void placeBinding(const QRect &label, const QRect &button);
    void setRemindToggle(bool open, bool scaledPlace);
    void bindingNumberRead();
    void setPadPicture(const QString &picture);
    // art is the pad label or the wide button itself.
    void startMove(QWidget *art, const QString &picture, int (IfCamera::*move)(int));
    void stopMove(QWidget *art, void (IfCamera::*stop)(int));
    void hideBacklightAndPairing();
    void followRemoteForModel();
    void readBindingText();
    void hidePanelUnlessOffered();
    void setWidePicture(QWidget *button, bool down);
    void setRemoteTypeArtwork(int state);
    void recreateCameraSelectDialog(bool withDevice);
    void wireDialog(QDialog *dialog, bool withDevice, void (UiPtzForm::*scaleIt)());
    void recreateAttentionDialog(bool withClose);
    void layOutCameraTest();
    int currentCamera() const;

    Ui::UiPtzForm *ui = nullptr;
    IfCamera *camera = nullptr;
    // Not built in this program yet: the pairing button's module interface
    // and the firmware-version reader stay absent.
    IfBluetooth *bluetooth = nullptr;
    QObject *firmwareDownloader = nullptr;
    IniSettings iniSettings;
    QDialog *cameraSelectDialog = nullptr;
    QDialog *attentionDialog = nullptr;
    DialogFactory makeCameraSelect;
    DialogFactory makeAttention;
    QString deviceName;
    QString bindingText;
    QStringList backlightItems;
    QString remoteRemind;
    QTimer pairTimer;
    QTimer checkTimer;
    bool styleReset = false;
    bool cameraSelectEnabled = false;
    bool ctrlDown = false;
    bool altDown = false;
    bool keyRepeat = false;
    bool diagnosticMode = false;
    bool newRemote = false;
    int language = 0;
    int lastKey = -1;
    QPoint position;
    int cameraId = -1;
    int linkState = -1;
    QString designerSheets[8];
    VersionReader readVersion;
    RepeatTimerFactory timers;
    std::list<std::unique_ptr<RepeatTimer>> pending;
};
