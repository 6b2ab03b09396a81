/*
 * Lays cut-outs out as a gallery in one ARGB picture and passes its bytes to a completion. main
 * asks headCells or handleBodyRect for the grid; groupCGImages then takes a canvas from a shared
 * pool, paints background and frame lines, draws the pictures and calls the completion.
 * Coordinates count from the bottom left, so the first row has the largest y. The pool is guarded
 * by g_canvasLock, and a canvas goes back only after the drawing context on it is gone.
 */
#include "GroupImageOperation.h"

#include "graphics/BitmapContext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr Graphics::Argb kBlack {255, 0, 0, 0};
constexpr Graphics::Argb kWhite {255, 255, 255, 255};

// Gallery pictures kept for the next frames: one comes back into use once
// whoever got it has let it go.
std::mutex g_canvasLock;
std::vector<QByteArray> g_canvases;
constexpr size_t kKeptCanvases = 3;

// Returns a kept array of exactly this size that nobody else still references, or a new one with
// undefined contents. A size beyond the int range gives an empty array, which groupCGImages treats
// as failure.
QByteArray takeCanvas(qint64 size)
{
    {
        std::lock_guard<std::mutex> g(g_canvasLock);
        for (auto it = g_canvases.begin(); it != g_canvases.end(); ++it) {
            if (it->size() == size && it->isDetached()) {
                QByteArray canvas = std::move(*it);
                g_canvases.erase(it);
                return canvas;
            }
        }
    }
    if (size > std::numeric_limits<int>::max())
        return {};
    return QByteArray(int(size), Qt::Uninitialized);
}

// The array may still be shared with whoever the completion gave it to; isDetached in takeCanvas
// holds it back until that share is dropped. With three kept, the oldest makes room.
void giveCanvas(QByteArray canvas)
{
    std::lock_guard<std::mutex> g(g_canvasLock);
    if (g_canvases.size() >= kKeptCanvases)
        g_canvases.erase(g_canvases.begin());
    g_canvases.push_back(std::move(canvas));
}

} // namespace

GroupImageOperation::GroupImageOperation(const OperationGroupMode &mode)
    : aQueue(std::make_unique<OperationQueue>(QStringLiteral("GroupImageOperation.aQueue"), 1,
                                              OperationQueue::QualityOfService::Utility)),
      groupMode(mode)
{
}

// Below eight cells, i sticks at 3 after the first row, so cells five to seven run down the right
// column; from eight on, i wraps to 0. With a height of 720 and cells 177.75 high, row one starts
// at y 542.25 and row four at 0.
QVector<GPoint> GroupImageOperation::handleHeadRect(int n, const GSize &full, const GSize &crop) const
{
    QVector<GPoint> positions;
    const double gx = globalXSpace, gy = globalYSpace;
    int i = 0, j = 1;
    for (int k = 0; k < n; ++k) {
        positions.append({i * (crop.width + gx), full.height - j * crop.height - (j - 1) * gy});
        if (i == 3) {
            ++j;
            if (n >= 8)
                i = 0;
        } else {
            ++i;
        }
    }
    return positions;
}

// More than sixteen cells need a fifth row, so the count is raised before the cell height is
// derived from it. A 1280 x 720 canvas with 4 x 4 cells gives (1280 - 9) / 4 = 317.75 by 177.75.
GroupImageOperation::Cells GroupImageOperation::headCells(int n)
{
    if (n > 16)
        headModeYCount = 5;
    const double X = headModeXCount, Y = headModeYCount, gx = globalXSpace, gy = globalYSpace;
    const GSize full = groupMode.buffInfo.fullSize;
    const GSize cell {(full.width - gx * (X - 1)) / X, (full.height - gy * (Y - 1)) / Y};
    return {handleHeadRect(n, full, cell), cell};
}

// Three columns and their two inner gaps: 3 * 317.75 + 6 = 959.25 wide, one gap short of the
// fourth column at 962.25.
GRect GroupImageOperation::headFullRect(const GSize &cell) const
{
    return {0, 0, (headModeXCount - 1) * cell.width + 2 * globalXSpace,
            (headModeYCount - 1) * cell.height + 2 * globalYSpace};
}

GroupImageOperation::Cells GroupImageOperation::handleBodyRect(int n, const GSize &full) const
{
    Cells cells;
    if (n <= 0)
        return cells;
    int c, d;
    if (n < 4) {
        c = n;
        d = 1;
    } else if (n == 4) {
        c = 2;
        d = 2;
    } else if (n < 8) {
        c = (n + 1) / 2;
        d = 2;
    } else {
        c = 4;
        d = (n + 3) / 4;
    }
    const int W = int(full.width), H = int(full.height);
    const int gx = int(globalXSpace), gy = int(globalYSpace);
    const int spaceX = gx * (c - 1), spaceY = gy * (d - 1);
    int r = (H - spaceY) / d;
    int u = int(r * 0.8);
    int v = spaceX + c * u;
    // The width is 0.8 of the height, and both shrink until the row fits. Three cells at 1280 x
    // 720 start as 576 x 720 and need 6 + 3 * 576 = 1734, so the height drops to 654 and further.
    // The test on r ends the loop when the gaps alone are too wide.
    while (v > W && r > 0) {
        r = int(r / 1.1);
        u = int(r * 0.8);
        v = spaceX + c * u;
    }
    // The top row touches the upper edge; a row of three is moved to the middle of the spare
    // height instead.
    int y0 = H - r;
    if (n == 3)
        y0 = (H - r) - (H - r) / 2;
    for (int k = 1; cells.positions.size() < n; ++k)
        for (int j = 0; j < c && cells.positions.size() < n; ++j)
            cells.positions.append({double(W / 2 + (gx + u) * j - v / 2), double(y0 - (gy + r) * (k - 1))});
    cells.cellSize = {double(u), double(r)};
    return cells;
}

