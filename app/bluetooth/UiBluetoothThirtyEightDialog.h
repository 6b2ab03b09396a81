#pragma once

#include <QDialog>
#include <QTimer>

class IfBluetooth;
class QLabel;
class QPushButton;

// The TX38's Bluetooth test dialog, three pages: the connected device with
// Unpair, the unpair question, and the pairing prompt. While the module is
// idle the dialog keeps starting pairing attempts of two minutes. Closing
// the window stops both timers, and no attempt starts after it: a closed
// dialog must not leave the module pairable unseen. Camera index 0; GUI
// thread only.
class UiBluetoothThirtyEightDialog : public QDialog
{
    Q_OBJECT
public:
    enum PageNumber { ConnectedPage = 1, UnpairPage = 2, PromptPage = 3 };
    static constexpr int kPairMs = 120000;
    static constexpr int kCheckMs = 1000;
    static constexpr int kCamera = 0;

    explicit UiBluetoothThirtyEightDialog(QWidget *parent = nullptr);

    void setLinkState(int state) { linkState = state; }
    void updatePage();
    void setCurrentDevice(const QString &name);

    int currentPage() const { return page; }
    int storedLinkState() const { return linkState; }
    QTimer *pairTimer() { return &pair; }
    QTimer *checkTimer() { return &check; }
    IfBluetooth *bluetooth() const { return bt; }
    bool isRestyled() const { return restyled; }
    int language() const { return languageIndex; }

public slots:
    void onResetStyleSheet();
    void onSignalLanguage(int language);
    void onPairTimerTick();
    void onCheckTimerTick();
    void on_unpairButton_clicked();
    void on_confirmButton_clicked();
    void on_cancelButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void showPage(int number);
    void startAttempt();
    int readLinkState();
    void stopTimers();

    IfBluetooth *bt = nullptr;
    QTimer pair;
    QTimer check;
    QLabel *promptLabel = nullptr;
    QLabel *pairedDevicePromptLabel = nullptr;
    QLabel *pairedDeviceLabel = nullptr;
    QPushButton *unpairButton = nullptr;
    QLabel *unpairPromptLabel = nullptr;
    QPushButton *confirmButton = nullptr;
    QPushButton *cancelButton = nullptr;
    bool restyled = false;
    bool closed = false;
    int languageIndex = -1;
    int linkState = -1;
    int page = -1;
};
