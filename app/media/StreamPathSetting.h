#pragma once

#include <QString>

// The network-stream address the settings page's dialog stores ("vStreamPath"
// in group "SETTING" of tevo_setting_info). An address with a password is
// stored through StoredPasswordCipher, so the file holds no password in
// clear; addresses stored in clear by earlier versions are still read.
namespace StreamPathSetting {

QString read();
void write(const QString &address);

} // namespace StreamPathSetting
