#pragma once

#include <QLoggingCategory>

// The RTSP assistant's log (standard error and the system log).
Q_DECLARE_LOGGING_CATEGORY(lcAssistant)
