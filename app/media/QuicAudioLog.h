#pragma once

#include <QLoggingCategory>

// The speakerphone audio bridge (packets, client, server mode).
Q_DECLARE_LOGGING_CATEGORY(lcQuicAudio)
