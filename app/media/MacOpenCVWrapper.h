#pragma once

#include <QList>
#include <QPoint>

#include <opencv2/core/mat.hpp>

#include <mutex>

// The perspective warp: straightens the quadrilateral of four vertices
// (top-left, top-right, bottom-right, bottom-left) of a 32-bit frame into an
// upright rectangle of the ratio of the box from the first to the third
// vertex, scaled to fit the frame, centred on opaque black, in place. One
// shared instance; its output matrix is reused from call to call, so calls
// are serialised.
class MacOpenCVWrapper
{
public:
    static MacOpenCVWrapper &sharedInstance();

    // Returns buffer; the frame is unchanged when the list does not hold
    // four points or the vertices are refused (the box from the first to
    // the third must be 1..1920 wide and 1..1080 high).
    unsigned char *doCorrectionWithFrameBuffer(unsigned char *buffer, int width, int height,
                                               const QList<QPoint> &vertices);

private:
    MacOpenCVWrapper() = default;
    std::mutex lock;
    cv::Mat rub_img;
};

// The Qt side's way to the shared warp.
class MacOpenCVBridge
{
public:
    unsigned char *doCorrection(unsigned char *buffer, int width, int height, const QList<QPoint> &vertices) const;
};
