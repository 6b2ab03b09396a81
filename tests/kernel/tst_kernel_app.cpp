// The application itself on the Linux back ends, driven through its web API
// as the page does: the world's default camera presented to the guest's
// kernel as a USB device (uvcvideo, hidraw), PulseAudio over snd-aloop for
// the sound. What the page asks must reach the gadget's world, the kernel's
// controls and the sound server, and the camera's hot-plug the page's list.
#include "TestMain.h"

#include "AppProcessFixture.h"
#include "GadgetProcess.h"
#include "KernelGuest.h"
#include "PulseServer.h"
#include "UsbNodes.h"

#include "sim/SimWorld.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

using namespace AppProcess;

namespace {

// The emulated guest is slow: waits are bounded, generously.
constexpr int kWaitMs = 120000;
// A test function has 300 s in all.
constexpr int kPictureWaitMs = 80000;

const QStringList kPulseScript = {
    QStringLiteral("load-module module-alsa-sink device=hw:Loopback,0,0 sink_name=aloop rate=48000 "
                   "sink_properties='device.description=\"Loopback Out\"'"),
    QStringLiteral("load-module module-alsa-source device=hw:Loopback,1,0 source_name=aloopback rate=48000 "
                   "source_properties='device.description=\"Loopback In\"'"),
    QStringLiteral("set-default-sink aloop"),
    QStringLiteral("set-default-source aloopback"),
};

// The virtual audio driver's devices as the server lists them.
const QStringList kDriverSinks = {QStringLiteral("ZoltHALDevice"), QStringLiteral("ZoltVMicDevice")};

// One V4L2 control of a node as the kernel holds it.
struct KernelControl
{
    bool ok = false;
    int value = 0;
    int minimum = 0;
    int maximum = 0;
};

KernelControl kernelControl(const QString &node, quint32 id)
{
    KernelControl c;
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR);
    if (fd < 0)
        return c;
    v4l2_queryctrl q {};
    q.id = id;
    v4l2_control v {};
    v.id = id;
    if (::ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0 && ::ioctl(fd, VIDIOC_G_CTRL, &v) == 0) {
        c = {true, v.value, q.minimum, q.maximum};
    }
    ::close(fd);
    return c;
}

// Whether a program streams from the node: uvcvideo gives its buffers to
// one file handle at a time.
bool streamTaken(const QString &node)
{
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR);
    if (fd < 0)
        return false;
    v4l2_requestbuffers rb {};
    rb.count = 1;
    rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rb.memory = V4L2_MEMORY_MMAP;
    const bool busy = ::ioctl(fd, VIDIOC_REQBUFS, &rb) != 0 && errno == EBUSY;
    if (!busy) {
        rb.count = 0;
        ::ioctl(fd, VIDIOC_REQBUFS, &rb);
    }
    ::close(fd);
    return busy;
}

// The simulated picture's moving bar: the one white run of the middle row;
// its left edge, or -1.
int barLeft(const QImage &image)
{
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) > 228)
            return x;
    return -1;
}

QJsonObject listedCamera(const QString &serial)
{
    for (const QJsonValue &v : cameraList())
        if (v.toObject().value("UvcId").toString() == serial)
            return v.toObject();
    return QJsonObject();
}

} // namespace

class TestKernelApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    GadgetProcess m_gadget;
    std::unique_ptr<PulseServer> m_pulse;
    std::unique_ptr<ChildHome> m_home;
    std::unique_ptr<QProcess, ProcessEnder> m_app;
    SimDevicePtr m_device;

    QString serial() const { return m_device->serialNumber(); }
    QString captureNode() const { return UsbNodes(m_device->vendorId(), m_device->productId()).captureNode(); }

    QJsonObject gadgetUvc() const { return m_gadget.deviceState().value("uvc").toObject(); }
    int gadgetMotion(const QString &axis) const { return gadgetUvc().value("motion").toObject().value(axis).toInt(); }
    double gadgetPosition(const QString &axis) const
    {
        return gadgetUvc().value("position").toObject().value(axis).toDouble();
    }

    QString sinks() const { return m_pulse->pactlText({"list", "short", "sinks"}); }

    // Presses and releases a PTZ key of the page; the gadget's world moves
    // the axis its way meanwhile and holds still after.
    void pressAndRelease(const QByteArray &key, const QString &axis, int direction)
    {
        const double before = gadgetPosition(axis);
        QVERIFY(get("/ptz?action=" + key + "1").status.contains(" 200"));
        QTRY_COMPARE_WITH_TIMEOUT(gadgetMotion(axis), direction, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT((gadgetPosition(axis) - before) * direction > 0, kWaitMs);
        QVERIFY(get("/ptz?action=" + key + "0").status.contains(" 200"));
        QTRY_COMPARE_WITH_TIMEOUT(gadgetMotion(axis), 0, kWaitMs);
        const double stopped = gadgetPosition(axis);
        QTest::qWait(1000);
        QCOMPARE(gadgetPosition(axis), stopped);
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        QVERIFY(m_dir.isValid());
        // The guest's loopback starts down; the page is served on it.
        QCOMPARE(KernelGuest::run(QStringLiteral("/sbin/ip"), {"link", "set", "lo", "up"}), 0);

        const QByteArray world = SimWorld::defaultWorldJson();
        QString error;
        QVERIFY2(SimWorld::instance()->resetFromJson(world, &error), qPrintable(error));
        m_device = SimWorld::instance()->devices().first();
        QVERIFY2(m_gadget.start(m_dir.path(), world) && m_gadget.plug(), m_gadget.lastLine().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!captureNode().isEmpty(), kWaitMs);

        m_pulse = std::make_unique<PulseServer>(kPulseScript);
        QVERIFY2(m_pulse->isUp(), qPrintable(m_pulse->whyNot()));
        QVERIFY(!sinks().contains(kDriverSinks.first()));

        m_home = std::make_unique<ChildHome>();
        m_home->extra.insert("ORBICON_PLATFORM", "linux");
        m_home->extra.insert("PULSE_SERVER", m_pulse->server());
        // A failed run's log then says what the camera and device code saw.
        m_home->extra.insert("QT_LOGGING_RULES", "orbicon.camera.debug=true;orbicon.devices.debug=true;orbicon.platform.*.debug=true;orbicon.media.debug=true");
        m_app = m_home->start({"-noweb"});
        ORBICON_VERIFY_SERVING(*m_app, *m_home, nullptr);
        QVERIFY(openSession());
    }

    // A failed check leaves what the application said, for the guest's log.
    void cleanup()
    {
        if (!QTest::currentTestFailed() || !m_app || !m_home)
            return;
        // The whole log beside the guest's console.
        const QString keep = TestEnv::binDir() + QStringLiteral("/../kernel-test/tst_kernel_app");
        QDir().mkpath(keep);
        QFile log(keep + QStringLiteral("/TevoLog.txt"));
        if (log.open(QIODevice::WriteOnly))
            log.write(m_home->appLog().toUtf8() + "\n--- output ---\n" + m_app->readAll());
        qWarning("application log (all of it in %s):\n%s", qPrintable(log.fileName()),
                 qPrintable(m_home->appLog().right(4000)));
        QByteArray kernel;
        KernelGuest::run(QStringLiteral("/bin/dmesg"), {}, &kernel);
        qWarning("kernel:\n%s", kernel.right(3000).constData());
    }

    void cleanupTestCase()
    {
        if (m_app)
            terminate(*m_app);
        m_app.reset();
        m_gadget.stop();
        m_pulse.reset();
    }

    void theKernelsCameraIsListed()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!listedCamera(serial()).isEmpty(), kWaitMs);
        const QJsonObject camera = listedCamera(serial());
        QCOMPARE(camera.value("DevType").toString(), m_device->modelName());
        // The serial number is the one the kernel read from the device.
        QCOMPARE(camera.value("UvcId").toString(),
                 QString::fromUtf8(UsbNodes(m_device->vendorId(), m_device->productId()).usbAttribute("serial")));
        QCOMPARE(cameraList().size(), 1);
        QVERIFY(resultTrue(get("/list?action=set&uvcid=" + serial().toUtf8())));
    }

    void aPtzKeyMovesTheGadgetsCamera_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("axis");
        QTest::addColumn<int>("direction");
        QTest::newRow("up") << QByteArray("up") << QStringLiteral("tilt") << 1;
        QTest::newRow("right") << QByteArray("right") << QStringLiteral("pan") << 1;
        QTest::newRow("zoom in") << QByteArray("zoomin") << QStringLiteral("zoom") << 1;
    }

    void aPtzKeyMovesTheGadgetsCamera()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, axis);
        QFETCH(int, direction);
        pressAndRelease(key, axis, direction);
    }

    // The page's brightness scale (1 to 9) lands in the kernel's V4L2
    // control, the top of the scale at the control's maximum.
    void theBrightnessReadsBackFromTheKernel()
    {
        const QString node = captureNode();
        const KernelControl before = kernelControl(node, V4L2_CID_BRIGHTNESS);
        QVERIFY(before.ok);
        QVERIFY(before.minimum < before.maximum);
        for (int index : {8, 0}) {
            const QByteArray parameter = "brightnessCombo," + QByteArray::number(index);
            QVERIFY(resultTrue(get("/setting?action=setsetting&parameter=" + parameter)));
            if (index == 8) {
                QTRY_COMPARE_WITH_TIMEOUT(kernelControl(node, V4L2_CID_BRIGHTNESS).value, before.maximum, kWaitMs);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(kernelControl(node, V4L2_CID_BRIGHTNESS).value < before.maximum, kWaitMs);
            }
            // What the kernel reads is the device's own value.
            QTRY_COMPARE_WITH_TIMEOUT(gadgetUvc().value("values").toObject().value("brightness").toInt(),
                                      kernelControl(node, V4L2_CID_BRIGHTNESS).value, kWaitMs);
        }
    }

    // A preset stored from the page is the gadget's, with the position it
    // had; away from it, recalling it brings the camera back there.
    void aPresetIsStoredAndRecalled()
    {
        const double pan = gadgetPosition(QStringLiteral("pan"));
        QVERIFY(get("/ptz?action=setpreset&index=3").status.contains(" 200"));
        const auto stored = [&] { return gadgetUvc().value("presets").toObject().value("3").toObject(); };
        QTRY_VERIFY_WITH_TIMEOUT(!stored().isEmpty(), kWaitMs);
        QCOMPARE(stored().value("pan").toDouble(), pan);
        pressAndRelease("right", QStringLiteral("pan"), 1);
        QVERIFY(gadgetPosition(QStringLiteral("pan")) != pan);
        QVERIFY(get("/ptz?action=gopreset&index=3").status.contains(" 200"));
        QTRY_COMPARE_WITH_TIMEOUT(gadgetPosition(QStringLiteral("pan")), pan, kWaitMs);
    }

    // Flip is selector 15 of the first extension unit: the page's setting
    // goes through UVCIOC_CTRL_QUERY to the gadget's unit, and the page's
    // channel read gives it back from the device.
    void anExtensionUnitSettingReadsBack()
    {
        const auto flipBuffers = [&] {
            QStringList values;
            const QJsonObject buffers = gadgetUvc().value("buffers").toObject();
            for (auto it = buffers.begin(); it != buffers.end(); ++it)
                if (it.key().endsWith(QLatin1String("/15")))
                    values << it.key() + "=" + it.value().toString();
            return values;
        };
        const QStringList before = flipBuffers();
        QVERIFY2(!before.isEmpty(), "the gadget's world has no selector 15");
        const QByteArray uvcid = "&UVCID=" + serial().toUtf8();
        const int old = json(get("/setting?action=getcmd&cmdtype=UVCX1&selector=15" + uvcid)).value("Value").toInt();
        const int flipped = old == 1 ? 0 : 1;
        QVERIFY(resultTrue(get("/setting?action=setsetting&parameter=flipCombo," + QByteArray::number(flipped))));
        QTRY_VERIFY_WITH_TIMEOUT(flipBuffers() != before, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            json(get("/setting?action=getcmd&cmdtype=UVCX1&selector=15" + uvcid)).value("Value").toInt(), flipped, kWaitMs);
        QVERIFY(resultTrue(get("/setting?action=setsetting&parameter=flipCombo," + QByteArray::number(old))));
        QTRY_COMPARE_WITH_TIMEOUT(flipBuffers(), before, kWaitMs);
    }

    // The page's live video is the gadget's picture, captured through V4L2:
    // JPEG pictures whose moving bar advances while the application holds
    // the kernel's stream.
    void liveVideoComesThroughV4l2()
    {
        const QString node = captureNode();
        QVERIFY(!streamTaken(node));
        const Reply started = get("/video?action=start&streamindex=0");
        QVERIFY2(resultTrue(started), started.status + ' ' + started.body);
        QTRY_VERIFY_WITH_TIMEOUT(streamTaken(node), kPictureWaitMs);
        QByteArray last, status;
        QList<int> bars;
        QElapsedTimer t;
        t.start();
        while (bars.size() < 3 && t.elapsed() < kPictureWaitMs) {
            const Reply r = get("/video?action=show&streamindex=0");
            status = r.status + ' ' + r.headers.mid(r.headers.indexOf("camera-status"), 20) + ' '
                     + QByteArray::number(r.body.size());
            QImage picture;
            if (r.headers.contains("camera-status: ok") && !r.body.isEmpty() && r.body != last
                && picture.loadFromData(r.body, "JPG")) {
                last = r.body;
                QCOMPARE(picture.size(), QSize(640, 360));
                bars << barLeft(picture);
            }
            // Keep the page's session alive as the page does.
            get("/list?action=listchanged");
            QTest::qWait(200);
        }
        QVERIFY2(bars.size() == 3, status.constData());
        QVERIFY2(!bars.contains(-1), qPrintable(QString::number(bars.indexOf(-1))));
        QVERIFY2(bars.at(0) != bars.at(1) || bars.at(1) != bars.at(2),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(bars[0]).arg(bars[1]).arg(bars[2])));
        QVERIFY(resultTrue(get("/video?action=stop&streamindex=0")));
        QTRY_VERIFY_WITH_TIMEOUT(!streamTaken(node), kPictureWaitMs);
    }

    // The camera's vendor HID interface is the hidraw node of the same USB
    // device: the page's keystone switch reaches the gadget's options.
    void theKeystoneSwitchGoesOverHidraw()
    {
        const auto keystone = [this] {
            return m_gadget.deviceState().value("hid").toObject().value("options").toObject().value("sys_keystone_en").toInt(-1);
        };
        QCOMPARE(keystone(), 0);
        for (int mode : {1, 0}) {
            const Reply r = get("/setting?action=kscmode&mode=" + QByteArray::number(mode));
            QVERIFY2(resultTrue(r), r.body.constData());
            QTRY_COMPARE_WITH_TIMEOUT(keystone(), mode, kWaitMs);
        }
    }

    // The page's speaker volume and mute are the server's default output's.
    void theSpeakerVolumeAndMuteArePulseAudios()
    {
        QVERIFY(resultTrue(get("/audio?action=setspeakerval&val=30")));
        const QRegularExpression thirty(QStringLiteral("front-left: \\d+ /\\s+30% "));
        QTRY_VERIFY_WITH_TIMEOUT(m_pulse->pactlText({"get-sink-volume", "aloop"}).contains(thirty), kWaitMs);
        QCOMPARE(json(get("/audio?action=getspeakerval")).value("Value"), QJsonValue(30));

        QVERIFY(resultTrue(get("/audio?action=setspeakermute&mutestat=1")));
        QTRY_VERIFY_WITH_TIMEOUT(m_pulse->pactlText({"get-sink-mute", "aloop"}).contains("Mute: yes"), kWaitMs);
        QVERIFY(resultTrue(get("/audio?action=setspeakermute&mutestat=0")));
        QTRY_VERIFY_WITH_TIMEOUT(m_pulse->pactlText({"get-sink-mute", "aloop"}).contains("Mute: no"), kWaitMs);

        // A change made outside the application is what the page reads.
        QVERIFY(m_pulse->pactl({"set-sink-volume", "aloop", "55%"}, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(json(get("/audio?action=getspeakerval")).value("Value"), QJsonValue(55), kWaitMs);
    }

    void theVirtualDriversSinksAreThereWhileItRuns()
    {
        for (const QString &sink : kDriverSinks)
            QTRY_VERIFY2_WITH_TIMEOUT(sinks().contains(sink), qPrintable(sinks()), kWaitMs);
    }

    // Unplugged, the camera leaves the page's list; plugged again it comes
    // back and takes the page's moves.
    void unplugAndReplug()
    {
        QElapsedTimer t;
        QVERIFY(m_gadget.unplug());
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(cameraList().isEmpty(), kWaitMs);
        qInfo("the camera left the list %lld ms after the unplug", t.elapsed());
        QVERIFY(captureNode().isEmpty());

        QVERIFY(m_gadget.plug());
        t.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!listedCamera(serial()).isEmpty(), kWaitMs);
        qInfo("the camera was back in the list %lld ms after the plug", t.elapsed());
        QVERIFY(resultTrue(get("/list?action=set&uvcid=" + serial().toUtf8())));
        pressAndRelease("up", QStringLiteral("tilt"), 1);
    }

    void theVirtualDriversSinksGoWithTheApplication()
    {
        QVERIFY(sinks().contains(kDriverSinks.first()));
        terminate(*m_app);
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        for (const QString &sink : kDriverSinks)
            QTRY_VERIFY2_WITH_TIMEOUT(!sinks().contains(sink), qPrintable(sinks()), kWaitMs);
        QVERIFY(sinks().contains(QStringLiteral("aloop")));
    }
};

ORBICON_TEST_MAIN(TestKernelApp)
#include "tst_kernel_app.moc"
