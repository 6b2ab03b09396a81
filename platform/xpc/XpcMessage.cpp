/*
 * Turns a call into little-endian wire bytes and back. Encoding walks the arguments once and
 * yields chunks, so a large blob can travel as the caller's own array or as a reference to a
 * shared-memory slot; encode() only joins those chunks. Decoding has one parser, decodeFrom(),
 * which pulls the fields in the same order through Reader from an XpcByteSource, so a body in
 * memory and one still arriving on a socket obey the same rules. A change to the layout has to be
 * made in encodeParts() and decodeFrom() together.
 */
#include "XpcMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cstring>

namespace {

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// A whole body in memory.
class BufferSource : public XpcByteSource
{
public:
    // Keeps a reference, so the body must outlive the source. Slot references fail here, because
    // readSlot() is left at the base class's refusal.
    explicit BufferSource(const QByteArray &body) : m_body(body) {}
    bool read(char *dst, quint32 n) override
    {
        // The sum is made in 64 bits: with m_pos 10 and n 4294967295, 32-bit arithmetic would wrap
        // to 9 and pass the check.
        if (qint64(m_pos) + n > m_body.size())
            return false;
        std::memcpy(dst, m_body.constData() + m_pos, n);
        m_pos += int(n);
        return true;
    }
    bool readBlob(quint32 n, QByteArray *out) override
    {
        if (qint64(m_pos) + n > m_body.size())
            return false;
        *out = m_body.mid(m_pos, int(n));
        m_pos += int(n);
        return true;
    }
    bool atEnd() const override { return m_pos == m_body.size(); }

private:
    const QByteArray &m_body;
    int m_pos = 0;
};

class Reader
{
public:
    explicit Reader(XpcByteSource &source) : m_source(source) {}
    bool u8(quint8 *v) { return m_source.read(reinterpret_cast<char *>(v), 1); }
    bool u16(quint16 *v)
    {
        char b[2];
        if (!m_source.read(b, 2))
            return false;
        *v = qFromLittleEndian<quint16>(b);
        return true;
    }
    bool u32(quint32 *v)
    {
        char b[4];
        if (!m_source.read(b, 4))
            return false;
        *v = qFromLittleEndian<quint32>(b);
        return true;
    }
    // Short fields (selectors, texts, dictionaries): read in pieces, so a
    // length the body cannot hold never allocates more than arrived.
    bool bytes(quint32 n, QByteArray *v)
    {
        constexpr quint32 kPiece = 64 * 1024;
        v->clear();
        // A length of 150000 is read as 65536, 65536 and 18928 bytes; the array grows for a piece
        // only after the one before it was read.
        while (n > 0) {
            const quint32 piece = qMin(n, kPiece);
            const int at = v->size();
            v->resize(at + int(piece));
            if (!m_source.read(v->data() + at, piece))
                return false;
            n -= piece;
        }
        return true;
    }
    bool blob(quint32 n, QByteArray *v) { return m_source.readBlob(n, v); }
    bool slot(QByteArray *v)
    {
        XpcSlotRef ref;
        quint32 low = 0;
        quint32 high = 0;
        // The same five fields, in the same order, that encodeParts() writes for a slot: 20 bytes
        // in all.
        if (!u32(&ref.ring) || !u32(&ref.slot) || !u32(&ref.length) || !u32(&low) || !u32(&high))
            return false;
        // The 64-bit sequence travels as two halves, low first: low 5 and high 1 give 4294967301.
        ref.sequence = (quint64(high) << 32) | low;
        return m_source.readSlot(ref, v);
    }
    bool atEnd() const { return m_source.atEnd(); }

private:
    XpcByteSource &m_source;
};

} // namespace

XpcMessage::XpcMessage(const QByteArray &selector, const QVector<XpcValue> &arguments)
    : m_selector(selector), m_arguments(arguments)
{
}

const XpcValue &XpcMessage::at(int index) const
{
    // Static, so the reference returned for an index out of range stays valid after the call.
    static const XpcValue none;
    return index >= 0 && index < m_arguments.size() ? m_arguments.at(index) : none;
}

QByteArray XpcMessage::encode() const
{
    QByteArray out;
    for (const QByteArray &part : encodeParts())
        out.append(part);
    return out;
}

QVector<QByteArray> XpcMessage::encodeParts() const
{
    // An empty sharer tests false below, so no blob becomes a slot.
    return encodeParts(BlobSharer());
}

