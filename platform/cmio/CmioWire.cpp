/*
 * Frames typed messages on a stream socket and reads them back. Sending writes a length, a type
 * and the payload, and resumes after partial writes; receiving reads the length first, checks it,
 * then reads that many bytes. A descriptor can travel beside the bytes as ancillary data, so both
 * reads of one message collect into the same variable. The packing helpers build and take apart
 * the binary payloads.
 */
#include "CmioWire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace CmioWire {

bool send(int socket, quint8 type, const QByteArray &payload, int passFd)
{
    QByteArray head(5, '\0');
    // The length counts the type byte but not itself: a 12-byte payload gives 13 here and 17 bytes
    // on the wire.
    qToLittleEndian(quint32(payload.size() + 1), head.data());
    head[4] = char(type);
    iovec iov[2] = {{head.data(), size_t(head.size())}, {const_cast<char *>(payload.constData()), size_t(payload.size())}};
    msghdr msg {};
    msg.msg_iov = iov;
    msg.msg_iovlen = payload.isEmpty() ? 1 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    size_t total = size_t(head.size()) + size_t(payload.size());
    size_t sent = 0;
    while (sent < total) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // process.
        const ssize_t n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += size_t(n);
        msg.msg_control = nullptr; // the descriptor went with the first bytes
        msg.msg_controllen = 0;
        // Move the vectors on past what was written.
        size_t skip = size_t(n);
        // With 17 bytes to send and 9 written, the 5-byte head is dropped and the payload's vector
        // starts 4 bytes on, with 8 left.
        while (msg.msg_iovlen > 0 && skip >= msg.msg_iov[0].iov_len) {
            skip -= msg.msg_iov[0].iov_len;
            ++msg.msg_iov;
            --msg.msg_iovlen;
        }
        if (msg.msg_iovlen > 0) {
            msg.msg_iov[0].iov_base = static_cast<char *>(msg.msg_iov[0].iov_base) + skip;
            msg.msg_iov[0].iov_len -= skip;
        }
    }
    return true;
}

namespace {

// Loops because a stream socket may deliver fewer bytes than asked for. A descriptor found on the
// way goes to *fd, which must be -1 beforehand for it to be kept.
bool readFully(int socket, char *dst, size_t n, int *fd)
{
    size_t got = 0;
    while (got < n) {
        iovec iov {dst + got, n - got};
        msghdr msg {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        // The flag marks received descriptors close-on-exec at once, so a program started by
        // another thread cannot inherit them.
        const ssize_t r = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const int count = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int i = 0; i < count; ++i) {
                int passed;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                if (*fd < 0)
                    *fd = passed;
                else
                    ::close(passed); // one descriptor per message
            }
        }
        got += size_t(r);
    }
    return true;
}

} // namespace

bool receive(int socket, Message *out)
{
    out->fd = -1;
    char head[4];
    if (!readFully(socket, head, 4, &out->fd))
        return false;
    const quint32 length = qFromLittleEndian<quint32>(head);
    // Checked before the allocation, since the peer chooses the number; zero would leave no room
    // for the type byte.
    if (length < 1 || length > quint32(kMaxMessage))
        return false;
    QByteArray body(int(length), Qt::Uninitialized);
    if (!readFully(socket, body.data(), length, &out->fd))
        return false;
    out->type = quint8(body.at(0));
    out->payload = body.mid(1);
    return true;
}

QByteArray toJson(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

// Bytes that are not a JSON object give an empty map, the same as an empty object.
QVariantMap fromJson(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object().toVariantMap();
}

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putU64(QByteArray &out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// A field that does not fit wholly in the payload reads as 0, so a short message cannot be told
// from a real zero here.
quint32 u32At(const QByteArray &in, int offset)
{
    return offset + 4 <= in.size() ? qFromLittleEndian<quint32>(in.constData() + offset) : 0;
}

quint64 u64At(const QByteArray &in, int offset)
{
    return offset + 8 <= in.size() ? qFromLittleEndian<quint64>(in.constData() + offset) : 0;
}

} // namespace CmioWire
