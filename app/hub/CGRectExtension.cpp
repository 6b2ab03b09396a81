/*
 * Computes crops and tile grids from plain numbers, keeping no state between calls. The two
 * convert functions enlarge a detected rectangle, bring it to a fixed shape and slide it back
 * inside the frame. The two layout functions choose rows and columns from the number of tiles,
 * with gaps of 3 pixels, and list one origin per tile.
 */
#include "CGRectExtension.h"

#include <algorithm>

// The shape is that of the full frame, so it is 16:9 only when the frame is. In 1920 x 1080, a 100
// x 120 head at (900, 400) grows to 150 x 180, is widened to 320 x 180 and lands at about (793,
// 370).
QRectF CGRectExtension::convert16x9(const QRectF &head, const QSizeF &full)
{
    const double W = full.width(), H = full.height();
    double width = 1.5 * head.width();
    double height = 1.5 * head.height();
    const double r = W / H;
    const double f = r * height;
    if (width > f) {
        height = width / r;
    } else {
        width = std::min(f, W);
        if (f >= W)
            height = H;
    }
    double left = head.x() - width / 3;
    double top = head.y() - head.height() / 4;
    if (left < 0)
        left = 0;
    else if (left + width > W)
        left = W - width;
    if (top < 0)
        top = 0;
    else if (top + height > H)
        top = H - height;
    return QRectF(left, top, width, height);
}

QRectF CGRectExtension::convert4x5(const QRectF &body, const QSizeF &full)
{
    const double W = full.width(), H = full.height();
    const double tw = 1.1 * body.width();
    const double th = 1.1 * body.height();
    double ch = std::min(H, th);
    double cw = std::min(W, 0.8 * ch);
    // Grows in steps of 10 until the enlarged body fits across or the frame height is reached. In
    // 1920 x 1080, a 200 x 200 body needs 220 in width: the crop goes from 176 x 220 to 224 x 280.
    while (cw < tw && ch + 10 <= H) {
        ch += 10;
        cw = 0.8 * ch;
    }
    double left = body.x() + (tw - cw) / 2;
    double top = body.y() - (ch - th) / 2;
    left = left < 0 ? 0 : std::min(left, W - cw);
    top = top < 0 ? 0 : std::min(top, std::max(H - ch, 0.0));
    return QRectF(left, top, cw, ch);
}

CGRectExtension::Layout CGRectExtension::handleHeadRectWithSmartPoints(int count, const QSizeF &full)
{
    Layout layout;
    // Up to 16 heads use four rows of four cells, more use five rows. A 1920 x 1080 frame with 5
    // heads gets cells of 477.75 x 267.75.
    const int extraRows = count <= 16 ? 3 : 4;
    const double cellW = (full.width() - 9) / 4;
    const double cellH = (full.height() - 3 * extraRows) / (extraRows + 1);
    layout.cell = QSizeF(cellW, cellH);
    int column = 0, row = 0;
    for (int i = 0; i < count; ++i) {
        layout.origins << QPointF(column * (cellW + 3), row * (cellH + 3));
        // With 5 heads, four fill row 0 and the fifth takes column 3 of row 1; with 8, the fifth
        // starts row 1 at column 0.
        if (column == 3) {
            ++row;
            // Few heads run down the right-hand column beside the whole view.
            column = count < 8 ? 3 : 0;
        } else {
            ++column;
        }
    }
    layout.fullView = QRectF(0, 0, 3 * cellW + 6, extraRows * cellH + 6);
    return layout;
}

CGRectExtension::Layout CGRectExtension::handleBodyRectWithBodyRect(int count, const QSizeF &full)
{
    Layout layout;
    layout.cell = QSizeF(0, 0);
    if (count <= 0)
        return layout;
    const int W = int(full.width()), H = int(full.height());
    int rows, columns;
    if (count < 4) {
        rows = 1;
        columns = count;
    } else if (count == 4) {
        rows = 2;
        columns = 2;
    } else if (count <= 7) {
        rows = 2;
        columns = (count + 1) / 2;
    } else {
        rows = (count + 3) / 4;
        columns = 4;
    }
    int cellH = (H - 3 * (rows - 1)) / rows;
    int cellW = int(0.8 * cellH);
    int total = columns * (cellW + 3) - 3;
    // Three bodies in 1920 x 1080 start at 864 x 1080, 2598 wide in total, and shrink four times
    // to 588 x 736, total 1770.
    while (total > W) {
        // Shrink by 1.1 in whole pixels (x 10 / 11: no rounding of 1.1 creeps in).
        cellH = cellH * 10 / 11;
        cellW = int(0.8 * cellH);
        total = columns * (cellW + 3) - 3;
    }
    // A single row of three is centred vertically; other counts start at 3.
    const int top = count == 3 ? (H - cellH) - (H - cellH) / 2 : 3;
    layout.cell = QSizeF(cellW, cellH);
    for (int i = 0; i < count; ++i) {
        const int row = i / columns, column = i % columns;
        // Centres a full row; a shorter last row keeps the same left edge.
        layout.origins << QPointF(W / 2 + column * (cellW + 3) - total / 2, top + row * (cellH + 3));
    }
    return layout;
}
