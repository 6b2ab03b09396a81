/*
 * Checks three pieces of logic with in-memory input: capability lookups by model name, the texts
 * of a device list, and a gate that thins frames to a wanted rate. Functions ending in _data fill
 * a table, and Qt Test runs the function of the same name once per row, fetching columns by their
 * names. The test class has no member variables, so each function builds its own input and none
 * depends on another having run.
 */
#include "TestMain.h"

#include "CameraCapabilities.h"
#include "DeviceComboNames.h"
#include "FrameRateGate.h"

namespace {

UVCZirDeviceInfo record(const char *name, const char *uniqueId = "")
{
    UVCZirDeviceInfo r;
    r.name = QString::fromLatin1(name);
    r.uniqueId = QString::fromLatin1(uniqueId);
    return r;
}

// Keeps order and duplicates, which the combo counters depend on. The records all carry the same
// default id, so equal names differ by position alone.
QList<UVCZirDeviceInfo> records(const QStringList &names)
{
    QList<UVCZirDeviceInfo> list;
    // qPrintable's buffer is a temporary that lives until the end of the statement, long enough
    // for record() to copy it. The round trip through local 8-bit and Latin-1 is lossless for
    // ASCII names.
    for (const QString &n : names)
        list << record(qPrintable(n));
    return list;
}

} // namespace

