/*
 * Follows an AI package on disk from archive to deletion: listing, refusing members that would
 * land outside, unpacking through a staging folder, counting progress. RunInstall lists and judges
 * the members, RunStatus turns folder contents into a percentage on its own thread, and
 * LibraryHelper runs the install and reports through a callback. A good install reports 0 first,
 * stays at or below RunStatus::kUnpackingCeiling while unpacking and ends with 100 and -1; a
 * failed one ends with -2. The tests share one temporary folder, so their archives and
 * destinations need different names.
 */
#include "TestMain.h"

#include "StallMeter.h"
#include "TestFiles.h"

#include "LibraryHelper.h"
#include "RunInstall.h"
#include "RunStatus.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

// The AI package installer with Debian's archiver on archives the test makes.
namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    // Opening with WriteOnly truncates an existing file. The test with the outside member uses
    // this to change a file that is already in the archive.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs a program in a folder; true when it ended with 0.
bool run(const QString &program, const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    // A program that cannot be started, crashes or runs longer than 60 seconds gives false, like a
    // non-zero exit code.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The files of a complete package: four top entries, three in each model folder.
const QStringList kPackageFiles{"AIVersion.ini", "AI_whiteboard_detection.exe", "onnx/a.onnx", "onnx/b.onnx",
                                "onnx/c.onnx", "yolo/a.cfg", "yolo/b.cfg", "yolo/c.weights"};

// Returns paths relative to the folder, such as "onnx" and "onnx/a.onnx", by calling itself for
// sub folders and putting their name in front. A missing folder gives an empty list, so an empty
// result alone does not prove that the folder exists.
QStringList entriesBelow(const QString &folder)
{
    QStringList out;
    QDir root(folder);
    const QFileInfoList all = root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &i : all) {
        out << i.fileName();
        if (i.isDir())
            for (const QString &sub : entriesBelow(i.absoluteFilePath()))
                out << i.fileName() + "/" + sub;
    }
    out.sort();
    return out;
}

} // namespace

class TestLibraryHelper : public QObject
{
    Q_OBJECT

    QTemporaryDir work;

    // Packs "." from inside the source folder, so the members carry no path of the test folder,
    // and writes the archive outside it, so that it cannot include itself. An empty string means
    // that writing or packing failed; callers check for it first.
    QString makePackage(const QString &name)
    {
        const QString src = work.filePath(name + "-src");
        for (const QString &f : kPackageFiles)
            if (!writeFile(src + "/" + f, ("content of " + f).toUtf8()))
                return QString();
        const QString archive = work.filePath(name + ".7z");
        return run(RunInstall::archiverProgram(), {"a", archive, "."}, src) ? archive : QString();
    }

private slots:
    void progress_data()
    {
        QTest::addColumn<int>("expected");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("progress");
        // Ten entries are the eight files plus the folders onnx and yolo. The sum is 4 * 100 / 10
        // for the top level plus 3 * 100 / 10 for each model folder: 40 + 30 + 30 = 100.
        QTest::newRow("complete package") << 10 << kPackageFiles << 100;
        QTest::newRow("each term divided on its own")
            << 3 << QStringList{"onnx/a", "yolo/b"} << 66 + 33 + 33;
        // Two top entries of three give 66, and one file in each folder 33. The sum 132 shows that
        // each term is truncated by itself, as 4 * 100 / 3 would be 133, and that the result is
        // not capped at 100.
        QTest::newRow("no expected entries") << 0 << kPackageFiles << 0;
        QTest::newRow("empty folder") << 10 << QStringList{} << 0;
    }
    void progress()
    {
        QFETCH(int, expected);
        QFETCH(QStringList, files);
        QFETCH(int, progress);
        QTemporaryDir dst;
        for (const QString &f : files)
            QVERIFY(writeFile(dst.filePath(f), "x"));
        QCOMPARE(RunStatus::computeProgress(dst.path(), expected), progress);
        QCOMPARE(RunStatus::computeProgress(dst.filePath("missing"), expected), 0);
    }

