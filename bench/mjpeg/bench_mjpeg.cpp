// The preview's picture road: a 1920x1080 NV12 frame scaled to 640x360 and
// encoded as JPEG, with the scaler and encoder kept between frames, against
// the same work with both made and freed for every frame, measured in the
// same run. Prints milliseconds per frame and the ratio.
//
//   bench_mjpeg [--frames N]
#include "MjpegCodec.h"
#include "Nv12Fixture.h"

#include <QByteArray>
#include <QCoreApplication>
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
        convertNV12ToI420(reinterpret_cast<const uchar *>(nv12.constData()), reinterpret_cast<uchar *>(i420.data()),
                          1920, 1080, 1920, 640, 360, &line);
        if (encodeI420ToJpeg(reinterpret_cast<const uchar *>(i420.constData()), &length, 640, 360, line,
                             reinterpret_cast<uchar *>(jpeg.data()), jpeg.size())
            != 0) {
            fprintf(stderr, "encoding failed\n");
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    return kept > 0 ? 0 : 1;
}
