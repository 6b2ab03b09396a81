#pragma once

#include <QString>
#include <QVariant>

// Small per-user settings in INI files, one per purpose:
// <Documents>/Zolt/Zolt_Tevo/<name>.ini. Every call opens the file anew, so a
// value written by one owner (or process) is seen at once by the others.
class IniSettings
{
public:
    IniSettings() = default;

    // Kept for the owners that set it; the folder is always Zolt/Zolt_Tevo.
    void setFolderName(const QString &folderName) { m_folderName = folderName; }

    // Sets group/key and writes the file before returning, creating the
    // folder and the file when missing.
    void setValue(const QString &fileName, const QString &group, const QString &key, const QVariant &value);
    // The value of group/key, or the default when the file or key is missing.
    QVariant value(const QString &fileName, const QString &group, const QString &key,
                   const QVariant &defaultValue = QVariant()) const;
    bool fileExists(const QString &fileName) const;
    void removeFile(const QString &fileName);

    // <Documents>/Zolt/Zolt_Tevo
    static QString folderPath();
    static QString filePath(const QString &fileName);

private:
    QString m_folderName;
};
