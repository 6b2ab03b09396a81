/*
 * Looks up one value in a property list by walking nested maps along a key path; an invalid
 * QVariant stands for every kind of miss.
 */
#include "PlistReader.h"

#include "PlistFile.h"

QVariant PlistReader::value(const QString &path, const QStringList &keyPath, bool *fileRead)
{
    bool ok = false;
    const QVariantMap root = PlistFile::read(path, &ok);
    // Set before the early returns, so a caller can tell an unreadable file from a missing key.
    if (fileRead)
        *fileRead = ok;
    if (!ok || keyPath.isEmpty())
        return QVariant();
    QVariant node = root;
    for (const QString &key : keyPath) {
        // The path goes on below a value that is not a map.
        if (node.type() != QVariant::Map)
            return QVariant();
        const QVariantMap map = node.toMap();
        if (!map.contains(key))
            return QVariant();
        node = map.value(key);
    }
    // Single values only.
    switch (int(node.type())) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return node;
    default:
        return QVariant();
    }
}

bool PlistReader::boolValue(const QString &path, const QStringList &keyPath, bool *fileRead)
{
    const QVariant v = value(path, keyPath, fileRead);
    // No conversion: an integer 1 gives false.
    return v.type() == QVariant::Bool && v.toBool();
}
