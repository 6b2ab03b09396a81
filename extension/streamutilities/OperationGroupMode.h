#pragma once

#include "BufferInfo.h"

#include <QVector>

// What the gallery grouping lays out: of the smart points only their
// number counts; the head case's crop size is carried but not read.
struct OperationGroupMode
{
    enum class Kind { head, body };
    Kind kind = Kind::head;
    BufferInfo buffInfo;
    QVector<GRect> smartPoints;
    GSize cropSize;

    static OperationGroupMode head(const BufferInfo &info, const QVector<GRect> &points, const GSize &cropSize)
    {
        return {Kind::head, info, points, cropSize};
    }
    static OperationGroupMode body(const BufferInfo &info, const QVector<GRect> &points)
    {
        return {Kind::body, info, points, {}};
    }
};
