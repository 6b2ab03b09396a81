#pragma once

#include "capture/CaptureTypes.h"

#include <QByteArray>
#include <QString>

// The byte layouts a camera's frames are handed on in.
namespace FrameConversion {

constexpr int RelayWidth = 1920;
constexpr int RelayHeight = 1080;
constexpr int RelayLumaSize = 2073600;
constexpr int RelayChromaSize = 518400;
constexpr int RelayFrameSize = 3110400;
constexpr int RelayCbOffset = 2073600;
constexpr int RelayCrOffset = 2592000;

// Luma bytes Y = width x height and chroma bytes C = truncate(Y x 0.5).
inline qint64 lumaSize(int width, int height) { return qint64(width) * height; }
inline qint64 chromaSize(int width, int height) { return qint64(lumaSize(width, height) * 0.5); }

// The three planes of an I420 frame packed into Y + C bytes: luma, then C/2
// bytes of Cb, then C/2 bytes of Cr. Rows are taken plane by plane, so padded
// or scattered planes come out the same as one contiguous block; what a plane
// lacks stays zero.
QByteArray packI420(const CaptureFrame &frame);

// Turns a packed I420 block into NV12 in place: the chroma after the luma
// becomes C bytes of (Cb[k], Cr[k]) pairs. scratch holds the C bytes.
void i420ToNv12InPlace(unsigned char *frame, int width, int height, QByteArray &scratch);

// The 3,110,400-byte three-plane relay frame of a packed 1920x1080 I420
// block: luma at 0, Cb at 2,073,600, Cr at 2,592,000. Empty for other sizes.
QByteArray relayFrame(const QByteArray &packedI420, int width, int height);

// The row stride handed with a virtual-camera frame: bytes per row rounded
// up to a multiple of 32.
inline unsigned vZirStride(int bytesPerRow) { return unsigned((bytesPerRow + 31) / 32 * 32); }

// Why the frame's planes do not hold a bi-planar 4:2:0 picture of its size:
// another pixel format, too few planes, rows too short or too few, a plane
// outside the buffer. Empty when they do.
QString nv12Fault(const CaptureFrame &frame);

// Why the frame's buffer does not hold the 32-bit picture of its format
// description's size; empty when it does.
QString argbFault(const CaptureFrame &frame);

// The bytes of an NV12 frame (nv12Fault() empty) as the virtual-camera
// callback reads them: luma rows, then chroma rows, each stride bytes.
// Either the frame's own bytes, when they lie that way, or a copy in scratch.
const unsigned char *vZirLayout(const CaptureFrame &frame, unsigned stride, QByteArray &scratch);

} // namespace FrameConversion
