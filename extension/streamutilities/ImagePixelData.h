#pragma once

#include "graphics/GraphicsImage.h"

#include <QByteArray>

// The image rendered into width x height x 4 bytes, A, R, G, B, rows back
// to back (zeroed bytes when no canvas can be made).
QByteArray pixelData(const GraphicsImage &image);
