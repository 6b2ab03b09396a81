/*
 * Converts between property-list bytes and QVariant maps, and reads and replaces the files that
 * hold them. Reading parses the bytes into a libplist tree, checks its root and text, then copies
 * it into Qt values; writing builds a tree from the map, turns it into XML and commits that in one
 * step. The functions share no state, and failure comes back as an empty result, a false flag or
 * an error text.
 */
#include "PlistFile.h"

#include <climits>
#include <cstring>

#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <memory>

namespace {

// plist_t is itself a void pointer, so the smart pointer holds void and this deleter releases the
// whole tree from its root.
struct PlistFree
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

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
        // The 64 bits are kept: 18446744073709551615 becomes -1 here, and toNode's cast back to
        // unsigned gives the same number again.
        return QVariant(qlonglong(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        // By its length: the library's own copy aborts the process on a
        // string holding a zero byte, which a file can.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        // The cap keeps the cast to int in range: a length of 3000000000 is cut to 2147483647.
        const QString text = s ? QString::fromUtf8(s, int(qMin<uint64_t>(length, uint64_t(INT_MAX)))) : QString();
        return QVariant(text);
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        const QByteArray bytes(d, int(length));
        free(d);
        return QVariant(bytes);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list << toVariant(plist_array_get_item(node, i));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dictionary. The key is a copy owned by this loop,
            // so both paths free it.
            if (!value) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(it);
        return map;
    }
    // Other node types, dates for instance, become an invalid QVariant. toNode has no case for
    // that, so a map still holding one cannot be written back.
    default:
        return QVariant();
    }
}

plist_t toNode(const QVariant &value)
{
    switch (int(value.type())) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            plist_t child = toNode(item);
            // One value without a form fails the whole tree. Freeing the array also frees the
            // children already appended, since it owns them.
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        plist_t dict = plist_new_dict();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value());
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

// A key holding a zero byte makes the library's key copy abort the
// process, and no XML form holds one: its XML text (which copies keys and
// strings by their length) shows it. Such a file is refused.
bool holdsZeroByte(plist_t root)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // A failed conversion counts as a zero byte, so the caller refuses that tree too.
    const bool zero = !xml || std::memchr(xml, 0, length) != nullptr;
    plist_to_xml_free(xml);
    return zero;
}

} // namespace

QVariantMap PlistFile::fromData(const QByteArray &data, bool *ok)
{
    if (ok)
        *ok = false;
    if (data.isEmpty())
        return QVariantMap();
    plist_t root = nullptr;
    if (plist_is_binary(data.constData(), uint32_t(data.size())))
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    PlistPtr hold(root);
    // The order matters: the type is asked of a real node only, and the zero-byte check comes
    // before toVariant, whose dictionary walk copies the keys.
    if (!root || plist_get_node_type(root) != PLIST_DICT || holdsZeroByte(root))
        return QVariantMap();
    // An empty dictionary also gets here, so ok tells it apart from a failure, which returns an
    // empty map too.
    if (ok)
        *ok = true;
    return toVariant(root).toMap();
}

QVariantMap PlistFile::read(const QString &path, bool *ok)
{
    if (ok)
        *ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return fromData(file.readAll(), ok);
}

QByteArray PlistFile::toXml(const QVariantMap &root)
{
    PlistPtr node(toNode(root));
    // An empty map still makes a dictionary node, so only a value without a form ends here.
    if (!node)
        return QByteArray();
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(node.get()), &xml, &length);
    const QByteArray out(xml, int(length));
    plist_to_xml_free(xml);
    return out;
}

bool PlistFile::write(const QString &path, const QVariantMap &root, QFileDevice::Permissions permissions, QString *error)
{
    // Converted before the file is opened, so a value that cannot be written leaves the stored
    // file as it was.
    const QByteArray xml = toXml(root);
    if (xml.isEmpty()) {
        if (error)
            *error = QStringLiteral("a value has no property-list form");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The temporary file takes the modes before any byte is in it.
    file.setPermissions(permissions);
    // A short write skips the commit, and without a commit QSaveFile drops its temporary file and
    // the old one stays.
    if (file.write(xml) != xml.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QVariantMap PlistFile::merged(const QVariantMap &stored, const QVariantMap &changes)
{
    QVariantMap out = stored;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const QVariant old = out.value(it.key());
        // Stored {a: {x: 1, y: 2}, b: 3} with changes {a: {y: 5}, b: {z: 1}} gives {a: {x: 1, y:
        // 5}, b: {z: 1}}. A key not stored yet yields an invalid value and takes the other branch.
        if (old.type() == QVariant::Map && it.value().type() == QVariant::Map) {
            QVariantMap sub = old.toMap();
            const QVariantMap add = it.value().toMap();
            for (auto s = add.cbegin(); s != add.cend(); ++s)
                sub.insert(s.key(), s.value());
            out.insert(it.key(), sub);
        } else {
            out.insert(it.key(), it.value());
        }
    }
    return out;
}
