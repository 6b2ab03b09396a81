#pragma once

#include "BluetoothPairingDialog.h"

class QLabel;
class QPushButton;

// The RL21's Bluetooth test dialog: its module answers on the extension
// unit; besides the connected device it lists the four remembered devices of
// the pair memory and can clear it. Attempts last 60 s.
class UiBluetoothDialog : public BluetoothPairingDialog
{
    Q_OBJECT
public:
    static constexpr int kPairMs = 60000;

    explicit UiBluetoothDialog(QWidget *parent = nullptr);
    void setRememberedDevices(const QString &first, const QString &second, const QString &third, const QString &fourth);

public slots:
    void on_clearButton_clicked();
    void on_clearButton_pressed();
    void on_clearButton_released();

protected:
    void refreshCurrentNames() override;
    void refreshRemembered() override;

private:
    QLabel *remembered[4] = {};
    QPushButton *clearButton = nullptr;
};
