// A relay client driven line by line on standard input; it prints every
// relay callback on standard output, so a test in another process sees what
// reached it. Texts on both sides are percent-encoded ("(nil)" for no text,
// "(empty)" for the empty text).
#include "FramePattern.h"
#include "RelayTestClientIO.h"
#include "XPCClientManager.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using namespace RelayTestClientIO;

QByteArray frameInfo(const QByteArray &frame)
{
    return QByteArray::number(frame.size()) + ' ' + FramePattern::digest(frame);
}

Gate s_gate;

// With --black-rows every ARGB frame is followed by the number of its
// leading rows (of 7,680 bytes) whose colour bytes are all zero.
bool s_blackRows = false;

int leadingBlackRows(const QByteArray &frame)
{
    constexpr int kRowBytes = 1920 * 4;
    const auto *p = reinterpret_cast<const uchar *>(frame.constData());
    int rows = 0;
    for (; (rows + 1) * kRowBytes <= frame.size(); ++rows) {
        const uchar *row = p + rows * kRowBytes;
        for (int x = 0; x < kRowBytes; x += 4)
            if (row[x + 1] || row[x + 2] || row[x + 3])
                return rows;
    }
    return rows;
}

class Recorder : public XPCClientManagerDelegate
{
public:
    void out(const QByteArray &line)
    {
        s_gate.pass();
        emitLine("cb " + line);
    }
    void onReceiveMessage(const QString &m) override { out("receiveMessage " + enc(m)); }
    void onReceiveCoordinates(const QVariantMap &c) override
    {
        out("receiveCoordinates " + QJsonDocument(QJsonObject::fromVariantMap(c)).toJson(QJsonDocument::Compact).toPercentEncoding());
    }
    void onReceiveFrameData(const QByteArray &f, int row) override
    {
        out("receiveFrameData " + QByteArray::number(row) + ' ' + frameInfo(f));
        if (s_blackRows)
            out("blackRows " + QByteArray::number(leadingBlackRows(f)) + ' ' + QByteArray::number(f.size()));
    }
    void onReceiveNV12PlannarFrameData(const QByteArray &f) override { out("receiveNV12PlannarFrameData " + frameInfo(f)); }
    void onReceiveNV12PlannarForMultiStream(const QByteArray &f, const QString &device) override
    {
        out("receiveNV12PlannarForMultiStream " + enc(device) + ' ' + frameInfo(f));
    }
    void onReceiveYUVFrameData(const QByteArray &f, int w, int h) override
    {
        out("receiveYUVFrameData " + QByteArray::number(w) + ' ' + QByteArray::number(h) + ' ' + frameInfo(f));
    }
    void onReceiveServerDisconnect() override { out("receiveServerDisconnect"); }
    void onReceiveRtspFrameData(const QByteArray &f, int w, int h, int ly, int luv) override
    {
        out("receiveRtspFrameData " + geometry(w, h, ly, luv) + ' ' + frameInfo(f));
    }
    void onReceiveMultiRtspFrameData(const QByteArray &f, int w, int h, int ly, int luv, const QString &url) override
    {
        out("receiveMultiRtspFrameData " + geometry(w, h, ly, luv) + ' ' + enc(url) + ' ' + frameInfo(f));
    }
    void onReceiveSmartDirectorFrameData(const QByteArray &f, int w, int h, int ly, int luv) override
    {
        out("receiveSmartDirectorFrameData " + geometry(w, h, ly, luv) + ' ' + frameInfo(f));
    }
    void onReceiveOpenUVCCamera() override { out("receiveOpenUVCCamera"); }
    void onReceiveOpenUVCCameraByUniqueId(const QString &id) override { out("receiveOpenUVCCameraByUniqueId " + enc(id)); }
    void onReceiveOpeningUVCCameraByClient(const QString &id) override
    {
        out("receiveOpeningUVCCameraByClient " + enc(id));
    }
    void onReceiveDefaultOutputObjectId(quint32 v) override { out("receiveDefaultOutputObjectId " + QByteArray::number(v)); }

private:
    static QByteArray geometry(int w, int h, int ly, int luv)
    {
        return QByteArray::number(w) + ' ' + QByteArray::number(h) + ' ' + QByteArray::number(ly) + ' ' +
               QByteArray::number(luv);
    }
};

