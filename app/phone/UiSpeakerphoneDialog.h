#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

class IfSpeakerPhone;
class QLabel;
class QMessageBox;
class QPushButton;

// The speakerphone test: after a tone the device records ten seconds and
// plays them back while a level meter moves; a hidden link (Control+D)
// starts the audio dump, whose countdown and outcome boxes are shared by
// every dialog of this class. GUI thread.
class UiSpeakerphoneDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kDumpCountdown = 60;

    UiSpeakerphoneDialog(QWidget *parent, const QString &device, const QString &deviceName);
    ~UiSpeakerphoneDialog() override;

    IfSpeakerPhone *speakerPhoneObject() const { return speakerPhone; }
    QString deviceNameValue() const { return deviceName; }
    bool isSpeakerphoneConnected() const { return speakerphoneConnected; }
    QTimer *recordWaitTimer() { return &waitTimer; }
    QTimer *dumpTimeout() { return &dumpTimeoutTimer; }
    QTimer *dumpTick() { return &dumpTickTimer; }
    // The open dump box (countdown or outcome), null when none.
    static QMessageBox *dumpBox();
    // The picture chosen for the model, "" for the default one.
    QString pictureName() const { return picture; }

public slots:
    void on_startButton_clicked();
    void on_finishButton_clicked();
    void on_dumpButton_clicked(int zirId);
    void on_audioDumpLabel_linkActivated(const QString &link);
    void onWaitTimerTick();
    void onRecordFinish();
    void onPlayFinish();
    void onDumpFinish(bool fileWritten);
    void onDumpTimeout();
    void onDumpRec();
    void onUpdateVolume(int level);
    void onResetStyleSheet();
    void onSignalLanguage(int language);
    void onSetSpeakerphoneStatus(bool connected);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildForm();
    void unplugWarning();
    void setButtonsEnabled(bool on);
    void showDumpOutcome(bool fileWritten);

    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *volumeLabel = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *finishButton = nullptr;
    QLabel *audioDumpLabel = nullptr;

    IfSpeakerPhone *speakerPhone = nullptr;
    QString deviceName;
    QString picture;
    bool speakerphoneConnected = false;
    QTimer waitTimer;
    QTimer dumpTimeoutTimer;
    QTimer dumpTickTimer;
    int dumpCountdown = 0;
};
