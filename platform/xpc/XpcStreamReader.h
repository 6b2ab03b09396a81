#pragma once

#include "xpc/XpcMessage.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <vector>

// Reads the messages of one socket as they arrive. Small fields come
// through one read buffer; a large blob is read straight into a
// frame-sized buffer of its own, which is used again for a later frame once
// nobody holds it any more. Descriptors that come with the bytes
// (SCM_RIGHTS) are kept in arrival order until taken.
class XpcStreamReader : public XpcByteSource
{
public:
    enum class Result { Message, Closed, Broken };
    using SlotReader = std::function<bool(const XpcSlotRef &, QByteArray *)>;

    explicit XpcStreamReader(int fd);
    ~XpcStreamReader() override;
    XpcStreamReader(const XpcStreamReader &) = delete;
    XpcStreamReader &operator=(const XpcStreamReader &) = delete;

    Result next(XpcMessage *out);
    // Bytes that the frames still being read may announce, summed over
    // every reader of the process (256 MiB unless set): a frame that would
    // go over it breaks its connection, so peers that start large frames
    // and never finish them cannot make the process hold their sizes.
    // A frame up to the per-client allowance (4 MiB unless set) is each
    // reader's own and never counts against it: peers that hold the budget
    // with unfinished large frames cannot stop the others' ordinary ones.
    static void setUnfinishedFrameBudget(qint64 bytes);
    static void setPerClientFrameAllowance(qint64 bytes);
    static qint64 perClientFrameAllowance();
    static qint64 unfinishedFrameBudget();
    static qint64 unfinishedFrameBytes();
    // The oldest descriptor received and not yet taken (the caller owns it), or -1.
    int takeDescriptor();
    // Reads slot references; without one they break the message.
    void setSlotReader(SlotReader reader) { m_slotReader = std::move(reader); }
    // A buffer of n bytes that nobody else holds, from the reader's pool.
    QByteArray *frameBuffer(int n);

    bool read(char *dst, quint32 n) override;
    bool readBlob(quint32 n, QByteArray *out) override;
    bool readSlot(const XpcSlotRef &slot, QByteArray *out) override;
    bool atEnd() const override { return m_left == 0; }

private:
    bool fill();
    bool readRaw(char *dst, quint32 n);
    ssize_t receive(char *dst, size_t n, bool waitAll);

    const int m_fd;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    quint32 m_left = 0;
    bool m_failed = false;
    std::vector<QByteArray> m_pool;
    std::deque<int> m_descriptors;
    SlotReader m_slotReader;
};
