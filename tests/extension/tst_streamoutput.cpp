// The published stream's second road, for programs outside the service:
// the service hands the output every frame it sends from start to stop;
// the loopback output finds its device by label and, without one, says
// the command the shipped modprobe.d file also holds.
#include "Extension_ProviderSource.h"
#include "TestEnv.h"
#include "TestMain.h"
#include "cmio/CMIOExtensionProvider.h"
#include "cmio/CmioStreamOutput.h"
#include "cmio/linux/V4l2LoopbackOutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace {

// Records what the service asks of an output.
class RecordingOutput : public CmioStreamOutput
{
public:
    // Always succeeds and leaves the error string alone, so the service goes on to streaming; the
    // format is kept for the test to compare.
    bool open(const Cmio::StreamFormat &format, QString *) override
    {
        std::lock_guard<std::mutex> g(mutex);
        opened = format;
        ++opens;
        isOpen = true;
        return true;
    }
    void writeFrame(const PixelBuffer &frame) override
    {
        // The lock lets the test poll framesSoFar while frames are still being written.
        std::lock_guard<std::mutex> g(mutex);
        // A frame outside the span from open to close is only counted here; the test compares the
        // count with zero once the service has stopped.
        if (!isOpen)
            ++writesWhileClosed;
        ++frames;
        lastFormat = frame.pixelFormat();
        lastSize = QSize(frame.width(), frame.height());
    }
    void close() override
    {
        std::lock_guard<std::mutex> g(mutex);
        isOpen = false;
        ++closes;
    }
    int framesSoFar()
    {
        std::lock_guard<std::mutex> g(mutex);
        return frames;
    }

    std::mutex mutex;
    Cmio::StreamFormat opened;
    int opens = 0, closes = 0, frames = 0, writesWhileClosed = 0;
    bool isOpen = false;
    quint32 lastFormat = 0;
    QSize lastSize;
};

// Set by the factory that main installs, so it stays null until something asks for the output. It
// points to the most recently made one.
RecordingOutput *s_output = nullptr;

// Lays out <root>/<device>/name for each map entry, like the kernel's video4linux class folder,
// with the label bytes written as given, line end included. A failed QVERIFY here returns from
// this helper only, not from the calling test. Each file is closed at the end of its turn, so the
// content is on disk before findDevice looks.
void makeSysfs(const QString &root, const QMap<QString, QByteArray> &names)
{
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QDir(root).mkpath(it.key());
        QFile f(root + "/" + it.key() + "/name");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
}

} // namespace

using NameMap = QMap<QString, QByteArray>;
// The test data table can carry this map as a column only once its type is known to QMetaType.
Q_DECLARE_METATYPE(NameMap)

class TestStreamOutput : public QObject
{
    Q_OBJECT

private slots:
    void findsTheDeviceByItsLabel_data()
    {
        QTest::addColumn<NameMap>("names");
        QTest::addColumn<QString>("found");
        QTest::newRow("beside a real camera")
            << NameMap {{"video0", "Integrated Camera\n"}, {"video10", "Orbicon Virtual Camera\n"}} << "video10";
        QTest::newRow("another loopback's label") << NameMap {{"video2", "Dummy video device (0x0000)\n"}} << "";
        // The label must match as a whole: a trailing " 2" makes it another device.
        QTest::newRow("a label that only begins the same")
            << NameMap {{"video4", "Orbicon Virtual Camera 2\n"}} << "";
        // The map sorts its keys as text, which puts video12 before video3, so the expected video3
        // needs the numbers themselves compared.
        QTest::newRow("two with the label: the lowest number")
            << NameMap {{"video12", "Orbicon Virtual Camera\n"}, {"video3", "Orbicon Virtual Camera\n"}} << "video3";
        QTest::newRow("none at all") << NameMap {} << "";
    }
    void findsTheDeviceByItsLabel()
    {
        QFETCH(NameMap, names);
        QFETCH(QString, found);
        QTemporaryDir sysfs;
        makeSysfs(sysfs.path(), names);
        V4l2LoopbackOutput output(sysfs.path(), "/dev");
        // The name is found under the first folder, but the path returned is built on the second,
        // here /dev.
        QCOMPARE(output.findDevice(), found.isEmpty() ? QString() : "/dev/" + found);
    }

