/*
 * Works out the folders and socket paths the program uses. The settings, updater and runtime
 * folders pass through ensurePrivateDir on each call, so asking for them touches the disk; the
 * documents, firmware and program-relative paths are only computed.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace Paths {

namespace {

// The product's private folder below an XDG base folder (the variable, or
// the home's folder of that name when it is unset).
QString productDirIn(const char *variable, const QString &homeFolder)
{
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1Char('/') + homeFolder;
    const QString dir = base + QStringLiteral("/ZoltOrbicon");
    ensurePrivateDir(dir);
    return dir;
}

} // namespace

QString documentsDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Documents");
    return dir;
}

// True only for a real directory of the effective user with permissions 0700. Missing parents are
// created, and lstat does not follow a final symbolic link, so a link is refused even when it
// leads to a suitable directory.
bool ensurePrivateDir(const QString &path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Mode 0755 differs from 0700 and is tightened; an exact 0700 skips the chmod.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

QString sharedPreferencesDir()
{
    return productDirIn("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString firmwarePartsDir()
{
    return documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/fwparts");
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Loaded into a host without a Qt application object.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // The link names the host's binary, so the result is the host's folder.
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

QString resourcesDir()
{
    // The ".." is resolved in the text alone: /opt/app/bin gives /opt/app/Resources.
    return QDir::cleanPath(executableDir() + QStringLiteral("/../Resources"));
}

QString installPrefix()
{
    return QDir::cleanPath(executableDir() + QStringLiteral("/.."));
}

QString updaterDir()
{
    const QString dir = productDirIn("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/OrbiconUpdater");
    // productDirIn made only the parent private; this subfolder needs its own call.
    ensurePrivateDir(dir);
    return dir;
}

QString runtimeDir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The user id keeps users apart in the shared /tmp: id 1000 gets /tmp/orbicon-1000.
    const QString dir = !xdg.isEmpty()
        ? xdg + QStringLiteral("/orbicon")
        : QStringLiteral("/tmp/orbicon-%1").arg(::geteuid());
    ensurePrivateDir(dir);
    return dir;
}

QString serviceSocketPath(const QString &serviceName)
{
    return runtimeDir() + QLatin1Char('/') + serviceName;
}

} // namespace Paths
