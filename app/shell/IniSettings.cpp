/*
 * Maps a short file name to an INI file in the user's settings folder and reads or writes one
 * group/key pair per call. No QSettings object outlives its call, so nothing is cached between
 * calls.
 */
#include "IniSettings.h"

#include "system/Paths.h"

#include <QDir>
#include <QFile>
#include <QSettings>

QString IniSettings::folderPath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo");
}

QString IniSettings::filePath(const QString &fileName)
{
    return folderPath() + QLatin1Char('/') + fileName + QStringLiteral(".ini");
}

void IniSettings::setValue(const QString &fileName, const QString &group, const QString &key, const QVariant &value)
{
    QDir().mkpath(folderPath());
    QSettings settings(filePath(fileName), QSettings::IniFormat);
    // QSettings splits at the slash, so "SETTING" and "port" become port under [SETTING].
    settings.setValue(group + QLatin1Char('/') + key, value);
    // Writes the change out now, so another reader that opens the file next finds it.
    settings.sync();
}

QVariant IniSettings::value(const QString &fileName, const QString &group, const QString &key,
                            const QVariant &defaultValue) const
{
    if (!fileExists(fileName))
        return defaultValue;
    QSettings settings(filePath(fileName), QSettings::IniFormat);
    return settings.value(group + QLatin1Char('/') + key, defaultValue);
}

bool IniSettings::fileExists(const QString &fileName) const
{
    return QFile::exists(filePath(fileName));
}

void IniSettings::removeFile(const QString &fileName)
{
    QFile::remove(filePath(fileName));
}
