/*
 * Reads the web debug switch and, unless it is "Yes" in any letter case, adds a logging rule that
 * silences the HTTP trace category.
 */
#include "WebDebugLog.h"

#include "IniKeys.h"
#include "IniSettings.h"

#include "LogRules.h"

namespace WebDebugLog {

bool enabledInSettings()
{
    using namespace IniKeys;
    return IniSettings()
               .value(SettingInfo::File, SettingInfo::Setting, SettingInfo::WebDebugLog, No)
               .toString()
               .compare(Yes, Qt::CaseInsensitive)
           == 0;
}

void apply()
{
    if (!enabledInSettings())
        LogRules::add(QStringLiteral("orbicon.http.trace.debug=false"));
}

} // namespace WebDebugLog
