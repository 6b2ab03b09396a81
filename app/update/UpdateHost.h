#pragma once

#include <QString>

// The maker's download host, a setting shared by the firmware and the
// application updates ("downloadHost" under [SETTING] of
// tevo_setting_info.ini), without a trailing "/"; empty while unset, and
// then nothing is checked or downloaded.
namespace UpdateHost {

QString downloadHost();

} // namespace UpdateHost
