#pragma once

#include "IfFirmwareDownloader.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class IfDiagnostic;
class IfPhone;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class UiAutoTuneDialog;
class UiFirmwareUpdateDialog;
class UiResetPasswordDialog;
class UiSpeakerphoneDialog;

// The diagnostic page of the speakerphones (HALO61, HALO63 and a HALO63's
// expansion unit): the picture of the connected units with live status
// icons, levels, versions, address and serial number, and the test,
// auto-tune, password, update and troubleshooting actions. Refreshed every
// 2 s while shown. GUI thread; every refresh makes blocking device requests.
//
// A HALO63 with a working Bluetooth module shows its MAC row and the info
// button of its Bluetooth tooltip.
class IfBluetooth;
class UiInfoForm;

class UiDiagnosticHaloForm : public QWidget
{
    Q_OBJECT
public:
    enum class State { Halo61, Halo63, ExpansionHalo, None };
    static constexpr int kRefreshMs = 2000;

    explicit UiDiagnosticHaloForm(QWidget *parent);
    ~UiDiagnosticHaloForm() override;

    // The archiver run by absolute path.
    void setArchiver(const QString &program) { archiver = program; }

    // State, for the hub and the tests.
    State state() const { return shownState; }
    QString pictureName() const { return picture; }
    QString deviceNameValue() const { return deviceName; }
    bool isFirmwareKnown() const { return firmwareKnown; }
    bool hasUnitsPresent() const { return unitsPresent; }
    int cachedCount() const { return cachedUnitCount; }
    QTimer *refreshTimer() { return &timer; }
    UiSpeakerphoneDialog *testDialog() const;
    UiAutoTuneDialog *autoTuneDialog() const;
    UiResetPasswordDialog *resetPasswordDialog() const;
    UiFirmwareUpdateDialog *updateDialog() const;
    // The update link's address.
    QString updateAddress() const;

signals:
    // The hub calls ready on this thread once it has a picture to take, or
    // waitMs has passed; the bundle then asks for it with captureCamera.
    void pictureWanted(int waitMs, std::function<void()> ready);
    void captureCamera(QString path);
    void haloRemoved();
    void resetStyleSheet();
    void signalLanguage(int language);
    void setSpeakerphoneStatus(bool isSpeakerphoneConnected);
    void ispReboot(bool booting);

public slots:
    void onUpdateUiContent();
    void onUpdateAudioUi(bool force);
    void onTimerUpdateAudioUi();
    void onUpdateExpansionHaloDiagnostic();
    void onChangeDevice(QString name, QString devicePath);
    void onResetStyleSheet();
    void onSignalLanguage(int language);
    void scaleUpdateWidgets();
    void scaleTestSpeakerphoneDialogWidgets();
    void scaleUpdateDialogWidgets();
    void scaleAutoTuneDialogWidgets();
    void scaleInfoDialogWidgets();

    void on_testSpeakerphoneButton_clicked();
    void on_autoTuneSpeakerphoneButton_clicked();
    void on_resetPasswordButton_clicked();
    void on_updateButton_clicked();
    void on_updateLabel_linkActivated(const QString &link);
    void on_getProcessButton_clicked();
    void on_infoButton_clicked();

    void on_testSpeakerphoneButton_pressed();
    void on_testSpeakerphoneButton_released();
    void on_autoTuneSpeakerphoneButton_pressed();
    void on_autoTuneSpeakerphoneButton_released();
    void on_getProcessButton_pressed();
    void on_getProcessButton_released();
    void on_updateButton_pressed();
    void on_updateButton_released();
    void on_resetPasswordButton_pressed();
    void on_resetPasswordButton_released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    QLabel *makeLabel(const QString &name, const QString &text, const QRect &geometry);
    QPushButton *makeButton(const QString &name, const QString &text, const QRect &geometry);
    State chooseState() const;
    void refreshHalo61(double s);
    void refreshHalo63(double s);
    void setIcon(QLabel *label, const QString &file);
    void place(QWidget *w, int x, int y, int width, int height, double s);
    // The logs and the archive; the work folder goes with the last owner of it.
    static void finishBundle(const QString &archiver, const QString &folder, const QString &work);

    // Widgets.
    QLabel *connectionLabel = nullptr;
    QLabel *haloStatusLabel = nullptr;
    QLabel *powerBankLabel = nullptr;
    QLabel *phoneStatusLabel = nullptr;
    QLabel *micLabels[4] = {};
    QLabel *speakerLabel = nullptr;
    QLabel *microphoneLabel = nullptr;
    QProgressBar *speakerProgressBar = nullptr;
    QProgressBar *microphoneProgressBar = nullptr;
    QLabel *swVersionLabel = nullptr;
    QLabel *fwVersionLabel = nullptr;
    QLabel *updateLabel = nullptr;
    QLabel *ipAddressLabel = nullptr;
    QLabel *serialNumberLabel = nullptr;
    QLabel *btMacLabel = nullptr;
    QPushButton *testSpeakerphoneButton = nullptr;
    QPushButton *autoTuneSpeakerphoneButton = nullptr;
    QPushButton *getProcessButton = nullptr;
    QPushButton *updateButton = nullptr;
    QPushButton *resetPasswordButton = nullptr;
    QPushButton *infoButton = nullptr;
    IfBluetooth *bluetooth = nullptr;
    UiInfoForm *infoForm = nullptr;
    void refreshBluetooth();

    QPointer<UiSpeakerphoneDialog> speakerphoneDialog;
    QPointer<UiFirmwareUpdateDialog> firmwareUpdateDialog;
    QPointer<UiAutoTuneDialog> autoTune;
    QPointer<UiResetPasswordDialog> resetPassword;
    IfFirmwareDownloader downloader;
    QTimer timer;
    QMovie *movie = nullptr;
    IfPhone *phone = nullptr;
    IfDiagnostic *diagnostic = nullptr;

    QString deviceName;
    QString devicePath;
    QString picture;
    State shownState = State::None;
    bool firmwareKnown = false;
    bool dialogStyleReset = false;
    bool updateStyleReset = false;
    bool largeLayout = false;
    bool unitsPresent = false;
    int language = 0;
    int cachedUnitCount = -1;
    QString archiver = QStringLiteral("/usr/bin/zip");
};
