#pragma once

#include <QLoggingCategory>

// The virtual speaker's capture path and the speaker sink.
Q_DECLARE_LOGGING_CATEGORY(lcVirtualAudio)
