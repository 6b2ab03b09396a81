#pragma once

#include <QString>

// Where the system keeps its files on this machine. Every location derives
// from HOME and the XDG variables, so a test with a temporary home never
// touches the user's real folders.
namespace Paths {

// The user's Documents folder ($HOME/Documents unless XDG user-dirs say otherwise).
QString documentsDir();

// The folder shared by the product's processes for their settings
// ($XDG_CONFIG_HOME/ZoltOrbicon, mode 0700, created on first use).
QString sharedPreferencesDir();

// The private folder a firmware package's parts are unpacked into
// (<Documents>/Zolt/Zolt_Tevo/fwparts); not created here.
QString firmwarePartsDir();

// The folder of the running executable.
QString executableDir();

// Resources/ beside the executable's folder, so "../Resources/x" relative to
// the executable resolves to the same place.
QString resourcesDir();

// The folder that holds the executable's folder (bin/) and Resources/: what
// an application update replaces.
QString installPrefix();

// The private folder of the application update's configurations and
// packages ($XDG_CACHE_HOME/ZoltOrbicon/OrbiconUpdater, mode 0700, created
// on first use).
QString updaterDir();

// Private runtime folder for sockets ($XDG_RUNTIME_DIR/orbicon or
// /tmp/orbicon-$UID, mode 0700, created on first use).
QString runtimeDir();

// The socket file that stands for a named local service.
QString serviceSocketPath(const QString &serviceName);

// Creates the folder and its parents when missing and restricts it to the
// owner. Returns false when it cannot be made or is not a folder we own.
bool ensurePrivateDir(const QString &path);

} // namespace Paths