QVector<QByteArray> XpcMessage::encodeParts(const BlobSharer &share) const
{
    QVector<QByteArray> parts;
    QByteArray out;
    out.reserve(64 + m_selector.size());
    char b[2];
    qToLittleEndian(quint16(m_selector.size()), b);
    out.append(b, 2);
    out.append(m_selector);
    out.append(char(quint8(m_arguments.size())));
    for (const XpcValue &v : m_arguments) {
        out.append(char(v.m_type));
        switch (v.m_type) {
        case XpcValue::Type::Null:
            break;
        case XpcValue::Type::String:
        case XpcValue::Type::Endpoint: {
            const QByteArray utf8 = v.m_text.toUtf8();
            putU32(out, quint32(utf8.size()));
            out.append(utf8);
            break;
        }
        case XpcValue::Type::Int32:
        case XpcValue::Type::UInt32:
            putU32(out, quint32(v.m_number));
            break;
        case XpcValue::Type::Data: {
            XpcSlotRef slot;
            // Blobs under 65536 bytes are not offered to the sharer. When it declines with false,
            // the blob goes on as ordinary Data.
            if (share && v.m_bytes.size() >= kSharedBlob && share(v.m_bytes, &slot)) {
                // The type byte was written as Data before the sharer was asked and is still the
                // last byte of out, so it is replaced in place.
                out[out.size() - 1] = char(XpcValue::Type::Slot);
                putU32(out, slot.ring);
                putU32(out, slot.slot);
                putU32(out, slot.length);
                putU32(out, quint32(slot.sequence));
                putU32(out, quint32(slot.sequence >> 32));
                break;
            }
            putU32(out, quint32(v.m_bytes.size()));
            // Blobs over memory the caller lent (QByteArray::fromRawData, no
            // allocation of their own) are copied: the caller may reuse it
            // as soon as send() returns. A caller with a sharer keeps lent
            // memory alive until the parts are written.
            if (v.m_bytes.size() >= kSharedBlob &&
                (share || const_cast<QByteArray &>(v.m_bytes).data_ptr()->alloc != 0)) {
                // The chunk ends right after the blob's length, so that on the wire the blob
                // follows its own header. What comes after the blob starts a new chunk; the
                // receiver sees no chunk borders.
                parts.append(out);
                parts.append(v.m_bytes);
                out = QByteArray();
            } else {
                out.append(v.m_bytes);
            }
            break;
        }
        case XpcValue::Type::Slot:
            break;
        case XpcValue::Type::Dictionary: {
            // JSON carries only texts, numbers, lists and maps: nothing a peer
            // sends can make the receiver build other kinds of objects.
            const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(v.m_map)).toJson(QJsonDocument::Compact);
            putU32(out, quint32(json.size()));
            out.append(json);
            break;
        }
        }
    }
    // Nothing is left over when the last argument was a large blob sent as its own part.
    if (!out.isEmpty())
        parts.append(out);
    return parts;
}

bool XpcMessage::decode(const QByteArray &body, XpcMessage *out)
{
    BufferSource source(body);
    return decodeFrom(source, out);
}

bool XpcMessage::decodeFrom(XpcByteSource &source, XpcMessage *out)
{
    Reader r(source);
    quint16 selectorLength = 0;
    quint8 argc = 0;
    // Filled locally and copied to out only after the whole body has parsed, so a failure leaves
    // the caller's message as it was.
    XpcMessage m;
    if (!r.u16(&selectorLength) || !r.bytes(selectorLength, &m.m_selector) || !r.u8(&argc))
        return false;
    m.m_arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        quint8 type = 0;
        if (!r.u8(&type))
            return false;
        XpcValue v;
        v.m_type = XpcValue::Type(type);
        quint32 n = 0;
        switch (v.m_type) {
        case XpcValue::Type::Null:
            break;
        case XpcValue::Type::String:
        case XpcValue::Type::Endpoint: {
            QByteArray utf8;
            if (!r.u32(&n) || !r.bytes(n, &utf8))
                return false;
            v.m_text = QString::fromUtf8(utf8);
            if (v.m_text.isNull())
                v.m_text = QStringLiteral("");
            break;
        }
        case XpcValue::Type::Int32:
        case XpcValue::Type::UInt32:
            if (!r.u32(&n))
                return false;
            // The sign is restored from the type: the bits 0xFFFFFFFF become -1 for Int32 and
            // 4294967295 for UInt32.
            v.m_number = v.m_type == XpcValue::Type::Int32 ? qint64(qint32(n)) : qint64(n);
            break;
        case XpcValue::Type::Data:
            if (!r.u32(&n) || !r.blob(n, &v.m_bytes))
                return false;
            break;
        case XpcValue::Type::Slot:
            if (!r.slot(&v.m_bytes))
                return false;
            // Receivers see plain Data and need not know that the bytes came through a ring.
            v.m_type = XpcValue::Type::Data;
            break;
        case XpcValue::Type::Dictionary: {
            if (!r.u32(&n) || !r.bytes(n, &v.m_bytes))
                return false;
            QJsonParseError error {};
            const QJsonDocument doc = QJsonDocument::fromJson(v.m_bytes, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                return false;
            v.m_map = doc.object().toVariantMap();
            break;
        }
        default:
            return false;
        }
        m.m_arguments.append(v);
    }
    // Bytes left after the last argument mean that the length and the content disagree, so the
    // message is refused.
    if (!r.atEnd())
        return false;
    *out = m;
    return true;
}
