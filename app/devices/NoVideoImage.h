#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>

// The application image "cannotStartVideo" as JPEG bytes, shown in place of
// a dropped frame. Read from Resources/images when present, else drawn.
class NoVideoImage
{
public:
    static const NoVideoImage &shared();

    QByteArray jpeg;
    QSizeF size; // in points
    QImage picture; // 32-bit pixels
};
