// The live preview's frame rate: the real Orbicon on the default simulated
// world, its page in headless Chromium. For each quality the page runs the
// video for a while; every picture it shows is read back in the page, and
// the simulated camera's moving white bar (one step per camera frame, 64
// steps a turn) tells which camera frame it is. The camera's rate is the
// frames that passed over the time; the page's, the new frames it showed.
//   bench_livepreview [seconds per quality, default 10]
// BENCH_VERBOSE=1 also prints the camera frame of every shown picture.
#include "BrowserTestSupport.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Installed once: on every shown picture, the left edge of the brightest
// run of the middle line (the white bar) in steps of width / 64.
const char kCounter[] = R"((() => {
  if (window.benchFrames) return true;
  window.benchFrames = [];
  const image = document.getElementById('live-image');
  const canvas = document.createElement('canvas');
  image.addEventListener('load', () => {
    const w = image.naturalWidth, h = image.naturalHeight;
    if (!w) return;
    canvas.width = w; canvas.height = 1;
    const c = canvas.getContext('2d', { willReadFrequently: true });
    c.drawImage(image, 0, Math.floor(h / 2), w, 1, 0, 0, w, 1);
    const d = c.getImageData(0, 0, w, 1).data;
    let best = -1, bestEnd = -1, start = -1;
    for (let x = 0; x <= w; ++x) {
      const white = x < w && Math.min(d[x * 4], d[x * 4 + 1], d[x * 4 + 2]) > 227;
      if (white && start < 0) start = x;
      if (!white && start >= 0) {
        if (x - start > bestEnd - best) { best = start; bestEnd = x; }
        start = -1;
      }
    }
    // JPEG blurs both edges alike: the bar's left edge from its middle,
    // unless the picture's right edge cuts it.
    const step = Math.max(2, Math.floor(w / 64)) & ~1;
    const barWidth = Math.max(2, Math.floor(w / 16)) & ~1;
    const left = best < 0 ? -1 : bestEnd >= w ? best : (best + bestEnd - barWidth) / 2;
    window.benchFrames.push({ t: performance.now(), step: left < 0 ? -1 : Math.round(Math.max(0, left) / step) % 64 });
  });
  return true;
})())";

struct Result
{
    double cameraFps = 0;
    double shownFps = 0;
    int shown = 0;
    int repeated = 0;
};

Result measure(ChromiumDriver &browser, int seconds)
{
    browser.evaluate("window.benchFrames = [], true");
    QTest::qWait(seconds * 1000);
    const QJsonArray frames =
        QJsonDocument::fromJson(browser.evaluate("JSON.stringify(window.benchFrames || [])").toString().toUtf8()).array();
    Result r;
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) {
        QStringList steps;
        for (const QJsonValue &f : frames)
            steps << QString::number(f.toObject().value("step").toInt());
        std::printf("steps: %s\n", qPrintable(steps.join(' ')));
    }
    if (frames.size() < 2)
        return r;
    int cameraFrames = 0;
    int last = frames.first().toObject().value("step").toInt();
    for (int i = 1; i < frames.size(); ++i) {
        const int step = frames.at(i).toObject().value("step").toInt();
        if (step < 0 || last < 0) {
            last = step;
            continue;
        }
        const int passed = (step - last + 64) % 64;
        cameraFrames += passed;
        if (passed == 0)
            ++r.repeated;
        else
            ++r.shown;
        last = step;
    }
    const double ms = frames.last().toObject().value("t").toDouble() - frames.first().toObject().value("t").toDouble();
    if (ms > 0) {
        r.cameraFps = cameraFrames * 1000.0 / ms;
        r.shownFps = r.shown * 1000.0 / ms;
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnv::setUp();
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(2, atoi(argv[1])) : 10;

    BrowserPage fixture;
    fixture.startApp();
    QString error;
    if (!fixture.openPage(&error)) {
        std::fprintf(stderr, "bench_livepreview: the page did not open: %s\n", qPrintable(error));
        return 1;
    }
    PageElements &page = fixture.page;
    if (!eventually([&] { return page.enabled("live-start"); }) || !page.click("live-start")
        || !eventually([&] { return page.js("Number(document.getElementById('live-image').dataset.frames || 0)").toInt() > 2; })) {
        std::fprintf(stderr, "bench_livepreview: the video did not start\n");
        return 1;
    }
    page.js(kCounter);

    std::printf("%-8s %12s %12s %10s %8s\n", "quality", "camera fps", "shown fps", "repeated", "ratio");
    int status = 0;
    for (const char *quality : {"low", "medium", "high"}) {
        page.set("live-quality", quality);
        QTest::qWait(2000); // the camera restarts at the new size
        page.js(kCounter);
        const Result r = measure(fixture.browser, seconds);
        const double ratio = r.cameraFps > 0 ? r.shownFps / r.cameraFps : 0;
        std::printf("%-8s %12.1f %12.1f %10d %8.2f\n", quality, r.cameraFps, r.shownFps, r.repeated, ratio);
        std::fflush(stdout);
        if (QByteArray(quality) == "low" && ratio < 0.9)
            status = 2;
    }
    std::printf("goal: ratio >= 0.90 at low quality: %s\n", status == 0 ? "met" : "not met");
    fixture.stop();
    return status;
}