    // While the installer unpacks into its staging folder the status counts
    // that folder, below the finished mark; the destination's count takes
    // over once the staging folder is gone.
    void progressFromTheStagingFolder()
    {
        QTemporaryDir staging, dst;
        // Guards the folder name, which the source function reads for the status thread while the
        // test clears it. Lock and name are declared before the status, so they outlive it.
        QMutex lock;
        QString unpacking = staging.path();
        RunStatus status;
        status.setParms(QString(), dst.path(), 10);
        status.setStagingSource([&] {
            QMutexLocker l(&lock);
            return unpacking;
        });
        status.start();
        QVERIFY(writeFile(staging.filePath("AIVersion.ini"), "x"));
        QVERIFY(writeFile(staging.filePath("AI_whiteboard_detection.exe"), "x"));
        // Two of ten expected entries at the top level: 2 * 100 / 10 = 20.
        QTRY_COMPARE_WITH_TIMEOUT(status.progress(), 20, 20000);
        for (const QString &f : kPackageFiles)
            QVERIFY(writeFile(staging.filePath(f), "x"));
        QTRY_COMPARE_WITH_TIMEOUT(status.progress(), RunStatus::kUnpackingCeiling, 20000);
        // Entries leaving for the destination do not take the progress back.
        QVERIFY(QDir().rename(staging.filePath("onnx"), dst.filePath("onnx")));
        // A fixed wait, because the value must stay the same and there is no change to poll for.
        // By now the staging folder alone would count 30 + 30 = 60, so a fallen value would show
        // within these passes.
        QTest::qWait(3 * RunStatus::kPassMs);
        QCOMPARE(status.progress(), RunStatus::kUnpackingCeiling);
        // The rest is moved before the staging name is cleared, so the destination is complete
        // when its count takes over.
        for (const QString &name : {"yolo", "AIVersion.ini", "AI_whiteboard_detection.exe"})
            QVERIFY(QDir().rename(staging.filePath(name), dst.filePath(name)));
        {
            QMutexLocker l(&lock);
            unpacking.clear();
        }
        QTRY_COMPARE_WITH_TIMEOUT(status.progress(), 100, 20000);
        status.onStopGetStatus();
        // The thread must have ended before the status object goes out of scope; destroying a
        // running QThread aborts the program.
        QVERIFY(status.wait(20000));
    }

