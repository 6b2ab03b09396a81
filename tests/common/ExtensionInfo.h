#pragma once

// The camera extension's Info.plist that takes a stand-in video application
// (cmio-host) for the application.
#include "PlistFile.h"
#include "TestEnv.h"

#include <QFile>
#include <QString>

namespace ExtensionInfo {

// The build's extension Info.plist written to `path` with `signingId` as the
// application's signing id; false when the build's copy lacks the device id
// or the file could not be written.
inline bool write(const QString &path, const QString &signingId)
{
    QVariantMap info = PlistFile::read(TestEnv::binDir() + "/../Resources/OrbiconExtension/Info.plist");
    if (!info.contains("ZoltVZirDeviceUUID"))
        return false;
    info.insert("ZoltOrbiconSigningID", signingId);
    return PlistFile::write(path, info, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace ExtensionInfo
