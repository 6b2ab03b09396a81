/*
 * Checks how LogManager sends the process's standard error into one of four numbered files and
 * chooses among them. The first redirect of a run looks for a file with room and appends; later
 * ones stay or move on to the next file, which they empty. LogManager keeps its current index
 * between calls, so each case resets it first, and the real standard error is put back afterwards.
 */
#include "TestMain.h"

#include "TestFiles.h"

#include "LogManager.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

QString logDir() { return TestEnv::documents() + "/Zolt/Zolt_Tevo/log"; }
QString vedPath(int i) { return logDir() + QStringLiteral("/VedURILog_%1.txt").arg(i); }

// Writes the content, then stretches the file with zero bytes if sparseSize is larger. With a
// smaller sparseSize the content alone sets the size.
void makeFile(const QString &path, qint64 sparseSize, const QByteArray &content = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    if (sparseSize > content.size())
        QVERIFY(f.resize(sparseSize));
}

} // namespace

class TestLogManager : public QObject
{
    Q_OBJECT
    int m_savedStderr = -1;

private slots:
    void initTestCase() { m_savedStderr = ::dup(STDERR_FILENO); }

    // After the reset the next redirect counts as the first of a run again.
    void init()
    {
        LogManager::resetForNewRun();
        QDir(logDir()).removeRecursively();
    }

    void cleanup()
    {
        // Flushing first sends leftover text to the log file; after dup2 it would appear on the
        // real standard error.
        std::fflush(stderr);
        ::dup2(m_savedStderr, STDERR_FILENO);
    }

    void initializeMakesTheFolderAndDropsTheSharedLog()
    {
        LogManager::initialize();
        QVERIFY(QFileInfo(logDir()).isDir());
        makeFile(logDir() + "/VedURILog.txt", 0, "old");
        LogManager::initialize();
        QVERIFY(!QFile::exists(logDir() + "/VedURILog.txt"));
    }

    void redirectsStandardErrorAppending()
    {
        LogManager::initialize();
        makeFile(vedPath(0), 0, "earlier\n");
        LogManager::redirectLogToDocuments();
        std::fprintf(stderr, "from stderr\n");
        std::fflush(stderr);
        QCOMPARE(TestFiles::readFile(vedPath(0)), QByteArray("earlier\nfrom stderr\n"));
    }

    // A file is full from 5000000 bytes or above 60000 lines, but the two lead to different
    // places. Size makes the search go on to the next file, while too many lines in file 0 lead
    // straight to file 3.
    void firstCallSkipsFullFiles_data()
    {
        QTest::addColumn<qint64>("size0");
        QTest::addColumn<int>("lines0");
        QTest::addColumn<qint64>("size1");
        QTest::addColumn<int>("expected");
        QTest::newRow("all small") << qint64(10) << 1 << qint64(0) << 0;
        QTest::newRow("first just under") << qint64(4999999) << 1 << qint64(0) << 0;
        QTest::newRow("first at the size") << qint64(5000000) << 1 << qint64(0) << 1;
        QTest::newRow("first two at the size") << qint64(5000000) << 1 << qint64(5000001) << 2;
        QTest::newRow("60000 lines stays") << qint64(0) << 60000 << qint64(0) << 0;
        QTest::newRow("60001 lines goes to the last") << qint64(0) << 60001 << qint64(0) << 3;
    }

    void firstCallSkipsFullFiles()
    {
        QFETCH(qint64, size0);
        QFETCH(int, lines0);
        QFETCH(qint64, size1);
        QFETCH(int, expected);
        LogManager::initialize();
        // The count is the number of line ends plus one, so 60001 lines need 60000 of them, and 1
        // line is an empty text.
        makeFile(vedPath(0), size0, QByteArray(lines0 - 1, '\n'));
        // A size of 0 stands for a file that does not exist.
        if (size1)
            makeFile(vedPath(1), size1);
        LogManager::redirectLogToDocuments();
        QCOMPARE(LogManager::currentIndex(), expected);
        std::fprintf(stderr, "marker line\n");
        std::fflush(stderr);
        QVERIFY(TestFiles::readFile(vedPath(expected)).endsWith("marker line\n"));
    }

    // Text left in file 1 by an earlier run must be gone, unlike on the first call, which appends.
    void laterCallRotatesAndEmptiesTheNextFile()
    {
        LogManager::initialize();
        LogManager::redirectLogToDocuments();
        makeFile(vedPath(1), 0, "stale\n");
        QFile(vedPath(0)).resize(5000001);
        LogManager::redirectLogToDocuments();
        QCOMPARE(LogManager::currentIndex(), 1);
        std::fprintf(stderr, "after rotation\n");
        std::fflush(stderr);
        QCOMPARE(TestFiles::readFile(vedPath(1)), QByteArray("after rotation\n"));
    }

    void laterCallWrapsFromTheLastToTheFirst()
    {
        LogManager::initialize();
        // 60001 line ends count as 60002 lines, which sends the first call to file 3.
        makeFile(vedPath(0), 0, QByteArray(60001, '\n'));
        LogManager::redirectLogToDocuments();
        QCOMPARE(LogManager::currentIndex(), 3);
        makeFile(vedPath(3), 0, QByteArray(60001, '\n'));
        LogManager::redirectLogToDocuments();
        QCOMPARE(LogManager::currentIndex(), 0);
        // File 0 held 60001 bytes before, so size 0 shows that wrapping empties it.
        QCOMPARE(QFileInfo(vedPath(0)).size(), 0);
    }

    // A carriage return and a line feed each count: "a\r\nb" has two of them, plus one, giving 3.
    // Text that is not valid UTF-8 gives 0, the same as a missing file.
    void lineCountOfTexts_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("one line") << QByteArray("a\n") << 2;
        QTest::newRow("crlf counts twice") << QByteArray("a\r\nb") << 3;
        QTest::newRow("not utf-8") << QByteArray("a\n\xff\xfe\n") << 0;
    }

    void lineCountOfTexts()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QDir().mkpath(logDir());
        makeFile(vedPath(2), 0, content);
        QCOMPARE(LogManager::lineCount(vedPath(2)), count);
        QCOMPARE(LogManager::lineCount(logDir() + "/missing.txt"), 0);
    }
};

ORBICON_TEST_MAIN(TestLogManager)
#include "tst_logmanager.moc"