    void unsafeMembers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("unsafe");
        QTest::newRow("plain") << "onnx/a.onnx" << false;
        // The check goes by path component: two dots inside a name are harmless, and a plain
        // search for ".." would reject this member.
        QTest::newRow("dots in a name") << "a..b/c" << false;
        QTest::newRow("parent") << "../x" << true;
        // One folder down and two up ends beside the target folder, although the path starts
        // inside it.
        QTest::newRow("parent inside") << "onnx/../../x" << true;
        QTest::newRow("absolute") << "/etc/x" << true;
        // Backslashes count as separators here, even though Linux allows them within a file name.
        QTest::newRow("backslash parent") << "onnx\\..\\..\\x" << true;
        QTest::newRow("drive") << "C:x" << true;
    }
    void unsafeMembers()
    {
        QFETCH(QString, member);
        QFETCH(bool, unsafe);
        QCOMPARE(RunInstall::isUnsafeMember(member), unsafe);
    }

    void installsACompletePackage()
    {
        const QString archive = makePackage("pkg");
        QVERIFY(!archive.isEmpty());
        bool listed = false;
        QCOMPARE(RunInstall::expectedEntries(RunInstall::listMembers(archive, &listed)), 10);
        QVERIFY(listed);

        const QString dst = work.filePath("app/OrbiconAIPackage/");
        // The new package replaces the folder instead of being merged into it: the exact listing
        // further down has no room for this file.
        QVERIFY(writeFile(dst + "stale.txt", "from an earlier install"));
        LibraryHelper helper;
        QList<int> reports;
        helper.setParms(QString(), dst, 0); // the earlier install's destination
        helper.installPackage(archive, true, dst, [&reports](int p) { reports << p; }, 500, 20);

        QVERIFY(reports.size() >= 3);
        QCOMPARE(reports.first(), 0);
        QCOMPARE(reports.last(), -1);
        QCOMPARE(reports.at(reports.size() - 2), 100);
        // Before the end only unpacking progress: never the finished mark.
        for (int p : reports.mid(0, reports.size() - 2))
            QVERIFY2(p >= 0 && p <= RunStatus::kUnpackingCeiling, qPrintable(QString::number(p)));
        QStringList expected = kPackageFiles;
        // The constant lists files, while entriesBelow returns folders as well.
        expected << "onnx" << "yolo";
        expected.sort();
        QCOMPARE(entriesBelow(dst), expected);
        QCOMPARE(TestFiles::readFile(dst + "onnx/b.onnx"), QByteArray("content of onnx/b.onnx"));
        QVERIFY(!QFile::exists(archive));
        // Nothing left beside the package folder but the folder itself.
        QCOMPARE(QDir(work.filePath("app")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"OrbiconAIPackage"});
        QCOMPARE(helper.getStatus(), 0);
    }

    // The install that the hub starts leaves its thread free: the listing,
    // the folder watcher's delay and the threads' end are waited for
    // elsewhere, and the reports still come in their order.
    void theStartedInstallNeverHoldsTheThread()
    {
        const QString archive = makePackage("async");
        QVERIFY(!archive.isEmpty());
        const QString dst = work.filePath("async-app/OrbiconAIPackage/");
        LibraryHelper helper;
        QList<int> reports;
        StallMeter meter;
        meter.start();
        helper.startPackageInstall(archive, dst, [&reports](int p) { reports << p; }, 500, 20);
        QVERIFY(helper.isInstallingPackage());
        // Checked before the event loop runs again: a start that did the work itself would have
        // sent more than the first report by now.
        QCOMPARE(reports, QList<int>{0});
        // Waits for either ending, -1 or -2, so a failed install shows up at once in the next
        // check and not as a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.last() < 0, 60000);
        meter.stop();
        QCOMPARE(reports.last(), -1);
        QVERIFY(!helper.isInstallingPackage());
        QCOMPARE(TestFiles::readFile(dst + "onnx/b.onnx"), QByteArray("content of onnx/b.onnx"));
        // Well under the second the folder watcher waits for.
        QVERIFY2(meter.longestGapMs() < LibraryHelper::kStatusDelayMs * 8 / 10,
                 qPrintable(QString::number(meter.longestGapMs())));
    }

    void refusesAMemberOutsideTheFolder()
    {
        // "../x" from a sub folder: the member names the file beside it.
        const QString base = work.filePath("evil");
        QVERIFY(writeFile(base + "/x", "evil"));
        QVERIFY(writeFile(base + "/inner/AIVersion.ini", "v"));
        // The P option makes tar store "../x" as given; without it tar strips the leading "../"
        // and the archive would have no outside member.
        QVERIFY(run("/usr/bin/tar", {"-cPf", base + "/evil.tar", "AIVersion.ini", "../x"}, base + "/inner"));
        // Changed after packing, so unpacking over this file would bring back "evil" and be
        // noticed.
        QVERIFY(writeFile(base + "/x", "original"));
        bool listed = false;
        QVERIFY(RunInstall::listMembers(base + "/evil.tar", &listed).contains("../x"));
        QVERIFY(listed);

        const QString dst = base + "/app/OrbiconAIPackage/";
        LibraryHelper helper;
        QList<int> reports;
        helper.installPackage(base + "/evil.tar", true, dst, [&reports](int p) { reports << p; }, 500, 20);
        QCOMPARE(reports.first(), 0);
        QCOMPARE(reports.last(), -2);
        QVERIFY(!helper.installSucceeded());
        QCOMPARE(TestFiles::readFile(base + "/x"), QByteArray("original"));
        QCOMPARE(entriesBelow(base + "/app"), QStringList{});
        // Neither the destination's parent folder nor the archive is left: a refused archive is
        // deleted too.
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"inner", "x"}));
    }

    void failedDownloadStartsNothing()
    {
        LibraryHelper helper;
        QList<int> reports;
        const QString archive = work.filePath("never.7z");
        QVERIFY(writeFile(archive, "partial"));
        helper.installPackage(archive, false, work.filePath("d/OrbiconAIPackage/"),
                              [&reports](int p) { reports << p; });
        // With the download marked as failed, -2 is the sole report; the 0 that opens an install
        // is missing.
        QCOMPARE(reports, QList<int>{-2});
        QVERIFY(!QFile::exists(work.filePath("d")));
    }

    void deleteLibraryOnlyRemovesAPackageFolder()
    {
        LibraryHelper helper;
        QVERIFY(!helper.deleteLibrary()); // before any setParms: no destination
        const QString other = work.filePath("other/");
        QVERIFY(writeFile(other + "keep.txt", "keep"));
        helper.setParms("a.7z", other, 10);
        QVERIFY(!helper.deleteLibrary());
        QVERIFY(QFile::exists(other + "keep.txt"));
        const QString package = work.filePath("p/OrbiconAIPackage/");
        // One model file is enough: the folder is deleted although the package in it is
        // incomplete.
        QVERIFY(writeFile(package + "onnx/a", "a"));
        helper.setParms("a.7z", package, 10);
        QVERIFY(helper.deleteLibrary());
        QVERIFY(!QFile::exists(package));
    }
};

ORBICON_TEST_MAIN(TestLibraryHelper)
#include "tst_libraryhelper.moc"
