/*
 * Declares one widget that shows the dongle controls as one of seven views and keeps a separate
 * page state beside the view. The dongle is reached through an IfDongleBT pointer, and five member
 * timers sit beside the slots for ticks and button clicks. Scan results leave by signals whose
 * signatures fit the slots of UiSettingListForm, and that form's pairDevice signal fits
 * onPairDevice here.
 */
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

// These types appear here only behind pointers, so forward declarations are enough; QTimer is held
// by value and needs its full header.
class IfDongleBT;
class QFrame;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QRegExpValidator;

// The Zoltlink dongle's settings page: the paired device with Unpair, a scan
// that lists nearby devices on the list page, and pairing from the list or
// by a typed address. It follows the dongle's pairing state once a second
// and reports the paired name's suffix to the hub. GUI thread only.
class UiSettingDongleForm : public QWidget
{
    Q_OBJECT
public:
    // The numbers are fixed because pageState() hands them out as a plain int; reordering them
    // would change what callers compare against.
    enum PageState { PairingListed = 0, Paired = 1, PairingByAddress = 2, AskingUnpair = 3, Unpaired = 4 };
    enum class View { Paired, UnpairQuestion, Unpaired, AddressEntry, PairingListed, PairingByAddress, Failure };
    static constexpr int kTickMs = 1000;
    // In milliseconds: 20000 is 20 seconds, as long as twenty ticks of kTickMs.
    static constexpr int kPairMs = 20000;
    static constexpr int kRefreshDelayMs = 1500;

    explicit UiSettingDongleForm(QWidget *parent = nullptr);
    ~UiSettingDongleForm() override;

    // The part of a name from its first decimal digit on; the whole name without digits.
    static QString suffixOf(const QString &name);

    int pageState() const { return state; }
    View view() const { return currentView; }
    int dongleState() const { return lastDongleState; }
    bool isInitialised() const { return initialised; }
    bool isAdding() const { return adding; }
    QString suffix() const { return deviceSuffix; }
    IfDongleBT *dongle() const { return dongleBT; }
    // These accessors return the address of a member, so the pointer is valid only while the form
    // lives and must not be deleted.
    QTimer *checkTimer() { return &check; }
    QTimer *addTimer() { return &add; }
    QTimer *pairTimer() { return &pair; }
    QTimer *refreshTimer() { return &refresh; }
    QTimer *refreshSettingTimer() { return &refreshSetting; }

signals:
    void switchToDeviceList();
    void switchToPairingStatus();
    void updateDeviceSuffix(bool suffixExisted, QString suffix);
    // UiSettingListForm::onSendScanDevice has the same parameters and drops an address it already
    // holds, until its lists are cleared.
    void sendScanDevice(QString devName, QString devMac);
    void clearBtDeviceList();

public slots:
    void onChangeDevice(QString name, QString devicePath);
    void onPairDevice(QString deviceName, QString deviceMac);
    void onRevScanDev(QString name, QString address);
    void onSwitchToUnScanStatus();
    void onCheckTimerTick();
    void onAddTimerTick();
    void onPairTimerTick();
    void onRefreshTimerTick();
    void onRefreshDongleSetting();
    void on_unpairButton_clicked();
    void on_confirmButton_clicked();
    void on_cancelButton_clicked();
    void on_scanButton_clicked();
    void on_addButton_clicked();
    void on_pairButton_clicked();
    void on_cancelAddingButton_clicked();
    void on_retryButton_clicked();
    void on_stopPairingButton_clicked();

protected:
    // Qt calls this only for objects on which this form was installed as event filter; returning
    // true would keep the event from them.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showView(View view);
    void readPaired();
    void reportSuffix(bool always);
    void clearFields();
    QLabel *addLabel(const char *name, const QString &text, const QRect &place, QWidget *parent = nullptr);
    QPushButton *addButton(const char *name, const char *text, const QRect &place, const char *image, const char *pressedImage,
                           const char *releasedImage, bool colourOnPress);

    IfDongleBT *dongleBT = nullptr;
    // Held by value, the timers are destroyed, and so stopped, before the QWidget base deletes its
    // child widgets.
    QTimer check;
    QTimer add;
    QTimer pair;
    QTimer refresh;
    QTimer refreshSetting;
    QMovie *pairingMovie = nullptr;
    QMovie *failureMovie = nullptr;
    QRegExpValidator *validator = nullptr;

    QLabel *pairedDevicePromptLabel = nullptr;
    QLabel *macAddressPromptLabel = nullptr;
    QLabel *pairedDeviceLabel = nullptr;
    QLabel *macAddressLabel = nullptr;
    QPushButton *unpairButton = nullptr;
    QLabel *unpairPromptLabel = nullptr;
    QPushButton *confirmButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *clearedLabel = nullptr;
    QPushButton *scanButton = nullptr;
    QPushButton *addButtonWidget = nullptr;
    QLabel *pairingPromptLabel = nullptr;
    QLabel *pairingIconLabel = nullptr;
    QLabel *pairingDeviceNameLabel = nullptr;
    QPushButton *stopPairingButton = nullptr;
    QLabel *addPromptLabel = nullptr;
    QFrame *macAddressFrame = nullptr;
    // A Bluetooth address has six octets; the empty braces set all six pointers to null.
    QLineEdit *fields[6] = {};
    QPushButton *pairButton = nullptr;
    QPushButton *cancelAddingButton = nullptr;
    QLabel *pairingDeviceMacLabel = nullptr;
    QPushButton *retryButton = nullptr;

    View currentView = View::Paired;
    bool initialised = false;
    bool adding = false;
    // Starts at Paired (1), in step with currentView, which starts at View::Paired.
    int state = Paired;
    int lastDongleState = 0;
    QString pairingName;
    QString deviceName;
    QString devicePath;
    QString deviceSuffix;
    QString pairedName;
    QString pairedAddress;
};
