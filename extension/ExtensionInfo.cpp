/*
 * Finds the extension bundle's property list and turns four of its keys into a struct that the
 * whole process shares.
 */
#include "ExtensionInfo.h"

#include "PlistFile.h"
#include "system/Paths.h"

QString ExtensionInfo::path()
{
    const QString override = qEnvironmentVariable("ORBICON_EXTENSION_INFO");
    if (!override.isEmpty())
        return override;
    return Paths::resourcesDir() + QStringLiteral("/OrbiconExtension/Info.plist");
}

ExtensionInfo ExtensionInfo::read(const QString &file)
{
    const QVariantMap plist = PlistFile::read(file);
    ExtensionInfo info;
    info.signingID = plist.value(QStringLiteral("ZoltOrbiconSigningID")).toString();
    // A missing or malformed UUID string gives a null QUuid, and read() reports no error.
    info.deviceUUID = QUuid(plist.value(QStringLiteral("ZoltVZirDeviceUUID")).toString());
    info.sourceUUID = QUuid(plist.value(QStringLiteral("ZoltVZirSourceUUID")).toString());
    info.sinkUUID = QUuid(plist.value(QStringLiteral("ZoltVZirSinkUUID")).toString());
    return info;
}

const ExtensionInfo &ExtensionInfo::shared()
{
    // The path is settled at the first call; changing ORBICON_EXTENSION_INFO afterwards has no
    // effect.
    static const ExtensionInfo info = read(path());
    return info;
}
