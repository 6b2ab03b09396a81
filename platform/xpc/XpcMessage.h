#pragma once

#include "xpc/XpcValue.h"

#include <QByteArray>
#include <QVector>

// One one-way call: the method's selector, letter for letter, and its
// arguments. The receiver looks the selector up in its protocol table and
// drops calls it does not know.
class XpcMessage
{
public:
    // Larger bodies are refused as a broken peer (a 1920x1080 ARGB frame is 8 MB).
    static constexpr int kMaxBodySize = 64 * 1024 * 1024;

    XpcMessage() = default;
    XpcMessage(const QByteArray &selector, const QVector<XpcValue> &arguments);

    const QByteArray &selector() const { return m_selector; }
    const QVector<XpcValue> &arguments() const { return m_arguments; }
    int count() const { return m_arguments.size(); }
    // The argument at index, or a Null value when there is none.
    const XpcValue &at(int index) const;

    // Body of one frame on the wire (the 32-bit length prefix is added by
    // the connection): u16 selector length, selector, u8 argument count,
    // then per argument a type byte and its payload, all little endian.
    QByteArray encode() const;
    // The same body in chunks: large byte blobs stay the caller's (shared,
    // not copied), so a frame sent to several peers is never duplicated.
    QVector<QByteArray> encodeParts() const;
    // False for a body that does not parse completely.
    static bool decode(const QByteArray &body, XpcMessage *out);

private:
    QByteArray m_selector;
    QVector<XpcValue> m_arguments;
};
