#pragma once

#include <QtGlobal>

// The preview's picture road: an NV12 camera frame scaled into a packed
// I420 picture, and an I420 picture encoded as one JPEG image. The scaler
// and the encoder are kept per calling thread between frames (they are
// made again only when the geometry changes), so a frame costs only the
// conversion itself.

// Scales the NV12 picture at src (luma plane of srcHeight rows of
// srcLineSize bytes, the interleaved chroma plane of ceil(srcHeight / 2)
// rows right after it) into a tightly packed I420 picture of dstWidth x
// dstHeight at dst. srcSize and dstSize are the bytes at src and dst: a
// picture that does not fit them is refused, so nothing is read or written
// past either. *dstLineSizeY gets the luma line size. 0 when every source
// line was scaled, else -1.
int convertNV12ToI420(const unsigned char *src, qint64 srcSize, unsigned char *dst, qint64 dstSize, int srcWidth,
                      int srcHeight, int srcLineSize, int dstWidth, int dstHeight, int *dstLineSizeY);

// The bytes of an NV12 picture of that size and line size: whole lines of
// luma and of chroma, as convertNV12ToI420 reads them.
qint64 nv12Bytes(int height, int lineSize);

// Encodes the I420 picture at i420 (planes at 0, S*H and S*H*5/4 with S the
// luma line size, lines width, width/2, width/2 long) as a JPEG image into
// output, which holds capacity bytes. 0 with *length set on success; -1
// when no encoder could be made, the encoder failed or gave no image, or
// the image does not fit (then *length is left alone).
int encodeI420ToJpeg(const unsigned char *i420, int *length, int width, int height, int lineSizeY,
                     unsigned char *output, int capacity);

// Frees the calling thread's kept scaler and encoder; the next call makes
// them again.
void releaseMjpegContexts();
