#include "WebDebugLog.h"

#include "IniKeys.h"
#include "IniSettings.h"

#include <QLoggingCategory>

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
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.http.trace.debug=false"));
}

} // namespace WebDebugLog
