// The package check: archives made here with tar, checked against a
// platform key; what was unpacked where, what the library logged, and the
// one result of every check.
#include "TestMain.h"

#include "FirmwareFileProcessor.h"
#include "FirmwareUnpackStrategy.h"
#include "FirmwareUpdateTool.h"
#include "FwLogTail.h"
#include "KespaZirFWUpdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the missing parent folders and replaces a file that is already there. A short write counts
// as a failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// tar with the arguments in the folder; true on exit code 0.
bool tar(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("tar"), arguments);
    // The exit status is looked at before the exit code, which means nothing after a crash. A tar
    // that fails to start or runs longer than a minute also gives false.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The key is compared exactly, upper and lower case included; 0 when no row has it.
quint16 firstIdOf(const QString &key)
{
    for (const FirmwareUpdateInfo &row : FirmwareUpdateTool().deviceTable()) {
        if (row.key == key)
            return row.productId;
    }
    return 0;
}

} // namespace

// Most tests build an archive with pack, run it through check and look into the folder that
// folderOf works out. The last two use the library's single instance instead, whose camera and
// status outlive a test, so their order matters: facadeCheck expects that no camera has been set
// yet, and requestFromAnotherThread leaves one behind.
class TestFwPackage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;      // the process's temporary folder
    QTemporaryDir m_fixtures; // archives and their sources
    // Raised for each fixture so that no two share a path. The unpack folder follows from the
    // archive's path, so different archives also get different folders.
    int m_serial = 0;

    // Asked anew on each call, because the place depends on TMPDIR, which initTestCase sets first.
    QString work() const { return FirmwareUnpackStrategy::workFolder(); }

    // A folder of files (name -> content) packed with the given tar flags.
    QString pack(const QString &flags, const QMap<QString, QByteArray> &files, const QString &suffix)
    {
        const QString src = m_fixtures.path() + QStringLiteral("/src%1").arg(++m_serial);
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(src + QLatin1Char('/') + it.key(), it.value());
        const QString archive = m_fixtures.path() + QStringLiteral("/package%1%2").arg(m_serial).arg(suffix);
        // Just the member "update" is packed, so the keys of files must begin with "update/". When
        // tar fails the path is empty, which callers can test for.
        if (!tar(src, {flags, archive, QStringLiteral("update")}))
            return QString();
        return archive;
    }

    // Runs one check; exactly one result must come.
    QPair<bool, QString> check(FirmwareFileProcessor &processor, const QString &path)
    {
        // The spy has to be there before processFile, since the result is expected by the time
        // that call returns.
        QSignalSpy spy(&processor, &FirmwareFileProcessor::processingFinished);
        processor.processFile(path);
        // No result, or more than one, is turned into a failure whose text gives the number, so
        // the calling test stops with the reason.
        if (spy.size() != 1)
            return {false, QStringLiteral("results: %1").arg(spy.size())};
        return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toString()};
    }

    // Works out the unpack folder as the library is expected to: a fixed prefix and the MD5 of the
    // path in hex. The path alone decides, not the content, so checking the same path again uses
    // the same folder.
    QString folderOf(const QString &path) const
    {
        return work() + QStringLiteral("/firmware_update_")
               + QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid() && m_fixtures.isValid());
        // Must come before the first use of the work folder. The comparison that follows proves
        // that Qt has taken up the new value, so the tests leave the user's real temporary folder
        // alone.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        QCOMPARE(QDir::tempPath(), m_tmp.path());
    }

    void workFolderIsPrivate()
    {
        const QString folder = work();
        QVERIFY(folder.startsWith(m_tmp.path() + QLatin1Char('/')));
        struct stat st {};
        // lstat does not follow links, so a symbolic link standing in for the folder would fail
        // the directory test below.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // Full rights for the owner and none for group or others.
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void accepted_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("productSh");
        // The target key is N21X and the file says n21x: the search in product.sh ignores case.
        QTest::newRow("gz, key in lower case") << "N21X" << "-czf" << ".tar.gz" << QByteArray("#!/bin/sh\nPRODUCT=n21x\n");
        QTest::newRow("bz2") << "T413" << "-cjf" << ".tar.bz2" << QByteArray("PRODUCT=T413\n");
        // T413 is found inside the longer word T413x, while t4l3 has a letter where the key has a
        // digit. The suffix .dat tells nothing about the compression.
        QTest::newRow("xz, mixed case") << "T413" << "-cJf" << ".dat" << QByteArray("echo t4l3 T413x\n");
        // No newline and nothing around the key: the bare text is enough.
        QTest::newRow("plain tar") << "N21X" << "-cf" << ".tar" << QByteArray("N21X");
    }

    void accepted()
    {
        QFETCH(QString, key);
        QFETCH(QString, flags);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, productSh);
        const QByteArray image(100000, 'i');
        const QString path = pack(flags, {{"update/product.sh", productSh}, {"update/image.bin", image}}, suffix);
        QVERIFY(!path.isEmpty());
        FirmwareFileProcessor processor;
        QVERIFY(processor.setTargetFirmwareType(key));
        FwLogTail log;
        const auto result = check(processor, path);
        QVERIFY2(result.first, qPrintable(result.second));
        // A success carries an empty error text, and the path is remembered as the last one
        // processed.
        QCOMPARE(result.second, QString());
        QCOMPARE(processor.lastProcessedPath(), path);
        QFile unpacked(folderOf(path) + QStringLiteral("/update/image.bin"));
        QVERIFY(unpacked.open(QIODevice::ReadOnly));
        QCOMPARE(unpacked.readAll(), image);
        // The same command serves all four rows. It has no compression flag, so tar itself has to
        // find out how the archive is packed.
        QVERIFY(log.contains(QStringLiteral("tar command: ") + FirmwareUnpackStrategy::tarProgram() + " -xvf " + path
                             + " -C " + folderOf(path)));
        QVERIFY(log.contains(QStringLiteral("Firmware type validated successfully")));
        QVERIFY(log.contains(QStringLiteral("File processing completed successfully: ") + path));
    }

    void rejected_data()
    {
        // The error text shows how far a package came: "Invalid update file" before tar is run,
        // "Failed to extract" while listing or unpacking, "Invalid file contents" once it has been
        // unpacked and product.sh is looked at.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");   // %1: the path
        QTest::addColumn<QString>("logLine"); // %1: the path
        QTest::newRow("another key") << "otherKey" << "Invalid file contents"
                                     << "Error: Firmware type mismatch. Firmware Type: N21X";
        QTest::newRow("no product.sh") << "noProduct" << "Invalid file contents"
                                       << "Error: update/product.sh file not found in unzipped directory";
        QTest::newRow("not an archive") << "garbage" << "Failed to extract update file - %1"
                                        << "Error: tar process exited with non-zero code: ";
        QTest::newRow("missing file") << "missing" << "Invalid update file - %1" << "Error: Invalid update file - %1";
        QTest::newRow("parent member") << "parent" << "Failed to extract update file - %1"
                                       << "Error: Rejected archive member: ../escaped.txt";
        // The log line stops at the slash because the rest is the path of a temporary folder,
        // different on each run.
        QTest::newRow("absolute member") << "absolute" << "Failed to extract update file - %1"
                                         << "Error: Rejected archive member: /";
        QTest::newRow("symlink member") << "symlink" << "Failed to extract update file - %1"
                                        << "Error: Rejected archive member: update/product.sh";
        // Which of the two names tar stores as the link depends on the order it reads the folder
        // in, so just the common start is expected.
        QTest::newRow("hard link member") << "hardlink" << "Failed to extract update file - %1"
                                          << "Error: Rejected archive member: update/";
        QTest::newRow("bomb member") << "bomb" << "Failed to extract update file - %1"
                                     << "Error: Rejected archive member: update/huge.bin";
    }

    void rejected()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(QString, logLine);
        // A place beside the work folder that no unpacking may write to; numbered so that no row
        // finds what another left.
        const QString outside = m_fixtures.path() + QStringLiteral("/outside-%1").arg(++m_serial);
        QString path;
        if (kind == QLatin1String("otherKey")) {
            path = pack("-czf", {{"update/product.sh", "PRODUCT=T413\n"}}, ".tar.gz");
        } else if (kind == QLatin1String("noProduct")) {
            // The key is in the package, but in the wrong file: product.sh alone counts.
            path = pack("-czf", {{"update/readme.txt", "N21X\n"}}, ".tar.gz");
        } else if (kind == QLatin1String("garbage")) {
            path = m_fixtures.path() + QStringLiteral("/garbage%1.dat").arg(m_serial);
            QVERIFY(writeFile(path, QByteArray(4096, '\x5a')));
        } else if (kind == QLatin1String("missing")) {
            path = m_fixtures.path() + QStringLiteral("/no-such-package.tar.gz");
        } else if (kind == QLatin1String("parent")) {
            // Stored as "../escaped.txt": unpacked it would land beside the folder.
            const QString src = m_fixtures.path() + QStringLiteral("/parent%1/inner").arg(m_serial);
            QVERIFY(writeFile(src + QStringLiteral("/update/product.sh"), "N21X"));
            // The path goes up from inner, so the file lies beside it, in the numbered parent
            // folder.
            QVERIFY(writeFile(src + QStringLiteral("/../escaped.txt"), "N21X"));
            path = m_fixtures.path() + QStringLiteral("/parent%1.tar").arg(m_serial);
            // The P flag keeps "../" in the stored name; without it tar would strip the prefix and
            // the archive would be harmless.
            QVERIFY(tar(src, {"-cPf", path, "update", "../escaped.txt"}));
        } else if (kind == QLatin1String("absolute")) {
            QVERIFY(writeFile(outside + QStringLiteral("/update/product.sh"), "N21X"));
            path = m_fixtures.path() + QStringLiteral("/absolute%1.tar").arg(m_serial);
            // P again, this time to keep the leading slash of the stored name.
            QVERIFY(tar(m_fixtures.path(), {"-cPf", path, outside + QStringLiteral("/update/product.sh")}));
            // The source is removed once packed. If the file is there again after the check, the
            // unpacking put it back, which the test looks for further down.
            QVERIFY(QDir(outside).removeRecursively());
        } else if (kind == QLatin1String("symlink")) {
            // product.sh points at a file that names the key: followed, it would pass.
            QVERIFY(writeFile(outside + QStringLiteral("/target.sh"), "N21X"));
            const QString src = m_fixtures.path() + QStringLiteral("/link%1").arg(m_serial);
            QVERIFY(QDir().mkpath(src + QStringLiteral("/update")));
            // The first argument is what the link points at, the second is the link itself.
            QVERIFY(QFile::link(outside + QStringLiteral("/target.sh"), src + QStringLiteral("/update/product.sh")));
            path = m_fixtures.path() + QStringLiteral("/link%1.tar").arg(m_serial);
            QVERIFY(tar(src, {"-cf", path, "update"}));
        } else if (kind == QLatin1String("hardlink")) {
            const QString src = m_fixtures.path() + QStringLiteral("/hard%1").arg(m_serial);
            QVERIFY(writeFile(src + QStringLiteral("/update/product.sh"), "N21X"));
            // Two names for one file: tar stores the content under the first it meets and the
            // other as a hard link to it.
            QCOMPARE(::link(QFile::encodeName(src + "/update/product.sh").constData(),
                            QFile::encodeName(src + "/update/copy.sh").constData()),
                     0);
            path = m_fixtures.path() + QStringLiteral("/hard%1.tar").arg(m_serial);
            QVERIFY(tar(src, {"-cf", path, "update"}));
        } else if (kind == QLatin1String("bomb")) {
            // 3 GiB declared, a few hundred bytes stored: sparse.
            const QString src = m_fixtures.path() + QStringLiteral("/bomb%1").arg(m_serial);
            QVERIFY(writeFile(src + QStringLiteral("/update/product.sh"), "N21X"));
            QFile huge(src + QStringLiteral("/update/huge.bin"));
            // The cast comes before the shift because 3 << 30 does not fit in an int.
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(3) << 30));
            huge.close();
            path = m_fixtures.path() + QStringLiteral("/bomb%1.tar.gz").arg(m_serial);
            // The S flag stores the hole as a hole, which is what keeps the archive small.
            QVERIFY(tar(src, {"-cSzf", path, "update"}));
            QVERIFY(QFile::remove(src + QStringLiteral("/update/huge.bin")));
            // The archive file itself is under 64 KiB, so its own size gives no hint; the size
            // declared for the member does.
            QVERIFY(QFileInfo(path).size() < 65536);
        }
        QVERIFY(!path.isEmpty());

        FirmwareFileProcessor processor;
        // The target is N21X for every row. The five hostile packages name that key, so a mere
        // search for the key would let them pass and the refusal must come from their members.
        QVERIFY(processor.setTargetFirmwareType(QStringLiteral("N21X")));
        const QStringList before = QDir(work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        FwLogTail log;
        const auto result = check(processor, path);
        QVERIFY(!result.first);
        QCOMPARE(result.second, error.arg(path));
        if (logLine.contains(QLatin1String("%1")))
            logLine = logLine.arg(path);
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
        // A failed check does not count as processed, so a fresh processor still has no last path.
        QCOMPARE(processor.lastProcessedPath(), QString());
        // A package refused for what it holds says why; one that is no
        // package or the wrong one is not refused that way.
        const bool hostile = QStringList{"parent", "absolute", "symlink", "hardlink", "bomb"}.contains(kind);
        QCOMPARE(processor.lastRefusal().isEmpty(), !hostile);
        if (kind == QLatin1String("garbage"))
            QVERIFY2(log.contains(QStringLiteral("Standard Error Output: ") + FirmwareUnpackStrategy::tarProgram() + ": "), qPrintable(log.lines().join('\n')));
        // A missing file is turned down before tar is started at all.
        if (kind == QLatin1String("missing"))
            QVERIFY(!log.contains(QStringLiteral("tar command:")));
        // Nothing written outside the package's folder.
        QVERIFY(!QFile::exists(work() + QStringLiteral("/escaped.txt")));
        // Set up and removed again by the "absolute" row and never made by the others, so in no
        // row may it exist here.
        QVERIFY(!QFile::exists(outside + QStringLiteral("/update/product.sh")));
        const QStringList after = QDir(work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString &name : after)
            QVERIFY2(name.startsWith(QLatin1String("firmware_update_")), qPrintable(name));
        // A refused or broken package leaves its folder empty or absent; both list as empty. The
        // two exceptions had been unpacked before their contents were found wrong.
        QVERIFY(QDir(folderOf(path)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()
                || kind == QLatin1String("otherKey") || kind == QLatin1String("noProduct"));
        Q_UNUSED(before);
    }

    void samePathTwiceUnpacksAfresh()
    {
        const QString path = pack("-czf", {{"update/product.sh", "N21X"}}, ".tar.gz");
        FirmwareFileProcessor processor;
        QVERIFY(processor.setTargetFirmwareType(QStringLiteral("N21X")));
        QVERIFY(check(processor, path).first);
        const QString folder = folderOf(path);
        // A file that is not in the archive. It can disappear only if the second check clears the
        // folder before unpacking.
        QVERIFY(writeFile(folder + QStringLiteral("/left-over"), "x"));
        QVERIFY(check(processor, path).first);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/left-over")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/update/product.sh")));
    }

    void cleanupFollowsNoLinks()
    {
        // Both links planted below lead here: one takes the place of a whole package folder, the
        // other lies deep inside an old one. The cleanup has to remove the links and leave what
        // they point at.
        const QString outside = m_fixtures.path() + QStringLiteral("/keep");
        QVERIFY(writeFile(outside + QStringLiteral("/precious"), "keep me"));
        const QString link = work() + QStringLiteral("/firmware_update_planted");
        QVERIFY(QFile::link(outside, link));
        const QString old = work() + QStringLiteral("/firmware_update_old");
        // Also makes the folder a, which the link in the next step needs.
        QVERIFY(writeFile(old + QStringLiteral("/a/b"), "old"));
        QVERIFY(QFile::link(outside + QStringLiteral("/precious"), old + QStringLiteral("/a/link")));
        FirmwareFileProcessor().cleanupOldTempFiles();
        // Both questions are needed: exists follows a link and says false for one whose target is
        // gone, while isSymLink sees the link itself.
        QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo::exists(link));
        QVERIFY(!QFileInfo::exists(old));
        QFile precious(outside + QStringLiteral("/precious"));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("keep me"));
    }

    void strategies()
    {
        FirmwareFileProcessor processor;
        FwLogTail log;
        QVERIFY(processor.setTargetFirmwareType(QStringLiteral("N21X")));
        // Setting the same type again succeeds but is logged as unchanged, so each of the two
        // messages comes once.
        QVERIFY(processor.setTargetFirmwareType(QStringLiteral("N21X")));
        QCOMPARE(log.count(QStringLiteral("Set unpack strategy to N21X")), 1);
        QCOMPARE(log.count(QStringLiteral("Target firmware type unchanged: N21X")), 1);
        QVERIFY(!processor.setTargetFirmwareType(QStringLiteral("T935")));
        QVERIFY(log.contains(QStringLiteral("Unknown firmware type: T935")));
        // The unknown type is kept even though it was turned down, and the earlier N21X strategy
        // no longer applies.
        QCOMPARE(processor.targetType(), QStringLiteral("T935"));
        // Without a strategy a check still ends, with false.
        QVERIFY(!check(processor, pack("-czf", {{"update/product.sh", "T935"}}, ".tgz")).first);
        // The type must match in upper case, unlike the key inside product.sh. The next line shows
        // that a valid type still works after a failed one.
        QVERIFY(!processor.setTargetFirmwareType(QStringLiteral("n21x")));
        QVERIFY(processor.setTargetFirmwareType(QStringLiteral("T413")));
    }

    // Through the facade: the result arrives as the signal, in the
    // library's thread; the statuses around it.
    void facadeCheck()
    {
        KespaZirFWUpdater *lib = KespaZirFWUpdater::getInstance();
        QSignalSpy results(lib, &KespaZirFWUpdater::firmwareCheckResult);
        const QString good = pack("-czf", {{"update/product.sh", "PRODUCT=n21x"}}, ".tar.gz");

        // Before any camera: key "Unknown", false at once, Failed, then Idle.
        QVERIFY(lib->checkFirmwareFile(good));
        // The call returns before the check has run, so the status is Updating and no result has
        // come yet.
        QCOMPARE(lib->getStatus(), KespaZirFWUpdater::Updating);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 20000);
        QCOMPARE(results.takeFirst().at(0).toBool(), false);
        QCOMPARE(lib->getStatus(), KespaZirFWUpdater::Failed);
        // Failed still counts as busy. Until the status falls back to Idle a new check and a new
        // camera are both turned down.
        QVERIFY(lib->isBusy());
        QVERIFY(!lib->checkFirmwareFile(good));
        QVERIFY(!lib->setCameraInfo({FirmwareUpdateTool::kMakerVendorId, firstIdOf("N21X"), false}));
        QTRY_COMPARE_WITH_TIMEOUT(lib->getStatus(), KespaZirFWUpdater::Idle, 20000);
        // The request refused in between has produced no late result.
        QVERIFY(results.isEmpty());

        // An empty path is turned down on the spot and leaves the status as it was.
        QVERIFY(!lib->checkFirmwareFile(QString()));
        QCOMPARE(lib->getStatus(), KespaZirFWUpdater::Idle);

        // A camera of a row without unpack strategy.
        QVERIFY(lib->setCameraInfo({FirmwareUpdateTool::kMakerVendorId, firstIdOf("T935"), false}));
        QVERIFY(lib->checkFirmwareFile(good));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 20000);
        QCOMPARE(results.takeFirst().at(0).toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(lib->getStatus(), KespaZirFWUpdater::Idle, 20000);
        // After a failed check the camera is forgotten, so it has to be set again before the next
        // one.
        QCOMPARE(lib->getCameraInfo(0).productId, 0);

        // The camera's platform: true, Idle at once, the camera kept.
        const int n21x = firstIdOf("N21X");
        QVERIFY(lib->setCameraInfo({FirmwareUpdateTool::kMakerVendorId, n21x, false}));
        QVERIFY(lib->checkFirmwareFile(good));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 60000);
        QCOMPARE(results.takeFirst().at(0).toBool(), true);
        QCOMPARE(lib->getStatus(), KespaZirFWUpdater::Idle);
        const KespaZirFWUpdater::KespaCameraInfo info = lib->getCameraInfo(n21x);
        QCOMPARE(info.vendorId, FirmwareUpdateTool::kMakerVendorId);
        QCOMPARE(info.productId, n21x);
        // The camera was set with false here. The library fills in the value itself from the
        // product id, as the T612 row shows with the opposite answer.
        QVERIFY(info.serialPortUpdateSupported);
        QVERIFY(!lib->getCameraInfo(firstIdOf("T612")).serialPortUpdateSupported);

        // A package for another platform.
        const QString other = pack("-cjf", {{"update/product.sh", "T413"}}, ".tar.bz2");
        // No camera is set again: the successful check before this one has kept N21X.
        QVERIFY(lib->checkFirmwareFile(other));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 60000);
        QCOMPARE(results.takeFirst().at(0).toBool(), false);
        QCOMPARE(lib->getStatus(), KespaZirFWUpdater::Failed);
        QTRY_COMPARE_WITH_TIMEOUT(lib->getStatus(), KespaZirFWUpdater::Idle, 20000);
        QVERIFY(results.isEmpty());
    }

    // A request from another thread is carried to the library's thread.
    void requestFromAnotherThread()
    {
        KespaZirFWUpdater *lib = KespaZirFWUpdater::getInstance();
        // The instance is shared with the test before, so its work must have ended before a camera
        // can be set.
        QTRY_COMPARE_WITH_TIMEOUT(lib->getStatus(), KespaZirFWUpdater::Idle, 20000);
        bool accepted = false;
        QThread *caller = QThread::create([&] {
            accepted = lib->setCameraInfo({FirmwareUpdateTool::kMakerVendorId, firstIdOf("T413"), false});
        });
        caller->start();
        // Waiting this way keeps the event loop of this thread running. A plain wait would block
        // it, and a request carried over to this thread could then never be answered.
        QTRY_VERIFY_WITH_TIMEOUT(caller->isFinished(), 20000);
        // The thread is joined before accepted is read, since it writes that variable.
        caller->wait();
        delete caller;
        QVERIFY(accepted);
        QCOMPARE(lib->getCameraInfo(0).productId, int(firstIdOf("T413")));
    }
};

ORBICON_TEST_MAIN(TestFwPackage)
#include "tst_fwpackage.moc"
