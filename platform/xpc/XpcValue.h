#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// One argument of a one-way call: a text (or no text at all), a 32-bit
// integer, a byte blob, a dictionary of texts, numbers and lists, or the
// endpoint of an anonymous listener.
class XpcValue
{
public:
    // Slot is seen on the wire only: it is read back as Data.
    enum class Type : quint8 { Null = 0, String = 1, Int32 = 2, UInt32 = 3, Data = 4, Dictionary = 5, Endpoint = 6, Slot = 7 };

    XpcValue() = default;

    // A null QString travels as Null, so "no text" and "empty text" stay apart.
    static XpcValue string(const QString &text);
    static XpcValue int32(qint32 value);
    static XpcValue uint32(quint32 value);
    static XpcValue data(const QByteArray &bytes);
    static XpcValue dictionary(const QVariantMap &map);
    static XpcValue endpoint(const QString &name);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }

    // The text of a String (a null QString for Null).
    QString toString() const { return m_text; }
    qint32 toInt32() const { return qint32(m_number); }
    quint32 toUInt32() const { return quint32(m_number); }
    QByteArray toData() const { return m_type == Type::Data ? m_bytes : QByteArray(); }
    QVariantMap toDictionary() const { return m_map; }
    QString toEndpointName() const { return m_text; }

    // Raw payload of Data and Dictionary values (the dictionary's JSON).
    const QByteArray &bytes() const { return m_bytes; }

private:
    friend class XpcMessage;
    Type m_type = Type::Null;
    QString m_text;
    qint64 m_number = 0;
    QByteArray m_bytes;
    QVariantMap m_map;
};
