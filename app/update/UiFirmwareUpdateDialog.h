#pragma once

#include "IfFirmwareDownloader.h"
#include "IniSettings.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>

class KespaZirFWUpdater;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QMovie;
class UiFwUpdateProcess;
namespace Ui {
class UiFirmwareUpdateDialog;
}

// The intervals of the dialog's timers and single shots, in one place so
// tests can scale them.
struct FirmwareDialogIntervals
{
    int dotMs = 1000;
    int reprogramMs = 1000;
    int reprogramPowerMs = 3000;
    int restartTickMs = 2000;
    int abNormalMs = 2000;
    int okRestartMs = 500;
    int kespaStatusMs = 2000;
    int restartShortMs = 5000;
    int restartRebootMs = 20000;
    int restartSpeakerMs = 35000;
    int restartLongMs = 90000;
    int restartKespaMs = 30000;
};

// What the dialog asks of the user: the in-use warning and the file choice.
class FirmwareDialogUser
{
public:
    virtual ~FirmwareDialogUser() = default;
    virtual void warn(QWidget *parent, const QString &title, const QString &text);
    virtual QString chooseFile(QWidget *parent, const QString &title, const QString &filter);
};

// Carries the firmware update of one device from the check to its restart:
// the check against the update configuration, the package download with its
// CRC and unpacking, the upload through the worker or the professional
// line's library, and the flashing phases until the device is back. Every
// step goes out as a short text through updateMsg. Lives on the GUI thread.
class UiFirmwareUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    enum State { StateIdle = 0, StateChecked = 1, StateDownloading = 2, StateUploading = 3, StateUpdating = 4, StateFailed = 5 };

    explicit UiFirmwareUpdateDialog(QWidget *parent = nullptr);
    ~UiFirmwareUpdateDialog() override;

    void prepareCheck();
    void showCheckingMessage();
    void showDeviceNotFound();
    void setNetworkConnected(bool connected) { networkReachable = connected; }
    // Places the widgets of the wide layout once onResetStyleSheet chose it.
    void applyResetGeometry();
    bool isWideLayout() const { return wideLayout; }
    void showCheckResult();
    QString readConfig(const QString &key);
    QString readExpansionConfig(const QString &key);
    QString getSectionCode(int firmwareType) const;
    void startUpload(const QString &fwFileName, const QString &fwFilePath);

    void setIntervals(const FirmwareDialogIntervals &intervals);
    // Takes ownership; null restores the message box and file dialog.
    void setUser(FirmwareDialogUser *user);
    // A monotonic clock in milliseconds; null restores the steady clock.
    void setClock(std::function<qint64()> clock);

    QString deviceName;
    int state = StateChecked;
    bool silent = false;
    QString currentVersion;
    QString newVersion;
    int deviceCount = 0;
    int restartTicks = 0;
    int deviceMissingTicks = 0;
    int reprogramStatusCount = 0;

    // The progress of an ISP status text (digits at 0 and 2) and its last
    // byte in a window; 0 without a part count.
    static int reprogramPercent(const char *text, int lastByte, int low, int high);
    // The refusal reason of an ISP error text: the digit before its last
    // comma; -1 without one.
    static int refusalReason(const char *text);
    // One poll of the professional line's library: its status and progress.
    void applyLibraryStatus(int status, int progress);
    bool restartPending() const { return restartShot.isActive(); }
    // The armed restart wait in milliseconds; -1 when none is armed.
    int restartWaitMs() const { return restartShot.isActive() ? restartShot.interval() : -1; }
    // Whether the device's ISP status is polled, and whether the power phase runs.
    bool reprogramPolling() const { return reprogramTimer.isActive(); }
    bool powerPhaseRunning() const { return reprogramPowerTimer.isActive(); }
    // The restart check's tick limit of a model.
    static int restartLimit(const QString &deviceName);
    // A result word with what the system knows of its cause: "WORD:reason",
    // commas of the reason turned into semicolons.
    static QString resultWithReason(const QString &word, const QString &reason);

signals:
    void cancelDownloading();
    void updateFirmwareVersion();
    void firmwareUpload(QString deviceName, QString fwFileName, QString fwFilePath, QString OriDevice, int zirId);
    void ispReboot(bool booting);
    void updateMsg(QString msg);
    void updateFWing(bool isping);
    void NotifyVideoChangeEvent();
    void ispCompleted();

public slots:
    void onResetStyleSheet();
    void onSilentUpdate(QString zirName, QString Url, int ZirId);
    void on_cancelButton_clicked();
    void on_okButton_clicked();
    void on_downloadUpdateButton_clicked();
    void on_manualUpdateButton_clicked();
    void on_remindCheck_toggled(bool checked);
    void onDotTimerTimeout();
    void onReprogramTimerTimeout();
    void onReprogramPowerTimerTimeout();
    void onRestartTimerTimeout();
    void onAbNormalTimeout();
    void onKespaZirUpdateStatusTimerTimeout();
    void onSaveFileToDisk(bool status, int phase);
    void onSendPercentage(int percentage);
    void onNetworkIdle();
    void onNetworkNoResponding();
    void onUploadFinish(int state);
    void onFirmwareCheckResult(bool isValid);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showFailurePage(const QString &text);
    // A widget's rectangle in the normal and in the wide layout.
    void place(QWidget *widget, const QRect &normal, const QRect &wide);
    void placeButton(QWidget *button, bool right);
    void startRestartWait(int ms);
    void restoreWindowFlags();
    // Cancel and closing: the download and the upload stop, the device's ISP abort.
    void stopEverything();
    void packageReady();
    // The upload page; false (device-not-found page) when the device is gone.
    bool enterUploadPage();
    bool unpackPackage(const QString &package);
    QString configFileName();
    bool kespaDevice();
    void finishKespaPoll();
    QString modelForWarning(bool manual) const;
    bool warnWhenInUse(bool manual);
    void showDialog();
    // The silent update once the configuration is in (or none was needed).
    void continueSilentUpdate(const QString &Url);

    Ui::UiFirmwareUpdateDialog *ui;
    IfFirmwareDownloader downloader;
    UiFwUpdateProcess *uploadWorker = nullptr;
    QTimer dotTimer;
    QTimer reprogramTimer;
    QTimer reprogramPowerTimer;
    QTimer restartTimer;
    QTimer abNormalTimer;
    QTimer kespaStatusTimer;
    QThread statusThread;
    // Monotonic: the ten-minute countdown is not thrown by a clock change.
    std::function<qint64()> clock;
    qint64 abnormalSince = -1;
    QTimer restartShot;
    FirmwareDialogIntervals intervals;
    FirmwareDialogUser *user = nullptr;
    QString dots = QStringLiteral(".");
    QString packageSource;
    QString serialNumber;
    IniSettings settings;
    int cameraIndex = 255;
    int productId = 0;
    bool networkReachable = true;
    bool wideLayout = false;
    QMovie *replugMovie = nullptr;
    QString fwFileName;
    QString fwFilePath;
    KespaZirFWUpdater *fwUpdater = nullptr;
    // This dialog asked the library to check its file and waits for the answer.
    bool awaitingCheck = false;
    QMetaObject::Connection silentWatch;
    QMetaObject::Connection silentEnd;
    // Why the last package was not unpacked.
    QString refusal;
};
