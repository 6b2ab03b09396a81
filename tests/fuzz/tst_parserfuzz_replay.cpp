#include "TestMain.h"

#include "FuzzRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <random>

// The parser fuzz targets on their seeds and saved findings, and on a
// fixed-seed pass of mutations of them, in a normal build: no rule may
// break, nothing may crash.

namespace {

QByteArray mutate(QByteArray input, const QList<QByteArray> &seeds, std::mt19937 &rng)
{
    static const char *const tokens[] = {"\r\n", "\n", ":", "=", "&", "%", "%0a", "%77", "?", ";", "--", "\"",
                                         "Content-Length: ", "99999999999999999999", "Host: ", "\x01", "boundary=",
                                         "multipart/form-data", "HTTP/1.1", "\xff\xff", "\0"};
    const int n = 1 + int(rng() % 4);
    for (int s = 0; s < n; ++s) {
        const int at = input.isEmpty() ? 0 : int(rng() % uint(input.size() + 1));
        switch (rng() % 5) {
        case 0:
            if (!input.isEmpty())
                input[at % input.size()] = char(input.at(at % input.size()) ^ char(1u << (rng() % 8)));
            break;
        case 1:
            input.insert(at, char(rng() % 256));
            break;
        case 2:
            input.remove(at, int(rng() % 16));
            break;
        case 3: {
            const QByteArray token(tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))]);
            input.insert(at, token.isEmpty() ? QByteArray(1, '\0') : token);
            break;
        }
        default: {
            const QByteArray other = seeds.at(int(rng() % uint(seeds.size())));
            input = input.left(at) + other.mid(int(rng() % uint(other.size() + 1)));
            break;
        }
        }
    }
    return input;
}

} // namespace

class TestParserFuzzReplay : public QObject
{
    Q_OBJECT

    QStringList m_violations;

private slots:
    void initTestCase()
    {
        FuzzHarness::onViolation() = [this](const QString &what) { m_violations << what; };
        QVERIFY(FuzzHarness::targets().size() >= 3);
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
        const FuzzHarness::Entry entry = FuzzHarness::targets().at(size_t(index));
        const QDir dir(QStringLiteral(ORBICON_FUZZ_SEEDS "/") + QLatin1String(entry.name));
        QList<QByteArray> seeds;
        for (const QString &file : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            seeds << f.readAll();
        }
        QVERIFY2(!seeds.isEmpty(), qPrintable(dir.path()));
        m_violations.clear();
        for (const QByteArray &seed : qAsConst(seeds))
            entry.run(reinterpret_cast<const uint8_t *>(seed.constData()), size_t(seed.size()));
        std::mt19937 rng(47);
        for (int i = 0; i < 3000; ++i) {
            const QByteArray input = mutate(seeds.at(i % seeds.size()), seeds, rng);
            entry.run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        }
        QVERIFY2(m_violations.isEmpty(), qPrintable(m_violations.mid(0, 5).join('\n')));
    }
};

ORBICON_TEST_MAIN(TestParserFuzzReplay)
#include "tst_parserfuzz_replay.moc"
