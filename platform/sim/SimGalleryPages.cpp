/*
 * Serves lists of rectangles through UVC control hooks, seven to a page. setRects stores a list
 * and raises its bit in the status read on selector 1. A write to a kind's own selector picks the
 * page that later reads there return. Hooks and accessors share this state under one mutex.
 */
#include "SimGalleryPages.h"

#include "SimUvcFacet.h"

namespace {
constexpr int kPerPage = 7;

void putLE16(QByteArray &b, int offset, int v)
{
    b[offset] = char(v & 0xFF);
    b[offset + 1] = char((v >> 8) & 0xFF);
}
} // namespace

std::shared_ptr<SimGalleryPages> SimGalleryPages::install(SimUvcFacet &uvc, int unit)
{
    auto pages = std::make_shared<SimGalleryPages>();
    // The hooks hold only weak pointers, so the caller must keep the returned object; once it is
    // gone they return false.
    std::weak_ptr<SimGalleryPages> weak = pages;
    uvc.setControlHook(unit, 1, [weak](bool set, QByteArray &data) {
        auto p = weak.lock();
        return p && p->status(set, data);
    });
    for (Kind kind : {Bodies, Frames, Heads}) {
        uvc.setControlHook(unit, kind, [weak, kind](bool set, QByteArray &data) {
            auto p = weak.lock();
            return p && p->page(kind, set, data);
        });
    }
    return pages;
}

void SimGalleryPages::setRects(Kind kind, const QList<QRect> &rects, int reportedCount)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Pages &p = m_pages[kind];
    p.rects = rects;
    // The reported count may differ from the list's size; a negative argument means use the size.
    p.count = reportedCount < 0 ? rects.size() : reportedCount;
    m_status |= 1 << (kind - 2);
}

int SimGalleryPages::acknowledgements() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_acks;
}

QList<int> SimGalleryPages::pagesAsked(Kind kind) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pages[kind].asked;
}

bool SimGalleryPages::status(bool set, QByteArray &data)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (set) {
        // Only a 7 clears the status, all bits at once; other writes succeed without effect.
        if (!data.isEmpty() && quint8(data[0]) == 7) {
            ++m_acks;
            m_status = 0;
        }
        return true;
    }
    data.fill('\0');
    if (!data.isEmpty())
        data[0] = char(m_status);
    return true;
}

bool SimGalleryPages::page(Kind kind, bool set, QByteArray &data)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Pages &p = m_pages[kind];
    if (set) {
        p.page = data.isEmpty() ? 0 : quint8(data[0]);
        p.asked.append(p.page);
        return true;
    }
    // Needs 60 bytes: a 4-byte header and seven 8-byte records.
    if (data.size() < 4 + 8 * kPerPage)
        return false;
    data.fill('\0');
    data[0] = char(p.page);
    data[3] = char(qMin(p.count, 255));
    for (int i = 0; i < kPerPage; ++i) {
        // With 16 rectangles, page 2 starts at 14 and fills two slots; the rest stay zero.
        const int n = p.page * kPerPage + i;
        if (n >= p.rects.size())
            break;
        const QRect &r = p.rects.at(n);
        const int at = 4 + 8 * i;
        putLE16(data, at, r.x());
        putLE16(data, at + 2, r.y());
        putLE16(data, at + 4, r.width());
        putLE16(data, at + 6, r.height());
    }
    return true;
}
