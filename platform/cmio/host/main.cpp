// cmio-host --plugin <path> [--name <process name>]: a video application
// of a DAL plug-in: loads it, and prints "frame <sequence> <format> <w> <h>
// <pts>/<scale>" for every frame it takes; commands, one a line:
//   load | start | stop | frames | wait <frames> | probe <x> <y> [...]
//   seek <x> <y> <Y> <Cb> <Cr> <tolerance> [<ms> [<w>x<h>]] | sizes | quit
// (sizes: "sizes <format>:<w>x<h>=<count> ..." of every frame taken)
//
// cmio-host --extension: a video application of the camera extension,
// driven on standard input, one command a line, one answer a line:
//   connect | start <stream> | stop <stream> | props <scope> <stream> <name,...>
//   read on|off | held | frames | wait <frames> | probe <x> <y> [<x> <y> ...]
//   seek <x> <y> <Y> <Cb> <Cr> | save <path> (the next frame's NV12 bytes)
//   sink <y> <cb> <cr> | sinksent | scheduled | quit
#include "Platform.h"
#include "cmio/CmioDispatch.h"
#include "cmio/CmioExtensionHost.h"
#include "cmio/CmioPlugInHost.h"
#include "xpc/XpcThreads.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <sys/prctl.h>

namespace {

// The frame size the extension commands assume for probing, seeking and sink buffers; the plug-in
// commands use each sample's own size.
constexpr int kW = 1920, kH = 1080;
// Longest wait in milliseconds; the polling loops divide it into 300 passes of 100 ms.
constexpr int kWait = 30000;

// Keeps lines whole when the sample observer prints a frame while a command is being answered.
std::mutex s_out;

void say(const QByteArray &line)
{
    std::lock_guard<std::mutex> guard(s_out);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is buffered in blocks, so without the flush a driving program would wait
    // for an answer still held here.
    std::fflush(stdout);
}

QByteArray num(quint64 v) { return QByteArray::number(v); }

// A full luma plane of 2073600 bytes, then 1036800 bytes of interleaved Cb and Cr at half height:
// 3110400 in all.
QByteArray solidNv12(int y, int cb, int cr)
{
    QByteArray f(kW * kH, char(y));
    QByteArray c(kW * kH / 2, Qt::Uninitialized);
    for (int i = 0; i < c.size(); i += 2) {
        c[i] = char(cb);
        c[i + 1] = char(cr);
    }
    return f + c;
}

// Carries out one extension command and answers with one line. Fields are read with value(), so a
// missing one is empty and counts as 0 where a number is expected: "start" alone starts stream 0.
void run(CmioExtensionHost &host, const QList<QByteArray> &f)
{
    const QByteArray cmd = f.value(0);
    if (cmd == "connect") {
        const bool ok = host.connectToService();
        say("connected " + num(ok) + ' ' +
            QJsonDocument(QJsonObject::fromVariantMap(host.description())).toJson(QJsonDocument::Compact));
    } else if (cmd == "start" || cmd == "stop") {
        const int stream = f.value(1).toInt();
        // Streams are addressed on device 0, here and in "props"; a command has no field for the
        // device.
        const bool ok = cmd == "start" ? host.startStream(0, stream) : host.stopStream(0, stream);
        say(cmd + ' ' + num(stream) + ' ' + num(ok));
    } else if (cmd == "props") {
        const QVariantMap v = host.properties(QString::fromUtf8(f.value(1)), 0, f.value(2).toInt(),
                                              QString::fromUtf8(f.value(3)).split(','));
        say("props " + QJsonDocument(QJsonObject::fromVariantMap(v)).toJson(QJsonDocument::Compact));
    } else if (cmd == "read") {
        host.setReading(f.value(1) == "on");
        say("read " + f.value(1));
    } else if (cmd == "held") {
        say("held " + num(host.slotsHeld()));
    } else if (cmd == "frames") {
        say("frames " + num(host.framesReceived()));
    } else if (cmd == "wait") {
        const quint64 want = f.value(1).toULongLong();
        CmioExtensionHost::Frame frame;
        // The counter decides, not the single wait. The answer gives the count reached even when
        // the passes run out, so the caller has to compare it with the number it asked for.
        for (int i = 0; host.framesReceived() < want && i < kWait / 100; ++i)
            host.waitForFrame(&frame, 100);
        say("frames " + num(host.framesReceived()));
    } else if (cmd == "probe") {
        // Luma and chroma of a frame that arrives after the command.
        CmioExtensionHost::Frame frame;
        // A frame shorter than 1920x1080 NV12 is refused, because the offsets below are worked out
        // from that size.
        if (!host.waitForFrame(&frame, kWait) || frame.bytes.size() < kW * kH * 3 / 2) {
            say("probe none");
            return;
        }
        QByteArray line = "probe " + num(frame.hostTimeNs);
        const auto *p = reinterpret_cast<const uchar *>(frame.bytes.constData());
        // Points come in pairs; a last x without its y is ignored.
        for (int i = 1; i + 1 < f.size(); i += 2) {
            const int x = f.value(i).toInt(), y = f.value(i + 1).toInt();
            // One Cb/Cr pair serves 2x2 pixels, so y is halved and x made even. Point (101, 51)
            // reads its pair at 2073600 + 25 * 1920 + 100 = 2121700.
            const uchar *c = p + kW * kH + (y / 2) * kW + (x & ~1);
            line += ' ' + num(p[y * kW + x]) + '/' + num(c[0]) + '/' + num(c[1]);
        }
        say(line);
    } else if (cmd == "seek") {
        // seek <x> <y> <Y> <Cb> <Cr>: waits for a frame with that colour there.
        const int x = f.value(1).toInt(), y = f.value(2).toInt();
        // The comparison is of text and exact: the colour must be given in plain decimal, as "016"
        // would not match 16.
        const QByteArray want = f.value(3) + '/' + f.value(4) + '/' + f.value(5);
        CmioExtensionHost::Frame frame;
        for (int i = 0; i < kWait / 100; ++i) {
            // A timeout or a short frame uses up a pass too, so the command ends even when nothing
            // usable arrives.
            if (!host.waitForFrame(&frame, 100) || frame.bytes.size() < kW * kH * 3 / 2)
                continue;
            const auto *p = reinterpret_cast<const uchar *>(frame.bytes.constData());
            const uchar *c = p + kW * kH + (y / 2) * kW + (x & ~1);
            if (num(p[y * kW + x]) + '/' + num(c[0]) + '/' + num(c[1]) == want) {
                say("seek 1");
                return;
            }
        }
        say("seek 0");
    } else if (cmd == "save") {
        CmioExtensionHost::Frame frame;
        QFile file(QString::fromLocal8Bit(f.value(1)));
        // The file is opened only once a frame is there, so a timeout does not truncate a file
        // that already exists.
        const bool ok = host.waitForFrame(&frame, kWait) && file.open(QIODevice::WriteOnly)
                        && file.write(frame.bytes) == frame.bytes.size();
        say("save " + num(ok));
    } else if (cmd == "sink") {
        // The buffer is stamped with the host clock at the moment of queueing. The answer confirms
        // only the queueing; "sinksent" and "scheduled" tell how far buffers got.
        host.queueSinkBuffer(solidNv12(f.value(1).toInt(), f.value(2).toInt(), f.value(3).toInt()), Cmio::hostTimeNs());
        say("sink queued");
    } else if (cmd == "sinksent") {
        say("sinksent " + num(host.sinkBuffersSent()));
    } else if (cmd == "scheduled") {
        say("scheduled " + num(host.scheduledOutputs()));
    } else if (cmd == "quit") {
        say("bye");
    } else {
        say("unknown " + cmd);
    }
}

// Writes a format code as its four characters, highest byte first: 0x34323076 becomes "420v".
// Codes below four spaces (0x20202020) are small numbers and are printed in decimal, so 32 gives
// "32".
QByteArray fourcc(quint32 c)
{
    if (c < 0x20202020u)
        return QByteArray::number(c);
    const char text[4] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
    return QByteArray(text, 4);
}

// Y/Cb/Cr of a bi-planar frame, A/R/G/B of a 32-bit one, at (x, y).
QByteArray pixelAt(const CmioPlugInHost::Sample &s, int x, int y)
{
    // Outside the frame the answer has no slashes, which "seek" then sees as one part instead of
    // three and takes as no match.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height)
        return "none";
    const auto *p0 = reinterpret_cast<const uchar *>(s.planes[0].constData());
    // An empty second plane marks a packed frame of four bytes a pixel; the bytes are printed in
    // memory order.
    if (s.planes[1].isEmpty()) {
        const uchar *px = p0 + y * s.bytesPerRow[0] + x * 4;
        return num(px[0]) + '/' + num(px[1]) + '/' + num(px[2]) + '/' + num(px[3]);
    }
    const auto *p1 = reinterpret_cast<const uchar *>(s.planes[1].constData());
    // Rows are stepped by each plane's own stride, since they may be longer than the visible
    // width.
    const uchar *c = p1 + (y / 2) * s.bytesPerRow[1] + (x & ~1);
    return num(p0[y * s.bytesPerRow[0] + x]) + '/' + num(c[0]) + '/' + num(c[1]);
}

// State that lasts from one plug-in command to the next. The host is declared after the mutex and
// the size counts, so it is destroyed before them and its observer does not outlive what it writes
// to.
struct PlugInSession
{
    // Guards sizes, which the sample observer fills and the "sizes" command reads.
    std::mutex mutex;
    QMap<QByteArray, int> sizes;
    CmioPlugInHost host;
    // Device and stream stay 0 until "load" succeeds; the start and stop commands pass them on as
    // they are.
    CMIOObjectID device = 0;
    CMIOObjectID stream = 0;
};

// Carries out one plug-in command on the session. "load" has to come first, as it fills in the ids
// and installs the observer; the path is used by that command alone.
void runPlugIn(PlugInSession &p, const QString &path, const QList<QByteArray> &f)
{
    const QByteArray cmd = f.value(0);
    if (cmd == "load") {
        QString error;
        if (!p.host.load(path, QStringLiteral("ZoltPlugInMain"), &error)) {
            say("loaded 0 " + error.toUtf8());
            return;
        }
        const OSStatus s = p.host.initialize();
        const auto devices = p.host.devices();
        // A plug-in that starts well but offers no device, or a first device without streams, also
        // counts as not loaded; the status printed is then 0.
        if (s != 0 || devices.empty() || devices.front().streams.empty()) {
            // The status is printed as an unsigned 32-bit number, so -50 appears as 4294967246.
            say("loaded 0 status " + num(quint64(quint32(s))));
            return;
        }
        p.device = devices.front().id;
        p.stream = devices.front().streams.front();
        // The session is captured by reference and so must outlive the host's use of the observer.
        // The count is updated in its own block, which releases the session's mutex before say()
        // takes the output lock.
        p.host.setSampleObserver([&p](const CmioPlugInHost::Sample &s) {
            {
                std::lock_guard<std::mutex> guard(p.mutex);
                ++p.sizes[fourcc(s.pixelFormat) + ':' + num(s.width) + 'x' + num(s.height)];
            }
            say("frame " + num(s.sequence) + ' ' + fourcc(s.pixelFormat) + ' ' + num(s.width) + ' ' + num(s.height) +
                ' ' + QByteArray::number(s.timing.presentationTime.value) + '/' +
                QByteArray::number(s.timing.presentationTime.timescale));
        });
        // Spaces in the name become underscores, so that the answer still splits into fields at
        // spaces.
        say("loaded 1 " + num(p.device) + ' ' + num(p.stream) + ' ' + devices.front().name.toUtf8().replace(' ', '_'));
    } else if (cmd == "start") {
        // The queue is requested before the stream starts. Both calls are made in either case, and
        // the answer is 1 only when both return 0.
        const OSStatus q = p.host.copyBufferQueue(p.stream);
        const OSStatus s = p.host.startStream(p.device, p.stream);
        say("start " + num(q == 0 && s == 0));
    } else if (cmd == "stop") {
        say("stop " + num(p.host.stopStream(p.device, p.stream) == 0));
    } else if (cmd == "frames") {
        say("frames " + num(p.host.samplesTaken()));
    } else if (cmd == "wait") {
        const quint64 want = f.value(1).toULongLong();
        // With a null target the wait serves only to pass time until the count is checked again.
        for (int i = 0; p.host.samplesTaken() < want && i < kWait / 100; ++i)
            p.host.waitForSample(nullptr, 100);
        say("frames " + num(p.host.samplesTaken()));
    } else if (cmd == "probe") {
        CmioPlugInHost::Sample s;
        if (!p.host.waitForSample(&s, kWait)) {
            say("probe none");
            return;
        }
        QByteArray line = "probe " + fourcc(s.pixelFormat) + ' ' + num(s.width) + ' ' + num(s.height);
        // Each point is judged by itself: one outside the frame adds "none" and the others still
        // get their values.
        for (int i = 1; i + 1 < f.size(); i += 2)
            line += ' ' + pixelAt(s, f.value(i).toInt(), f.value(i + 1).toInt());
        say(line);
    } else if (cmd == "seek") {
        // seek <x> <y> <Y> <Cb> <Cr> <tolerance> [<ms> [<w>x<h>]]: waits for a
        // bi-planar frame with that colour there.
        const int x = f.value(1).toInt(), y = f.value(2).toInt();
        const int want[3] = {f.value(3).toInt(), f.value(4).toInt(), f.value(5).toInt()};
        // A missing tolerance reads as 0 and asks for the exact colour.
        const int tolerance = f.value(6).toInt();
        const int waitMs = f.size() > 7 ? f.value(7).toInt() : kWait;
        // An optional "<w>x<h>" takes only frames of that size.
        const QByteArray size = f.value(8);
        CmioPlugInHost::Sample s;
        // Whole passes of 100 ms only: a limit of 250 gives two.
        for (int i = 0; i < waitMs / 100; ++i) {
            if (!p.host.waitForSample(&s, 100) || s.planes[1].isEmpty())
                continue;
            if (!size.isEmpty() && num(s.width) + 'x' + num(s.height) != size)
                continue;
            // Each part is compared as a number: with a wanted luma of 81 and a tolerance of 2,
            // values from 79 to 83 match. A packed frame would give four parts, but has been
            // skipped above.
            const QList<QByteArray> got = pixelAt(s, x, y).split('/');
            bool match = got.size() == 3;
            for (int k = 0; match && k < 3; ++k)
                match = std::abs(got.at(k).toInt() - want[k]) <= tolerance;
            if (match) {
                say("seek 1 " + num(s.sequence));
                return;
            }
        }
        say("seek 0");
    } else if (cmd == "after") {
        // after <sequence> <w>x<h> <count> [<ms>]: the formats of the first
        // frames of that size after the frame with that sequence number.
        const quint64 after = f.value(1).toULongLong();
        const QByteArray size = f.value(2);
        // A missing or zero count is raised to one, so that an empty result cannot pass as a find.
        const int count = std::max(1, f.value(3).toInt());
        const int waitMs = f.size() > 4 ? f.value(4).toInt() : kWait;
        // The limit is inclusive, so samples already held are looked through once even with a wait
        // of 0.
        for (int i = 0; i <= waitMs / 100; ++i) {
            QByteArray formats;
            int found = 0;
            // The kept samples are scanned from the start on every pass, which is why the formats
            // and the count begin afresh each time.
            for (const CmioPlugInHost::Sample &s : p.host.recentSamples()) {
                if (found < count && s.sequence > after && num(s.width) + 'x' + num(s.height) == size) {
                    formats += ' ' + fourcc(s.pixelFormat);
                    ++found;
                }
            }
            if (found == count) {
                say("after 1" + formats);
                return;
            }
            p.host.waitForSample(nullptr, 100);
        }
        say("after 0");
    } else if (cmd == "sizes") {
        QByteArray line = "sizes";
        std::lock_guard<std::mutex> guard(p.mutex);
        // QMap iterates in key order, so the sizes come out sorted whatever order the frames came
        // in.
        for (auto it = p.sizes.cbegin(); it != p.sizes.cend(); ++it)
            line += ' ' + it.key() + '=' + num(quint64(it.value()));
        say(line);
    } else if (cmd == "quit") {
        say("bye");
    } else {
        say("unknown " + cmd);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Platform::install();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int plugIn = args.indexOf(QStringLiteral("--plugin"));
    // Index 0 is the program's own name, so a real option is found above it.
    if (plugIn > 0) {
        const int name = args.indexOf(QStringLiteral("--name"));
        // Linux keeps 15 bytes of a thread's name and a terminating zero. It is set before the
        // plug-in is loaded, and threads started later inherit it.
        if (name > 0 && name + 1 < args.size())
            ::prctl(PR_SET_NAME, args.at(name + 1).toUtf8().left(15).constData(), 0, 0, 0);
        const QString path = args.value(plugIn + 1);
        int status = 0;
        {
            // The inner block ends the session, and with it the plug-in host, before the timers
            // and relay threads are stopped below.
            PlugInSession session;
            std::string line;
            // End of input leaves the loop as "quit" does, only without a "bye".
            while (std::getline(std::cin, line)) {
                // Fields are split at every single space, so a doubled space makes an empty field
                // and shifts those after it.
                const QList<QByteArray> fields = QByteArray::fromStdString(line).trimmed().split(' ');
                runPlugIn(session, path, fields);
                if (fields.value(0) == "quit")
                    break;
            }
        }
        // The plug-in's timers and relay threads end before its statics go.
        Cmio::stopAllTimers();
        XpcThreads::joinAll();
        return status;
    }
    if (!args.contains(QStringLiteral("--extension"))) {
        std::fprintf(stderr, "usage: cmio-host --extension | --plugin <path> [--name <process name>]\n");
        return 2;
    }
    CmioExtensionHost host;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QList<QByteArray> fields = QByteArray::fromStdString(line).trimmed().split(' ');
        run(host, fields);
        if (fields.value(0) == "quit")
            break;
    }
    return 0;
}
