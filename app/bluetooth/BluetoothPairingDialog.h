#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class IfBluetooth;
class QLabel;
class QMovie;
class QPushButton;

// The common part of the RL21 and TX35+ pairing dialogs: a state timer that
// polls the module once a second while the dialog is open, Manual Pairing
// (one attempt of fixed length with an animation and a once-a-second check)
// and Abort Diagnostic. All requests use camera index 0. Closing the window
// in any way stops the three timers: a closed dialog sends nothing more.
// GUI thread only.
class BluetoothPairingDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kCheckMs = 1000;
    static constexpr int kStateMs = 1000;
    static constexpr int kCamera = 0;

    // The dialog drives this object from now on; the caller keeps it.
    void setBluetooth(IfBluetooth *bluetooth);
    IfBluetooth *currentBluetooth() const { return bt; }
    void setCurrentDevice(const QString &name);

    QTimer *pairTimer() { return &pair; }
    QTimer *checkTimer() { return &check; }
    QTimer *stateTimer() { return &state; }
    int linkState() const { return lastLinkState; }
    bool isRestyled() const { return restyled; }
    int language() const { return languageIndex; }

public slots:
    void onPairTimerTick();
    void onCheckTimerTick();
    void onStateTimerTick();
    virtual void onResetStyleSheet();
    void onSignalLanguage(int language);
    void on_manualButton_clicked();
    void on_abortButton_clicked();
    void on_manualButton_pressed();
    void on_manualButton_released();
    void on_abortButton_pressed();
    void on_abortButton_released();

protected:
    BluetoothPairingDialog(QWidget *parent, const char *objectName, int pairMs);
    ~BluetoothPairingDialog() override;

    // The names part of the state tick, by the module's transport.
    virtual void refreshCurrentNames() = 0;
    // Called by every state tick after the names.
    virtual void refreshRemembered() {}
    // Runs before the timers stop on Abort.
    virtual void beforeAbort() {}

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

    QPushButton *addButton(const char *name, const char *text, const QRect &place);
    QLabel *addLabel(const char *name, const QString &text, const QRect &place);
    void setButtonImage(QPushButton *button, bool pressed);
    void watchButton(QPushButton *button);
    void stopTimers();
    QString text(const char *source) const;

    IfBluetooth *bt = nullptr;
    QLabel *currentFirstDeviceLabel = nullptr;
    QLabel *currentSecondDeviceLabel = nullptr;
    QLabel *bluetoothPairingLabel = nullptr;
    QPushButton *manualButton = nullptr;
    QPushButton *abortButton = nullptr;
    bool restyled = false;
    int languageIndex = -1;
    int lastLinkState = -1;

private:
    IfBluetooth *own = nullptr;
    QMovie *movie = nullptr;
    QTimer pair;
    QTimer check;
    QTimer state;
    int pairMs;
    bool closed = false;
};
