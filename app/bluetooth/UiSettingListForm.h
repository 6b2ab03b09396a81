#pragma once

#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

// The Bluetooth devices the dongle found in the current scan, newest first,
// each row with a Pair button; twenty rows are shown, older entries stay in
// the lists. GUI thread only.
class UiSettingListForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRows = 20;
    static constexpr int kRowHeight = 31;

    explicit UiSettingListForm(QWidget *parent = nullptr);

    QStringList names() const { return deviceNames; }
    QStringList addresses() const { return deviceAddresses; }
    // Row 1 to 20 as shown: its frame (visibility), name label and Pair button.
    QFrame *rowFrame(int row) const { return rows[row - 1].frame; }
    QLabel *rowLabel(int row) const { return rows[row - 1].label; }
    QPushButton *rowButton(int row) const { return rows[row - 1].button; }

signals:
    void switchToUnpairedStatus();
    void pairDevice(QString deviceName, QString deviceMac);

public slots:
    void onSendScanDevice(QString deviceName, QString deviceMac);
    void onClearBtDeviceList();
    void on_cancelButton_clicked();
    void on_cancelButton_pressed();
    void on_cancelButton_released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        QFrame *frame = nullptr;
        QLabel *label = nullptr;
        QPushButton *button = nullptr;
    };
    void pairRow(int row);
    void setRowButtonImage(int row, bool pressed);
    void setCancelImage(bool pressed);

    Row rows[kRows];
    QWidget *contents = nullptr;
    QScrollArea *scrollArea = nullptr;
    QPushButton *cancelButton = nullptr;
    QStringList deviceNames;
    QStringList deviceAddresses;
};
