#pragma once

#include "OperationGroupMode.h"
#include "graphics/GraphicsImage.h"
#include "system/OperationQueue.h"

#include <QByteArray>
#include <QVector>

#include <functional>
#include <memory>

// Second stage of the smart view: lays the cut-outs out as a gallery on a
// canvas of the frame's size (origin bottom-left), white frame lines
// between the cells, the whole picture beside fewer than eight heads, and
// hands the picture to dataCompletion as A,R,G,B bytes.
class GroupImageOperation : public Operation
{
public:
    explicit GroupImageOperation(const OperationGroupMode &mode);
    static std::shared_ptr<GroupImageOperation> create(const OperationGroupMode &mode)
    {
        return std::make_shared<GroupImageOperation>(mode);
    }

    struct Cells
    {
        QVector<GPoint> positions;
        GSize cellSize;
    };
    // Head cells: up to seven along the top and down the right-hand
    // column, eight and more in rows of four.
    QVector<GPoint> handleHeadRect(int count, const GSize &fullSize, const GSize &cropSize) const;
    // Body cells in whole pixels, centred as one grid.
    Cells handleBodyRect(int count, const GSize &fullSize) const;
    // Cell size and positions of head mode, with the row count it uses.
    Cells headCells(int count);
    // Where the whole picture goes beside fewer than eight heads.
    GRect headFullRect(const GSize &cellSize) const;

    GraphicsImage fullImage;
    QVector<GraphicsImage> cropImages;
    std::function<void(const QByteArray &)> dataCompletion;
    double spendingTime = 0;
    std::unique_ptr<OperationQueue> aQueue;
    const OperationGroupMode groupMode;
    double globalXSpace = 3.0;
    double globalYSpace = 3.0;
    double headModeXCount = 4.0;
    double headModeYCount = 4.0;

protected:
    void main() override;

private:
    void groupCGImages(const GraphicsImage &full, const GRect &fullRect, const QVector<GraphicsImage> &croppedImages,
                       const BufferInfo &bufferInfo, const QVector<GPoint> &startPoints, const GSize &cropSize,
                       const std::function<void(const QByteArray &)> &groupCompletion);
};
