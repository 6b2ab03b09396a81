/*
 * Reads the download host from the settings on each call and trims it, so that callers can append
 * "/" and a path.
 */
#include "UpdateHost.h"

#include "IniKeys.h"
#include "IniSettings.h"

namespace UpdateHost {

QString downloadHost()
{
    QString host = IniSettings()
                       .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::DownloadHost)
                       .toString()
                       .trimmed();
    // Removes repeated slashes too: "host//" becomes "host".
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

} // namespace UpdateHost