void sendFrame(XPCClientManager &m, const QList<QByteArray> &f)
{
    const QByteArray kind = f.value(1);
    const int seed = f.value(2).toInt();
    auto n = [&f](int i) { return f.value(i).toInt(); };
    if (kind == "argb") {
        m.broadcastFrameData(FramePattern::make(seed, FramePattern::kArgbSize), n(3));
    } else if (kind == "nv12") {
        m.broadcastNV12PlannarFrameData(FramePattern::make(seed, FramePattern::kI420Size));
    } else if (kind == "multi") {
        m.broadcastNV12PlannarFrameForMultiStream(FramePattern::make(seed, FramePattern::kI420Size), dec(f.value(3)));
    } else if (kind == "multisolid") {
        // frame multisolid <y> <u> <v> <device>: one colour, for pictures probed by pixel.
        QByteArray frame(FramePattern::kI420Size, char(n(2)));
        std::memset(frame.data() + 1920 * 1080, n(3), 1920 * 1080 / 4);
        std::memset(frame.data() + 1920 * 1080 * 5 / 4, n(4), 1920 * 1080 / 4);
        m.broadcastNV12PlannarFrameForMultiStream(frame, dec(f.value(5)));
    } else if (kind == "argbsolid") {
        // frame argbsolid <a> <r> <g> <b>: one colour, 1920 x 1080.
        const char px[4] = {char(n(2)), char(n(3)), char(n(4)), char(n(5))};
        m.broadcastFrameData(QByteArray(px, 4).repeated(1920 * 1080), 7680);
    } else if (kind == "yuvbytes") {
        // frame yuvbytes <w> <h> <bytes> <value>: any byte count for the size.
        m.broadcastYUVFrameData(QByteArray(n(4), char(n(5))), n(2), n(3));
    } else if (kind == "rtspsolid") {
        // frame rtspsolid <w> <h> <lineY> <lineUV> <y> <u> <v>: one colour,
        // the row padding 255.
        const int w = n(2), h = n(3), ly = n(4), luv = n(5), rows = (h + 1) / 2;
        QByteArray f(ly * h + 2 * luv * rows, char(255));
        for (int r = 0; r < h; ++r)
            std::memset(f.data() + r * ly, n(6), size_t(w));
        for (int r = 0; r < rows; ++r) {
            std::memset(f.data() + ly * h + r * luv, n(7), size_t((w + 1) / 2));
            std::memset(f.data() + ly * h + luv * rows + r * luv, n(8), size_t((w + 1) / 2));
        }
        m.broadcastRtspFrameData(f, w, h, ly, luv);
    } else if (kind == "yuv") {
        m.broadcastYUVFrameData(FramePattern::make(seed, n(3) * n(4) * 3 / 2), n(3), n(4));
    } else if (kind == "rtsp") {
        m.broadcastRtspFrameData(FramePattern::make(seed, FramePattern::rtspSize(n(4), n(5), n(6))), n(3), n(4), n(5), n(6));
    } else if (kind == "multirtsp") {
        m.broadcastMultiRtspFrameData(FramePattern::make(seed, FramePattern::kI420Size), 1920, 1080, 1920, 960,
                                      dec(f.value(3)));
    } else if (kind == "smart") {
        m.broadcastSmartDirectorFrameData(FramePattern::make(seed, FramePattern::rtspSize(n(4), n(5), n(6))), n(3), n(4),
                                          n(5), n(6));
    }
}

// The commands of this program alone.
void runCommand(XPCClientManager &m, const QList<QByteArray> &f)
{
    const QByteArray cmd = f.value(0);
    if (cmd == "msg") {
        m.broadcastMessage(dec(f.value(1)));
    } else if (cmd == "coords") {
        m.broadcastCoordinates(QJsonDocument::fromJson(QByteArray::fromPercentEncoding(f.value(1))).object().toVariantMap());
    } else if (cmd == "frame") {
        sendFrame(m, f);
    } else if (cmd == "camon") {
        m.notifyServerCameraOpen();
    } else if (cmd == "leave") {
        m.broadcastClientWillDisconnect();
    } else if (cmd == "defaultout") {
        m.broadcastDefaultOutput(f.value(1).toUInt());
    } else if (cmd == "forge") {
        // A call that carries another client's identifier.
        if (auto server = m.server())
            server->broadcast(dec(f.value(2)), dec(f.value(1)));
    } else if (cmd == "stats") {
        const XpcConnection::SharedFrameStats st = XpcConnection::sharedFrameStats();
        emitLine("stats received " + QByteArray::number(st.receivedShared) + " shared " +
                 QByteArray::number(st.receivedInline) + " inline");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int uidAt = args.indexOf(QStringLiteral("--uid"));
    if (uidAt > 0) {
        const uid_t uid = uid_t(args.value(uidAt + 1).toUInt());
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
            std::fprintf(stderr, "cannot switch to user %u\n", unsigned(uid));
            return 3;
        }
    }
    s_blackRows = args.contains(QStringLiteral("--black-rows"));

    RelayTestClientIO::runClient<XPCClientManager>(app, *XPCClientManager::sharedInstance(), std::make_shared<Recorder>(),
                                                   s_gate, runCommand);
}
