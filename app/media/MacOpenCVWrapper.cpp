/*
 * Rewrites a frame of four bytes per pixel in its own buffer. The bridge forwards to the shared
 * wrapper, which checks the input, works out the fitted size, warps into a scratch matrix under
 * the lock, blackens the frame and copies the result back. Refused input returns before any pixel
 * is touched.
 */
#include "MacOpenCVWrapper.h"

#include <QImage>

#include <opencv2/imgproc.hpp>

MacOpenCVWrapper &MacOpenCVWrapper::sharedInstance()
{
    static MacOpenCVWrapper instance;
    return instance;
}

unsigned char *MacOpenCVWrapper::doCorrectionWithFrameBuffer(unsigned char *buffer, int width, int height,
                                                             const QList<QPoint> &vertices)
{
    if (vertices.size() != 4 || !buffer || width <= 0 || height <= 0)
        return buffer;
    const QPoint p0 = vertices.at(0);
    const QPoint p2 = vertices.at(2);
    // Only the first and third vertices set the output's ratio; the other two affect just the
    // transform.
    const int dx = p2.x() - p0.x();
    const int dy = p2.y() - p0.y();
    if (dx < 1 || dx > 1920 || dy < 1 || dy > 1080)
        return buffer;

    double outW, outH, xOff, yOff;
    // In a 1920x1080 frame, a 1600x400 box fills the width: 1920x480 with yOff 300. An 800x600 box
    // fills the height: 1440x1080 with xOff 240.
    if (double(dx) / dy > double(width) / height) {
        outW = width;
        outH = double(width) / dx * dy;
        xOff = 0;
        yOff = (height - outH) * 0.5;
    } else {
        outH = height;
        outW = double(height) / dy * dx;
        xOff = (width - outW) * 0.5;
        yOff = 0;
    }
    const int w = int(outW);
    const int h = int(outH);
    // Truncation can leave nothing: a 1920x1 box in a frame 1000 wide gives a height of 0.52,
    // hence 0.
    if (w <= 0 || h <= 0)
        return buffer;
    const cv::Point2f target[4] = {{0.f, 0.f}, {float(w), 0.f}, {float(w), float(h)}, {0.f, float(h)}};
    cv::Point2f source[4];
    for (int i = 0; i < 4; ++i)
        source[i] = cv::Point2f(float(vertices.at(i).x()), float(vertices.at(i).y()));

    std::lock_guard<std::mutex> guard(lock);
    QImage image(buffer, width, height, width * 4, QImage::Format_RGB32);
    cv::Mat frame(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    const cv::Mat m = cv::getPerspectiveTransform(source, target, cv::DECOMP_LU);
    // The result needs its own matrix, because frame and whole view the same pixels and the black
    // fill would wipe it.
    cv::warpPerspective(frame, rub_img, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::Mat whole(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    // Opaque black in the frame's own A,R,G,B byte order (a QColor fill
    // would write B,G,R,A and leave the border blue).
    whole.setTo(cv::Scalar(255, 0, 0, 0));
    cv::Mat roi = whole(cv::Rect(int(xOff), int(yOff), w, h));
    rub_img.copyTo(roi);
    return buffer;
}

unsigned char *MacOpenCVBridge::doCorrection(unsigned char *buffer, int width, int height,
                                             const QList<QPoint> &vertices) const
{
    const QList<QPoint> copy = vertices;
    return MacOpenCVWrapper::sharedInstance().doCorrectionWithFrameBuffer(buffer, width, height, copy);
}
