#pragma once

#include "BluetoothInfoTooltip.h"

// The module text and the connected devices of an RL21, TX35+ or HALO63.
class UiInfoForm : public BluetoothInfoTooltip
{
    Q_OBJECT
public:
    explicit UiInfoForm(QWidget *parent = nullptr);
};
