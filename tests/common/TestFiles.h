#pragma once

// Files the tests lay out and read back.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

namespace TestFiles {

// Writes `bytes` to `path`, making its folder; false unless all of it was written.
inline bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder `etc` of a bundle whose web server listens on 127.0.0.1, on a
// port of the system's choosing, serving etc/docroot; false unless all of it
// was written.
inline bool writeLoopbackServerSettings(const QString &etc)
{
    if (!QDir().mkpath(etc + "/docroot"))
        return false;
    QSettings settings(etc + "/httpSettings.ini", QSettings::IniFormat);
    settings.setValue("listener/host", "127.0.0.1");
    settings.setValue("listener/port", 0);
    settings.setValue("docroot/path", "docroot");
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace TestFiles
