#include "TestMain.h"

#include "FuzzHarness.h"
#include "FuzzMutate.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <random>

// Every fuzz target on its seeds and on a fixed-seed pass of mutations of
// them, in a normal build: no rule of the checking sink may break.

namespace {

const char *const kTokens[] = {"<", ">", "\r\n", "\n", " \r", "\x01", "\0", "ON", "OFF", "=> ", "\"", ":", ",",
                               "{", "}", "99999999999", "-1", "0", "9", "AUTOMXR_GATE", "MODEL", "MXA920",
                               "azimuth", "peak", "OutputPort", "InputPort", "BeamDirection raw", "BEAMREPORT ",
                               "Username:", "Password:", "g_network", "MD camera_control_notice", "spkphone0",
                               "audioLocation", "stop", "ado_3d_tracking_en"};

QByteArray mutate(const QByteArray &input, const QList<QByteArray> &seeds, std::mt19937 &rng)
{
    static const std::vector<QByteArray> tokens = [] {
        std::vector<QByteArray> list;
        for (const char *t : kTokens)
            list.emplace_back(t);
        return list;
    }();
    return FuzzHarness::mutate(input, seeds, tokens, rng);
}

} // namespace

class TestMicFuzzReplay : public QObject
{
    Q_OBJECT

    QStringList m_violations;

private slots:
    void initTestCase()
    {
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
        const QDir dir(QStringLiteral(ORBICON_FUZZ_SEEDS "/") + QLatin1String(target.name));
        QList<QByteArray> seeds;
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            seeds << f.readAll();
        }
        QVERIFY2(!seeds.isEmpty(), qPrintable(dir.path()));
        m_violations.clear();
        auto run = [&](const QByteArray &input) {
            target.run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
            if (!m_violations.isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 on %2: %3")
                                     .arg(m_violations.first(), QString::fromLatin1(input.toHex()).left(400))
                                     .arg(m_violations.size())));
        };
        for (const QByteArray &seed : qAsConst(seeds))
            run(seed);
        std::mt19937 rng(20261217u + uint(index));
        constexpr int kMutations = 20000;
        for (int i = 0; i < kMutations; ++i) {
            run(mutate(seeds.at(i % seeds.size()), seeds, rng));
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%s: %d seeds, %d mutations", target.name, int(seeds.size()), kMutations);
    }
};

ORBICON_TEST_MAIN(TestMicFuzzReplay)
#include "tst_micfuzz_replay.moc"
