/*
 * Turns the registry of targets into data rows and replays each target's seeds with parser tokens
 * and a fixed seed number. A handler collects violations in m_violations, and a row passes only if
 * the replay returns an empty text.
 */
#include "TestMain.h"

#include "FuzzMutate.h"
#include "FuzzRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The parser fuzz targets on their seeds and saved findings, and on a
// fixed-seed pass of mutations of them, in a normal build: no rule may
// break, nothing may crash.

namespace {

// The bytes \xff\xff never occur in valid UTF-8, so they exercise decoding failures.
const std::vector<QByteArray> kTokens = {"\r\n", "\n", ":", "=", "&", "%", "%0a", "%77", "?", ";", "--", "\"",
                                         "Content-Length: ", "99999999999999999999", "Host: ", "\x01", "boundary=",
                                         "multipart/form-data", "HTTP/1.1", "\xff\xff", QByteArray(1, '\0')};

} // namespace

class TestParserFuzzReplay : public QObject
{
    Q_OBJECT

    QStringList m_violations;

private slots:
    void initTestCase()
    {
        FuzzHarness::onViolation() = [this](const QString &what) { m_violations << what; };
        // Guards against a build that links too few targets, where the rows below would pass
        // without testing much.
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
        const QString folder = QStringLiteral(ORBICON_FUZZ_SEEDS "/") + QLatin1String(entry.name);
        const QList<QByteArray> seeds = FuzzHarness::loadSeeds(folder);
        // A missing or empty seed folder must fail, not count as a pass.
        QVERIFY2(!seeds.isEmpty(), qPrintable(folder));
        m_violations.clear();
        // Every target gets the same seed number, 47, so its run does not depend on its index.
        const QString broken = FuzzHarness::replay(entry, seeds, kTokens, 47, 3000, m_violations);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
};

ORBICON_TEST_MAIN(TestParserFuzzReplay)
#include "tst_parserfuzz_replay.moc"
