#pragma once

#include <QStringList>
#include <QWidget>

class IfPhone;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QScrollArea;

// The settings page of a HALO61 or HALO63: a live editor of its audio
// processing. Every control change goes to the device at once; Save
// remembers what is shown, Cancel sends the remembered values back, Factory
// Default restores the device's audio settings and reads them again. A read
// that fails at loading leaves its control, its remembered value and the
// device alone. GUI thread; every change is a blocking device request.
class UiSettingHaloForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kReloadAfterDefaultMs = 2000;

    explicit UiSettingHaloForm(QWidget *parent);
    ~UiSettingHaloForm() override;

    // The eight remembered values, in the page's row order.
    struct Remembered
    {
        int gain = 0, echo = 0, noise = 0, keyboard = 0, phoneInJack = 0, expansionMicMute = 0, sleep = 0, ceiling = 0;
    };
    Remembered rememberedValues() const { return remembered; }
    QString deviceNameValue() const { return deviceName; }

signals:
    void setFactoryDefault();

public slots:
    void on_gainCombo_currentIndexChanged(int index);
    void on_aecCombo_currentIndexChanged(int index);
    void on_kbPaperCombo_currentIndexChanged(int index);
    void on_phoneInJackCombo_currentIndexChanged(int index);
    void on_expansionMicMuteCombo_currentIndexChanged(int index);
    void on_wallPowerSleepCombo_currentIndexChanged(int index);
    void on_ceilingMountCombo_currentIndexChanged(int index);
    void onNoiseHorizontalSliderValueChange(int value);
    void onNoiseSuppressionEditTextChange(const QString &text);
    void on_saveButton_clicked();
    void on_cancelButton_clicked();
    void on_defaultButton_clicked();
    void on_defaultButton_pressed();
    void on_defaultButton_released();
    void on_saveButton_pressed();
    void on_saveButton_released();
    void on_cancelButton_pressed();
    void on_cancelButton_released();
    void onloadHaloSetting();
    void onDeviceAdd();
    void onChangeDevice(const QString &name);
    void onResetStyleSheet();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    QFrame *addRow(const QString &frameName, const QString &labelName, const QString &text, QWidget *control);
    QComboBox *addCombo(const QString &frameName, const QString &labelName, const QString &label, const QString &comboName,
                        const QStringList &items);
    void loadDeviceSettings();
    bool namesLoadableModel() const;
    void restore();

    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QSlider *noiseHorizontalSlider = nullptr;
    QLineEdit *noiseSuppressionEdit = nullptr;
    QComboBox *gainCombo = nullptr;
    QComboBox *aecCombo = nullptr;
    QComboBox *kbPaperCombo = nullptr;
    QComboBox *phoneInJackCombo = nullptr;
    QComboBox *expansionMicMuteCombo = nullptr;
    QComboBox *wallPowerSleepCombo = nullptr;
    QComboBox *ceilingMountCombo = nullptr;
    QFrame *expansionMicMuteFrame = nullptr;
    QFrame *wallPowerSleepFrame = nullptr;
    QFrame *ceilingMountFrame = nullptr;
    QPushButton *defaultButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *cancelButton = nullptr;

    IfPhone *phone = nullptr;
    QString deviceName;
    Remembered remembered;
};
