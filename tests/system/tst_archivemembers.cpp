// The package check before unpacking and the bounded unpacking, with the
// real tools: every kind of package (ZIP, tar.gz, tar.bz2, tar.xz, 7z) with
// every flaw it can carry is listed and refused for its reason; a good one
// passes; a ZIP whose data inflates past what it declares is stopped while
// it is written.
#include "TestMain.h"

#include "FirmwarePackages.h"

#include "system/ArchiveMembers.h"
#include "system/BoundedUnpack.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace FirmwarePackages;

namespace {

const QString kSevenZip = QStringLiteral("/usr/bin/7za");

// Hands back what the tool printed, or an empty array when it could not start, ran past 60
// seconds, crashed or exited with an error. The caller cannot tell these apart; a failed tool
// shows only as a listing that lacks what its parser looks for.
QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The listings are parsed as text, so the tool must not translate its words or adapt its
    // formats to the machine's language.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // waitForFinished is also false when the program never started, so a tool that is not
    // installed takes this path too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// The members of the package file as the system lists them before unpacking.
bool listed(const QString &kind, const QString &path, QList<ArchiveMembers::Member> *members)
{
    // Two listings of the same file: -Z1 prints bare names, one to a line, and -Zl the long lines
    // with mode and sizes. The names come first in the call.
    if (kind == QLatin1String("zip"))
        return ArchiveMembers::fromZipListing(output(QStringLiteral("unzip"), {"-Z1", path}),
                                              output(QStringLiteral("unzip"), {"-Zl", path}), members);
    // One listing is enough here, since -slt prints a block of "Key = value" lines for each
    // member. The "--" ends the switches, so the path cannot be taken for one.
    if (kind == QLatin1String("7z"))
        return ArchiveMembers::fromSevenZipListing(output(kSevenZip, {"l", "-slt", "--", path}), members);
    // -P asks tar to leave absolute names as they are, which the AbsoluteName rows depend on. GNU
    // tar recognises the compression by itself when reading, so the same two calls serve gz, bz2
    // and xz.
    return ArchiveMembers::fromTarListing(output(QStringLiteral("tar"), {"-tPf", path}),
                                          output(QStringLiteral("tar"), {"-tvPf", path, "--numeric-owner"}), members);
}

} // namespace