void GroupImageOperation::main()
{
    const int n = groupMode.smartPoints.size();
    if (groupMode.kind == OperationGroupMode::Kind::head) {
        const Cells cells = headCells(n);
        GraphicsImage full;
        GRect fullRect;
        // From eight cells on, full stays null, which turns drawFull off in groupCGImages.
        if (cells.positions.size() < 8) {
            full = fullImage;
            fullRect = headFullRect(cells.cellSize);
        }
        groupCGImages(full, fullRect, cropImages, groupMode.buffInfo, cells.positions, cells.cellSize, dataCompletion);
    } else {
        const Cells cells = handleBodyRect(n, groupMode.buffInfo.fullSize);
        groupCGImages({}, {}, cropImages, groupMode.buffInfo, cells.positions, cells.cellSize, dataCompletion);
    }
}

void GroupImageOperation::groupCGImages(const GraphicsImage &full, const GRect &fullRect,
                                        const QVector<GraphicsImage> &croppedImages, const BufferInfo &info,
                                        const QVector<GPoint> &startPoints, const GSize &cropSize,
                                        const std::function<void(const QByteArray &)> &groupCompletion)
{
    const auto start = std::chrono::steady_clock::now();
    const int FW = int(info.fullSize.width), FH = int(info.fullSize.height);
    // The gallery is drawn straight into the bytes handed to the completion
    // (rows packed), so it needs no copy of its own; every canvas is filled
    // before use, so the old contents of a reused one never show.
    QByteArray picture;
    if (FW > 0 && FH > 0 && info.bytesPerRow >= FW * 4)
        picture = takeCanvas(qint64(FW) * 4 * FH);
    auto context = picture.isEmpty() ? nullptr
                                     : BitmapContext::create(picture.data(), FW, FH, Graphics::kBitsPerComponent,
                                                             FW * 4, info.colorSpace, info.bitmapInfo);
    if (!context) {
        std::printf("groupCGImages(fullImage:fullRect:croppedImages:bufferInfo:startPoints:cropSize:groupCompletion:): "
                    "context create failed.\n");
        std::fflush(stdout);
        return;
    }
    const int m = std::min(croppedImages.size(), startPoints.size());
    const bool drawFull = !full.isNull() && !fullRect.isZero();
    std::vector<GraphicsImage> cuts;
    std::vector<GRect> cells;
    for (int i = 0; i < m; ++i) {
        cuts.push_back(croppedImages.at(i));
        cells.push_back({startPoints.at(i).x, startPoints.at(i).y, cropSize.width, cropSize.height});
    }
    // Each fill leaves out what is painted over it later (the white area,
    // the black end, the pictures), so every pixel is written about once.
    std::vector<GRect> over;
    if (drawFull)
        over.push_back(fullRect);
    // A null cut-out is not painted, so its cell must stay part of the white fill.
    for (size_t i = 0; i < cuts.size(); ++i)
        if (!cuts[i].isNull())
            over.push_back(cells[i]);
    if (!startPoints.isEmpty()) {
        const GPoint first = startPoints.first();
        const GPoint last = startPoints.last();
        double maxX = first.x;
        for (const GPoint &p : startPoints)
            maxX = std::max(maxX, p.x);
        const bool head = groupMode.kind == OperationGroupMode::Kind::head;
        const double gx = head ? globalXSpace : 0, gy = head ? globalYSpace : 0;
        const double cw = cropSize.width, ch = cropSize.height;
        // The cells' whole area white, then the empty end of the last row
        // black: the gaps left between cells are the frame lines.
        const GRect white {first.x, last.y - gy, cw + (maxX - first.x) + gx, ch + (first.y - last.y) + gy};
        // Zero wide when the last row is full. Five bodies at 1280 x 720 are 286 wide at x 208,
        // 497 and 786; the last sits at 497, so this spans 783 to 1072, the right edge of the
        // white area.
        const GRect end {last.x + cw + gx, last.y - 2 * gy, maxX - last.x, ch + 2 * gy};
        context->fill({0, 0, double(FW), double(FH)}, kBlack, {white});
        // Needed for the white fill only; left in the list, it would make the black fill below
        // skip its own area.
        over.push_back(end);
        context->fill(white, kWhite, over);
        over.pop_back();
        context->fill(end, kBlack, over);
    } else {
        context->fill({0, 0, double(FW), double(FH)}, kBlack, over);
    }
    if (drawFull)
        context->draw(full, fullRect);
    BitmapContext *canvas = context.get();
    // Captures locals by reference, so it has to run before this method returns.
    auto finish = BlockOperation::create([&] {
        if (groupCompletion)
            groupCompletion(picture);
        spendingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    // The cells lie apart: they are drawn at once.
    auto draw = BlockOperation::create([canvas, &cuts, &cells] { canvas->drawEach(cuts, cells); });
    finish->addDependency(draw);
    draw->start();
    aQueue->addOperations({finish}, true);
    // The context writes into the bytes of picture and must be gone before another operation can
    // take the canvas.
    context.reset();
    giveCanvas(std::move(picture));
}
