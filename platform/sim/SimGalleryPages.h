#pragma once

#include <QList>
#include <QRect>

#include <memory>
#include <mutex>

class SimUvcFacet;

// The people a simulated camera's AI has found, handed out as the camera
// does: a status byte (bit 0 bodies, bit 1 frames, bit 2 heads ready; 7
// written back acknowledges and clears it) and 60-byte pages per kind:
// byte 0 the page asked for, byte 3 the total count, bytes 4-59 seven
// rectangles of x, y, width, height (16-bit little endian). Writing a page
// number to a page selector chooses the page the next read returns.
class SimGalleryPages
{
public:
    enum Kind { Bodies = 2, Frames = 3, Heads = 4 };

    // Serves the status and page selectors of the extension unit `unit`
    // (the camera's unit of kind 8) on the facet, which must have them.
    static std::shared_ptr<SimGalleryPages> install(SimUvcFacet &uvc, int unit);

    // Sets the rectangles of a kind and raises its ready bit. The count
    // reported may differ from the list (a camera that reports more than it
    // hands out); -1 reports the list's size.
    void setRects(Kind kind, const QList<QRect> &rects, int reportedCount = -1);
    int acknowledgements() const;
    // Page numbers asked for, in order, per kind.
    QList<int> pagesAsked(Kind kind) const;

private:
    bool status(bool set, QByteArray &data);
    bool page(Kind kind, bool set, QByteArray &data);

    struct Pages
    {
        QList<QRect> rects;
        int count = 0;
        int page = 0;
        QList<int> asked;
    };

    mutable std::mutex m_lock;
    Pages m_pages[5];
    int m_status = 0;
    int m_acks = 0;
};
