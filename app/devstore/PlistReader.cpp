#include "PlistReader.h"

#include <QFile>

#include <plist/plist.h>

namespace {

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qlonglong>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char *s = nullptr;
        plist_get_string_val(node, &s);
        const QString text = s ? QString::fromUtf8(s) : QString();
        free(s);
        return QVariant(text);
    }
    default:
        return QVariant();
    }
}

} // namespace

QVariant PlistReader::value(const QString &path, const QStringList &keyPath, bool *fileRead)
{
    if (fileRead)
        *fileRead = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return QVariant();

    plist_t root = nullptr;
    if (plist_is_binary(data.constData(), static_cast<uint32_t>(data.size())))
        plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &root);
    else
        plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &root);
    if (!root)
        return QVariant();
    if (fileRead)
        *fileRead = plist_get_node_type(root) == PLIST_DICT;

    QVariant result;
    plist_t node = root;
    for (const QString &key : keyPath) {
        if (!node || plist_get_node_type(node) != PLIST_DICT) {
            node = nullptr;
            break;
        }
        node = plist_dict_get_item(node, key.toUtf8().constData());
    }
    if (node && node != root)
        result = toVariant(node);
    plist_free(root);
    return result;
}

bool PlistReader::boolValue(const QString &path, const QStringList &keyPath, bool *fileRead)
{
    const QVariant v = value(path, keyPath, fileRead);
    return v.type() == QVariant::Bool && v.toBool();
}
