/*
 * Sets up the shared Bluetooth tooltip as its ThirtyEight kind.
 */
#include "UiInfoThirtyEightForm.h"

UiInfoThirtyEightForm::UiInfoThirtyEightForm(QWidget *parent)
    : BluetoothInfoTooltip(parent, Kind::ThirtyEight)
{
}
