/*
 * Tests the log writer thread that can stand between the message handler and the files, and the
 * mode without it, where each thread writes its own lines. The usual path is to start the writer,
 * log, call flushLog() and read the files; two cases leave out the flush to show that closing the
 * files or stopping the writer also writes what is queued. The writer outlives a single case, so
 * it is stopped before each one.
 */
#include "TestMain.h"

#include "TestFiles.h"

#include "MessageHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <thread>
#include <vector>

namespace {

QString logDir() { return TestEnv::documents() + "/Zolt/Zolt_Tevo/log"; }
QString agentPath(int i) { return logDir() + QStringLiteral("/agentLog_%1.txt").arg(i); }
QString appPath(int i) { return logDir() + QStringLiteral("/TevoLog_%1.txt").arg(i); }

// Splitting leaves an empty piece after the last line end, which is removed. An empty text splits
// into one empty piece, so it gives an empty list.
QList<QByteArray> linesOf(const QString &path)
{
    QList<QByteArray> lines = TestFiles::readFile(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void makeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.resize(size));
}

// The first group captures the stamp and the second the text after it.
const QRegularExpression kAgentLine(QStringLiteral(R"(^(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d) (.*)$)"));
const QRegularExpression kAppLine(QStringLiteral(R"(^(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d) (.*)$)"));

} // namespace

