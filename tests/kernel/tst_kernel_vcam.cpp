// The virtual camera through the kernel's v4l2loopback: the extension,
// on the Linux back ends, writes its stream into the device labelled
// "Orbicon Virtual Camera", and ffmpeg, reading it as any video program
// does, gets the pictures the extension sends its hosts. Without that
// device the extension says the one command that makes it.
#include "TestMain.h"

#include "CameraHost.h"
#include "ExtensionInfo.h"
#include "KernelGuest.h"
#include "LineProcess.h"
#include "PlistFile.h"
#include "TestEnv.h"
#include "system/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

constexpr int kW = 1920, kH = 1080;
// NV12 has a full-size luma plane followed by interleaved chroma of half that size, so one frame
// is 1920 * 1080 * 3 / 2 = 3110400 bytes. The readers below cut and compare raw files by this
// number.
constexpr int kFrameSize = kW * kH * 3 / 2;
constexpr int kFrames = 30;
constexpr int kWaitMs = 120000;
const char kLabel[] = "Orbicon Virtual Camera";
// Looked for in the extension's log byte for byte, so a change of wording, quoting or parameter
// order on either side fails the test.
const QByteArray kCommand = "modprobe v4l2loopback video_nr=10 card_label=\"Orbicon Virtual Camera\" exclusive_caps=1";

// Peak signal to noise of two frames of the same size, in dB; 100 when equal.
double psnr(const QByteArray &a, const QByteArray &b)
{
    // Frames of different or zero size score 0, which fails every 40 dB check below and keeps the
    // division by a.size() away from zero.
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i) {
        // The casts to quint8 matter where char is signed: samples 0x7f and 0x80 would otherwise
        // differ by 255 instead of 1.
        const double d = double(quint8(a[i])) - double(quint8(b[i]));
        sum += d * d;
    }
    // Without this case equal frames would divide by a zero error and give infinity.
    if (sum == 0)
        return 100;
    // A mean squared error of 1 gives about 48 dB. The 40 dB asked for below allows a mean squared
    // error of up to about 6.5, so small rounding differences pass and a wrong picture does not.
    return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

// The order of the two types decides the sides: the composition test expects the colour sent as A
// in the left half and the one sent as B in the right half.
QVariantMap dualSettings()
{
    return {{"smart_director_setting",
             QVariantMap {{"smart_director_enable", true}, {"smart_director_layout", 0},
                          {"smart_director_type_sequence", QStringList {"uvc://A", "uvc://B"}}}}};
}

} // namespace

class TestKernelVirtualCamera : public QObject
{
    Q_OBJECT

    QString m_modprobe, m_rmmod, m_ffmpeg;
    std::unique_ptr<QProcess> m_extension;
    // Output of the current extension process, both channels together. It grows only while the
    // event loop runs, so waits on it must use qWait or the QTRY macros, not a plain sleep.
    QByteArray m_log;

    // Asks the process to end, waits up to 30 seconds, then kills it. The pointer is null
    // afterwards, so a second call does nothing; the composition test relies on this, as cleanup()
    // calls it again.
    static void stop(std::unique_ptr<QProcess> &p)
    {
        if (!p)
            return;
        p->terminate();
        if (!p->waitForFinished(30000)) {
            p->kill();
            p->waitForFinished(10000);
        }
        p.reset();
    }

    // The loopback module afresh: none at all (empty args) or one device.
    bool reloadLoopback(const QStringList &args)
    {
        // Module parameters such as the label are given at load time, so a loaded module has to go
        // first. rmmod refuses a module whose device is open, which is why the extension must be
        // stopped before this is called.
        if (KernelGuest::moduleLoaded("v4l2loopback") && KernelGuest::run(m_rmmod, {"v4l2loopback"}) != 0)
            return false;
        if (args.isEmpty())
            return true;
        QByteArray out;
        if (KernelGuest::run(m_modprobe, QStringList {"v4l2loopback"} + args, &out) != 0) {
            qWarning("%s", out.constData());
            return false;
        }
        QByteArray settle;
        // Loading returns before udev has finished with the new device, so this waits up to 30
        // seconds for its event queue to empty. The result is not checked; the tests look up the
        // node themselves.
        KernelGuest::run("/usr/bin/udevadm", {"settle", "-t", "30"}, &settle);
        return true;
    }

