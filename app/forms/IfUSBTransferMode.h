#pragma once

// Reads the USB data transfer mode the default camera object runs in.
// GUI thread.
class IfUSBTransferMode
{
public:
    IfUSBTransferMode() = default;

    // 0 with the mode stored; -1 (mode untouched) without a default camera
    // object or when the read fails.
    int getTransferMode(int *mode);

    // The mode the pages recommend switching away from.
    static constexpr int kModeToSwitch = 3;
};
