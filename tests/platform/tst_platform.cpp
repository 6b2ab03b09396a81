/*
 * Runs platform_probe as a child process and checks which back ends it reports for a given
 * ORBICON_PLATFORM value. A separate process gives each case its own environment and lets the
 * tests watch a start that is meant to fail. runProbe() prepares the environment, waits for the
 * end and returns the exit result, the stdout lines and the stderr text. The test methods then
 * compare the lines in order and search the stderr text for expected or forbidden messages.
 */
#include "TestMain.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// The order is that of the probe's output, since whole lists are compared. The "platform=" line is
// left out here and put in front by the data function.
const QStringList kSimulatedBackEnds = {
    QStringLiteral("usb=SimUsbBackend"),
    QStringLiteral("hid=SimHidManager"),
    QStringLiteral("hotkeys=SimHotKeyBackend"),
    QStringLiteral("capture=SimCaptureProvider"),
    QStringLiteral("audio=SimAudioSystem"),
    QStringLiteral("audio capture=SimAudioCapture"),
    QStringLiteral("serial=SimSerialPortCatalogue"),
    QStringLiteral("stream output=none"),
};

// The Linux set: the machine's devices, the desktop's hot keys and the
// virtual camera's loopback output.
QStringList linuxBackEnds()
{
    return {QStringLiteral("platform=linux"),
            QStringLiteral("usb=LinuxUsbBackend"),
            QStringLiteral("hid=LinuxHidManager"),
            QStringLiteral("hotkeys=XcbHotKeyBackend"),
            QStringLiteral("capture=V4l2CaptureProvider"),
            QStringLiteral("audio=PulseAudioSystem"),
            QStringLiteral("audio capture=PulseAudioCapture"),
            QStringLiteral("serial=LinuxSerialPortCatalogue"),
            QStringLiteral("stream output=V4l2LoopbackOutput")};
}

struct ProbeRun
{
    // Covers a failed start, a timeout, a crash and a non-zero exit code alike.
    bool crashedOrFailed = false;
    QStringList lines;
    QString errors;
};

// platform_probe with ORBICON_PLATFORM set to `platform` (unset when null).
ProbeRun runProbe(const QString &platform, const QStringList &arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first, so that a null `platform` really means unset, even when the test itself was
    // started with the variable set.
    env.remove(QStringLiteral("ORBICON_PLATFORM"));
    // No sound server for the probe to find but the one its runtime folder would hold.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DISPLAY"));
    // isNull(), not isEmpty(): an empty but non-null string would still set the variable, to an
    // empty value.
    if (!platform.isNull())
        env.insert(QStringLiteral("ORBICON_PLATFORM"), platform);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/platform_probe"), arguments);
    ProbeRun run;
    // After 30 seconds, or if the program could not start, the result carries no lines and no
    // error text. The QProcess destructor ends a child that is still running.
    if (!probe.waitForFinished(30000)) {
        run.crashedOrFailed = true;
        return run;
    }
    run.crashedOrFailed = probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0;
    // Skipping empty parts drops the piece after the last newline, which would otherwise be an
    // extra entry in the comparison.
    run.lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(probe.readAllStandardError());
    return run;
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void installsTheBackEndsItNames_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("warnings");
        const QStringList sim = QStringList{QStringLiteral("platform=sim")} + kSimulatedBackEnds;
        // A null QString leaves the variable unset, and the expected lines are the same as for
        // "sim".
        QTest::newRow("unset") << QString() << sim << 0;
        QTest::newRow("sim") << QStringLiteral("sim") << sim << 0;
        // Every back end is the machine's (no sound server in the test's
        // private runtime folder, no display): nothing falls back.
        QTest::newRow("linux") << QStringLiteral("linux") << linuxBackEnds() << 0;
    }

    void installsTheBackEndsItNames()
    {
        QFETCH(QString, platform);
        QFETCH(QStringList, lines);
        QFETCH(int, warnings);
        const ProbeRun run = runProbe(platform);
        QVERIFY2(!run.crashedOrFailed, qPrintable(run.errors));
        QCOMPARE(run.lines, lines);
        QCOMPARE(run.errors.count(QStringLiteral("no \"linux\" back ends yet")), warnings);
        // The warning names only what stays simulated.
        QVERIFY2(!run.errors.contains(QStringLiteral("yet for the devices")), qPrintable(run.errors));
        // The linux run must report the missing sound server exactly once and still name the
        // PulseAudio classes. The simulated runs must not mention it at all.
        QCOMPARE(run.errors.count(QStringLiteral("no PulseAudio server reachable")), platform == QLatin1String("linux") ? 1 : 0);
    }

    void refusesAnUnknownPlatform()
    {
        const ProbeRun run = runProbe(QStringLiteral("amiga"));
        QVERIFY(run.crashedOrFailed);
        // The probe's stdout is unbuffered, so no lines means it ended before printing
        // "platform=", that is, inside install().
        QVERIFY(run.lines.isEmpty());
        QVERIFY2(run.errors.contains(QStringLiteral("unknown ORBICON_PLATFORM \"amiga\"")), qPrintable(run.errors));
    }

    void anInterfaceWithoutInstallStopsWithItsName()
    {
        const ProbeRun run = runProbe(QStringLiteral("sim"), {QStringLiteral("--no-install")});
        QVERIFY(run.crashedOrFailed);
        // Although the variable says "sim", the name stays empty without install(). Asking for
        // usb, the first interface, then ends the process, so no second line follows.
        QCOMPARE(run.lines, QStringList{QStringLiteral("platform=")});
        QVERIFY2(run.errors.contains(QStringLiteral("usb: no back end installed")), qPrintable(run.errors));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
ORBICON_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
