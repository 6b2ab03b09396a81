/*
 * Checks the link between SimWorld and the shared capture provider: devices described in the world
 * appear as capture devices, streaming shows in the state file, and pictures show the scene from
 * where the camera points. The position is set through UVC requests and then read back from a
 * frame by measuring where coloured bars and lines lie. The last test fetches the picture of a
 * stored preset as JPEG packets over HID. World and provider outlive the single test, so a test
 * loads the world it needs instead of relying on an empty one.
 */
#include "TestMain.h"

#include "capture/sim/SimCaptureProvider.h"
#include "capture/sim/SimCaptureSession.h"
#include "capture/sim/SimVideoFacet.h"
#include "hid/sim/SimHidFacet.h"
#include "sim/SimDevice.h"
#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
struct CountingDelegate : CaptureDelegate
{
    int frames = 0;
    QSize size;
    void captureOutputDidOutputSampleBuffer(const CaptureFrame &f) override
    {
        ++frames;
        size = QSize(f.width, f.height);
    }
    void captureOutputDidDropSampleBuffer() override {}
};

// The last picture, as ARGB rows.
struct PictureDelegate : CaptureDelegate
{
    // Only plane 0 of the last frame is kept, which for ARGB is the whole picture. Before the
    // first frame the sizes are 0, so yellowStart() answers -1 and the two counts answer 0.
    QByteArray bytes;
    int width = 0, height = 0, bytesPerRow = 0;
    void captureOutputDidOutputSampleBuffer(const CaptureFrame &f) override
    {
        width = f.width;
        height = f.height;
        bytesPerRow = f.planes.first().bytesPerRow;
        bytes = QByteArray(reinterpret_cast<const char *>(f.planes.first().base), bytesPerRow * height);
    }
    void captureOutputDidDropSampleBuffer() override {}

    // A pixel starts with its alpha byte, so + 1 leads to red, with green and blue behind it. With
    // rows of 2560 bytes, pixel (2, 1) is at 2560 + 8 + 1 = 2569. The coordinates are not checked.
    const quint8 *rgb(int x, int y) const { return reinterpret_cast<const quint8 *>(bytes.constData()) + y * bytesPerRow + x * 4 + 1; }
    bool isYellow(int x, int y) const { return rgb(x, y)[0] > 200 && rgb(x, y)[1] > 200 && rgb(x, y)[2] < 100; }
    bool isGreen(int x, int y) const { return rgb(x, y)[0] < 100 && rgb(x, y)[1] > 200 && rgb(x, y)[2] < 100; }
    bool isColour(int x, int y, const quint8 c[3]) const { return std::equal(c, c + 3, rgb(x, y)); }

    // Features of the scene along the middle line and one column: where the
    // yellow bar starts, how wide the green bar is, and how many lines of sky
    // and floor the column crosses.
    int yellowStart() const
    {
        for (int x = 0; x < width; ++x)
            if (isYellow(x, height / 2))
                return x;
        return -1;
    }
    int greenWidth() const
    {
        int n = 0;
        for (int x = 0; x < width; ++x)
            n += isGreen(x, height / 2) ? 1 : 0;
        return n;
    }
    int linesOf(const quint8 colour[3]) const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            n += isColour(width / 2, y, colour) ? 1 : 0;
        return n;
    }
};

// Lowest byte first. The cast to unsigned keeps a negative number in two's complement: 16 gives 10
// 00 00 00 and -8 gives F8 FF FF FF.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xff);
    return b;
}

// The file is read afresh on each call, so the answer is what was last written. If it cannot be
// read, the object is empty and a flag looked up in it counts as false.
QJsonObject readState(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}
} // namespace

class TestCaptureWorld : public QObject
{
    Q_OBJECT
private slots:
    void defaultWorldHasOneCamera()
    {
        SimWorld::instance()->resetToDefault();
        SimCaptureProvider *provider = SimCaptureProvider::shared();
        const QList<CaptureDeviceInfo> cams = provider->discoverVideoDevices();
        // The camera and the program's own virtual camera.
        QCOMPARE(cams.size(), 2);
        QCOMPARE(cams.at(1).uniqueId, QStringLiteral("Zolt Device"));
        QCOMPARE(cams.at(1).modelId, QStringLiteral("Zolt Model"));
        QCOMPARE(cams.at(1).localizedName, QStringLiteral("Zolt USB VZir"));
        QCOMPARE(cams.at(1).formats.size(), 1);
        QCOMPARE(cams.at(1).formats.first().subtype, PixelFormat::NV12);
        // The last eight hex digits are vendor 34a1 and product 0102; the model text has the same
        // numbers in decimal, 13473 and 258.
        QCOMPARE(cams.first().uniqueId, QStringLiteral("0x1410000034a10102"));
        QCOMPARE(cams.first().modelId, QStringLiteral("UVC Camera VendorID_13473 ProductID_258"));
        QCOMPARE(cams.first().localizedName, QStringLiteral("Zolt OPT47"));
        QCOMPARE(cams.first().formats, SimVideoFacet::defaultFormats());
        QVERIFY(provider->frameSourceFor(cams.first().uniqueId));
    }

