#pragma once

// Which kind of rectangles the smart points are; the plug-in passes the raw value.
enum class SmartViewMode : int { head = 0, body = 1, none = 2 };

// False for a raw value that names no case.
inline bool smartViewModeFromRaw(int raw, SmartViewMode *mode)
{
    if (raw < 0 || raw > 2)
        return false;
    *mode = SmartViewMode(raw);
    return true;
}
