/*
 * Sets up the shared Bluetooth tooltip as its Info kind.
 */
#include "UiInfoForm.h"

UiInfoForm::UiInfoForm(QWidget *parent)
    : BluetoothInfoTooltip(parent, Kind::Info)
{
}
