#pragma once

// Firmware files and packages as the download host serves them: the
// simulated camera's firmware image, a zip package holding one member and
// the configuration's CRC text of a package.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <zlib.h>

namespace FirmwarePackages {

// A firmware file the simulated camera of the model takes.
inline QByteArray image(const QString &model, const QString &version, int padding = 3000)
{
    return "ZOLTFW " + model.toLatin1() + ' ' + version.toLatin1() + "\nimage bytes " + QByteArray(padding, 'i');
}

inline QString crcText(const QByteArray &bytes)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0')).toUpper();
}

// Runs a packing tool in dir; the archive's bytes, empty when it failed.
inline QByteArray packed(const QString &program, const QStringList &arguments, const QTemporaryDir &dir,
                         const QString &archive)
{
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    QFile f(dir.filePath(archive));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray zipOf(const QString &member, const QByteArray &bytes)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(member));
    if (!f.open(QIODevice::WriteOnly))
        return QByteArray();
    f.write(bytes);
    f.close();
    return packed(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("pkg.zip"), member}, dir,
                  QStringLiteral("pkg.zip"));
}

// The update configuration's section for one device.
inline QByteArray configSection(const QString &code, const QString &version, const QString &path, const QString &crc)
{
    return QStringLiteral("[%1]\nVersion=\"%2\"\nPath=\"%3\"\nCRC=\"%4\"\n").arg(code, version, path, crc).toLatin1();
}

} // namespace FirmwarePackages
