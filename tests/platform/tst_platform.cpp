#include "TestMain.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

const QStringList kSimulatedBackEnds = {
    QStringLiteral("usb=SimUsbBackend"),
    QStringLiteral("hid=SimHidManager"),
    QStringLiteral("hotkeys=SimHotKeyBackend"),
    QStringLiteral("capture=SimCaptureProvider"),
    QStringLiteral("audio=SimAudioSystem"),
    QStringLiteral("audio capture=SimAudioCapture"),
    QStringLiteral("stream output=none"),
};

// The Linux set: the simulated devices, the desktop's hot keys and the
// virtual camera's loopback output.
QStringList linuxBackEnds()
{
    QStringList list = kSimulatedBackEnds;
    list.replaceInStrings(QStringLiteral("hotkeys=SimHotKeyBackend"), QStringLiteral("hotkeys=XcbHotKeyBackend"));
    list.replaceInStrings(QStringLiteral("stream output=none"), QStringLiteral("stream output=V4l2LoopbackOutput"));
    return list;
}

struct ProbeRun
{
    bool crashedOrFailed = false;
    QStringList lines;
    QString errors;
};

// platform_probe with ORBICON_PLATFORM set to `platform` (unset when null).
ProbeRun runProbe(const QString &platform, const QStringList &arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORBICON_PLATFORM"));
    if (!platform.isNull())
        env.insert(QStringLiteral("ORBICON_PLATFORM"), platform);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/platform_probe"), arguments);
    ProbeRun run;
    if (!probe.waitForFinished(30000)) {
        run.crashedOrFailed = true;
        return run;
    }
    run.crashedOrFailed = probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0;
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
        QTest::addColumn<int>("warnings");
        QTest::addColumn<QStringList>("backEnds");
        QTest::newRow("unset") << QString() << 0 << kSimulatedBackEnds;
        QTest::newRow("sim") << QStringLiteral("sim") << 0 << kSimulatedBackEnds;
        QTest::newRow("linux falls back") << QStringLiteral("linux") << 1 << linuxBackEnds();
    }

    void installsTheBackEndsItNames()
    {
        QFETCH(QString, platform);
        QFETCH(int, warnings);
        QFETCH(QStringList, backEnds);
        const ProbeRun run = runProbe(platform);
        QVERIFY2(!run.crashedOrFailed, qPrintable(run.errors));
        QCOMPARE(run.lines, QStringList{QStringLiteral("platform=sim")} + backEnds);
        QCOMPARE(run.errors.count(QStringLiteral("no \"linux\" back ends yet")), warnings);
    }

    void refusesAnUnknownPlatform()
    {
        const ProbeRun run = runProbe(QStringLiteral("amiga"));
        QVERIFY(run.crashedOrFailed);
        QVERIFY(run.lines.isEmpty());
        QVERIFY2(run.errors.contains(QStringLiteral("unknown ORBICON_PLATFORM \"amiga\"")), qPrintable(run.errors));
    }

    void anInterfaceWithoutInstallStopsWithItsName()
    {
        const ProbeRun run = runProbe(QStringLiteral("sim"), {QStringLiteral("--no-install")});
        QVERIFY(run.crashedOrFailed);
        QCOMPARE(run.lines, QStringList{QStringLiteral("platform=")});
        QVERIFY2(run.errors.contains(QStringLiteral("usb: no back end installed")), qPrintable(run.errors));
    }
};

ORBICON_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
