/*
 * Builds the pairing test window for a module that is reached over audio-class HID and shows both
 * connected names read that way. The constructor selects this transport for the inherited
 * interface object, and the abort hook puts the extension unit back. Resetting the style lets the
 * base class act first and then gives four step texts their own look.
 */
#include "UiBluetoothPlusDialog.h"

#include "BluetoothModels.h"
#include "IfBluetooth.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

UiBluetoothPlusDialog::UiBluetoothPlusDialog(QWidget *parent)
    : BluetoothPairingDialog(parent, "UiBluetoothPlusDialog", kPairMs)
{
    // The interface object starts out on the extension unit, so the transport has to be chosen
    // before the first request.
    bt->setTransport(IfBluetooth::AudioHid);
    resize(816, 380);
    QLabel *picture = addLabel("label", QString(), QRect(30, 30, 160, 120));
    picture->setStyleSheet(QStringLiteral("QLabel#label{border-image:url(:/images/bin/images/bluetoothPlus.png);}"));
    addLabel("label_2", text("Step 1"), QRect(220, 20, 100, 24));
    addLabel("label_3", text(BluetoothModels::plusStepOneText()), QRect(220, 46, 400, 24));
    QLabel *icon = addLabel("label_4", QString(), QRect(625, 46, 24, 24));
    icon->setStyleSheet(QStringLiteral("QLabel#label_4{border-image:url(:/images/bin/images/manualPairing.png);}"));
    addLabel("label_5", text("will"), QRect(655, 46, 40, 24));
    addLabel("label_6", text("start flashing."), QRect(220, 72, 200, 24));
    addLabel("label_7", text("Step 2"), QRect(220, 104, 100, 24));
    addLabel("label_8", text(BluetoothModels::plusStepTwoText()), QRect(220, 130, 560, 48));
    addLabel("label_9", text("Currently Paired Device"), QRect(30, 200, 360, 24));
    currentFirstDeviceLabel = addLabel("currentFirstDeviceLabel", text("No bluetooth device is paired."), QRect(30, 230, 360, 24));
    currentSecondDeviceLabel = addLabel("currentSecondDeviceLabel", QString(), QRect(30, 256, 360, 24));
    for (QLabel *l : {currentFirstDeviceLabel, currentSecondDeviceLabel})
        l->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(128, 128, 128);}").arg(l->objectName()));
    bluetoothPairingLabel = addLabel("bluetoothPairingLabel", QString(), QRect(400, 230, 40, 40));
    bluetoothPairingLabel->hide();
    manualButton = addButton("manualButton", "Manual Pairing", QRect(30, 316, 212, 40));
    abortButton = addButton("abortButton", "Abort Diagnostic", QRect(574, 316, 212, 40));
    // Works on the children present now, so the named buttons must have been created above.
    QMetaObject::connectSlotsByName(this);
}

// Both labels take what was read, so an empty second name blanks its line. The last two strings
// merely complete the call, which does not write them. After a failed read the labels stay as they
// are.
void UiBluetoothPlusDialog::refreshCurrentNames()
{
    QString n1, n2, n3, n4;
    if (bt->getPairedDevicesHid(n1, n2, n3, n4, kCamera) != 0)
        return;
    currentFirstDeviceLabel->setText(n1);
    currentSecondDeviceLabel->setText(n2);
}

void UiBluetoothPlusDialog::beforeAbort()
{
    bt->setTransport(IfBluetooth::ExtensionUnit);
}

void UiBluetoothPlusDialog::onResetStyleSheet()
{
    // Called first so that the sheets set below are the ones that remain on these labels.
    BluetoothPairingDialog::onResetStyleSheet();
    for (const char *name : {"label_3", "label_5", "label_6", "label_8"}) {
        if (QLabel *l = findChild<QLabel *>(QLatin1String(name)))
            l->setStyleSheet(QStringLiteral("QLabel#%1{color:rgb(0, 0, 0); font-size: 7pt;}").arg(QLatin1String(name)));
    }
}
