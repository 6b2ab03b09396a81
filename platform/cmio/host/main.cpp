// cmio-host --extension: a video application of the camera extension,
// driven on standard input, one command a line, one answer a line:
//   connect | start <stream> | stop <stream> | props <scope> <stream> <name,...>
//   read on|off | held | frames | wait <frames> | probe <x> <y> [<x> <y> ...]
//   seek <x> <y> <Y> <Cb> <Cr>
//   sink <y> <cb> <cr> | sinksent | scheduled | quit
#include "cmio/CmioExtensionHost.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kWait = 30000;

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray num(quint64 v) { return QByteArray::number(v); }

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

void run(CmioExtensionHost &host, const QList<QByteArray> &f)
{
    const QByteArray cmd = f.value(0);
    if (cmd == "connect") {
        const bool ok = host.connectToService();
        say("connected " + num(ok) + ' ' +
            QJsonDocument(QJsonObject::fromVariantMap(host.description())).toJson(QJsonDocument::Compact));
    } else if (cmd == "start" || cmd == "stop") {
        const int stream = f.value(1).toInt();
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
        for (int i = 0; host.framesReceived() < want && i < kWait / 100; ++i)
            host.waitForFrame(&frame, 100);
        say("frames " + num(host.framesReceived()));
    } else if (cmd == "probe") {
        // Luma and chroma of a frame that arrives after the command.
        CmioExtensionHost::Frame frame;
        if (!host.waitForFrame(&frame, kWait) || frame.bytes.size() < kW * kH * 3 / 2) {
            say("probe none");
            return;
        }
        QByteArray line = "probe " + num(frame.hostTimeNs);
        const auto *p = reinterpret_cast<const uchar *>(frame.bytes.constData());
        for (int i = 1; i + 1 < f.size(); i += 2) {
            const int x = f.value(i).toInt(), y = f.value(i + 1).toInt();
            const uchar *c = p + kW * kH + (y / 2) * kW + (x & ~1);
            line += ' ' + num(p[y * kW + x]) + '/' + num(c[0]) + '/' + num(c[1]);
        }
        say(line);
    } else if (cmd == "seek") {
        // seek <x> <y> <Y> <Cb> <Cr>: waits for a frame with that colour there.
        const int x = f.value(1).toInt(), y = f.value(2).toInt();
        const QByteArray want = f.value(3) + '/' + f.value(4) + '/' + f.value(5);
        CmioExtensionHost::Frame frame;
        for (int i = 0; i < kWait / 100; ++i) {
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
    } else if (cmd == "sink") {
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!app.arguments().contains(QStringLiteral("--extension"))) {
        std::fprintf(stderr, "usage: cmio-host --extension\n");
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
