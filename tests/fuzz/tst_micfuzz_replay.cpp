#include "TestMain.h"

#include "FuzzHarness.h"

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

QByteArray mutate(QByteArray input, const QList<QByteArray> &seeds, std::mt19937 &rng)
{
    std::uniform_int_distribution<int> steps(1, 4);
    const int n = steps(rng);
    for (int s = 0; s < n; ++s) {
        const int at = input.isEmpty() ? 0 : int(rng() % uint(input.size() + 1));
        switch (rng() % 6) {
        case 0: // flip a byte
            if (!input.isEmpty())
                input[at % input.size()] = char(input.at(at % input.size()) ^ char(1u << (rng() % 8)));
            break;
        case 1: // insert a random byte
            input.insert(at, char(rng() % 256));
            break;
        case 2: // remove a run
            input.remove(at, int(rng() % 16));
            break;
        case 3: { // insert a token
            const QByteArray token(kTokens[rng() % (sizeof(kTokens) / sizeof(kTokens[0]))]);
            input.insert(at, token.isEmpty() ? QByteArray(1, '\0') : token);
            break;
        }
        case 4: // repeat a run
            if (!input.isEmpty())
                input.insert(at, input.mid(int(rng() % uint(input.size())), int(rng() % 64)));
            break;
        default: { // splice another seed
            const QByteArray other = seeds.at(int(rng() % uint(seeds.size())));
            input = input.left(at) + other.mid(int(rng() % uint(other.size() + 1)));
            break;
        }
        }
    }
    return input;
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
