// The preview's picture road: a 1920x1080 NV12 frame scaled to 640x360 and
// encoded as JPEG, with the scaler and encoder kept between frames, against
// the same work with both made and freed for every frame, measured in the
// same run; and the smart gallery's composition of a 1920x1080 frame into
// four body tiles, against one plain copy of the frame. Prints milliseconds
// per frame and the ratios.
//
//   bench_mjpeg [--frames N]
#include "MjpegCodec.h"
#include "GLWidget.h"
#include "Nv12Fixture.h"

#include <QByteArray>
#include <QApplication>
#include <cstring>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

double msPerFrame(const QByteArray &nv12, int frames, bool fresh)
{
    QByteArray i420(640 * 360 * 3 / 2, '\0');
    QByteArray jpeg(640 * 360 * 2, '\0');
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        if (fresh)
            releaseMjpegContexts();
        int line = 0;
        int length = 0;
        convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()), nv12.size(),
                          reinterpret_cast<uchar *>(i420.data()), i420.size(), 1920, 1080, 1920, 640, 360, &line);
        if (encodeI420ToJpeg(reinterpret_cast<const uchar *>(i420.constData()), &length, 640, 360, line,
                             reinterpret_cast<uchar *>(jpeg.data()), jpeg.size())
            != 0) {
            fprintf(stderr, "encoding failed\n");
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

double galleryMsPerFrame(int frames)
{
    GLWidget widget;
    qint64 sent = 0;
    widget.setFrameSink([&sent](const QByteArray &frame, int) { sent += frame.size(); });
    QByteArray frame(1920 * 1080 * 4, char(0x40));
    widget.updateImage(1920, 1080, GLWidget::kFrameBytes, frame.size(), reinterpret_cast<const uchar *>(frame.constData()));
    widget.setSmartGalleryRects({GalleryEntry{0, {QRect(100, 200, 200, 500), QRect(600, 200, 200, 500),
                                                  QRect(1100, 200, 200, 500), QRect(1500, 200, 200, 500)}}},
                                2, 0);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        widget.handleSmartGalleryImage();
    const double ms = double(timer.nsecsElapsed()) / 1e6 / frames;
    return sent == qint64(frames) * frame.size() ? ms : -1;
}

double copyMsPerFrame(int frames)
{
    QByteArray from(1920 * 1080 * 4, char(0x40)), to(from.size(), '\0');
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        from[i % 64] = char(i);
        memcpy(to.data(), from.constData(), size_t(from.size()));
    }
    return to.at(1) == from.at(1) ? double(timer.nsecsElapsed()) / 1e6 / frames : -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int frames = 300;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--frames"));
    if (at >= 0 && at + 1 < args.size())
        frames = qMax(1, args.at(at + 1).toInt());

    const QByteArray nv12 = Nv12Fixture::make(1920, 1080, 1920);
    msPerFrame(nv12, 10, false); // warm-up
    const double kept = msPerFrame(nv12, frames, false);
    const double fresh = msPerFrame(nv12, qMax(1, frames / 3), true);
    printf("NV12 1920x1080 -> 640x360 JPEG, %d frames\n", frames);
    printf("  kept scaler and encoder: %.3f ms per frame (target <= 3 ms)\n", kept);
    printf("  made per frame:          %.3f ms per frame\n", fresh);
    printf("  kept / made per frame:   %.3f\n", fresh > 0 ? kept / fresh : 0.0);
    const int galleryFrames = qMax(1, frames / 10);
    const double gallery = galleryMsPerFrame(galleryFrames);
    const double copy = copyMsPerFrame(galleryFrames);
    printf("Smart gallery, 4 body tiles of a 1920x1080 frame, %d frames\n", galleryFrames);
    printf("  composition:             %.3f ms per frame (target <= 33 ms)\n", gallery);
    printf("  one copy of the frame:   %.3f ms per frame\n", copy);
    printf("  composition / copy:      %.2f\n", copy > 0 ? gallery / copy : 0.0);
    return kept > 0 && gallery > 0 ? 0 : 1;
}
