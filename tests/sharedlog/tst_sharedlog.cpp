/*
 * Checks how the process's stderr is sent to a log file under the documents folder, and when that
 * file is started anew. A test redirects stderr, writes through it and then looks at the file's
 * content, size or inode. Stderr belongs to the whole process, so its descriptor is saved once at
 * the start and put back after each test, while the log folder is emptied before each.
 */
#include "TestMain.h"

#include "TestFiles.h"

#include "SharedLog.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString logDir() { return TestEnv::documents() + "/Zolt/Zolt_Tevo/log"; }
QString sharedPath() { return logDir() + "/VedURILog.txt"; }

// Tells a kept file from one recreated under the same name; 0 means the path can't be read.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

void writeErr(const char *text)
{
    // The flush puts the text in the file before the test reads it.
    std::fputs(text, stderr);
    std::fflush(stderr);
}

} // namespace

class TestSharedLog : public QObject
{
    Q_OBJECT
    int m_savedStderr = -1;

private slots:
    void initTestCase() { m_savedStderr = ::dup(STDERR_FILENO); }

    void init()
    {
        QDir(logDir()).removeRecursively();
        QVERIFY(QDir().mkpath(logDir()));
    }

    void cleanup()
    {
        // Flushed first, so that pending text still goes to the test's target and not to the
        // restored stderr.
        std::fflush(stderr);
        ::dup2(m_savedStderr, STDERR_FILENO);
    }

    void sizeThreshold_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("99,999,999 stays") << qint64(99999999) << false;
        QTest::newRow("100,000,000 goes") << qint64(100000000) << true;
    }

    void sizeThreshold()
    {
        QFETCH(qint64, size);
        QFETCH(bool, deleted);
        {
            QFile f(sharedPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sets the length without writing the data. The enclosing block closes the file before
            // the redirect looks at it.
            QVERIFY(f.resize(size));
        }
        const ino_t before = inodeOf(sharedPath());
        redirectLogToDocuments();
        writeErr("after redirect\n");
        if (deleted) {
            QCOMPARE(TestFiles::readFile(sharedPath()), QByteArray("after redirect\n"));
        } else {
            QCOMPARE(inodeOf(sharedPath()), before);
            // The limit counts at the redirect only: 99,999,999 plus the 15 bytes written gives
            // 100,000,014, and the file stays.
            QCOMPARE(QFileInfo(sharedPath()).size(), size + qint64(strlen("after redirect\n")));
        }
    }

    void sizeLineGoesToThePreviousTarget()
    {
        redirectLogToDocuments();
        writeErr("one\n");
        redirectLogToDocuments(); // logs the size into the shared file itself now
        writeErr("two\n");
        const QByteArray content = TestFiles::readFile(sharedPath());
        // "one" and its newline make the 4 bytes reported. The first redirect's own size line is
        // absent, as it went to the old stderr.
        QVERIFY(content.startsWith("one\n========== current log size: 4\n"));
        QVERIFY(content.endsWith("two\n"));
    }

    void missingFolderKeepsTheOldTarget()
    {
        QDir(logDir()).removeRecursively();
        const QString other = TestEnv::home() + "/other-stderr.txt";
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        ::dup2(f.handle(), STDERR_FILENO);
        redirectLogToDocuments();
        writeErr("still here\n");
        // The redirect must not create the folder itself.
        QVERIFY(!QFileInfo::exists(logDir()));
        QVERIFY(TestFiles::readFile(other).endsWith("still here\n"));
    }

    void removedByAnotherProcessIsReopened()
    {
        redirectLogToDocuments();
        writeErr("before removal\n");
        QVERIFY(!reopenSharedLogIfRemoved());
        // The open descriptor still points at the deleted file, so lines written before the
        // reopening would be lost with it.
        QVERIFY(QFile::remove(sharedPath())); // as a sibling process does at the size limit
        QVERIFY(reopenSharedLogIfRemoved());
        writeErr("after removal\n");
        QCOMPARE(TestFiles::readFile(sharedPath()), QByteArray("after removal\n"));
    }

    void capIsKeptWhileWriting_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("under the cap") << qint64(1000) << false;
        QTest::newRow("at the cap") << qint64(99999999) << false;
        QTest::newRow("past the cap") << qint64(100000001) << true;
    }

    void capIsKeptWhileWriting()
    {
        QFETCH(qint64, size);
        QFETCH(bool, restarted);
        redirectLogToDocuments();
        writeErr("start\n");
        // The file grows while the process runs, with no new connection.
        QVERIFY(::ftruncate(STDERR_FILENO, off_t(size)) == 0);
        QCOMPARE(enforceSharedLogCap(), restarted);
        writeErr("next line\n");
        // ftruncate doesn't move the write position, so the kept file grows to size plus 10, such
        // as 1010, only if writes are appended.
        if (restarted)
            QCOMPARE(TestFiles::readFile(sharedPath()), QByteArray("next line\n"));
        else
            QCOMPARE(QFileInfo(sharedPath()).size(), size + qint64(strlen("next line\n")));
    }
};

ORBICON_TEST_MAIN(TestSharedLog)
#include "tst_sharedlog.moc"
