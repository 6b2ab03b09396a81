/*
 * Keeps one stream address in the settings store, choosing the stored form by whether the address
 * has a password.
 */
#include "StreamPathSetting.h"

#include "IniKeys.h"
#include "IniSettings.h"
#include "RtspAddress.h"
#include "StoredPasswordCipher.h"

namespace StreamPathSetting {

QString read()
{
    const QString stored = IniSettings()
                               .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                      IniKeys::SettingInfo::VStreamPath, QString())
                               .toString();
    return StoredPasswordCipher::reveal(stored);
}

void write(const QString &address)
{
    const QString stored = RtspAddress::hasPassword(address) ? StoredPasswordCipher::protect(address) : address;
    IniSettings().setValue(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                           IniKeys::SettingInfo::VStreamPath, stored);
}

} // namespace StreamPathSetting
