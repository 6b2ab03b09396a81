#pragma once

#include "zoltQUIC.h"

class IniSettings;

// The bridge's trust anchor and server-mode credentials from the settings
// file, with their defaults.
namespace ZoltQuicSettings {

// A pin that is not 64 hex digits is ignored: the check falls back to the
// CA file or the system store, never to no check.
ZoltQuicTrust trust(const IniSettings& settings);
ZoltQuicServerSettings server(const IniSettings& settings);

} // namespace ZoltQuicSettings
