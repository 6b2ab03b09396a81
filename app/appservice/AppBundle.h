#pragma once

#include <QString>

// Where the application's own files are: the programs that ship beside
// Orbicon, the bundle's resources and the two copies of the virtual-camera
// settings.
namespace AppBundle {

// The folder of Orbicon and the programs that ship with it.
QString path();
// <path>/<name>
QString program(const QString &name);
// "<shared preferences>/VirtualZirSettings.plist": the copy the other processes read.
QString sharedSettingsPath();
// "<Documents>/Zolt/Zolt_Tevo/VirtualZirSettings.plist": the installation choice and the developer flag.
QString documentsSettingsPath();
// VERSION/UI_TAG_STRING of Resources/Version.ini; empty without one.
QString version();

} // namespace AppBundle
