/*
 * Feeds frames to MacCameraCapture by hand, or through a simulated session, and checks what comes
 * out of its three exits: the video callback, the vzir callback of a virtual camera and the relay
 * sender. Static recorders copy each delivery into global lists, which init() clears along with
 * the shared settings file. Test frames carry known byte patterns, so a plane, row or padding byte
 * in the wrong place shows up in the comparison. Cameras start by skipping frames, so most tests
 * set that count to 0 first.
 */
#include "TestMain.h"

#include "FrameConversion.h"
#include "MacCameraCapture.h"
#include "SystemVersion.h"
#include "capture/sim/SimCaptureProvider.h"
#include "capture/sim/TestPattern.h"
#include "system/Paths.h"

#include <QDir>
#include <QFile>

namespace {

// Holds a delivery from either callback. sizeOrStride is the total byte count when videoCb fills
// it and the length of a row when vzirCb does. bytes is a deep copy, so it stays valid after the
// callback returns.
struct Call
{
    QByteArray bytes;
    unsigned width, height, sizeOrStride;
    int streamNum, channelId, channelType;
};
QList<Call> g_video;
QList<Call> g_vzir;
QList<QPair<QByteArray, QString>> g_relay;

void videoCb(const unsigned char *b, unsigned w, unsigned h, unsigned size, int s, int c, int t)
{
    g_video << Call{QByteArray(reinterpret_cast<const char *>(b), int(size)), w, h, size, s, c, t};
}
// Receives a stride instead of a size, so the length has to be worked out. With a stride of 1952
// and a height of 4 that is 1952 x (4 + 2) = 11712 bytes.
void vzirCb(const unsigned char *b, unsigned w, unsigned h, unsigned stride, int s, int c, int t)
{
    // The receiver reads height luma rows and ceil(height / 2) chroma rows
    // of stride bytes.
    g_vzir << Call{QByteArray(reinterpret_cast<const char *>(b), int(stride * (h + (h + 1) / 2))), w, h, stride, s, c, t};
}

// An I420 frame whose planes carry distinct values: luma y%251, Cb k%241, Cr (k*7)%239.
struct I420Frame
{
    // padding is the number of extra bytes at the end of a row, added in full to luma and chroma
    // rows alike.
    int width, height, padding;
    QByteArray y, cb, cr;
    // Borrows pointers into y, cb and cr, so those arrays must not be resized or written to once
    // the constructor is done, and must live as long as the frame is used.
    CaptureFrame frame;

    I420Frame(int w, int h, int pad = 0) : width(w), height(h), padding(pad)
    {
        // Halving drops a remainder, so width and height are expected to be even.
        const int cw = w / 2, ch = h / 2;
        // resize() leaves new bytes uninitialised and the loops below skip the padding, so a test
        // must not compare padding bytes.
        y.resize((w + pad) * h);
        cb.resize((cw + pad) * ch);
        cr.resize((cw + pad) * ch);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                y[r * (w + pad) + x] = char((r * w + x) % 251);
        for (int r = 0; r < ch; ++r)
            for (int x = 0; x < cw; ++x) {
                // Counts chroma samples without the padding, which lets cbAt() and crAt() give the
                // expected value from the sample number alone. The three moduli differ, so swapped
                // planes do not look alike for long.
                const int k = r * cw + x;
                cb[r * (cw + pad) + x] = char(k % 241);
                cr[r * (cw + pad) + x] = char((k * 7) % 239);
            }
        frame.subtype = PixelFormat::I420;
        frame.format = {w, h, PixelFormat::I420};
        frame.width = w;
        frame.height = h;
        frame.planes = {{reinterpret_cast<const uchar *>(y.constData()), w + pad, w, h},
                        {reinterpret_cast<const uchar *>(cb.constData()), cw + pad, cw, ch},
                        {reinterpret_cast<const uchar *>(cr.constData()), cw + pad, cw, ch}};
        frame.baseAddress = frame.planes[0].base;
        // Covers the luma plane alone; the chroma planes are separate allocations reached through
        // planes.
        frame.dataSize = size_t(y.size());
    }
    quint8 cbAt(int k) const { return quint8(k % 241); }
    quint8 crAt(int k) const { return quint8((k * 7) % 239); }
};

CaptureDeviceInfo cameraInfo()
{
    CaptureDeviceInfo d;
    d.uniqueId = QStringLiteral("0x1420000abcd1234");
    d.modelId = QStringLiteral("UVC Camera VendorID_11 ProductID_22");
    d.localizedName = QStringLiteral("Zolt OPT47");
    d.serialNumber = QStringLiteral("SN0047");
    // The order and the pixel counts of these formats decide the answers in formatChoice_data().
    d.formats = {{640, 360, PixelFormat::MJPEG}, {1280, 720, PixelFormat::MJPEG}, {3840, 2160, PixelFormat::MJPEG}};
    return d;
}

// Replaces the whole settings file. The QFile closes when the function returns, so the text is
// written out before the caller sends its next frame.
void writeSmartDirector(bool on)
{
    QFile f(MacCameraCapture::sharedSettingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>smart_director_setting</key><dict><key>smart_director_enable</key>" +
            QByteArray(on ? "<true/>" : "<false/>") + "</dict></dict></plist>\n");
}

} // namespace

