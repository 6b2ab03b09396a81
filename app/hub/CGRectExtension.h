#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The smart gallery's geometry in frame pixels: the crop around a head
// (16:9) or a body (4:5), and the grid of tiles the crops are drawn into.
class CGRectExtension
{
public:
    struct Layout
    {
        QSizeF cell;
        QList<QPointF> origins; // in placement order
        QRectF fullView;        // the head layout's whole-frame view; empty for bodies
    };

    static QRectF convert16x9(const QRectF &head, const QSizeF &full);
    static QRectF convert4x5(const QRectF &body, const QSizeF &full);
    static Layout handleHeadRectWithSmartPoints(int count, const QSizeF &full);
    static Layout handleBodyRectWithBodyRect(int count, const QSizeF &full);
};
