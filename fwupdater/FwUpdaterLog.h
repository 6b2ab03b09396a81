#pragma once

#include <QLoggingCategory>

// The library's debug output: lines that go to the debug output only, never
// to its own log file.
Q_DECLARE_LOGGING_CATEGORY(lcFwUpdater)
