// The library's log files: line form, rotation over ten files, and lines
// from several threads.
#include "TestMain.h"

#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// Both the size the tests grow a file to and the size at which it counts as full: a file of
// exactly 5000000 bytes already sends the next line on to the next file.
constexpr qint64 kBigFile = 5000000;

// The name is joined on with no separator, so the folder must end in a slash.
QString fileOf(const QString &folder, int index)
{
    return folder + QStringLiteral("FWUpdaterLog_%1.txt").arg(index);
}

// A file that can't be opened gives the same empty list as an empty file.
QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    data.replace('\0', QByteArray()); // the sparse part of a grown file
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    // Every line ends in a newline, so the split leaves an empty last piece: "a\n" gives "a" and
    // "". An empty file gives one empty piece, and so no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// ReadWrite keeps what the file holds and creates it when it is missing. A QVERIFY that fails in
// here leaves this helper only, not the test that called it.
void grow(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(kBigFile));
}

const QRegularExpression kLine(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));

// A line without the stamp comes back marked and whole, so the caller's comparison fails and shows
// it.
QString messageOf(const QString &line)
{
    const QRegularExpressionMatch m = kLine.match(line);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<malformed: %1>").arg(line);
}

} // namespace

class TestFwLogger : public QObject
{
    Q_OBJECT

private slots:
    void defaultFolderIsUnderDocuments()
    {
        QCOMPARE(Logger::defaultFolder(), TestEnv::documents() + QStringLiteral("/Zolt/Zolt_Tevo/log/"));
    }

    void linesAreStampedAndUtf8()
    {
        QTemporaryDir dir;
        // Neither a nor b exists yet; the logger has to make both.
        const QString folder = dir.path() + QStringLiteral("/a/b/");
        Logger logger(folder);
        logger.log(QStringLiteral("first"));
        logger.log(QStringLiteral("Grüße ✓"));
        const QStringList lines = linesOf(fileOf(folder, 0));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(messageOf(lines.at(0)), QStringLiteral("first"));
        QCOMPARE(messageOf(lines.at(1)), QStringLiteral("Grüße ✓"));
    }

    // The first line of a process goes to file 0 whatever its size; the
    // next one finds it too big and starts file 1 from empty.
    void bigFileZeroTakesOneLine()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        grow(fileOf(folder, 0));
        {
            QFile f(fileOf(folder, 1));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("stale line of an earlier run\n");
        }
        Logger logger(folder);
        logger.log(QStringLiteral("one"));
        // Larger than before means the line was appended behind the grown part and the file was
        // not emptied first.
        QVERIFY(QFileInfo(fileOf(folder, 0)).size() > kBigFile);
        QCOMPARE(messageOf(linesOf(fileOf(folder, 0)).last()), QStringLiteral("one"));
        QVERIFY(!QFile::exists(fileOf(folder, 2)));
        logger.log(QStringLiteral("two"));
        logger.log(QStringLiteral("three"));
        const QStringList one = linesOf(fileOf(folder, 1));
        QCOMPARE(one.size(), 2);
        QCOMPARE(messageOf(one.at(0)), QStringLiteral("two"));
        QCOMPARE(messageOf(one.at(1)), QStringLiteral("three"));
        QCOMPARE(linesOf(fileOf(folder, 0)).size(), 1);
    }

    void tenRotationsEmptyFileZero()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        Logger logger(folder);
        logger.log(QStringLiteral("start"));
        for (int i = 1; i <= 10; ++i) {
            grow(fileOf(folder, (i - 1) % 10));
            logger.log(QStringLiteral("line %1").arg(i));
            const QStringList lines = linesOf(fileOf(folder, i % 10));
            QCOMPARE(lines.size(), 1);
            QCOMPARE(messageOf(lines.at(0)), QStringLiteral("line %1").arg(i));
        }
        // The size on disk is compared because linesOf drops zero bytes and would hide a file that
        // was never emptied. It must be the one line and its newline.
        QCOMPARE(QFileInfo(fileOf(folder, 0)).size(), qint64(linesOf(fileOf(folder, 0)).at(0).toUtf8().size() + 1));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 10);
    }

    void unwritableFolderLosesLinesQuietly()
    {
        // A plain file stands where a parent folder would be needed, so the log folder cannot be
        // made.
        QTemporaryDir dir;
        const QString blocker = dir.path() + QStringLiteral("/file");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        Logger logger(blocker + QStringLiteral("/log/"));
        logger.log(QStringLiteral("lost"));
        logger.log(QStringLiteral("lost again"));
        QVERIFY(!QFile::exists(blocker + QStringLiteral("/log")));
    }

    void linesFromThreadsStayWhole()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        Logger logger(folder);
        // 4000 lines of at most 66 bytes are about 264 kB, well below the rotation size, so they
        // all stay in file 0.
        constexpr int kLines = 2000;
        const auto writer = [&logger](char tag) {
            for (int i = 0; i < kLines; ++i)
                logger.log(QStringLiteral("%1 %2 %3").arg(QLatin1Char(tag)).arg(i).arg(QString(40, QLatin1Char(tag))));
        };
        std::thread a(writer, 'a');
        std::thread b(writer, 'b');
        a.join();
        b.join();
        const QStringList lines = linesOf(fileOf(folder, 0));
        QCOMPARE(lines.size(), 2 * kLines);
        // The number expected next from each thread. The threads may mix in any order, but the
        // lines of one must come without gaps or repeats.
        int next[2] = {0, 0};
        const QRegularExpression whole(QStringLiteral("^([ab]) (\\d+) ([ab]{40})$"));
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = whole.match(messageOf(line));
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const int t = m.captured(1) == QLatin1String("a") ? 0 : 1;
            // The pattern would accept a tail of mixed letters; this one shows that no text of the
            // other thread got in.
            QCOMPARE(m.captured(3), QString(40, m.captured(1).at(0)));
            QCOMPARE(m.captured(2).toInt(), next[t]++);
        }
    }
};

ORBICON_TEST_MAIN(TestFwLogger)
#include "tst_fwlogger.moc"
