#pragma once

#include <QtGlobal>

#include <vector>

// One video picture waiting in the intake queue; owned by the queue until processed.
struct PictureRecord
{
    int source = 0;
    quint64 time = 0; // intake time, ms since the epoch
    std::vector<unsigned char> data; // packed YUYV 4:2:2, lines of width x 2 bytes
    int length = 0;
    int width = 0;
    int height = 0;
    quint64 offset = 0; // position in an input file; 0 when live
};
