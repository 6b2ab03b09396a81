/*
 * Each factory below sets the type tag and fills at most one payload field, leaving the rest at
 * their defaults.
 */
#include "XpcValue.h"

XpcValue XpcValue::string(const QString &text)
{
    XpcValue v;
    if (!text.isNull()) {
        v.m_type = Type::String;
        v.m_text = text;
    }
    return v;
}

XpcValue XpcValue::int32(qint32 value)
{
    XpcValue v;
    v.m_type = Type::Int32;
    v.m_number = value;
    return v;
}

XpcValue XpcValue::uint32(quint32 value)
{
    XpcValue v;
    v.m_type = Type::UInt32;
    // The signed 64-bit store holds the whole unsigned range, so 4294967295 comes back unchanged
    // from toUInt32.
    v.m_number = value;
    return v;
}

XpcValue XpcValue::data(const QByteArray &bytes)
{
    XpcValue v;
    v.m_type = Type::Data;
    v.m_bytes = bytes;
    return v;
}

XpcValue XpcValue::dictionary(const QVariantMap &map)
{
    XpcValue v;
    v.m_type = Type::Dictionary;
    v.m_map = map;
    return v;
}

XpcValue XpcValue::endpoint(const QString &name)
{
    XpcValue v;
    v.m_type = Type::Endpoint;
    v.m_text = name;
    return v;
}
