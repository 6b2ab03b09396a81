#pragma once

#include <QString>

// The statuses every protocol reports.
namespace MicrophoneWords {
inline QString soundStart() { return QStringLiteral("SoundStart"); }
inline QString soundEnd() { return QStringLiteral("SoundEnd"); }
constexpr int kChannels = 8;
constexpr int kChannelSlots = 16;
} // namespace MicrophoneWords