// The writer thread behind the message handler: what it must keep of the
// lines (all of them, each thread's order, the stamps) and of the files.
class TestLogWriter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(messageHandler); }
    void cleanupTestCase()
    {
        // The writer is stopped while the handler is still installed, so that lines still queued
        // are written before Qt's default handler takes over.
        stopLogWriter();
        qInstallMessageHandler(nullptr);
    }

    // Stops the writer first so that nothing is written while the files are closed and deleted.
    // The log folder itself is made here, since makeSparse needs it before any line is logged.
    void init()
    {
        stopLogWriter();
        closeLogFiles();
        QDir(logDir()).removeRecursively();
        QDir().mkpath(logDir());
    }

    void manyThreadsLoseNoLineAndKeepTheirOrder_data()
    {
        QTest::addColumn<bool>("writer");
        QTest::newRow("writer thread") << true;
        QTest::newRow("each thread writes") << false;
    }

    // Each thread numbers its own lines, and the files are checked against those numbers. The
    // threads may interleave in any way, but within one thread no number may be lost, repeated or
    // swapped.
    void manyThreadsLoseNoLineAndKeepTheirOrder()
    {
        QFETCH(bool, writer);
        if (writer)
            startLogWriter();
        QCOMPARE(logWriterRunning(), writer);
        constexpr int kThreads = 8;
        constexpr int kLines = 10000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop variable changes while the thread runs.
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    // Odd threads write the agent log, even ones the application log.
                    if (t % 2)
                        qDebug("[agent]w%d %d", t, i);
                    else
                        qDebug("w%d %d", t, i);
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // Joining shows just that the lines were logged; the flush makes sure they are in the
        // files before these are read.
        flushLog();

        // The number expected next from each thread.
        int next[kThreads] = {};
        for (const bool agent : {true, false}) {
            const QRegularExpression &form = agent ? kAgentLine : kAppLine;
            QString previousStamp;
            for (const QByteArray &raw : linesOf(agent ? agentPath(0) : appPath(0))) {
                const QRegularExpressionMatch m = form.match(QString::fromLatin1(raw));
                QVERIFY2(m.hasMatch(), raw.constData());
                // Comparing the stamps as text works because their fields have fixed widths and
                // run from year down to the smallest unit. Equal stamps are allowed.
                QVERIFY2(m.captured(1) >= previousStamp, raw.constData()); // stamps rise in file order
                previousStamp = m.captured(1);
                const QStringList fields = m.captured(2).split(' ');
                QCOMPARE(fields.size(), 2);
                const int t = fields.at(0).mid(1).toInt();
                QCOMPARE(t % 2 == 1, agent);
                QCOMPARE(fields.at(1).toInt(), next[t]);
                ++next[t];
            }
        }
        // Catches lines missing at the end, which the comparison inside the loop cannot see.
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(next[t], kLines);
        // 40000 lines of at most 30 bytes make about 1.2 million bytes per log, well below the
        // rotation limit, so a second file would be a mistake.
        QVERIFY(!QFileInfo::exists(appPath(1)));
        QVERIFY(!QFileInfo::exists(agentPath(1)));
    }

    void removedFolderIsMadeAgain_data()
    {
        QTest::addColumn<bool>("writer");
        QTest::addColumn<bool>("agent");
        QTest::newRow("writer, agent log") << true << true;
        QTest::newRow("writer, application log") << true << false;
        QTest::newRow("each thread, agent log") << false << true;
        QTest::newRow("each thread, application log") << false << false;
    }

    // On Unix a file that was deleted while open can still be written to, so the line would vanish
    // without an error. The handler has to notice the loss and make both the folder and the file
    // again.
    void removedFolderIsMadeAgain()
    {
        QFETCH(bool, writer);
        QFETCH(bool, agent);
        if (writer)
            startLogWriter();
        const QString prefix = agent ? QStringLiteral("[agent]") : QString();
        const QString path = agent ? agentPath(0) : appPath(0);
        qDebug("%s before the folder went", qPrintable(prefix));
        flushLog();
        QVERIFY(TestFiles::readFile(path).contains("before the folder went"));
        QVERIFY(QDir(logDir()).removeRecursively());

        qDebug("%s after the folder went", qPrintable(prefix));
        flushLog();
        QVERIFY(QFileInfo(logDir()).isDir());
        const QList<QByteArray> lines = linesOf(path);
        // Exactly one line shows that the file was started anew.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(" after the folder went"));
    }

    // A line here takes 30 bytes while the number has one digit: 22 for the stamp, 7 for "burst 0"
    // and the line end. Three lines reach 90 of the 100 bytes left, the fourth ends 20 past the
    // limit, and the fifth must open the next file.
    void rotationInsideOneBatch()
    {
        // The first file ends just below the limit; a burst written in one go
        // must still rotate at the line that passes it.
        makeSparse(appPath(0), 4194304 - 100);
        makeSparse(appPath(1), 5000); // left over from an older run: emptied by the rotation
        startLogWriter();
        for (int i = 0; i < 500; ++i)
            qDebug("burst %d", i);
        flushLog();
        QList<QByteArray> lines;
        const QByteArray first = TestFiles::readFile(appPath(0));
        // Skips the zero bytes that makeSparse left in front of the first line.
        lines = first.mid(4194304 - 100).split('\n');
        lines.removeLast();
        QVERIFY(!lines.isEmpty());
        QVERIFY(QFileInfo(appPath(0)).size() > 4194304);
        const QList<QByteArray> second = linesOf(appPath(1));
        QVERIFY(!second.isEmpty());
        // Joined in file order, the two parts must give the burst 0 to 499 without a gap at the
        // change of files.
        lines += second;
        QCOMPARE(lines.size(), 500);
        for (int i = 0; i < 500; ++i)
            QVERIFY2(lines.at(i).endsWith(" burst " + QByteArray::number(i)), lines.at(i).constData());
        // Past the limit by less than one line: the next file took the rest.
        QVERIFY(QFileInfo(appPath(0)).size() - 4194304 <= lines.first().size() + 1);
    }

    void closingWritesWhatIsQueued()
    {
        startLogWriter();
        for (int i = 0; i < 1000; ++i)
            qDebug("[agent]queued %d", i);
        // No flush before this: closing the files has to write the queue first, down to the last
        // line.
        closeLogFiles();
        const QList<QByteArray> lines = linesOf(agentPath(0));
        QCOMPARE(lines.size(), 1000);
        QVERIFY(lines.last().endsWith(" queued 999"));
    }

    // Stopping must write the queue as well. Afterwards a line is in the file as soon as qDebug
    // returns, so it is read without a flush.
    void stoppedWriterLeavesEachThreadWritingItsLine()
    {
        startLogWriter();
        qDebug("through the writer");
        stopLogWriter();
        QVERIFY(!logWriterRunning());
        QVERIFY(TestFiles::readFile(appPath(0)).contains("through the writer"));
        qDebug("after the writer");
        QVERIFY(TestFiles::readFile(appPath(0)).endsWith(" after the writer\n"));
    }

    void stampIsTheLocalTime_data()
    {
        QTest::addColumn<bool>("agent");
        QTest::newRow("agent log, seconds") << true;
        QTest::newRow("application log, milliseconds") << false;
    }

    void stampIsTheLocalTime()
    {
        QFETCH(bool, agent);
        startLogWriter();
        const QString format = agent ? QStringLiteral("yy.MM.dd hh:mm:ss") : QStringLiteral("yy.MM.dd hh:mm:ss.zzz");
        // Two times in the log's own format enclose the call, so the stamp can be compared with
        // them as text.
        const QString before = QDateTime::currentDateTime().toString(format);
        qDebug(agent ? "[agent]stamped" : "stamped");
        const QString after = QDateTime::currentDateTime().toString(format);
        // The flush follows the second reading of the clock on purpose of the comparison: a stamp
        // made when the writer gets to the line, and not when it is logged, could fall after the
        // upper bound.
        flushLog();
        const QList<QByteArray> lines = linesOf(agent ? agentPath(0) : appPath(0));
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch m = (agent ? kAgentLine : kAppLine).match(QString::fromLatin1(lines.first()));
        QVERIFY(m.hasMatch());
        QVERIFY2(before <= m.captured(1) && m.captured(1) <= after,
                 qPrintable(before + " / " + m.captured(1) + " / " + after));
    }
};

// Written out instead of using ORBICON_TEST_MAIN because the time zone has to be set before the
// application object is created and any time is read.
int main(int argc, char **argv)
{
    TestEnv::setUp();
    // A zone far from UTC with a part-hour offset shows a stamp taken in the
    // wrong zone.
    qputenv("TZ", "XYZ-5:45");
    QCoreApplication app(argc, argv);
    TestLogWriter tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnv::exec(&tc, argc, argv);
}

#include "tst_logwriter.moc"