// Two table-driven tests and one direct one. everyKindAndFlaw goes the whole way from built
// package through file and real listing to the verdict; listings feeds written-out text to the
// same parsers for cases that are hard to package; the last goes on to the unpacking. The package
// files share m_dir, which is removed with the test object, so each needs a name of its own.
class TestArchiveMembers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void everyKindAndFlaw_data()
    {
        QTest::addColumn<QString>("kind");
        // The flaw travels as an int and is cast back in the test, so the enum needs no metatype
        // for the data table.
        QTest::addColumn<int>("flaw");
        QTest::addColumn<QString>("reason"); // empty: accepted
        // The reasons are only the beginning of the expected text. Both link flaws share one
        // reason and so do both name flaws.
        const QList<QPair<Flaw, const char *>> flaws{{Flaw::None, ""},
                                                    {Flaw::SymbolicLink, "link or special member"},
                                                    {Flaw::HardLink, "link or special member"},
                                                    {Flaw::ParentName, "member outside the folder"},
                                                    {Flaw::AbsoluteName, "member outside the folder"},
                                                    {Flaw::Bomb, "package too large"}};
        // Five kinds with six flaws make 30 combinations; the two left out for 7z bring the table
        // to 28 rows.
        for (const char *kind : {"zip", "tar.gz", "tar.bz2", "tar.xz", "7z"}) {
            for (const auto &f : flaws) {
                // No hard link and no cheap bomb in a 7z (see the builder).
                if (QLatin1String(kind) == QLatin1String("7z") && (f.first == Flaw::HardLink || f.first == Flaw::Bomb))
                    continue;
                // The row name must be unique, because the test also builds its file name from it.
                QTest::addRow("%s, %s", kind, flawName(f.first)) << kind << int(f.first) << f.second;
            }
        }
    }
    void everyKindAndFlaw()
    {
        QFETCH(QString, kind);
        QFETCH(int, flaw);
        QFETCH(QString, reason);
        // Contents for the tar and 7z packages only; a ZIP gets the single .dat member below.
        const QMap<QString, QByteArray> files{{"image.bin", QByteArray(3000, 'i')}, {"product.sh", "PRODUCT=n21x\n"}};
        QByteArray bytes;
        if (kind == QLatin1String("zip"))
            bytes = zipPackage(QStringLiteral("1.0.1042.1.dat"), QByteArray(3000, 'i'), Flaw(flaw));
        else if (kind == QLatin1String("7z"))
            bytes = sevenZipPackage(kSevenZip, files, Flaw(flaw));
        else
            bytes = tarPackage(kind == QLatin1String("tar.gz") ? "z" : kind == QLatin1String("tar.bz2") ? "j" : "J",
                               files, Flaw(flaw));
        QVERIFY(!bytes.isEmpty());
        // A bomb weighs kilobytes.
        QVERIFY2(bytes.size() < 2 << 20, qPrintable(QString::number(bytes.size())));
        const QString path = m_dir.filePath(QStringLiteral("%1.%2").arg(QTest::currentDataTag()).arg(kind));
        QVERIFY(writeFileAt(path, bytes));

        QList<ArchiveMembers::Member> members;
        // Even a flawed package must list properly: the refusal has to come from check(), not from
        // a listing that could not be read.
        QVERIFY(listed(kind, path, &members));
        const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
        if (reason.isEmpty()) {
            QVERIFY2(verdict.accepted(), qPrintable(verdict.reason));
        } else {
            QVERIFY(!verdict.accepted());
            QVERIFY2(verdict.reason.startsWith(reason), qPrintable(verdict.reason));
            QVERIFY(!verdict.member.isEmpty());
        }
    }

    // Listing texts the tools print, cut down to what is read.
    void listings_data()
    {
        // "names" is filled for zip and tar only, as the 7z parser takes one text. In rows with
        // readable false the reason is never looked at.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("reason");
        // 3221225472 is 3 times 1073741824. The Path above the dashes is the archive itself; the
        // members follow below them.
        QTest::newRow("7z declared 3 GiB") << "7z" << QByteArray()
                                           << QByteArray("Path = p.7z\n----------\nPath = a.bin\nSize = 3221225472\n"
                                                         "Attributes = A -rw-r--r--\n")
                                           << true << "package too large";
        // 1073741824 + 1073741825 = 2147483649, one byte more than 2 GiB, so the refusal is
        // expected for the total of both members.
        QTest::newRow("7z two halves past the cap")
            << "7z" << QByteArray()
            << QByteArray("----------\nPath = a\nSize = 1073741824\nAttributes = A -rw-r--r--\n\n"
                          "Path = b\nSize = 1073741825\nAttributes = A -rw-r--r--\n")
            << true << "package too large";
        // A size the sum would wrap around on: still past the cap.
        QTest::newRow("7z sizes that overflow the sum")
            << "7z" << QByteArray()
            << QByteArray("----------\nPath = a\nSize = 1\nAttributes = A -rw-r--r--\n\n"
                          "Path = b\nSize = 9223372036854775807\nAttributes = A -rw-r--r--\n")
            << true << "package too large";
        // Attributes without a Unix mode behind them, and a backslash as separator in the member's
        // name. Both are expected to pass.
        QTest::newRow("7z folder, DOS attributes") << "7z" << QByteArray()
                                                   << QByteArray("----------\nPath = d\nSize = 0\nAttributes = D\n\n"
                                                                 "Path = d\\f\nSize = 4\nAttributes = A\n")
                                                   << true << "";
        // The break leaves a line that is no "Key = value" pair. The listing as a whole must fail,
        // or the member would be checked under the name "x" alone.
        QTest::newRow("7z name with a line break")
            << "7z" << QByteArray()
            << QByteArray("----------\nPath = x\n/../../evil\nSize = 4\nAttributes = A -rw-r--r--\n") << false << "";
        // Two names but one detail line: the names can no longer be paired with their details.
        QTest::newRow("tar names and lines disagree") << "tar" << QByteArray("a\nb\n")
                                                      << QByteArray("-rw-r--r-- 0/0 1 2026-01-01 00:00 a\n") << false << "";
        // A size that is no number must fail the listing rather than count as some value.
        QTest::newRow("tar size unreadable") << "tar" << QByteArray("a\n")
                                             << QByteArray("-rw-r--r-- 0/0 x 2026-01-01 00:00 a\n") << false << "";
        // Two names against a header and a detail line that speak of one entry.
        QTest::newRow("zip entry count differs")
            << "zip" << QByteArray("a\nb\n")
            << QByteArray("Archive:  p.zip\nZip file size: 9 bytes, number of entries: 1\n"
                          "-rw-r--r--  3.0 unx     1 b-     1 defN 80-000-00 00:00 a\n1 file\n")
            << false << "";
    }
    void listings()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, names);
        QFETCH(QByteArray, listing);
        QFETCH(bool, readable);
        QFETCH(QString, reason);
        QList<ArchiveMembers::Member> members;
        // Any kind other than "7z" and "zip" goes to the tar parser.
        const bool read = kind == QLatin1String("7z")    ? ArchiveMembers::fromSevenZipListing(listing, &members)
                          : kind == QLatin1String("zip") ? ArchiveMembers::fromZipListing(names, listing, &members)
                                                         : ArchiveMembers::fromTarListing(names, listing, &members);
        QCOMPARE(read, readable);
        if (!readable)
            return;
        // In the overflow row the sizes are 1 and 9223372036854775807, the largest qint64. Their
        // plain sum does not fit, yet both this verdict and declaredBytes must come out past the
        // cap.
        const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
        QCOMPARE(verdict.accepted(), reason.isEmpty());
        QVERIFY2(verdict.accepted() || verdict.reason.startsWith(reason), qPrintable(verdict.reason));
        // The unpacking budget is the declared total: never below what was declared.
        if (reason.startsWith(QLatin1String("package too large")))
            QVERIFY(ArchiveMembers::declaredBytes(members) > ArchiveMembers::kMaxUnpackedBytes);
    }

    // unzip writes whatever a member's data inflates to: 32 MiB for a
    // member that declares 1000 bytes, unless it is stopped while writing.
    void inflatingZipIsStoppedWhileWritten()
    {
        const QString path = m_dir.filePath(QStringLiteral("inflating.zip"));
        QVERIFY(writeFileAt(path, zipPackage(QStringLiteral("a.dat"), QByteArray(), Flaw::Inflating)));
        QList<ArchiveMembers::Member> members;
        QVERIFY(listed(QStringLiteral("zip"), path, &members));
        // The check sees only the declared size and so accepts this package. That is why the
        // unpacking needs a limit of its own.
        QVERIFY(ArchiveMembers::check(members).accepted());
        const qint64 declared = ArchiveMembers::declaredBytes(members);
        QCOMPARE(declared, qint64(1000));

        QTemporaryDir out;
        // The folder is given twice: to unzip as its target and to run() as the place to measure.
        // The declared total is the limit, and -o keeps unzip from asking before it overwrites.
        const BoundedUnpack::Run run =
            BoundedUnpack::run(QStandardPaths::findExecutable(QStringLiteral("unzip")),
                               {QStringLiteral("-d"), out.path(), QStringLiteral("-o"), path}, out.path(), declared, 60000);
        QCOMPARE(int(run.result), int(BoundedUnpack::Result::TooLarge));
        // One byte of slack: with 1000 declared, at most 1001 may be left on disk.
        QVERIFY2(BoundedUnpack::bytesUnder(out.path()) <= declared + 1,
                 qPrintable(QString::number(BoundedUnpack::bytesUnder(out.path()))));

        // The same package with its true size declared unpacks whole.
        const QString honest = m_dir.filePath(QStringLiteral("honest.zip"));
        QVERIFY(writeFileAt(honest, zipOfMembers({{QStringLiteral("a.dat"), QByteArray(32 << 20, '\0')}})));
        QTemporaryDir whole;
        // The limit equals the real size, 33554432 bytes, so reaching it exactly must still count
        // as done.
        const BoundedUnpack::Run good =
            BoundedUnpack::run(QStandardPaths::findExecutable(QStringLiteral("unzip")),
                               {QStringLiteral("-d"), whole.path(), QStringLiteral("-o"), honest}, whole.path(),
                               qint64(32) << 20, 60000);
        QCOMPARE(int(good.result), int(BoundedUnpack::Result::Done));
        QCOMPARE(QFileInfo(whole.filePath(QStringLiteral("a.dat"))).size(), qint64(32) << 20);
    }
};

ORBICON_TEST_MAIN(TestArchiveMembers)
#include "tst_archivemembers.moc"
