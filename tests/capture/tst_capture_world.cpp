#include "TestMain.h"

#include "capture/sim/SimCaptureProvider.h"
#include "capture/sim/SimCaptureSession.h"
#include "capture/sim/SimVideoFacet.h"
#include "sim/SimWorld.h"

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
        QCOMPARE(cams.first().uniqueId, QStringLiteral("0x1410000034a10102"));
        QCOMPARE(cams.first().modelId, QStringLiteral("UVC Camera VendorID_13473 ProductID_258"));
        QCOMPARE(cams.first().localizedName, QStringLiteral("Zolt OPT47"));
        QCOMPARE(cams.first().formats, SimVideoFacet::defaultFormats());
        QVERIFY(provider->frameSourceFor(cams.first().uniqueId));
    }

    void devicesComeAndGoWithTheWorld()
    {
        SimCaptureProvider *provider = SimCaptureProvider::shared();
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
        provider->frameSourceFor(uid)->setStalled(true);
        sim->deliverFrames();
        QCOMPARE(delegate.frames, 1);
        provider->frameSourceFor(uid)->setStalled(false);
        sim->deliverFrames();
        QCOMPARE(delegate.frames, 2);
        session->stopRunning();
        QVERIFY(!streaming());
        SimWorld::instance()->setStateFile(QString());
    }
};

ORBICON_TEST_MAIN(TestCaptureWorld)
#include "tst_capture_world.moc"
