#pragma once

#include "xpc/XpcValue.h"

#include <QByteArray>
#include <QVector>

#include <functional>

// A frame's bytes left in a slot of a shared-memory ring instead of the
// message: which ring (as the sender named it to this peer), which slot, how
// many bytes, and the use of the slot it stands for.
struct XpcSlotRef
{
    quint32 ring = 0;
    quint32 slot = 0;
    quint32 length = 0;
    quint64 sequence = 0;
};

// Where a body is decoded from: a whole buffer, or a socket as it arrives.
class XpcByteSource
{
public:
    virtual ~XpcByteSource() = default;
    // Exactly n bytes; false when the body ends first or the read fails.
    virtual bool read(char *dst, quint32 n) = 0;
    // A byte blob as an array of its own.
    virtual bool readBlob(quint32 n, QByteArray *out) = 0;
    // The bytes of a slot; refused unless the source knows the sender's rings.
    virtual bool readSlot(const XpcSlotRef &, QByteArray *) { return false; }
    virtual bool atEnd() const = 0;
};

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
    // Asked for each large blob: true when it travels as the slot it filled
    // in. The other large blobs are parts by reference, lent memory too.
    using BlobSharer = std::function<bool(const QByteArray &blob, XpcSlotRef *slot)>;
    QVector<QByteArray> encodeParts(const BlobSharer &share) const;
    // False for a body that does not parse completely.
    static bool decode(const QByteArray &body, XpcMessage *out);
    static bool decodeFrom(XpcByteSource &source, XpcMessage *out);

    // Blobs from this size on are sent by reference (shared, or in a slot).
    static constexpr int kSharedBlob = 64 * 1024;

private:
    QByteArray m_selector;
    QVector<XpcValue> m_arguments;
};
