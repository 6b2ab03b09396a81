#pragma once

#include <QDialog>
#include <QTimer>

class IfPhone;
class QLabel;
class QProgressBar;
class QPushButton;
class UiCountDownForm;

// Auto tune: asks for quiet, counts three seconds down, starts the device's
// tuning, shows its progress and reports the outcome. A tuning without a
// final result after kCheckLimit polls, or one the device refuses to start,
// is stopped and the dialog offers its button again. GUI thread.
class UiAutoTuneDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kCheckLimit = 300; // polls, one a second

    UiAutoTuneDialog(QWidget *parent, const QString &devicePath, const QString &deviceName);
    ~UiAutoTuneDialog() override;

    QLabel *prompt() const { return promptLabel; }
    QPushButton *abortButtonWidget() const { return abortButton; }
    QPushButton *okButtonWidget() const { return okButton; }
    QProgressBar *progressBar() const { return autoTuneProgressBar; }
    UiCountDownForm *countDown() const { return countDownForm; }
    QTimer *countdownTimer() { return &waitTimer; }
    QTimer *progressTimer() { return &checkTimer; }

signals:
    void updateWaitSecond(int second);
    void resetStyleSheet();

public slots:
    void on_okButton_clicked();
    void on_abortButton_clicked();
    void onWaitTimerTick();
    void onCheckTimerTick();
    void onHaloRemoved();
    void onResetStyleSheet();
    void onSignalLanguage(int) {}
    void scaleCountDownDialogWidgets();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    void stopAll();
    void tuningDidNotFinish();

    QLabel *captionLabel = nullptr;
    QLabel *promptLabel = nullptr;
    QPushButton *abortButton = nullptr;
    QPushButton *okButton = nullptr;
    QProgressBar *autoTuneProgressBar = nullptr;
    UiCountDownForm *countDownForm = nullptr;
    IfPhone *phone = nullptr;
    QTimer waitTimer;
    QTimer checkTimer;
    int tickCount = 0;
    int checks = 0;
    bool styleSheetReset = false;
    bool removalHandled = false;
};
