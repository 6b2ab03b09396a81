#pragma once

// The web server's per-connection and per-request lines (connections taken
// and closed, request lines, replies) stay out of the agent log unless
// tevo_setting_info.ini holds [SETTING] webDebugLog=Yes. Read once at start;
// QT_LOGGING_RULES can still turn them on.
namespace WebDebugLog {

bool enabledInSettings();
void apply();

} // namespace WebDebugLog
