#pragma once

#include <QString>

// The newest firmware on offer for one product line and update section, as
// the update check found it.
struct OtaFirmwareInfo
{
    QString ProductTag;
    QString UpdateSection;
    QString Version;
    QString ForceUpdateStartVersion;
    QString ForceUpdateEndVersion;
};
