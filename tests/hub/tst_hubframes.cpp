/*
 * Pushes hand-made frames into the hub's callbacks and checks what leaves it: JPEG pictures sent
 * by signal, the preview's contents, the live.jpg snapshot, and the on/off state of web video,
 * keystone and smart gallery. Each test gets a new UiCamera on a freshly loaded world of three
 * cameras, while the frame state, the world and the camera instances are reached through global
 * access and are therefore put back in init() and cleanup(). A test usually switches on NV12 mode
 * and the web video, feeds frames, and moves the clock between them to get past the pacing gate.
 * Device indices 0 to 2 refer to the hub's current list.
 */
#include "TestMain.h"

#include "Nv12Fixture.h"

#include "GLWidget.h"
#include "HubFrameCallbacks.h"
#include "IfStream.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UiCMSManager.h"
#include "UiCamera.h"

#include "hid/sim/SimHidFacet.h"
#include "sim/SimVendorHid.h"
#include "sim/SimWorld.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

// The hub's frame road on the simulated world of ORBICON_SIM_DEVICES (RL46,
// OPT47 Pro, RL46). Frames are handed to the callback directly, on the GUI
// thread, with the road's clock in the test's hand.
namespace {

// Current time in milliseconds as the frame state sees it. It is a global so that the clock
// function can read it without a capture; tests advance it by plain addition.
qint64 gNow = 0;

// Messages gathered since the end of init(), of whatever type or category reaches the handler.
QStringList gLog;
QtMessageHandler gPrevious = nullptr;

// Debug messages are only stored, which keeps the test output short; warnings and worse are stored
// and also passed to the handler that was installed before.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    gLog << text;
    if (gPrevious && type != QtDebugMsg)
        gPrevious(type, context, text);
}

// Takes the channel before the stream number, whereas the callback wants the stream number first.
// The size passed on is that of the whole buffer, so the same helper also serves 32-bit frames.
void feed(const QByteArray &nv12, int width, int height, int channel = 0, int streamNumber = 0, int kind = 0)
{
    videoCallback(reinterpret_cast<const unsigned char *>(nv12.constData()), unsigned(width), unsigned(height),
                  unsigned(nv12.size()), streamNumber, channel, kind);
}

// Reads the JPEG from arguments 0 (bytes) and 1 (length) of a recorded sendVideoFrame. If the data
// does not load, the image is null and the caller's size comparison fails.
QImage decode(const QList<QVariant> &emission)
{
    const auto *bytes = emission.at(0).value<unsigned char *>();
    const int size = emission.at(1).toInt();
    QImage image;
    image.loadFromData(bytes, size, "JPG");
    return image;
}

} // namespace

// Lets a QVariant carry the frame pointer, as decode() needs when it takes the pointer out of a
// recorded signal.
Q_DECLARE_METATYPE(unsigned char *)

class TestHubFrames : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiCamera> hub;

    // Looks the serial number up in the hub's present list, so an index may mean another camera
    // once one has left.
    QString serialOf(int i) const { return hub->devices().at(i).serialNumber; }

