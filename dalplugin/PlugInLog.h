#pragma once

#include <QLoggingCategory>

// The plug-in's log: every line begins "ZoltVirtualZir: ".
Q_DECLARE_LOGGING_CATEGORY(lcDalPlugIn)

#define ZVZ_LOG(...) qCInfo(lcDalPlugIn, __VA_ARGS__)
