/*
 * Runs each registered target as its own data row: the seeds from the folder named after it go to
 * the replay together with kTokens, a seed number and a mutation count. Violations arrive through
 * a handler that appends to m_violations, which is emptied before each row so that one target's
 * findings do not fail the next.
 */
#include "TestMain.h"

#include "FuzzHarness.h"
#include "FuzzMutate.h"

#include <QTest>

// Every fuzz target on its seeds and on a fixed-seed pass of mutations of
// them, in a normal build: no rule of the checking sink may break.

namespace {

// The zero byte needs the length constructor, since a plain "\0" literal would give an empty
// array.
const std::vector<QByteArray> kTokens = {"<", ">", "\r\n", "\n", " \r", "\x01", QByteArray(1, '\0'), "ON", "OFF",
                                         "=> ", "\"", ":", ",", "{", "}", "99999999999", "-1", "0", "9",
                                         "AUTOMXR_GATE", "MODEL", "MXA920", "azimuth", "peak", "OutputPort",
                                         "InputPort", "BeamDirection raw", "BEAMREPORT ", "Username:", "Password:",
                                         "g_network", "MD camera_control_notice", "spkphone0", "audioLocation",
                                         "stop", "ado_3d_tracking_en"};

} // namespace

class TestMicFuzzReplay : public QObject
{
    Q_OBJECT

    QStringList m_violations;

private slots:
    void initTestCase()
    {
        // Set before the first row runs; the handler captures this, so it must not be called once
        // the test object is gone.
        FuzzHarness::onViolation() = [this](const QString &what) { m_violations << what; };
        QVERIFY(FuzzHarness::targets().size() >= 7);
    }

    void targets_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(FuzzHarness::targets().size()); ++i)
            QTest::newRow(FuzzHarness::targets().at(size_t(i)).name) << i;
    }
    void targets()
    {
        QFETCH(int, index);
        const FuzzHarness::Entry &target = FuzzHarness::targets().at(size_t(index));
        const QString folder = QStringLiteral(ORBICON_FUZZ_SEEDS "/") + QLatin1String(target.name);
        const QList<QByteArray> seeds = FuzzHarness::loadSeeds(folder);
        // A target without seeds fails here, so a newly registered one needs its seed folder too.
        QVERIFY2(!seeds.isEmpty(), qPrintable(folder));
        m_violations.clear();
        constexpr int kMutations = 20000;
        // Adding the index gives each target its own repeatable seed number; a target that changes
        // its place in the registry gets another one.
        const QString broken = FuzzHarness::replay(target, seeds, kTokens, 20261217u + uint(index), kMutations,
                                                   m_violations);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        qInfo("%s: %d seeds, %d mutations", target.name, int(seeds.size()), kMutations);
    }
};

ORBICON_TEST_MAIN(TestMicFuzzReplay)
#include "tst_micfuzz_replay.moc"
