#pragma once

#include "graphics/GraphicsImage.h"

// One finished cut-out and the person it belongs to.
struct ImageStore
{
    GraphicsImage image;
    int index = 0;
};