class TestHubTables : public QObject
{
    Q_OBJECT

private slots:
    // The capability columns of the camera-list reply for the product range
    // (device type 0): video, audio, network, AI, preset, diag image, AI level.
    void capabilitiesByModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const char *rows[][2] = {
            {"TX12", "1 1 2 1 1 1 0"},          {"TX33", "1 1 0 0 1 1 0"},
            {"TX35", "1 1 0 0 1 1 0"},          {"TX35+", "1 1 0 1 1 1 0"},
            {"TX35 Pro", "1 1 2 1 1 1 2"},      {"TX38", "1 1 2 1 1 1 2"},
            {"TX38E", "1 1 2 1 1 1 2"},         {"RL21", "1 1 0 0 0 1 0"},
            {"RL23", "1 1 0 0 1 1 0"},          {"RL46", "1 1 0 0 1 1 0"},
            {"RL46+", "1 1 0 0 1 1 0"},         {"RL46 Pro", "1 1 2 1 1 1 0"},
            {"RL46 Pro2", "1 1 2 1 1 1 3"},     {"RL46 Pro3", "1 1 2 1 1 1 2"},
            {"OPT14", "1 3 0 1 1 0 0"},         {"OPT14CT", "1 3 0 1 1 0 0"},
            {"OPT14 Content", "1 3 0 1 1 0 1"}, {"OPT31", "1 2 0 0 1 0 0"},
            {"OPT31+", "1 2 0 0 1 0 0"},        {"OPT47", "1 0 0 0 1 0 0"},
            {"OPT47 Pro", "1 0 2 1 1 0 0"},     {"OPT47 Pro2", "1 0 2 1 1 0 3"},
            {"OPT47 Pro3", "1 0 2 1 1 0 2"},    {"OPT48", "1 0 0 0 1 0 0"},
            {"OPT49", "1 0 0 1 1 0 0"},         {"OPT49HI", "1 0 0 1 1 0 0"},
            {"OPT51", "1 0 2 1 1 0 2"},         {"OPT53", "1 3 2 1 1 0 2"},
            {"OPTGS8", "1 0 0 0 1 0 0"},        {"HALO61", "0 0 0 0 0 1 0"},
            {"HALO63", "0 1 1 0 0 1 0"},        {"HALOA63", "0 0 0 0 1 1 0"},
            {"HALO80", "2 1 2 0 1 0 0"},        {"Expansion HALO", "0 0 0 0 1 0 0"},
            {"Zoltlink", "1 0 0 0 1 1 0"},
            // Letter case and a maker prefix do not matter.
            {"zolt opt47 pro2", "1 0 2 1 1 0 3"},
        };
        // The model name doubles as the row's tag, so a failure names the model.
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void capabilitiesByModel()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The order of these calls must match the digits of the expected string. OPT53's "1 3 2 1
        // 1 0 2" reads video 1, audio 3, network 2, AI 1, preset 1, diag image 0, AI level 2.
        const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                .arg(CameraCapabilities::videoSupport(name, 0))
                                .arg(CameraCapabilities::audioSupport(name))
                                .arg(CameraCapabilities::networkSupport(name, 0))
                                .arg(CameraCapabilities::aiSupport(name))
                                .arg(CameraCapabilities::presetLevel(name))
                                .arg(CameraCapabilities::diagImageSupport(name, 0))
                                .arg(CameraCapabilities::aiLevel(name));
        QCOMPARE(got, expected);
    }

    void typeOneDevicesWhateverTheirName()
    {
        // With type 0 the table gives RL46 video 1 and HALO61 video 0; type 1 must override both,
        // and also cover a name the table lacks.
        for (const char *name : {"RL46", "HALO61", "Something"}) {
            QCOMPARE(CameraCapabilities::videoSupport(QLatin1String(name), 1), 3);
            QVERIFY(CameraCapabilities::networkSupport(QLatin1String(name), 1) >= 1);
            QCOMPARE(CameraCapabilities::diagImageSupport(QLatin1String(name), 1), 0);
        }
    }

    void opt31AudioFollowsTheProbe()
    {
        // Without a probe the table expects 2 for this model, so a 3 can come only from the probe.
        QCOMPARE(CameraCapabilities::audioSupport(QStringLiteral("OPT31"), [] { return 3; }), 3);
        QCOMPARE(CameraCapabilities::audioSupport(QStringLiteral("OPT31+"), [] { return 2; }), 2);
        // The probe is asked only for OPT31 models.
        bool asked = false;
        CameraCapabilities::audioSupport(QStringLiteral("OPT14"), [&] {
            asked = true;
            return 2;
        });
        QVERIFY(!asked);
    }

    void comboTexts_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("two RL46 and an OPT47")
            << QStringList{"RL46", "RL46", "OPT47"} << QStringList{"RL46", "RL46 (2)", "OPT47"};
        // Other names in between do not reset a count: the third OPT47 is still (3).
        QTest::newRow("counters per name")
            << QStringList{"OPT47", "RL46", "OPT47", "RL46", "OPT47"}
            << QStringList{"OPT47", "RL46", "OPT47 (2)", "RL46 (2)", "OPT47 (3)"};
        QTest::newRow("OPT49 and OPT49HI share a counter")
            << QStringList{"OPT49", "OPT49HI"} << QStringList{"OPT49", "OPT49 (2)"};
        // "rl46" gets an empty text rather than "RL46 (2)", unlike the capability lookups, which
        // ignore case.
        QTest::newRow("names compare exactly")
            << QStringList{"RL46 Pro", "rl46", "RL46+"} << QStringList{"RL46 Pro", "", "RL46+"};
        // The empty text holds its slot so that texts and records stay aligned by index.
        QTest::newRow("unknown names keep their place")
            << QStringList{"Webcam", "OPT14 Content", "OPT14 Content"}
            << QStringList{"", "OPT14 Content Camera", "OPT14 Content Camera (2)"};
    }
    void comboTexts()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QCOMPARE(DeviceComboNames::entryTexts(records(names)), texts);
    }

    void zoltlinkSuffix()
    {
        const QList<UVCZirDeviceInfo> list = records({"RL46", "Zoltlink", "Zoltlink"});
        // The suffix follows the counter and leaves the RL46 entry alone.
        QCOMPARE(DeviceComboNames::entryTexts(list, true, QStringLiteral("Room1")),
                 (QStringList{"RL46", "Zoltlink/Room1", "Zoltlink (2)/Room1"}));
        QCOMPARE(DeviceComboNames::entryTexts(list, false, QStringLiteral("Room1")),
                 (QStringList{"RL46", "Zoltlink", "Zoltlink (2)"}));
    }

    // The web's frames keep the camera's rate up to the rate asked for: one
    // second of camera frames (starting at 1 s), their time stamps in whole
    // milliseconds, a few early or late.
    void webFramesKeepTheCameraRate_data()
    {
        QTest::addColumn<int>("cameraFps");
        QTest::addColumn<int>("jitterMs");
        QTest::addColumn<int>("wantedFps");
        QTest::addColumn<int>("passed");
        QTest::newRow("30 of 30") << 30 << 0 << 30 << 30;
        // Stamps run 997, 1036, 1064, 1103, so gaps swing between about 27 and 40 ms; the short
        // ones must still pass.
        QTest::newRow("30 of 30, 3 ms early and late") << 30 << 3 << 30 << 30;
        QTest::newRow("60 thinned to 30") << 60 << 0 << 30 << 30;
        QTest::newRow("30 thinned to 15") << 30 << 0 << 15 << 15;
        QTest::newRow("30 thinned to 10") << 30 << 0 << 10 << 10;
        // The rate asked for is 30 here: a slower camera loses no frames.
        QTest::newRow("5 of 5") << 5 << 0 << 30 << 5;
    }
    void webFramesKeepTheCameraRate()
    {
        QFETCH(int, cameraFps);
        QFETCH(int, jitterMs);
        QFETCH(int, wantedFps);
        FrameRateGate gate;
        int passed = 0;
        for (int i = 0; i < cameraFps; ++i) {
            // Each stamp is computed from the index, so rounding does not add up: 30 fps without
            // jitter gives 1000, 1033, 1067, 1100. Odd frames come late, even ones early.
            const qint64 at = 1000 + qRound64(i * 1000.0 / cameraFps) + (i % 2 ? jitterMs : -jitterMs);
            passed += gate.pass(at, wantedFps) ? 1 : 0;
        }
        // QTEST reads the expected count from the row's "passed" column itself, hence no QFETCH
        // for it.
        QTEST(passed, "passed");
    }
};

ORBICON_TEST_MAIN(TestHubTables)
#include "tst_hubtables.moc"
