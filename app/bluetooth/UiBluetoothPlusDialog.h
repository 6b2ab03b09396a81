#pragma once

#include "BluetoothPairingDialog.h"

// The TX35+'s Bluetooth test dialog: its module answers on audio-class HID
// reports; it shows the connected device's names. Attempts last 2 minutes;
// Abort leaves the interface it drives on the extension-unit transport.
class UiBluetoothPlusDialog : public BluetoothPairingDialog
{
    Q_OBJECT
public:
    static constexpr int kPairMs = 120000;

    explicit UiBluetoothPlusDialog(QWidget *parent = nullptr);

public slots:
    void onResetStyleSheet() override;

protected:
    void refreshCurrentNames() override;
    void beforeAbort() override;
};