    // Starts the extension and returns once its service socket exists. With appProgram set, an
    // Info.plist naming that program is written first and its path handed over in the environment;
    // with none, that variable is not touched.
    void startExtension(const QString &appProgram = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORBICON_PLATFORM", "linux");
        // The tests learn the state of the device from the log, so info messages of this category
        // are switched on.
        env.insert("QT_LOGGING_RULES", "orbicon.platform.vcam.info=true");
        if (!appProgram.isEmpty()) {
            const QString infoPath = TestEnv::home() + "/Info.plist";
            QVERIFY(ExtensionInfo::write(infoPath, appProgram));
            env.insert("ORBICON_EXTENSION_INFO", infoPath);
        }
        // Text left from an earlier run would satisfy the waits on the log at once.
        m_log.clear();
        m_extension = std::make_unique<QProcess>();
        m_extension->setProcessEnvironment(env);
        m_extension->setProcessChannelMode(QProcess::MergedChannels);
        // The process is its own context object, so the connection ends with it and the lambda
        // does not run after stop() has destroyed it.
        connect(m_extension.get(), &QProcess::readyRead, m_extension.get(),
                [this] { m_log += m_extension->readAll(); });
        m_extension->start(TestEnv::program("OrbiconExtension"), QStringList());
        QVERIFY(m_extension->waitForStarted(kWaitMs));
        // A started process does not yet listen; hosts can connect only after the socket is there.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(Paths::serviceSocketPath("com.Zolt.Orbicon.CameraExtension")), kWaitMs);
    }

    // The node the extension said it writes to; empty when it said none.
    QString writtenNode()
    {
        QElapsedTimer t;
        t.start();
        // qWait runs the event loop, which lets the readyRead handler append to the log between
        // two looks.
        while (!m_log.contains("virtual camera on /dev/video") && t.elapsed() < kWaitMs)
            QTest::qWait(100);
        const int at = m_log.indexOf("virtual camera on ");
        if (at < 0)
            return QString();
        // The searched text is 18 characters long, so the node is what stands between it and the
        // next space: "virtual camera on /dev/video10 " gives "/dev/video10".
        return QString::fromLatin1(m_log.mid(at + 18, m_log.indexOf(' ', at + 18) - at - 18));
    }

