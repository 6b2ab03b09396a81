#pragma once

#include "BluetoothInfoTooltip.h"

// The connected device of a TX38.
class UiInfoThirtyEightForm : public BluetoothInfoTooltip
{
    Q_OBJECT
public:
    explicit UiInfoThirtyEightForm(QWidget *parent = nullptr);
};
