#pragma once

#include <QLoggingCategory>

// The play-through application's messages (to standard error, as its other lines).
Q_DECLARE_LOGGING_CATEGORY(lcPlayThrough)
