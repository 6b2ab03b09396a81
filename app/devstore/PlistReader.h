#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Reads single values out of a property list file (XML or binary). The file
// is read anew on every call: other processes write it at any time.
class PlistReader
{
public:
    // The value at the key path (nested dictionaries), or an invalid QVariant
    // when the file, a dictionary on the way or the key is missing. Booleans,
    // integers, reals and strings come back as the matching QVariant type.
    static QVariant value(const QString &path, const QStringList &keyPath, bool *fileRead = nullptr);

    // A boolean key; anything else (missing, another type) reads as false.
    static bool boolValue(const QString &path, const QStringList &keyPath, bool *fileRead = nullptr);
};
