// Keystone correction of a 1920x1080 32-bit frame with the default quad
// (the warp straightens a 600x300 box into 1920x960), against one plain
// copy of the frame measured in the same run. Prints milliseconds per frame
// and the ratio.
//
//   bench_keystone [--frames N]
#include "IfVZirProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int frames = 100;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--frames"));
    if (at >= 0 && at + 1 < args.size())
        frames = qMax(1, args.at(at + 1).toInt());

    IfVZirProcess corrector;
    corrector.setVertices({QPoint(660, 390), QPoint(1260, 390), QPoint(1260, 690), QPoint(660, 690)}, 0);
    QByteArray source(1920 * 1080 * 4, '\0');
    for (int i = 0; i < source.size(); ++i)
        source[i] = char(i * 31);
    QByteArray frame(source.size(), '\0');

    // Both loops start from a fresh copy of the source: the warp works in place.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        memcpy(frame.data(), source.constData(), size_t(source.size()));
    const double copyMs = double(timer.nsecsElapsed()) / 1e6 / frames;

    timer.restart();
    for (int i = 0; i < frames; ++i) {
        memcpy(frame.data(), source.constData(), size_t(source.size()));
        corrector.doCorrection(reinterpret_cast<unsigned char *>(frame.data()), 1920, 1080);
    }
    const double warpMs = double(timer.nsecsElapsed()) / 1e6 / frames - copyMs;

    printf("Keystone warp of a 1920x1080 frame (default quad), %d frames\n", frames);
    printf("  warp:                  %.3f ms per frame (target <= 33 ms)\n", warpMs);
    printf("  one copy of the frame: %.3f ms per frame\n", copyMs);
    printf("  warp / copy:           %.2f\n", copyMs > 0 ? warpMs / copyMs : 0.0);
    return 0;
}
