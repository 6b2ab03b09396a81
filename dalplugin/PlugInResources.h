#pragma once

#include <QString>

// Files the plug-in carries: Resources/ZoltVirtualZir/ beside the folder
// of the loaded object (its real path, so a link in the DAL folder finds
// the build's resources).
namespace PlugInResources {
QString resourcesDir();
QString errImagePath();
} // namespace PlugInResources