private slots:
    void initTestCase()
    {
        // Registered by name before the first QSignalSpy is made; a spy cannot record an argument
        // whose type the meta-object system does not know.
        qRegisterMetaType<unsigned char *>("unsigned char*");
        // Opens the category's debug output to collect(). largerFramesRegrowTheBuffersOnce
        // searches the gathered log for a message.
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.hub.debug=true"));
        gPrevious = qInstallMessageHandler(collect);
    }

    void cleanupTestCase() { qInstallMessageHandler(gPrevious); }

    // The order matters: the old hub goes first, then the numbered camera instances, then the
    // world is reloaded, and only then is a new hub built, because its device list is checked
    // right after construction.
    void init()
    {
        hub.reset();
        for (int i = 0; i < 8; ++i)
            releaseUVCZirInstance(i);
        releaseUVCZirInstance(255);
        // Comes before the devices are loaded; the keystone test later expects its camera to carry
        // this facet.
        SimHidFacet::registerWith(SimWorld::instance());
        QVERIFY(SimWorld::instance()->resetFromJson(TestEnv::simDevicesJson()));
        hub = std::make_unique<UiCamera>(nullptr, true);
        QCOMPARE(hub->devices().size(), 3);
        gNow = 100000;
        // Reads gNow at every call, so a change made between two frames counts at once.
        HubFrameState::instance().setClock([] { return gNow; });
        // The size web pictures are scaled to. The frame state outlives the hub and some tests
        // change these values, so they are set again for each test.
        HubFrameState::instance().webWidth = 640;
        HubFrameState::instance().webHeight = 360;
        // Cleared last, so that messages from building the hub are not counted by a test.
        gLog.clear();
    }

    // The clock is handed back after the hub is gone, since the frame state lives on beyond this
    // test.
    void cleanup()
    {
        hub.reset();
        HubFrameState::instance().setClock(nullptr);
    }

    // Trace of the first row: frames arrive at 0, 10, 20 and so on up to 110 ms. The one at 0
    // passes, those at 10 and 20 are too early, the one at 30 passes, then 60 and 90: four of
    // twelve.
    void gatePacesTheWebFrames_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<int>("arrivals");
        QTest::addColumn<int>("sent");
        // A frame passes once three quarters of the interval (25 of 33 ms) are over.
        QTest::newRow("30 fps, every 10 ms: one in three") << 30 << 10 << 12 << 4;
        // Here 20 ms is too early and 40 ms is enough, so of the arrivals from 0 to 220 ms those
        // at 0, 40, 80, 120, 160 and 200 pass.
        QTest::newRow("30 fps, every 20 ms: every other") << 30 << 20 << 12 << 6;
        // A 30 fps camera's own frames, 33 ms apart, all pass.
        QTest::newRow("30 fps, 33 ms apart: both") << 30 << 33 << 2 << 2;
        QTest::newRow("30 fps, 34 ms apart: both") << 30 << 34 << 2 << 2;
        // One frame a second means a threshold of 750 ms: of the arrivals at 0, 500, 1000 and 1500
        // ms, those at 0 and 1000 pass.
        QTest::newRow("rate 0 counts as 1") << 0 << 500 << 4 << 2;
    }

    void gatePacesTheWebFrames()
    {
        QFETCH(int, fps);
        QFETCH(int, stepMs);
        QFETCH(int, arrivals);
        QFETCH(int, sent);
        // Without NV12 mode the frames would be dropped and the gate would never be reached;
        // framesOutsideTheRoadAreDropped has a row for that.
        getUVCZirInstance(0)->setNV12Mode(true);
        hub->setAgentVideoOn(true);
        hub->setVideoFps(serialOf(0), fps);
        // setVideoFps acts only while a web video runs; both rates below 1 pace as 1.
        QCOMPARE(hub->videoFps(), qMax(1, fps));
        QSignalSpy frames(hub.get(), &UiCamera::sendVideoFrame);
        // The bytes last only for the emission: decoded there.
        QList<QSize> sizes;
        // Sender and receiver share the GUI thread, so the connection is direct and the lambda
        // runs inside feed().
        connect(hub.get(), &UiCamera::sendVideoFrame, this, [&sizes](unsigned char *bytes, int size) {
            QImage image;
            image.loadFromData(bytes, size, "JPG");
            sizes << image.size();
        });
        const QByteArray nv12 = Nv12Fixture::make(1280, 720, 1280);
        for (int i = 0; i < arrivals; ++i) {
            feed(nv12, 1280, 720);
            // Advancing after the feed puts the first frame at the start time and makes stepMs the
            // exact gap between arrivals.
            gNow += stepMs;
        }
        QCOMPARE(frames.size(), sent);
        // Covers count and content together: a picture that failed to decode would add an empty
        // size and break the comparison.
        QCOMPARE(sizes, QVector<QSize>(sent, QSize(640, 360)).toList());
        for (const QList<QVariant> &f : qAsConst(frames)) {
            QCOMPARE(f.at(2).toInt(), 640);
            QCOMPARE(f.at(3).toInt(), 360);
            QCOMPARE(f.at(4).toInt(), 0);
            QCOMPARE(f.at(5).toString(), serialOf(0));
        }
    }

    // Scales 1920x1080 down to 640x360 and compares the grey at the centre of each block with the
    // luma drawn there. Sampling centres keeps away from block edges, and the tolerance of 8
    // leaves room for scaling and JPEG loss.
    void picturesShowTheFrame()
    {
        getUVCZirInstance(0)->setNV12Mode(true);
        hub->setAgentVideoOn(true);
        QSignalSpy frames(hub.get(), &UiCamera::sendVideoFrame);
        feed(Nv12Fixture::make(1920, 1080, 1920), 1920, 1080);
        QCOMPARE(frames.size(), 1);
        const QImage image = decode(frames.first());
        for (int b = 0; b < 8; ++b) {
            // qGray weighs red, green and blue, so a strong colour can pull it away from the luma;
            // this block is left out here.
            if (b == Nv12Fixture::kColourBlock)
                continue;
            const QRgb px = image.pixel(Nv12Fixture::blockCentre(b, 640, 360));
            QVERIFY2(qAbs(qGray(px) - Nv12Fixture::blockLuma(b)) <= 8, qPrintable(QString::number(b)));
        }
    }

    // Each row breaks a single condition and keeps the others met, so a failing row points to the
    // one check that no longer holds.
    void framesOutsideTheRoadAreDropped_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("streamNumber");
        QTest::addColumn<bool>("videoOn");
        QTest::addColumn<bool>("nv12");
        QTest::newRow("channel 8") << 8 << 0 << true << true;
        QTest::newRow("channel -1") << -1 << 0 << true << true;
        QTest::newRow("nobody watches") << 0 << 0 << false << true;
        QTest::newRow("stream number 2") << 0 << 2 << true << true;
        QTest::newRow("wide view while it is off") << 0 << 1 << true << true;
        QTest::newRow("not in NV12 mode") << 0 << 0 << true << false;
    }

    void framesOutsideTheRoadAreDropped()
    {
        QFETCH(int, channel);
        QFETCH(int, streamNumber);
        QFETCH(bool, videoOn);
        QFETCH(bool, nv12);
        getUVCZirInstance(0)->setNV12Mode(nv12);
        hub->setAgentVideoOn(videoOn);
        QSignalSpy frames(hub.get(), &UiCamera::sendVideoFrame);
        // Watched as well, so that a frame refused for the web cannot turn up in the preview
        // unnoticed.
        QSignalSpy previews(hub.get(), &UiCamera::updateImageCB);
        feed(Nv12Fixture::make(640, 360, 640), 640, 360, channel, streamNumber);
        QCOMPARE(frames.size(), 0);
        QCOMPARE(previews.size(), 0);
        // A channel out of range is dropped before anything is made for it.
        if (channel < 0 || channel > 7)
            QVERIFY(HubFrameState::instance().conversionBuffer.isEmpty());
    }

    void largerFramesRegrowTheBuffersOnce()
    {
        getUVCZirInstance(0)->setNV12Mode(true);
        hub->setAgentVideoOn(true);
        QSignalSpy frames(hub.get(), &UiCamera::sendVideoFrame);
        const QByteArray small = Nv12Fixture::make(1920, 1080, 1920);
        const QByteArray large = Nv12Fixture::make(3840, 2160, 3840);
        feed(small, 1920, 1080);
        // A gap of 100 ms gets the next frame past the pacing gate; otherwise fewer than three
        // pictures would be sent.
        gNow += 100;
        feed(large, 3840, 2160);
        gNow += 100;
        feed(large, 3840, 2160);
        QCOMPARE(frames.size(), 3);
        // One message for three frames: the first allocation does not write it, the step up to
        // 3840x2160 does, and the second large frame fits the buffer already there.
        const QStringList regrow = gLog.filter(QStringLiteral("callback delete[] imageBuf"));
        QCOMPARE(regrow.size(), 1);
        // The message gives the new size first, then the old one.
        QVERIFY2(regrow.first().contains(QStringLiteral("3840 2160 1920 1080")), qPrintable(regrow.first()));
        QCOMPARE(decode(frames.last()).size(), QSize(640, 360));
    }

    void thePreviewShowsFramesOrThePlaceholder_data()
    {
        QTest::addColumn<bool>("virtualStream");
        QTest::addColumn<int>("format");
        QTest::newRow("camera view") << false << GLWidget::kFrameBytes;
        QTest::newRow("while RTSP feeds the virtual camera") << true << GLWidget::kPlaceholder;
    }

    void thePreviewShowsFramesOrThePlaceholder()
    {
        QFETCH(bool, virtualStream);
        QFETCH(int, format);
        // The preview is fed by the camera stream; the web video stays off in this test.
        hub->setCameraStreamOn(true);
        hub->setVirtualStreamOn(virtualStream);
        getUVCZirInstance(0)->setNV12Mode(false);
        // 32-bit frames go to the preview as they are.
        QByteArray argb(64 * 36 * 4, '\0');
        // Neighbouring bytes differ by 7, so swapped colour bytes or a shift within a row would
        // fail the byte comparison below.
        for (int i = 0; i < argb.size(); ++i)
            argb[i] = char(i * 7);
        feed(argb, 64, 36);
        GLWidget *preview = hub->previewWidget();
        QCOMPARE(preview->frameFormat(), format);
        if (format == GLWidget::kPlaceholder) {
            // The placeholder has its own size, whatever the 64x36 frame fed in: 504 x 280 pixels
            // at 4 bytes make 564480 bytes.
            QCOMPARE(QSize(preview->frameWidth(), preview->frameHeight()), QSize(504, 280));
            QCOMPARE(preview->frameBytes().size(), 504 * 280 * 4);
        } else {
            QCOMPARE(preview->frameBytes(), argb);
        }
    }

    void runVideoChecksItsRequest_data()
    {
        QTest::addColumn<int>("camera"); // -1: an id no camera has
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("result");
        QTest::newRow("640x360") << 0 << 640 << 360 << true;
        QTest::newRow("1920x1080") << 1 << 1920 << 1080 << true;
        // The upper limit is inclusive: 3840x2160 itself is accepted.
        QTest::newRow("3840x2160") << 0 << 3840 << 2160 << true;
        QTest::newRow("unknown camera") << -1 << 640 << 360 << false;
        QTest::newRow("0x0") << 0 << 0 << 0 << false;
        QTest::newRow("odd width") << 0 << 641 << 360 << false;
        // 3842, like 2162 in the next row, is even, so these rows are refused for exceeding the
        // limit and not for being odd.
        QTest::newRow("too wide") << 0 << 3842 << 2160 << false;
        QTest::newRow("too high") << 0 << 1920 << 2162 << false;
        QTest::newRow("negative") << 0 << -640 << 360 << false;
    }

    void runVideoChecksItsRequest()
    {
        QFETCH(int, camera);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, result);
        const QString id = camera < 0 ? QStringLiteral("99999999") : serialOf(camera);
        QCOMPARE(hub->runVideo(id, 30, true, width, height, 0), result);
        // A refused request must leave no trace: neither the video nor the connection may be
        // marked as on.
        QCOMPARE(hub->isAgentVideoOn(), result);
        QCOMPARE(hub->isWebVideoConnected(), result);
        if (!result)
            return;
        QCOMPARE(hub->currentStream(), camera);
        QCOMPARE(HubFrameState::instance().webWidth.load(), width);
        QCOMPARE(HubFrameState::instance().webHeight.load(), height);
        // The test never sets NV12 mode itself; runVideo has to do it, or the camera's frames
        // would be dropped.
        QVERIFY(getUVCZirInstance(camera)->isNV12Mode());
        // A stop request is accepted with a size of 0x0, which a start request is refused for.
        QVERIFY(hub->runVideo(id, 0, false, 0, 0, 0));
        QVERIFY(!hub->isAgentVideoOn());
        QVERIFY(!hub->isWebVideoConnected());
    }

    // The first request reports success although nothing starts, so the return value alone does
    // not tell whether video runs. With multi-stream on, the same request does start it.
    void runVideoDoesNothingWhileRtspFeedsTheCamera()
    {
        hub->setVirtualStreamOn(true);
        QVERIFY(hub->runVideo(serialOf(0), 30, true, 640, 360, 0));
        QVERIFY(!hub->isAgentVideoOn());
        QVERIFY(!hub->isWebVideoConnected());
        hub->setMultiStreamOn(true);
        QVERIFY(hub->runVideo(serialOf(0), 30, true, 640, 360, 0));
        QVERIFY(hub->isAgentVideoOn());
    }

    void theWebVideoStopsWhenItsCameraLeaves_data()
    {
        QTest::addColumn<int>("leaving");
        QTest::addColumn<bool>("stops");
        QTest::newRow("the streaming camera") << 1 << true;
        QTest::newRow("another camera") << 2 << false;
    }

    void theWebVideoStopsWhenItsCameraLeaves()
    {
        QFETCH(int, leaving);
        QFETCH(bool, stops);
        QVERIFY(hub->runVideo(serialOf(1), 30, true, 640, 360, 0));
        // Detaching changes only the simulated world; the hub's list follows with the
        // onUpdateDeviceList call after it. The unique id is therefore still read from the old
        // list.
        QVERIFY(SimWorld::instance()->detach(hub->devices().at(leaving).uniqueId));
        hub->onUpdateDeviceList(false, QString());
        QCOMPARE(hub->devices().size(), 2);
        QCOMPARE(hub->isAgentVideoOn(), !stops);
        QCOMPARE(hub->isWebVideoConnected(), !stops);
    }

    void stopsWhileAModeRunsKeepTheWebVideo_data()
    {
        QTest::addColumn<int>("smartGallery");
        QTest::addColumn<int>("keystone");
        QTest::newRow("smart gallery") << 1 << 0;
        QTest::newRow("keystone") << 0 << 1;
    }

    // The stop request returns true, yet video and connection stay on as long as either mode is
    // set.
    void stopsWhileAModeRunsKeepTheWebVideo()
    {
        QFETCH(int, smartGallery);
        QFETCH(int, keystone);
        QVERIFY(hub->runVideo(serialOf(0), 30, true, 640, 360, 0));
        hub->setStreamModes(smartGallery, keystone);
        QVERIFY(hub->runVideo(serialOf(0), 0, false, 0, 0, 0));
        QVERIFY(hub->isAgentVideoOn());
        QVERIFY(hub->isWebVideoConnected());
        // Keystone goes back to its own capture and feed.
        QCOMPARE(hub->previewWidget()->isKeystoneFeedOn(), keystone != 0);
        hub->setStreamModes(0, 0);
    }

    // Walks through a whole keystone session started over a running web video: default corners,
    // feed on, then everything cleared on stop.
    void keystoneStartsWithTheDefaultQuadAndStopsTheWebVideo()
    {
        QVERIFY(hub->runVideo(serialOf(2), 30, true, 640, 360, 0));
        // The camera speaks the vendor protocol and answers an empty text for its vertices.
        auto vendor = std::make_shared<SimVendorHid>();
        // The empty answer leads to the default corners: a 600x300 rectangle from (660, 390) to
        // (1260, 690), centred on (960, 540), the middle of a 1920x1080 picture.
        vendor->setOption(QStringLiteral("sys_keystone_position"), QString());
        SimDevicePtr device = SimWorld::instance()->deviceByUniqueId(hub->devices().at(2).uniqueId);
        QVERIFY(device && device->facet<SimHidFacet>());
        // The lambda holds its own shared pointer, so the vendor object lives as long as the
        // responder does, even after this function has returned.
        device->facet<SimHidFacet>()->setResponder(
            [vendor](int iface, const QByteArray &report) { return vendor->answer(iface, report); });
        // Only the start and end of the text are checked: the serial number first, the corners
        // last, as x,y pairs each closed by a semicolon and running clockwise from the top left.
        const QString text = hub->startKSC(serialOf(2), true);
        QVERIFY2(text.startsWith(serialOf(2) + ",") && text.endsWith(",660,390;1260,390;1260,690;660,690;"),
                 qPrintable(text));
        QCOMPARE(hub->getKSCMode(), 1);
        QCOMPARE(hub->previewWidget()->keystoneVertices(),
                 (QList<QPoint>{QPoint(660, 390), QPoint(1260, 390), QPoint(1260, 690), QPoint(660, 690)}));
        QVERIFY(hub->previewWidget()->isKeystoneFeedOn());
        QCOMPARE(hub->startKSC(serialOf(2), false), QString());
        QCOMPARE(hub->getKSCMode(), 0);
        QVERIFY(!hub->previewWidget()->isKeystoneFeedOn());
        QVERIFY(hub->previewWidget()->keystoneVertices().isEmpty());
        // Ending keystone does not bring back the web video that was running before it.
        QVERIFY(!hub->isAgentVideoOn());
        QVERIFY(!hub->isWebVideoConnected());
        // An unknown serial number gives an empty text, the same as a successful stop.
        QCOMPARE(hub->startKSC(QStringLiteral("99999999"), true), QString());
    }

    void smartGalleryNamesItsChannels()
    {
        GLWidget::setComposesGallery(true);
        const QString text = hub->startSG(serialOf(1), true);
        QVERIFY2(text.startsWith(serialOf(1) + ","), qPrintable(text));
        QVERIFY(hub->getSGMode() != 0);
        const QList<SmartGalleryChannel> list = hub->previewWidget()->smartGalleryChannels();
        // The gallery is started for camera 1 but lists all three cameras, in the order of the
        // hub's device list; the number in each name is that position, from UVC0 to UVC2.
        QCOMPARE(list.size(), 3);
        for (int j = 0; j < 3; ++j) {
            QCOMPARE(list.at(j).name, QStringLiteral("UVC%1").arg(j));
            QCOMPARE(list.at(j).zirParam, serialOf(j));
            QCOMPARE(list.at(j).zirUniqueId, hub->devices().at(j).uniqueId);
        }
        QCOMPARE(hub->startSG(serialOf(1), false), QString());
        QCOMPARE(hub->getSGMode(), 0);
        QVERIFY(hub->previewWidget()->smartGalleryChannels().isEmpty());
        QVERIFY(!hub->previewWidget()->isSmartGalleryFeedOn());
    }

    // The gallery's 33 ms feed stops when its own camera leaves, not when another does.
    void removingTheGallerysCameraStopsItsFeed()
    {
        GLWidget::setComposesGallery(true);
        QVERIFY(hub->startSG(serialOf(1), true).startsWith(serialOf(1) + ","));
        QVERIFY(hub->previewWidget()->isSmartGalleryFeedOn());
        // Removal is reported by name, so the test proves something only if the two names differ.
        QVERIFY(hub->devices().at(0).name != hub->devices().at(1).name);
        hub->onDeviceRemove(hub->devices().at(0).name);
        QVERIFY(hub->previewWidget()->isSmartGalleryFeedOn());
        hub->onDeviceRemove(hub->devices().at(1).name);
        QVERIFY(!hub->previewWidget()->isSmartGalleryFeedOn());
        hub->startSG(serialOf(1), false);
    }

    // A silent update takes its camera: current, without the page's video.
    void aSilentUpdateMakesItsCameraCurrent()
    {
        // Starts from another camera with its video on, so that both the switch to camera 2 and
        // the video's stop are visible.
        hub->setCurrentCamera(0);
        hub->setAgentVideoOn(true);
        QSignalSpy handed(hub.get(), &UiCamera::silentUpdate);
        hub->onSilentUpdate(serialOf(2), QStringLiteral("http://127.0.0.1/fw.bin"));
        QCOMPARE(hub->currentRecord().uniqueId, hub->devices().at(2).uniqueId);
        QCOMPARE(hub->currentIndex(), 2);
        QVERIFY(!hub->isAgentVideoOn());
        QVERIFY(!hub->isVideoRunning());
        QCOMPARE(handed.count(), 1);
        // The signal carries the device name, the address unchanged and the camera's index.
        QCOMPARE(handed.first(), (QVariantList{hub->devices().at(2).name, QStringLiteral("http://127.0.0.1/fw.bin"), 2}));
    }

    void snapshotWritesTheLastWebPicture()
    {
        getUVCZirInstance(0)->setNV12Mode(true);
        hub->setAgentVideoOn(true);
        feed(Nv12Fixture::make(1920, 1080, 1920), 1920, 1080);
        QTemporaryDir dir;
        // The file is written as live.jpg into the given folder, at the web size of 640x360 and
        // not at the camera's 1920x1080.
        hub->onCaptureCamera(dir.path());
        QImage image(dir.path() + QStringLiteral("/live.jpg"));
        QCOMPARE(image.size(), QSize(640, 360));
        QVERIFY(qAbs(qGray(image.pixel(Nv12Fixture::blockCentre(7, 640, 360))) - Nv12Fixture::blockLuma(7)) <= 8);
        // A folder that cannot be written gets nothing, and no crash.
        hub->onCaptureCamera(dir.path() + QStringLiteral("/missing/folder"));
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/missing/folder/live.jpg")));
    }

    // The snapshot reads the picture with the row length it is packed at,
    // also for web widths that are no multiple of 16.
    void snapshotKeepsThePictureAtAnyWidth_data()
    {
        // 632 and 600 both leave 8 when divided by 16; 640 divides evenly and serves as the
        // comparison. Reading 632-byte luma rows as if they were 640 long would be 800 bytes off
        // by row 100, and the blocks would slant.
        QTest::addColumn<QSize>("web");
        QTest::newRow("632x360") << QSize(632, 360);
        QTest::newRow("600x338") << QSize(600, 338);
        QTest::newRow("640x360") << QSize(640, 360);
    }

    void snapshotKeepsThePictureAtAnyWidth()
    {
        QFETCH(QSize, web);
        // Set before the feed, because the picture is scaled when the frame arrives and the
        // snapshot only stores that result.
        HubFrameState::instance().webWidth = web.width();
        HubFrameState::instance().webHeight = web.height();
        getUVCZirInstance(0)->setNV12Mode(true);
        hub->setAgentVideoOn(true);
        feed(Nv12Fixture::make(1920, 1080, 1920), 1920, 1080);
        QTemporaryDir dir;
        hub->onCaptureCamera(dir.path());
        const QImage image(dir.path() + QStringLiteral("/live.jpg"));
        QCOMPARE(image.size(), web);
        // The last check in the loop works both ways: misread colour data would either tint a grey
        // block or leave the colour block without its blue.
        for (int b = 0; b < 8; ++b) {
            const QRgb px = image.pixel(Nv12Fixture::blockCentre(b, web.width(), web.height()));
            QVERIFY2(qAbs(qGray(px) - Nv12Fixture::blockLuma(b)) <= 10, qPrintable(QString::number(b)));
            // Only the colour block is blue.
            QCOMPARE(qBlue(px) > qRed(px) + 40, b == Nv12Fixture::kColourBlock);
        }
    }

    // Frames of the virtual camera come in through a callback of their own. Neither the web video
    // nor NV12 mode is switched on here, and a picture is still sent.
    void virtualCameraFramesBecomeWebPictures()
    {
        QSignalSpy frames(hub.get(), &UiCamera::sendVideoFrame);
        const int stride = 1920; // already a multiple of 32
        const QByteArray nv12 = Nv12Fixture::make(1920, 1080, stride);
        vZirCallback(reinterpret_cast<const unsigned char *>(nv12.constData()), 1920, 1080, stride, 0, 0, 0);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(decode(frames.first()).size(), QSize(640, 360));
        QCOMPARE(frames.first().at(4).toInt(), 0);
    }
};

// The moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
ORBICON_TEST_MAIN_GUI(TestHubFrames)
#include "tst_hubframes.moc"
