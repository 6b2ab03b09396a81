/*
 * Builds the application's file locations by joining fixed names to the folders that Paths and
 * IniSettings report, and reads the version tag from an ini file. Nothing is kept here, so each
 * call asks for the folder again.
 */
#include "AppBundle.h"

#include "IniSettings.h"
#include "system/Paths.h"

#include <QFileInfo>
#include <QSettings>

namespace AppBundle {

QString path() { return Paths::executableDir(); }

QString program(const QString &name) { return path() + QLatin1Char('/') + name; }

QString sharedSettingsPath() { return Paths::sharedPreferencesDir() + QStringLiteral("/VirtualZirSettings.plist"); }

QString documentsSettingsPath() { return IniSettings::folderPath() + QStringLiteral("/VirtualZirSettings.plist"); }

QString version()
{
    const QString file = Paths::resourcesDir() + QStringLiteral("/Version.ini");
    if (!QFileInfo::exists(file))
        return QString();
    return QSettings(file, QSettings::IniFormat).value(QStringLiteral("VERSION/UI_TAG_STRING")).toString();
}

} // namespace AppBundle
