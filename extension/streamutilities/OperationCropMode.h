#pragma once

#include "BufferInfo.h"

#include <QVector>

// What the crop-and-draw operation cuts: heads (frame-shaped cut-outs) or
// bodies (portrait cut-outs), with the frame and the persons' rectangles
// (origin top-left, frame pixels).
struct OperationCropMode
{
    enum class Kind { head, body };
    Kind kind = Kind::head;
    BufferInfo bufferInfo;
    QVector<GRect> smartPoints;

    static OperationCropMode head(const BufferInfo &info, const QVector<GRect> &points)
    {
        return {Kind::head, info, points};
    }
    static OperationCropMode body(const BufferInfo &info, const QVector<GRect> &points)
    {
        return {Kind::body, info, points};
    }
};