    void devicesComeAndGoWithTheWorld()
    {
        SimCaptureProvider *provider = SimCaptureProvider::shared();
        // Both spies start before the reset, since it reports the leaving of the old devices as
        // well as the arrival of the new ones.
        QSignalSpy connected(provider, &CaptureDeviceProvider::deviceWasConnected);
        QSignalSpy disconnected(provider, &CaptureDeviceProvider::deviceWasDisconnected);
        const QByteArray world = R"({ "devices": [
          { "vendorId": "0x34a1", "productId": "0x0110", "serialNumber": "TX1", "name": "Zolt TX35", "locationId": "0x14500000",
            "video": { "formats": [ { "width": 3840, "height": 2160, "subtype": "420v" } ], "modelId": "Custom Model" } },
          { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK1", "name": "Zolt HALO80", "locationId": "0x14600000",
            "audio": true },
          { "vendorId": "0x1234", "productId": "0x0001", "serialNumber": "X", "name": "Thing", "locationId": "0x14700000" }
        ] })";
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(world, &error), qPrintable(error));
        QCOMPARE(disconnected.size(), 2); // the default camera and the own virtual camera left
        QCOMPARE(connected.size(), 2);    // a camera and an audio-only device; the other has neither
        const CaptureDeviceInfo tx = connected[0][0].value<CaptureDeviceInfo>();
        QCOMPARE(tx.modelId, QStringLiteral("Custom Model"));
        QCOMPARE(tx.formats.first().width, 3840);
        QCOMPARE(tx.formats.first().subtype, PixelFormat::NV12);
        const CaptureDeviceInfo spk = connected[1][0].value<CaptureDeviceInfo>();
        QVERIFY(!spk.hasVideo);
        QVERIFY(spk.hasAudio);
        QCOMPARE(provider->discoverVideoDevices().size(), 1);
    }

    void invalidVideoDescriptionIsRefused()
    {
        QString error;
        QVERIFY(!SimWorld::instance()->resetFromJson(
            R"({ "devices": [ { "vendorId": 1, "video": { "formats": [ { "width": 0, "height": 10 } ] } } ] })", &error));
        QVERIFY(error.contains(QLatin1String("video")));
    }

    void streamingShowsInTheStateFileAndStallsStopFrames()
    {
        SimWorld::instance()->resetToDefault();
        QTemporaryDir dir;
        const QString statePath = dir.filePath("state.json");
        SimWorld::instance()->setStateFile(statePath);
        SimCaptureProvider *provider = SimCaptureProvider::shared();
        const QString uid = QStringLiteral("0x1410000034a10102");
        std::unique_ptr<CaptureSession> session(provider->createSession(QStringLiteral("Photo")));
        auto *sim = static_cast<SimCaptureSession *>(session.get());
        sim->setAutomaticFrames(false);
        CountingDelegate delegate;
        QVERIFY(session->addInput(uid));
        QVERIFY(session->addVideoOutput(uid, {1280, 720, PixelFormat::I420, true}, &delegate));
        auto streaming = [&] {
            return readState(statePath)["devices"].toArray()[0].toObject()["video"].toObject()["streaming"].toBool();
        };
        QVERIFY(!streaming());
        session->startRunning();
        QVERIFY(streaming());
        sim->deliverFrames();
        QCOMPARE(delegate.frames, 1);
        QCOMPARE(delegate.size, QSize(1280, 720));
        // A stalled source leaves the device attached and the session running; only the frames
        // stop, and they resume when the stall ends.
        provider->frameSourceFor(uid)->setStalled(true);
        sim->deliverFrames();
        QCOMPARE(delegate.frames, 1);
        provider->frameSourceFor(uid)->setStalled(false);
        sim->deliverFrames();
        QCOMPARE(delegate.frames, 2);
        session->stopRunning();
        QVERIFY(!streaming());
        // The world outlives this test but the temporary directory does not, so the path is taken
        // back before dir goes.
        SimWorld::instance()->setStateFile(QString());
    }

    // The camera is moved as the program moves it (SET_CUR of its absolute
    // pan, tilt and zoom), and the picture shows the scene from there: a pan
    // to the right moves things to the left, a tilt up shows sky above them,
    // a zoom widens them. 640 x 360: the bars are 80 wide, yellow from 80.
    void thePictureFollowsThePosition_data()
    {
        QTest::addColumn<int>("pan");
        QTest::addColumn<int>("tilt");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("yellowStart");
        QTest::addColumn<int>("greenWidth");
        QTest::addColumn<int>("skyLines");
        QTest::addColumn<int>("floorLines");
        QTest::newRow("home") << 0 << 0 << 0 << 80 << 80 << 0 << 0;
        // 128 pan units are one picture width: 8 units are 40 pixels.
        QTest::newRow("pan right") << 8 << 0 << 0 << 40 << 80 << 0 << 0;
        QTest::newRow("pan left") << -8 << 0 << 0 << 120 << 80 << 0 << 0;
        // 128 tilt units are one picture height: 32 units are 90 lines.
        QTest::newRow("tilt up") << 0 << 32 << 0 << 80 << 80 << 90 << 0;
        QTest::newRow("tilt down") << 0 << -16 << 0 << 80 << 80 << 0 << 45;
        // Zoom 50 of 100 magnifies 2.5 times about the centre (x 320):
        // green (240..320) spans 200 pixels, yellow is out of the picture.
        QTest::newRow("zoom") << 0 << 0 << 50 << -1 << 200 << 0 << 0;
        // Tilted up 135 lines, zoomed 2.5 times: 45 scene lines above the
        // top are in the upper half, the remaining 67.5 picture lines sky.
        QTest::newRow("zoom and tilt") << 0 << 48 << 50 << -1 << 200 << 68 << 0;
        // Up so far that the middle line is sky too.
        QTest::newRow("tilt beyond the scene") << 0 << 90 << 0 << -1 << 0 << 254 << 0;
    }
    void thePictureFollowsThePosition()
    {
        QFETCH(int, pan);
        QFETCH(int, tilt);
        QFETCH(int, zoom);
        SimWorld::instance()->resetToDefault();
        const QString uid = QStringLiteral("0x1410000034a10102");
        const SimDevicePtr device = SimWorld::instance()->devices().first();
        SimUvcFacet *uvc = device->facet<SimUvcFacet>();
        QVERIFY(uvc);
        const struct
        {
            int selector;
            int value;
        } moves[] = {{14, pan}, {15, tilt}, {11, zoom}};
        for (const auto &m : moves) {
            QByteArray data = le32(m.value);
            // The selector goes in the high byte of the value field, so pan is 14 << 8 = 0x0E00,
            // and unit 1 in the high byte of the index field. The length 4 has to agree with what
            // le32() makes.
            QVERIFY(uvc->handleRequest(0x21, SimUvcFacet::SetCur, quint16(m.selector << 8), quint16(1 << 8), 4, data));
        }
        QCOMPARE(uvc->value("pan"), qint64(pan));

        SimCaptureProvider *provider = SimCaptureProvider::shared();
        std::unique_ptr<CaptureSession> session(provider->createSession(QStringLiteral("Photo")));
        auto *sim = static_cast<SimCaptureSession *>(session.get());
        sim->setAutomaticFrames(false);
        PictureDelegate picture;
        QVERIFY(session->addInput(uid));
        QVERIFY(session->addVideoOutput(uid, {640, 360, PixelFormat::ARGB32, true}, &picture));
        session->startRunning();
        // One frame is enough, as the position was set before the start. The delegate has its own
        // copy, so the picture can be measured after the stop.
        sim->deliverFrames();
        session->stopRunning();
        QCOMPARE(picture.width, 640);

        QTEST(picture.yellowStart(), "yellowStart");
        QTEST(picture.greenWidth(), "greenWidth");
        QFETCH(int, skyLines);
        QFETCH(int, floorLines);
        // A line only partly sky counts in full: tilt 90 moves the scene by 90 * 360 / 128 =
        // 253.125 lines, which gives 254 lines of sky. The middle line, 180, is among them, hence
        // no bars in that row.
        QCOMPARE(picture.linesOf(TestPattern::kSky), skyLines);
        QCOMPARE(picture.linesOf(TestPattern::kFloor), floorLines);
    }

    // A camera that sends preset pictures sends, for a preset it stores, the
    // scene from where it pointed when it stored it; none for another.
    void aStoredPresetHasThePictureOfItsPosition()
    {
        // Registered before the world is loaded, so that the "hid" part of the description yields
        // a facet.
        SimHidFacet::registerWith(SimWorld::instance());
        const QJsonObject camera{{"vendorId", "0x34a1"}, {"productId", "0x0114"}, {"serialNumber", "CAM3"},
                                 {"name", "Zolt OPT51"}, {"locationId", "0x14100000"},
                                 {"uvc", QJsonObject{{"profile", "maker"}}}, {"hid", QJsonObject{{"options", QJsonObject()}}}};
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(QJsonDocument(QJsonObject{{"devices", QJsonArray{camera}}}).toJson(), &error),
                 qPrintable(error));
        const SimDevicePtr device = SimWorld::instance()->devices().first();
        SimUvcFacet *uvc = device->facet<SimUvcFacet>();
        SimHidFacet *hid = device->facet<SimHidFacet>();
        // The description has no "video" part, yet the device must have a video facet.
        QVERIFY(uvc && hid && device->facet<SimVideoFacet>());
        const auto setCur = [&](int unit, int selector, QByteArray data) {
            return uvc->handleRequest(0x21, SimUvcFacet::SetCur, quint16(selector << 8), quint16(unit << 8),
                                      quint16(data.size()), data);
        };
        // Panned 16 to the right, stored as preset 2; then panned elsewhere.
        QVERIFY(setCur(1, 14, le32(16)));
        // The length 3 is given because the data starts with a zero byte, at which a plain string
        // would end. The middle byte is the preset number.
        QVERIFY(setCur(5, 18, QByteArray("\x00\x02\x00", 3)));
        // From here green would start at 120 + 100 = 220, so a picture of the current position
        // cannot pass for the stored one.
        QVERIFY(setCur(1, 14, le32(-40)));

        const auto packet = [&](const QByteArray &data) {
            return hid->answer(0, 8, QByteArray(1, char(8)) + char(20) + data).value(0);
        };
        // Two bytes, the low one first: 34 12 gives 0x1234. The casts to quint8 keep bytes from
        // 0x80 up from turning negative.
        const auto number = [](const QByteArray &r, int at) { return quint8(r[at]) | quint8(r[at + 1]) << 8; };
        QByteArray jpeg;
        QByteArray reply = packet(QByteArray("\x00\x02", 2));
        // The first reply has the number of packets at byte 4 and its own payload length at byte
        // 6, with the payload from byte 8. The limits on count keep a bad reply from starting a
        // very long loop.
        const int count = number(reply, 4);
        QVERIFY(count >= 1 && count < 1000);
        jpeg += reply.mid(8, number(reply, 6));
        // Starts at 2 because the first packet came with the preset request. Later requests carry
        // a single 1 and no packet number, so the number in the reply is checked; a part lost or
        // repeated would spoil the joined JPEG.
        for (int n = 2; n <= count; ++n) {
            reply = packet(QByteArray(1, char(1)));
            QCOMPARE(number(reply, 2), n);
            jpeg += reply.mid(8, number(reply, 6));
        }
        const QImage picture = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(picture.size(), QSize(SimVideoFacet::kPresetPictureWidth, SimVideoFacet::kPresetPictureHeight));
        // Green starts at 120 of 320 at home; 16 pan units move it 40 to the left.
        int green = -1;
        for (int x = 0; x < picture.width() && green < 0; ++x) {
            const QRgb p = picture.pixel(x, picture.height() / 2);
            // JPEG changes colours a little, so green is accepted from above 180 here and not from
            // above 200 as in isGreen().
            if (qRed(p) < 100 && qGreen(p) > 180 && qBlue(p) < 100)
                green = x;
        }
        // 16 * 320 / 128 = 40, so green is expected at 120 - 40 = 80, with 3 pixels allowed for
        // blurred edges. If no green was found, -1 is 81 away and fails.
        QVERIFY2(qAbs(green - 80) <= 3, qPrintable(QString::number(green)));

        // Preset 5 was never stored: no picture.
        QCOMPARE(number(packet(QByteArray("\x00\x05", 2)), 2), 0xEEEE);
    }
};

ORBICON_TEST_MAIN(TestCaptureWorld)
#include "tst_capture_world.moc"
