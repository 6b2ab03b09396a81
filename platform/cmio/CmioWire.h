#pragma once

#include <QByteArray>
#include <QVariantMap>

// The messages between the extension's service and a host: a 32-bit
// little-endian length, a type byte, the payload (JSON for requests and
// replies, packed numbers for frames). The pool's memory descriptor goes
// once with its message.
namespace CmioWire {

enum Type : quint8 {
    Hello = 1,
    Welcome = 2,
    Get = 3,
    Reply = 4,
    Set = 5,
    Start = 6,
    Stop = 7,
    Release = 8,     // u32 slot
    SinkBuffer = 9,  // u32 stream, u64 sequence, u64 presentation ns, frame bytes
    Pool = 10,       // u32 slots, u32 slot size, u32 width, u32 height, u32 format; descriptor
    Frame = 11,      // u32 stream, u32 slot, u64 host ns, u64 sequence, u32 discontinuity
    Consume = 12,    // u32 stream
    Scheduled = 13,  // u32 stream, u64 sequence, u64 host ns
    FrameInline = 14, // u32 stream, u64 host ns, u64 sequence, frame bytes
    Refused = 15,
};

constexpr int kMaxMessage = 64 * 1024 * 1024;

struct Message
{
    quint8 type = 0;
    QByteArray payload;
    int fd = -1; // a descriptor that came with it; the receiver owns it
};

// Whole message or nothing; callers serialise their writes per socket.
bool send(int socket, quint8 type, const QByteArray &payload, int passFd = -1);
// Blocks; false at the end of the stream or on a broken message.
bool receive(int socket, Message *out);

QByteArray toJson(const QVariantMap &map);
QVariantMap fromJson(const QByteArray &bytes);

// Little-endian packing of the binary payloads.
void putU32(QByteArray &out, quint32 v);
void putU64(QByteArray &out, quint64 v);
quint32 u32At(const QByteArray &in, int offset);
quint64 u64At(const QByteArray &in, int offset);

} // namespace CmioWire