class TestFrameDelivery : public QObject
{
    Q_OBJECT

    SimCaptureProvider m_provider;

    // Makes a camera on channel 3 with the video callback set. A skip of 0 replaces the 15 frames
    // a new camera would otherwise swallow.
    std::unique_ptr<MacCameraCapture> camera(int skip = 0)
    {
        auto c = std::make_unique<MacCameraCapture>(cameraInfo(), 3, &m_provider);
        c->setInitialFramesToSkip(skip);
        c->setVideoCallback(videoCb);
        return c;
    }

private slots:
    // The settings file is removed so that a smart director switch left by an earlier test cannot
    // divert frames to the relay. The relay sender is static, so it is set here and not on a
    // camera.
    void init()
    {
        g_video.clear();
        g_vzir.clear();
        g_relay.clear();
        SystemVersion::set(14);
        QFile::remove(MacCameraCapture::sharedSettingsPath());
        MacCameraCapture::setRelayFrameSender([](const QByteArray &f, const QString &d) { g_relay << qMakePair(f, d); });
    }

    void i420ReachesTheCallbackAsNv12_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        QTest::newRow("1920x1080") << 1920 << 1080 << 0;
        QTest::newRow("1920x1080, padded rows") << 1920 << 1080 << 64;
        QTest::newRow("1280x720") << 1280 << 720 << 0;
        QTest::newRow("640x360, padded rows") << 640 << 360 << 16;
    }
    // The expected output is tightly packed: width x height luma bytes, then Cb and Cr
    // interleaved, with the padding of the source rows gone. Chroma pair k therefore sits at Y +
    // 2k.
    void i420ReachesTheCallbackAsNv12()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, padding);
        auto cam = camera();
        I420Frame in(width, height, padding);
        cam->captureOutputDidOutputSampleBuffer(in.frame);
        QCOMPARE(g_video.size(), 1);
        const Call &c = g_video.first();
        const int Y = width * height;
        QCOMPARE(int(c.sizeOrStride), Y * 3 / 2);
        QCOMPARE(c.width, unsigned(width));
        QCOMPARE(c.height, unsigned(height));
        QCOMPARE(c.channelId, 3);
        QCOMPARE(c.channelType, 0);
        const uchar *out = reinterpret_cast<const uchar *>(c.bytes.constData());
        // Samples seven luma rows to save time; for 1080 the step is 155, giving rows 0, 155 and
        // so on up to 930. The chroma loop below checks every pair.
        for (int r = 0; r < height; r += height / 7 + 1)
            QCOMPARE(QByteArray(c.bytes.constData() + r * width, width), in.y.mid(r * (width + padding), width));
        for (int k = 0; k < Y / 4; ++k) {
            if (out[Y + 2 * k] != in.cbAt(k) || out[Y + 2 * k + 1] != in.crAt(k))
                QFAIL(qPrintable(QStringLiteral("chroma pair %1 wrong").arg(k)));
        }
        // Spells out the offsets for one size: luma takes 1920 x 1080 = 2073600 bytes, so the
        // first Cb is at 2073600 and its Cr right after it.
        if (width == 1920 && height == 1080) {
            QCOMPARE(c.bytes.size(), 3110400);
            QCOMPARE(quint8(c.bytes[2073600]), in.cbAt(0));
            QCOMPARE(quint8(c.bytes[2073601]), in.crAt(0));
            QCOMPARE(quint8(c.bytes[2073602]), in.cbAt(1));
            QCOMPARE(quint8(c.bytes[2073603]), in.crAt(1));
        }
    }

    void firstFramesAreSkipped_data()
    {
        QTest::addColumn<int>("skip");
        // -1 means that the setter is not called, so the count from construction stays in force.
        QTest::newRow("15 after construction") << -1;
        QTest::newRow("set to 0") << 0;
        QTest::newRow("set to 3") << 3;
    }
    void firstFramesAreSkipped()
    {
        QFETCH(int, skip);
        MacCameraCapture cam(cameraInfo(), 0, &m_provider);
        QCOMPARE(cam.initialFramesToSkip(), 15);
        if (skip >= 0)
            cam.setInitialFramesToSkip(skip);
        const int expectSkipped = skip < 0 ? 15 : skip;
        cam.setVideoCallback(videoCb);
        I420Frame in(64, 36);
        for (int i = 0; i < expectSkipped; ++i)
            cam.captureOutputDidOutputSampleBuffer(in.frame);
        QVERIFY(g_video.isEmpty());
        cam.captureOutputDidOutputSampleBuffer(in.frame);
        QCOMPARE(g_video.size(), 1);
        // The count runs down as frames are swallowed, so it has reached 0 by the time a frame
        // gets through.
        QCOMPARE(cam.initialFramesToSkip(), 0);
    }

    // The stride is the row length rounded up to a multiple of 32: 1930 becomes 61 x 32 = 1952,
    // while 1920 is already 60 x 32 and stays as it is.
    void vZirStride_data()
    {
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<unsigned>("stride");
        QTest::newRow("1930") << 1930 << 1952u;
        QTest::newRow("1920") << 1920 << 1920u;
        QTest::newRow("7680") << 7680 << 7680u;
        QTest::newRow("7681") << 7681 << 7712u;
        QTest::newRow("4") << 4 << 32u;
    }
    // Uses the extension's UUID, which counts as the virtual camera on version 14 as set by
    // init(). Both callbacks are installed so that a test can also prove the video callback stays
    // silent.
    std::unique_ptr<MacCameraCapture> virtualCamera()
    {
        CaptureDeviceInfo v = cameraInfo();
        v.uniqueId = MacCameraCapture::ExtensionDeviceUUID;
        v.modelId = MacCameraCapture::VirtualModelId;
        v.localizedName = MacCameraCapture::VirtualName;
        auto cam = std::make_unique<MacCameraCapture>(v, 5, &m_provider);
        cam->setInitialFramesToSkip(0);
        cam->setVideoCallback(videoCb);
        cam->setVZirCallback(vzirCb);
        return cam;
    }

    void vZirStride()
    {
        QFETCH(int, bytesPerRow);
        QFETCH(unsigned, stride);
        auto cam = virtualCamera();
        QVERIFY(cam->isZoltVirtualCamera());
        // Four luma rows, then two chroma rows, each bytesPerRow long.
        QByteArray buffer(bytesPerRow * 6, 'v');
        // Marks the start of each row with its own digit, so a row copied to or from the wrong
        // offset is noticed.
        for (int row = 0; row < 6; ++row)
            buffer[row * bytesPerRow] = char('0' + row);
        CaptureFrame f;
        f.subtype = PixelFormat::NV12;
        // Makes the picture narrower than the row, leaving slack behind it: 1930 bytes give a
        // width of 482. qMax keeps the width from reaching zero for a very short row.
        f.width = qMax(1, bytesPerRow / 4);
        f.height = 4;
        const uchar *base = reinterpret_cast<const uchar *>(buffer.constData());
        f.planes = {{base, bytesPerRow, f.width, 4}, {base + bytesPerRow * 4, bytesPerRow, (f.width + 1) / 2, 2}};
        f.baseAddress = base;
        f.dataSize = size_t(buffer.size());
        cam->captureOutputDidOutputSampleBuffer(f);
        QCOMPARE(g_vzir.size(), 1);
        QCOMPARE(g_vzir.first().sizeOrStride, stride);
        QCOMPARE(g_vzir.first().channelType, 1);
        QCOMPARE(g_vzir.first().channelId, 5);
        // Row r, luma or chroma, starts at r x stride and holds the
        // picture's bytes of the buffer's row r.
        for (int row = 0; row < 6; ++row) {
            // A chroma row holds two bytes per pair and an odd width rounds up, so a width of 1
            // uses 1 luma byte but 2 chroma bytes.
            const int used = row < 4 ? f.width : 2 * ((f.width + 1) / 2);
            QCOMPARE(g_vzir.first().bytes.mid(int(row * stride), used), buffer.mid(row * bytesPerRow, used));
        }
        QVERIFY(g_video.isEmpty());
        QVERIFY(!cam->pixelBuffer());
    }

    // Frames that are not the NV12 the receiver converts, or whose planes do
    // not hold the picture, never reach it. The first row is the smart
    // director's composite: 1920x1080 ARGB of 7680-byte rows.
    void vZirRefusesWhatItCannotConvert_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("ARGB frame") << "argb";
        QTest::newRow("ARGB rows labelled NV12, one plane") << "one plane";
        QTest::newRow("three-plane I420") << "i420";
        QTest::newRow("luma rows shorter than the width") << "short luma rows";
        QTest::newRow("too few luma rows") << "few luma rows";
        QTest::newRow("chroma rows shorter than the width") << "short chroma rows";
        QTest::newRow("too few chroma rows") << "few chroma rows";
        QTest::newRow("chroma plane past the buffer's end") << "chroma past the end";
        QTest::newRow("zero height") << "zero height";
    }

    // Starts from a valid 1920x1080 NV12 frame and spoils it in the way the row names, so a
    // refusal can be put down to that fault.
    void vZirRefusesWhatItCannotConvert()
    {
        QFETCH(QString, fault);
        auto cam = virtualCamera();
        const int w = 1920, h = 1080;
        QByteArray argb(w * 4 * h, char(0x7F));
        QByteArray nv12(w * h * 3 / 2, char(0x50));
        const uchar *a = reinterpret_cast<const uchar *>(argb.constData());
        const uchar *n = reinterpret_cast<const uchar *>(nv12.constData());
        CaptureFrame f;
        f.subtype = PixelFormat::NV12;
        f.format = {w, h, PixelFormat::NV12};
        f.width = w;
        f.height = h;
        f.planes = {{n, w, w, h}, {n + w * h, w, w / 2, h / 2}};
        f.baseAddress = n;
        f.dataSize = size_t(nv12.size());
        // Both cases share the ARGB buffer and its single plane. In the second the label says
        // NV12, so the refusal cannot come from the subtype.
        if (fault == "argb" || fault == "one plane") {
            f.subtype = fault == "argb" ? PixelFormat::ARGB32 : PixelFormat::NV12;
            f.planes = {{a, w * 4, w, h}};
            f.baseAddress = a;
            f.dataSize = size_t(argb.size());
        } else if (fault == "i420") {
            f.subtype = PixelFormat::I420;
        } else if (fault == "short luma rows") {
            f.planes[0].bytesPerRow = w - 2;
        } else if (fault == "few luma rows") {
            f.planes[0].height = h - 1;
        } else if (fault == "short chroma rows") {
            f.planes[1].bytesPerRow = w - 2;
        } else if (fault == "few chroma rows") {
            f.planes[1].height = h / 2 - 1;
        } else if (fault == "chroma past the end") {
            // Gives 2073600 + 1920 x 539 = 3108480 bytes, one chroma row less than the planes
            // describe, while the planes themselves stay unchanged.
            f.dataSize = size_t(w * h + w * (h / 2 - 1));
        } else if (fault == "zero height") {
            f.height = 0;
        }
        // Has to come before the call that logs. QtTest also fails the test if the message never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^virtual camera frame dropped: "));
        cam->captureOutputDidOutputSampleBuffer(f);
        QVERIFY(g_vzir.isEmpty());
        QVERIFY(g_video.isEmpty());
        // Only the first refusal is logged; a good frame still goes through.
        cam->captureOutputDidOutputSampleBuffer(f);
        // Restores the fields that a fault may have changed, so the same camera is now given a
        // sound frame.
        f.subtype = PixelFormat::NV12;
        f.width = w;
        f.height = h;
        f.planes = {{n, w, w, h}, {n + w * h, w, w / 2, h / 2}};
        f.baseAddress = n;
        f.dataSize = size_t(nv12.size());
        cam->captureOutputDidOutputSampleBuffer(f);
        QCOMPARE(g_vzir.size(), 1);
        // The row length of 1920 is already a multiple of 32, so no padding is inserted and the
        // copy equals the source byte for byte.
        QCOMPARE(g_vzir.first().bytes, nv12);
    }

    // An ARGB frame whose buffer is smaller than its format's picture is
    // not handed on.
    void argbShortOfItsFormatIsDropped()
    {
        auto cam = camera();
        const TestPattern::Image img = TestPattern::render(4, 1920, 1080, PixelFormat::ARGB32);
        CaptureFrame f = TestPattern::frameOf(img, 4);
        // Four bytes are one ARGB pixel, the smallest shortfall in whole pixels.
        f.dataSize -= 4;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^camera frame dropped: "));
        cam->captureOutputDidOutputSampleBuffer(f);
        QVERIFY(g_video.isEmpty());
    }

    // ARGB is passed on without repacking, so the receiver is told a width of 1280 although the
    // rows in the buffer are longer than the picture. The debug message is expected because the
    // frame is not 1920x1080.
    void argbFramesAsCaptured()
    {
        auto cam = camera();
        const TestPattern::Image img = TestPattern::render(4, 1280, 720, PixelFormat::ARGB32, 64);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Format not 2k when get ARGB format: "));
        cam->captureOutputDidOutputSampleBuffer(TestPattern::frameOf(img, 4));
        QCOMPARE(g_video.size(), 1);
        QCOMPARE(g_video.first().width, 1280u);
        QCOMPARE(g_video.first().height, 720u);
        QCOMPARE(g_video.first().bytes, img.bytes); // rows with their padding
    }

    // With the switch on, a frame goes to the relay in place of the video callback, addressed by
    // the camera's serial number. The relay layout stays planar: luma, then all of Cb from
    // 2073600, then all of Cr from 2073600 + 518400 = 2592000.
    void smartDirectorSendsOnlyTheRelayFrame()
    {
        writeSmartDirector(true);
        auto cam = camera();
        I420Frame in(1920, 1080, 32);
        cam->captureOutputDidOutputSampleBuffer(in.frame);
        QVERIFY(g_video.isEmpty());
        QCOMPARE(g_relay.size(), 1);
        const QByteArray &r = g_relay.first().first;
        QCOMPARE(g_relay.first().second, QStringLiteral("SN0047"));
        QCOMPARE(r.size(), 3110400);
        QCOMPARE(r.left(1920), in.y.left(1920));
        QCOMPARE(r.mid(1079 * 1920, 1920), in.y.mid(1079 * (1920 + 32), 1920));
        // Samples 959 and 960 lie on either side of the first chroma row's end, where padding left
        // in would show; 518399 is the last sample of the plane.
        for (int k : {0, 1, 959, 960, 518399}) {
            QCOMPARE(quint8(r[2073600 + k]), in.cbAt(k));
            QCOMPARE(quint8(r[2592000 + k]), in.crAt(k));
        }

        // Another size does not fit the relay layout: nothing is sent.
        I420Frame small(1280, 720);
        cam->captureOutputDidOutputSampleBuffer(small.frame);
        QCOMPARE(g_relay.size(), 1);
        QVERIFY(g_video.isEmpty());

        // Switched off in the file: the next frame goes to the video callback again.
        writeSmartDirector(false);
        // The same camera object is used, so the changed setting has to take effect without
        // creating a new one.
        cam->captureOutputDidOutputSampleBuffer(in.frame);
        QCOMPARE(g_video.size(), 1);
        QCOMPARE(g_relay.size(), 1);
    }

    void noVideoCallbackNoRelayFrame()
    {
        writeSmartDirector(true);
        // Built directly because camera() would install the video callback, and its absence is
        // what this test is about: even the relay then gets nothing.
        MacCameraCapture cam(cameraInfo(), 0, &m_provider);
        cam.setInitialFramesToSkip(0);
        I420Frame in(1920, 1080);
        cam.captureOutputDidOutputSampleBuffer(in.frame);
        QVERIFY(g_relay.isEmpty());
        QVERIFY(g_video.isEmpty());
    }

    // A dropped sample produces a placeholder picture instead of silence. Its bytes are a JPEG,
    // which begins with FF D8, and the reported width and height are those of that picture, not of
    // the camera's format.
    void droppedFrameDeliversTheJpeg()
    {
        auto cam = camera();
        cam->captureOutputDidDropSampleBuffer();
        QCOMPARE(g_video.size(), 1);
        const Call &c = g_video.first();
        QVERIFY(c.bytes.startsWith("\xFF\xD8"));
        QCOMPARE(c.bytes, cam->noVideoImgData());
        QCOMPARE(c.width, unsigned(cam->noVideoImgSize().width()));
        QCOMPARE(c.height, unsigned(cam->noVideoImgSize().height()));
        QVERIFY(c.width > 0 && c.height > 0);
        QImage decoded = QImage::fromData(c.bytes, "JPEG");
        QCOMPARE(decoded.size(), QSize(int(c.width), int(c.height)));
    }

    // The choice goes by pixel count, taking the first format that is larger. 1920x1080 has
    // 2073600 pixels, so 640x360 and 1280x720 are passed over for 3840x2160. 720x1280 has exactly
    // as many as 1280x720, and then the request itself comes back, as it does when no format is
    // large enough. A request of 0x0 gets 1280x720.
    void formatChoice_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("answer");
        QTest::newRow("0x0") << QSize(0, 0) << QSize(1280, 720);
        QTest::newRow("larger format") << QSize(1920, 1080) << QSize(3840, 2160);
        QTest::newRow("equal pixel count") << QSize(720, 1280) << QSize(720, 1280);
        QTest::newRow("first large enough") << QSize(320, 180) << QSize(640, 360);
        QTest::newRow("none large enough") << QSize(4096, 2160) << QSize(4096, 2160);
    }
    void formatChoice()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, answer);
        auto cam = camera();
        QCOMPARE(cam->findAvailableResolution(requested.width(), requested.height()), answer);
    }

    void sessionCreation()
    {
        auto cam = camera();
        QVERIFY(!cam->createCaptureSession()); // not attached
        m_provider.attachDevice(cameraInfo(), false);
        std::unique_ptr<CaptureSession> session(cam->createCaptureSession());
        QVERIFY(session);
        QCOMPARE(session->preset(), QStringLiteral("Photo"));
        QCOMPARE(session->inputs(), QStringList({cameraInfo().uniqueId}));
        // m_provider is shared by all tests of the class, so a device left attached would still be
        // there for the next one.
        m_provider.detachAll();
    }

    void liveSessionFeedsTheCallback()
    {
        m_provider.attachDevice(cameraInfo(), false);
        // Skips the frames with sequence numbers 0 and 1. The session is created after the camera
        // and so is destroyed before it, which matters because it is handed a raw pointer to the
        // camera.
        auto cam = camera(2);
        std::unique_ptr<CaptureSession> session(cam->createCaptureSession());
        QVERIFY(session->addVideoOutput(cameraInfo().uniqueId, {1920, 1080, PixelFormat::I420, true}, cam.get()));
        session->startRunning();
        QTRY_VERIFY(g_video.size() >= 2);
        session->stopRunning();
        QCOMPARE(g_video.first().bytes.size(), 3110400);
        // The third frame (sequence 2) was the first one delivered; its bar is white in luma.
        const int x = TestPattern::barX(2, 1920);
        // Luma comes first in the delivered buffer, so index x is a pixel of the top row. 235 is
        // white in video-range luma.
        QCOMPARE(quint8(g_video.first().bytes[x]), quint8(235));
        m_provider.detachAll();
    }
};

ORBICON_TEST_MAIN_GUI(TestFrameDelivery)
#include "tst_framedelivery.moc"
