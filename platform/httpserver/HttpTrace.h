#pragma once

#include <QLoggingCategory>

// The kit's per-connection and per-request lines (connections taken and
// closed, threads started and ended, request lines, replies). Enabled unless
// the application turns it off; their texts are those of plain debug lines.
Q_DECLARE_LOGGING_CATEGORY(lcHttpTrace)
