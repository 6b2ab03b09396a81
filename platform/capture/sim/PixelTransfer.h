#pragma once

#include "TestPattern.h"
#include "capture/DalPlugIns.h"

#include <QString>

// A video output's pixel transfer: a camera plug-in's frame checked against
// its own format and size, then handed on in the pixel format the output
// asked for, as the capture framework does for a data output. Rows come out
// tightly packed, planes back to back.
namespace PixelTransfer {

// Why the frame's bytes do not hold a picture of its format and size; empty
// when they do.
QString fault(const DalPlugIns::Frame &frame);

// The frame in the format `to` (0: the frame's own). False, with the reason
// in *why, for a frame that fails fault() or a format pair not converted.
bool convert(const DalPlugIns::Frame &frame, quint32 to, TestPattern::Image *out, QString *why);

} // namespace PixelTransfer