    // The message names the command, and the shipped modprobe.d file sets
    // the same options.
    void withoutTheDeviceTheMessageGivesTheCommand()
    {
        QTemporaryDir sysfs;
        makeSysfs(sysfs.path(), {{"video0", "Integrated Camera\n"}});
        V4l2LoopbackOutput output(sysfs.path(), "/dev");
        // A format the output could accept, so that the missing device is what makes open fail.
        Cmio::StreamFormat format;
        format.pixelFormat = Graphics::kPixelFormat420v;
        format.width = 1920;
        format.height = 1080;
        QString error;
        QVERIFY(!output.open(format, &error));
        QVERIFY2(error.contains(V4l2LoopbackOutput::modprobeCommand()), qPrintable(error));
        QVERIFY(error.contains("\"Orbicon Virtual Camera\""));
        QVERIFY(output.devicePath().isEmpty());

        QFile conf(QString(ORBICON_SOURCE_DIR) + "/Resources/linux/modprobe.d/orbicon-virtual-camera.conf");
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QString options;
        // Takes what follows the 21 characters of the prefix and trims it; with several such lines
        // the last one counts.
        for (const QByteArray &line : conf.readAll().split('\n'))
            if (line.startsWith("options v4l2loopback "))
                options = QString::fromUtf8(line.mid(int(qstrlen("options v4l2loopback ")))).trimmed();
        QVERIFY(!options.isEmpty());
        // Only the end of the command is compared, so whatever stands before modprobe is free to
        // differ from the file.
        QVERIFY2(V4l2LoopbackOutput::modprobeCommand().endsWith("modprobe v4l2loopback " + options),
                 qPrintable(options));
    }

    void refusesWhatIsNoNv12()
    {
        QTemporaryDir sysfs;
        makeSysfs(sysfs.path(), {{"video10", "Orbicon Virtual Camera\n"}});
        // The temporary folder serves as the device folder too, so the test cannot reach a real
        // /dev/video10 on the machine.
        V4l2LoopbackOutput output(sysfs.path(), sysfs.path());
        Cmio::StreamFormat format;
        format.pixelFormat = Graphics::kPixelFormatARGB;
        format.width = 1920;
        format.height = 1080;
        QString error;
        QVERIFY(!output.open(format, &error));
        // A device with the right label is present, so the message has to be about the pixel
        // format and not about a missing device.
        QVERIFY(error.contains("NV12"));
        format.pixelFormat = Graphics::kPixelFormat420v;
        format.width = 1919; // half-width chroma needs an even size
        QVERIFY(!output.open(format, &error));
    }

    // The service opens the output with the source stream's format, hands
    // it the stream's frames with no host reading, and closes it on stop.
    void theServiceFeedsTheOutputFromStartToStop()
    {
        Extension_ProviderSource source(QStringLiteral("com.Zolt.Orbicon.CameraExtension.OutputTest"));
        QString error;
        QVERIFY2(CMIOExtensionProvider::startServiceWithProvider(source.provider(), &error), qPrintable(error));
        // Checked without waiting: the output has to be open by the time the start call returns.
        QCOMPARE(s_output->opens, 1);
        QCOMPARE(s_output->opened.width, 1920);
        QCOMPARE(s_output->opened.height, 1080);
        QCOMPARE(s_output->opened.pixelFormat, Graphics::kPixelFormat420v);
        // The output holds the stream as one client, which is what keeps the source running; the
        // counter must be back at 0 after stopService.
        QCOMPARE(int(source.deviceSource()->streamingCounter()), 1);
        // Five frames show a running stream and not just a first picture. The macro keeps the
        // event loop going while it waits, up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(s_output->framesSoFar() >= 5, 30000);
        QCOMPARE(s_output->lastFormat, Graphics::kPixelFormat420v);
        QCOMPARE(s_output->lastSize, QSize(1920, 1080));

        CMIOExtensionProvider::stopService();
        // Closing is also done by the time stopService returns, so nothing is waited for here.
        QCOMPARE(s_output->closes, 1);
        QCOMPARE(int(source.deviceSource()->streamingCounter()), 0);
        QVERIFY(!source.deviceSource()->timerQueue().isRunning());
        QCOMPARE(s_output->writesWhileClosed, 0);
    }
};

// Written out by hand because the recording factory has to be in place after the environment is
// set up and before the application and the tests exist.
int main(int argc, char **argv)
{
    TestEnv::setUp();
    // Before anything asks for the output: the simulated set has none.
    CmioStreamOutput::install([]() -> CmioStreamOutput * { return s_output = new RecordingOutput; });
    QCoreApplication app(argc, argv);
    TestStreamOutput tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnv::exec(&tc, argc, argv);
}
#include "tst_streamoutput.moc"
