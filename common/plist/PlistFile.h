#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QVariantMap>

// A property-list file whose root is a dictionary, as QVariant values:
// dictionaries as QVariantMap, arrays as QVariantList, booleans, integers,
// reals, strings and data. Other processes read the file at any time, so it
// is written whole through a temporary file and a rename.
class PlistFile
{
public:
    // The dictionary of an XML or binary property list; ok (when given)
    // says whether the bytes held one.
    static QVariantMap fromData(const QByteArray &data, bool *ok = nullptr);
    // The file's dictionary; empty when the file is missing or holds none.
    static QVariantMap read(const QString &path, bool *ok = nullptr);
    // The XML form; empty for a value it cannot write.
    static QByteArray toXml(const QVariantMap &root);
    // Replaces the file with the XML form of the dictionary, created with the
    // given permissions; false (with the reason) when it could not.
    static bool write(const QString &path, const QVariantMap &root, QFileDevice::Permissions permissions,
                      QString *error = nullptr);

    // Each key of the changes replaces the stored value; where both are
    // dictionaries the sub-keys are merged one level down.
    static QVariantMap merged(const QVariantMap &stored, const QVariantMap &changes);
};
