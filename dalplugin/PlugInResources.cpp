/*
 * Locates the plug-in's resource folder from the path of the loaded library itself, since the
 * working directory and executable belong to the host.
 */
#include "PlugInResources.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {
// Exists only for its address, which lies inside this library and lets dladdr name the file.
void anchor() {}
} // namespace

QString PlugInResources::resourcesDir()
{
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void *>(&anchor), &info) || !info.dli_fname)
        return QString();
    // Links are resolved before going up: /a/MacOS/plug gives /a/Resources/ZoltVirtualZir.
    const QFileInfo object(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath());
    return QDir(object.absolutePath() + QStringLiteral("/../Resources/ZoltVirtualZir")).absolutePath();
}

QString PlugInResources::errImagePath() { return resourcesDir() + QStringLiteral("/warn_nv12.yuv"); }