    // Frames read by ffmpeg as NV12, as a video program reads the device;
    // feed runs while it reads (frames older than 2 s are not shown).
    QList<QByteArray> readWithFfmpeg(const QString &node, int frames, QByteArray *report,
                                     const std::function<void()> &feed = {})
    {
        const QString out = TestEnv::home() + "/read.nv12";
        QList<QByteArray> list;
        // The first tries may come before the first frame is written.
        for (int attempt = 0; attempt < 5 && list.isEmpty(); ++attempt) {
            // Removed before each attempt, so a failed run cannot hand over frames of an earlier
            // one.
            QFile::remove(out);
            QProcess ffmpeg;
            ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
            // No size or pixel format is set before -i, so ffmpeg takes what the device offers.
            // The options after it fix only the output: raw NV12 frames back to back, ending after
            // the asked number.
            ffmpeg.start(m_ffmpeg, {"-hide_banner", "-nostdin", "-f", "v4l2", "-i", node, "-frames:v",
                                    QString::number(frames), "-f", "rawvideo", "-pix_fmt", "nv12", "-y", out});
            if (!ffmpeg.waitForStarted(kWaitMs))
                return list;
            QElapsedTimer t;
            t.start();
            // The 200 ms wait also sets the pace of feed, about five calls a second, well within
            // the 2 seconds after which a frame is no longer shown.
            while (!ffmpeg.waitForFinished(200) && t.elapsed() < kWaitMs)
                if (feed)
                    feed();
            // Still running here means the time is up. The kill makes exitStatus() a crash exit,
            // so the check below treats it as a failed attempt.
            if (ffmpeg.state() != QProcess::NotRunning) {
                ffmpeg.kill();
                ffmpeg.waitForFinished(10000);
            }
            *report = ffmpeg.readAll();
            QFile f(out);
            if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0 || !f.open(QIODevice::ReadOnly)) {
                QThread::msleep(500);
                continue;
            }
            const QByteArray all = f.readAll();
            // Only whole frames are taken; a cut-off rest at the end of the file is dropped and
            // shows up as a frame too few.
            for (int i = 0; i + kFrameSize <= all.size(); i += kFrameSize)
                list << all.mid(i, kFrameSize);
        }
        return list;
    }

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        // With directories given, findExecutable searches only those and not PATH, where the sbin
        // directories are often absent. ffmpeg is looked up in PATH.
        m_modprobe = QStandardPaths::findExecutable("modprobe", {"/usr/sbin", "/sbin"});
        m_rmmod = QStandardPaths::findExecutable("rmmod", {"/usr/sbin", "/sbin"});
        m_ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!m_modprobe.isEmpty() && !m_rmmod.isEmpty(), "no modprobe or rmmod");
        QVERIFY2(!m_ffmpeg.isEmpty(), "no ffmpeg (package ffmpeg)");
    }

    // Runs after every test function, failed ones included, so the next reload does not find the
    // device held open by the extension.
    void cleanup()
    {
        stop(m_extension);
    }

    void cleanupTestCase()
    {
        // As the guest's start-up loads it, for the tests after these.
        reloadLoopback({"devices=1", QStringLiteral("card_label=%1").arg(kLabel)});
    }

    // No labelled device: the message with the command, once; the hosts
    // are still served.
    void withoutTheDeviceTheCommandIsSaid_data()
    {
        // The first row only unloads the module. The second leaves a working loopback device with
        // a wrong label, which shows that the label decides and not the mere presence of a device.
        QTest::addColumn<QStringList>("loopback");
        QTest::newRow("no loopback module") << QStringList();
        QTest::newRow("a loopback device of another label")
            << QStringList {"devices=1", "card_label=Another Camera", "exclusive_caps=1"};
    }
    void withoutTheDeviceTheCommandIsSaid()
    {
        QFETCH(QStringList, loopback);
        QVERIFY(reloadLoopback(loopback));
        QCOMPARE(KernelGuest::classNodes("video4linux", kLabel), QStringList());
        startExtension();
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains("virtual camera: no V4L2 loopback device"), kWaitMs);
        QVERIFY2(m_log.contains(kCommand), m_log.constData());
        // The colon keeps the success line, "virtual camera on", out of this count, so exactly one
        // message of the failure kind is proved.
        QCOMPARE(m_log.count("virtual camera:"), 1);
        QVERIFY(!m_log.contains("virtual camera on"));
        auto host = std::make_unique<LineProcess>(TestEnv::program("cmio-host"), QStringList {"--extension"});
        QVERIFY(host->ask("connect", "connected").startsWith("connected 1"));
        QCOMPARE(host->ask("start 0", "start"), QByteArray("start 0 1"));
        QCOMPARE(host->ask("probe 100 100", "probe").split(' ').size(), 3);
    }

    // While the application is away the extension shows the warning
    // picture; ffmpeg reads it from the device, every frame.
    void ffmpegReadsTheWarningPicture()
    {
        QVERIFY(reloadLoopback({"devices=1", QStringLiteral("card_label=%1").arg(kLabel), "exclusive_caps=1"}));
        const QStringList nodes = KernelGuest::classNodes("video4linux", kLabel);
        // With a single labelled device the node the extension reports can be compared without
        // doubt.
        QCOMPARE(nodes.size(), 1);
        startExtension();
        QCOMPARE(writtenNode(), nodes.first());
        QFile warn(Paths::resourcesDir() + "/OrbiconExtension/warn_nv12.yuv");
        QVERIFY(warn.open(QIODevice::ReadOnly));
        // Only the first frame of the file is read; a shorter file fails the size check that
        // follows.
        const QByteArray expected = warn.read(kFrameSize);
        QCOMPARE(expected.size(), kFrameSize);

        QByteArray report;
        const QList<QByteArray> frames = readWithFfmpeg(nodes.first(), kFrames, &report);
        QVERIFY2(frames.size() == kFrames, report.constData());
        QVERIFY2(report.contains("nv12") && report.contains("1920x1080"), report.constData());
        for (int i = 0; i < frames.size(); ++i)
            QVERIFY2(psnr(frames[i], expected) >= 40, qPrintable(QString("frame %1: %2 dB").arg(i).arg(psnr(frames[i], expected))));
    }

    // The application's cameras composed side by side (the smart
    // director's Dual): the device carries the frame the hosts get.
    void ffmpegReadsTheComposition()
    {
        QVERIFY(reloadLoopback({"devices=1", QStringLiteral("card_label=%1").arg(kLabel), "exclusive_caps=1"}));
        QProcess relay;
        relay.setProcessChannelMode(QProcess::ForwardedChannels);
        relay.start(TestEnv::program("ZoltXPCService"), QStringList());
        QVERIFY(relay.waitForStarted(kWaitMs));
        // The relay's socket is awaited before the extension and the clients start, so that none
        // of them comes too early.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(Paths::serviceSocketPath("com.Zolt.VirtualCamera.ZoltXPCService")), kWaitMs);
        // The resolved path is both written into the extension's information and used to start the
        // host below, so a symbolic link cannot make the two differ.
        const QString hostProgram = QFileInfo(TestEnv::program("cmio-host")).canonicalFilePath();
        startExtension(hostProgram);
        const QString node = writtenNode();
        QVERIFY2(!node.isEmpty(), m_log.constData());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", TestEnv::binDir());
        LineProcess app(hostProgram, {"--extension"}, env);
        QVERIFY(app.ask("connect", "connected").startsWith("connected 1"));
        QCOMPARE(app.ask("start 0", "start"), QByteArray("start 0 1"));
        LineProcess orbicon(TestEnv::program("RelayTestClient"), {"--name", "Orbicon"});
        // The message is a file path, an equals sign and the property list in base64. It is
        // percent-encoded when sent, because spaces separate the words of a command line.
        const QString settings = Paths::sharedPreferencesDir() + "/VirtualZirSettings.plist=" +
                                 QString::fromLatin1(PlistFile::toXml(dualSettings()).toBase64());
        // Sends the settings and one frame for each camera, each step waiting for its answer. It
        // is called again while ffmpeg reads, since frames sent once would grow too old.
        auto feed = [&] {
            orbicon.ask("msg " + settings.toUtf8().toPercentEncoding(), "done msg");
            orbicon.ask("frame multisolid 60 70 80 A", "done frame");
            orbicon.ask("frame multisolid 160 170 180 B", "done frame");
        };
        bool composed = false;
        // The first answers may still show another picture, so up to 100 rounds are tried. The
        // points at x = 480 and x = 1440 are the middles of the two halves of a 1920 wide picture.
        for (int i = 0; i < 100 && !composed; ++i) {
            feed();
            const QList<QByteArray> c = CameraHost::colours(app.ask("probe 480 540 1440 540", "probe"));
            composed = c.size() == 2 && c.at(0) == "60 70 80" && c.at(1) == "160 170 180";
        }
        QVERIFY(composed);
        const QString sentPath = TestEnv::home() + "/sent.nv12";
        // Saved only after both colours were seen, so the reference is the composition. As feed
        // repeats the same colours, every later frame can be compared with this one.
        QCOMPARE(app.ask("save " + QFile::encodeName(sentPath), "save"), QByteArray("save 1"));
        QFile sentFile(sentPath);
        QVERIFY(sentFile.open(QIODevice::ReadOnly));
        const QByteArray sent = sentFile.readAll();
        QCOMPARE(sent.size(), kFrameSize);

        QByteArray report;
        const QList<QByteArray> frames = readWithFfmpeg(node, kFrames, &report, feed);
        QVERIFY2(frames.size() == kFrames, report.constData());
        for (int i = 0; i < frames.size(); ++i)
            QVERIFY2(psnr(frames[i], sent) >= 40, qPrintable(QString("frame %1: %2 dB").arg(i).arg(psnr(frames[i], sent))));
        stop(m_extension);
        relay.terminate();
        relay.waitForFinished(30000);
    }
};

ORBICON_TEST_MAIN(TestKernelVirtualCamera)
#include "tst_kernel_vcam.moc"
