/*
 * Drives the DBTool singleton through its public calls and checks results both through the store's
 * own reads and by querying the SQLite file over a separate connection. Before each test init()
 * deletes the database file and empties the captured log, so the store has to build its tables
 * again on first use. A message handler installed once for the run collects log lines, which lets
 * tests assert that nothing warned or that no password was logged. Two tests add pressure: one
 * reads on four threads while the main thread writes, the other repeatedly kills a separate writer
 * process and then inspects the file.
 */
#include "TestMain.h"

#include "DBTool.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

// The store against a real file in the test's private Documents folder; the
// rows are read back through a connection of the test's own.

using StoreAction = std::function<void(DBTool *)>;
// QTest::addColumn and QFETCH look the column type up in Qt's meta-type system, so the function
// type has to be declared to it.
Q_DECLARE_METATYPE(StoreAction)

namespace {

// The quote, comma and percent sign would expose a store that quotes, splits or formats the value
// by hand; it must come back unchanged.
const QString kSecret = QStringLiteral("s3cr\"et,%");

// Guards g_log and g_types, which are parallel lists: entry i of one belongs to entry i of the
// other, so both are appended to and cleared under one lock.
QMutex g_logLock;
QStringList g_log;
QList<QtMsgType> g_types;
QtMessageHandler g_previous = nullptr;

// Runs on whichever thread logs, including the reader threads. The inner scope drops the lock
// before the message is passed on, so other threads need not wait for the previous handler's
// output.
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&g_logLock);
        g_log << message;
        g_types << type;
    }
    // Debug lines are kept for the tests but not passed on. g_previous is null until
    // initTestCase() has stored the handler it replaced.
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

// Returns a copy, so callers can loop over it without the lock. The type must match exactly:
// asking for warnings does not include critical messages.
QStringList logCopy(QtMsgType type)
{
    QMutexLocker locker(&g_logLock);
    QStringList out;
    for (int i = 0; i < g_log.size(); ++i)
        if (g_types.at(i) == type)
            out << g_log.at(i);
    return out;
}

void clearLog()
{
    QMutexLocker locker(&g_logLock);
    g_log.clear();
    g_types.clear();
}

// Runs one query on a connection of the test's own and returns each row as
// its values joined by "|".
QStringList probe(const QString &sql)
{
    QStringList rows;
    {
        // The inner scope destroys the connection and query objects before removeDatabase().
        // Otherwise Qt would warn that the connection is still in use, and that warning would land
        // in the log that tests expect to be empty.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(DBTool::databasePath());
        // SQLite creates a missing file on open, so a probe can bring the database into being,
        // though not its folder. A failed open or statement returns an empty list, just like a
        // query without rows.
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList values;
                    // NULL and empty text both become an empty piece, and a "|" inside a value is
                    // not escaped.
                    for (int i = 0; i < query.record().count(); ++i)
                        values << query.value(i).toString();
                    rows << values.join(QLatin1Char('|'));
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return rows;
}

// The columns match summary() in choice and order, so the two lists compare directly. There is no
// ORDER BY: the expected rows rely on the table scan following insertion order.
QStringList linkRows()
{
    return probe(QStringLiteral("SELECT ID, CameraID, LinkName, CameraIP, PresetTriggerTime, ReturnToPreset0Time, "
                                "PresetBindingChannel1, LinkEnable FROM Link"));
}

QStringList summary(const QList<Link> &links)
{
    QStringList out;
    for (const Link &l : links)
        out << QStringList{l.ID, l.CameraID, l.LinkName, l.CameraIP, QString::number(l.PresetTriggerTime),
                           QString::number(l.ReturnToPreset0Time), QString::number(l.Presets[0]),
                           QString::number(l.LinkEnable)}
                   .join(QLatin1Char('|'));
    return out;
}

// Fills the columns a test does not care about with fixed values: trigger time 1, return time 2,
// first preset 5, enabled 1, hence the ending "1|2|5|1" in expected rows. The store's answer is
// dropped, so a failed insert shows up in the later comparisons.
void insert(DBTool *s, const QString &id, const QString &camera, const QString &name, int trigger = 1,
            const QString &password = QStringLiteral("pw"))
{
    s->DBInsertLink(id, camera, name, QStringLiteral("Shure"), QStringLiteral("USB"), QStringLiteral("10.0.0.9"),
                    QStringLiteral("admin"), password, QStringLiteral("127.0.0.33"), trigger, 2,
                    {5, 0, 0, 0, 0, 0, 0, 0}, 1);
}

} // namespace

// Qt Test runs the private slots in order of declaration, calls init() before each data row as
// well, and feeds a test from the slot of the same name ending in _data.
class TestLinkStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        g_previous = qInstallMessageHandler(keepLog);
        // passwordProtectedAtRest() searches the debug lines and fails if there are none, so they
        // have to be switched on.
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*.debug=true"));
    }

    void init()
    {
        // missingFolderFailsQuietlyAndAnswersFalse() removes the folder, and SQLite does not
        // create one, so it is made again here. The singleton outlives each test and must cope
        // with its file having gone.
        QDir().mkpath(QFileInfo(DBTool::databasePath()).absolutePath());
        QFile::remove(DBTool::databasePath());
        clearLog();
    }

    void firstOperationCreatesFileAndTables()
    {
        QVERIFY(!QFile::exists(DBTool::databasePath()));
        QVERIFY(DBTool::instance()->DBGetLinks().isEmpty());
        // This check has to come before the first probe(), whose own open would create the file.
        QVERIFY(QFile::exists(DBTool::databasePath()));
        QCOMPARE(probe(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")),
                 (QStringList{QStringLiteral("CameraName"), QStringLiteral("Link")}));
        // Rows come in table order, so this compares the order of the columns as well as their
        // names.
        const QStringList columns = probe(QStringLiteral("SELECT name FROM pragma_table_info('Link')"));
        QCOMPARE(columns, DBTool::linkColumns());
    }

    // Starts from a file whose Link table has just three columns. The store has to add the missing
    // table while leaving the existing one and its row alone.
    void fileWithLinkTableOnlyGainsCameraName()
    {
        probe(QStringLiteral("CREATE TABLE Link (ID varchar(20), CameraID varchar(30), LinkName varchar(30))"));
        probe(QStringLiteral("INSERT INTO Link VALUES ('old', 'C9', 'kept')"));
        QVERIFY(DBTool::instance()->DBInsertCameraName(QStringLiteral("C9"), QStringLiteral("Room")));
        QCOMPARE(probe(QStringLiteral("SELECT ID, CameraID, LinkName FROM Link")),
                 QStringList{QStringLiteral("old|C9|kept")});
        QCOMPARE(DBTool::instance()->DBGetCameraName(QStringLiteral("C9")), QStringLiteral("Room"));
    }

    // Each case starts from three links: L1 and L2 of camera C1, L1 of C2.
    void operations_data()
    {
        QTest::addColumn<StoreAction>("action");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("emitted");

        // The rows as linkRows() gives them after the three inserts in operations(); cases reuse
        // the entries they expect to stay unchanged.
        const QStringList seed = {"L1|C1|one|10.0.0.9|1|2|5|1", "L2|C1|two|10.0.0.9|1|2|5|1",
                                  "L1|C2|other|10.0.0.9|1|2|5|1"};

        QTest::newRow("same id and camera twice: two rows")
            << StoreAction([](DBTool *s) { insert(s, "L1", "C1", "again"); })
            << (seed + QStringList{"L1|C1|again|10.0.0.9|1|2|5|1"}) << QStringList{"C1"};
        // Both L1 rows go, that of C1 and that of C2, and no signal is sent.
        QTest::newRow("delete by id: every camera's")
            << StoreAction([](DBTool *s) { s->DBDeleteLink("L1"); }) << QStringList{seed[1]} << QStringList();
        // The name, address, preset and enable values change for L1 alone, while trigger time 4
        // and return time 9 also reach L2, whose preset stays 5.
        QTest::newRow("update one link: its columns, the camera's two values")
            << StoreAction([](DBTool *s) {
                   s->DBUpdateLink("L1", "C1", "renamed", "Shure", "USB", "10.0.0.7", "admin", "pw", "127.0.0.33", 4,
                                   9, {6, 0, 0, 0, 0, 0, 0, 0}, 0);
               })
            << QStringList{"L1|C1|renamed|10.0.0.7|4|9|6|0", "L2|C1|two|10.0.0.9|4|9|5|1", seed[2]}
            << QStringList();
        // There is no link L9: with this exact spelling the link id does not matter and both links
        // of C1 get 3.
        QTest::newRow("trigger time by exact name: the whole camera")
            << StoreAction([](DBTool *s) { s->DBUpdateLinkOneField("L9", "C1", "PresetTriggerTime", "3"); })
            << QStringList{"L1|C1|one|10.0.0.9|3|2|5|1", "L2|C1|two|10.0.0.9|3|2|5|1", seed[2]}
            << QStringList{"C1"};
        // The same column in lower case takes the single-link path, so L1 keeps its 1.
        QTest::newRow("trigger time in another case: one link")
            << StoreAction([](DBTool *s) { s->DBUpdateLinkOneField("L2", "C1", "presettriggertime", "3"); })
            << QStringList{seed[0], "L2|C1|two|10.0.0.9|3|2|5|1", seed[2]} << QStringList{"C1"};
        QTest::newRow("field in another case: the list's column")
            << StoreAction([](DBTool *s) { s->DBUpdateLinkOneField("L1", "C2", "linkname", "Ceiling"); })
            << QStringList{seed[0], seed[1], "L1|C2|Ceiling|10.0.0.9|1|2|5|1"} << QStringList{"C2"};
        QTest::newRow("no such field: nothing, still signalled")
            << StoreAction([](DBTool *s) { s->DBUpdateLinkOneField("L1", "C1", "Nothing", "x"); }) << seed
            << QStringList{"C1"};
        // A column name cannot be bound as a parameter, so text that is not a column must write
        // nothing. operations() also checks that the table still exists.
        QTest::newRow("SQL in the field: nothing")
            << StoreAction([](DBTool *s) { s->DBUpdateLinkOneField("L1", "C1", "LinkName; DROP TABLE Link", "x"); })
            << seed << QStringList{"C1"};
        QTest::newRow("SQL and quotes in values: stored as they are")
            << StoreAction([](DBTool *s) {
                   s->DBUpdateLinkOneField("L1", "C1", "LinkName", "a'b\",c%d'); DROP TABLE Link; --");
                   // The value is itself a column name. It has to be stored as the text
                   // "CameraIP", not evaluated to that column's 10.0.0.9.
                   s->DBUpdateLinkOneField("L2", "C1", "LinkName", "CameraIP");
               })
            << QStringList{"L1|C1|a'b\",c%d'); DROP TABLE Link; --|10.0.0.9|1|2|5|1",
                           "L2|C1|CameraIP|10.0.0.9|1|2|5|1", seed[2]}
            << QStringList{"C1", "C1"};
        QTest::newRow("numeric text into an int column reads as number")
            << StoreAction([](DBTool *s) { s->DBUpdateLinkOneField("L2", "C1", "PresetBindingChannel1", "7"); })
            << QStringList{seed[0], "L2|C1|two|10.0.0.9|1|2|7|1", seed[2]} << QStringList{"C1"};
        QTest::newRow("reset: that camera only")
            << StoreAction([](DBTool *s) { s->DBResetLink("C1"); }) << QStringList{seed[2]} << QStringList{"C1"};
        QTest::newRow("reset of a camera without links")
            << StoreAction([](DBTool *s) { s->DBResetLink("C7"); }) << seed << QStringList{"C7"};
    }

    void operations()
    {
        QFETCH(StoreAction, action);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, emitted);
        DBTool *store = DBTool::instance();
        insert(store, "L1", "C1", "one");
        insert(store, "L2", "C1", "two");
        insert(store, "L1", "C2", "other");
        // Created after the three inserts, so that their signals are not counted.
        QSignalSpy spy(store, &DBTool::DatabaseModified);
        action(store);
        QStringList seen;
        for (const QList<QVariant> &args : spy)
            seen << args.at(0).toString();
        QCOMPARE(seen, emitted);
        QCOMPARE(linkRows(), rows);
        // What the store reads back is what the file holds, in insertion order.
        QCOMPARE(summary(store->DBGetLinks()), rows);
        QCOMPARE(probe("SELECT count(*) FROM sqlite_master WHERE name = 'Link'"), QStringList{"1"});
        // Refused field names must not log a warning either.
        QVERIFY(logCopy(QtWarningMsg).isEmpty());
    }

    // A null and an empty camera id both mean no filter.
    void readsByCamera_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("all") << QString() << QStringList{"A", "B", "C"};
        QTest::newRow("empty text") << QString("") << QStringList{"A", "B", "C"};
        QTest::newRow("one camera") << QString("C1") << QStringList{"A", "C"};
        QTest::newRow("unknown camera") << QString("C5") << QStringList();
    }

    void readsByCamera()
    {
        QFETCH(QString, camera);
        QFETCH(QStringList, ids);
        DBTool *store = DBTool::instance();
        // On a file without links each filter, even "all", has to give an empty list.
        QVERIFY(store->DBGetLinks(camera).isEmpty());
        insert(store, "A", "C1", "a");
        insert(store, "B", "C2", "b");
        insert(store, "C", "C1", "c");
        QStringList seen;
        for (const Link &link : store->DBGetLinks(camera)) {
            seen << link.ID;
            QCOMPARE(link.DeviceIndex, 0);
            QVERIFY(link.SelectedCamera.isEmpty());
        }
        QCOMPARE(seen, ids);
    }

    void cameraNames()
    {
        DBTool *store = DBTool::instance();
        QCOMPARE(store->DBGetCameraName("C1"), QString());
        QVERIFY(store->DBInsertCameraName("C1", "First"));
        // A second insert for the same camera replaces its name: the table keeps one row for C1.
        QVERIFY(store->DBInsertCameraName("C1", "Room 'B'"));
        QVERIFY(store->DBInsertCameraName("C2", "Other"));
        QCOMPARE(probe("SELECT ID, CameraName FROM CameraName"), (QStringList{"C1|Room 'B'", "C2|Other"}));
        QCOMPARE(store->DBGetCameraName("C1"), QString("Room 'B'"));
        QCOMPARE(store->DBGetCameraName("C3"), QString());
    }

    // Takes the password through the insert, the one-field update and the full update. Each must
    // leave the "enc1:" form in the file and give the clear text back on reading.
    void passwordProtectedAtRest()
    {
        DBTool *store = DBTool::instance();
        insert(store, "L1", "C1", "one", 1, kSecret);
        const QStringList raw = probe("SELECT CameraPassword FROM Link");
        QCOMPARE(raw.size(), 1);
        QVERIFY(raw[0].startsWith("enc1:"));
        QVERIFY(!raw[0].contains(kSecret));
        QCOMPARE(store->DBGetLinks().value(0).CameraPassword, kSecret);

        // The lower-case field name shows that protection does not hinge on how the caller spells
        // the column.
        store->DBUpdateLinkOneField("L1", "C1", "camerapassword", "other\\pw");
        QVERIFY(probe("SELECT CameraPassword FROM Link").value(0).startsWith("enc1:"));
        QCOMPARE(store->DBGetLinks().value(0).CameraPassword, QString("other\\pw"));

        // A password kept in clear reads as it is and turns protected on its next rewrite.
        probe("UPDATE Link SET CameraPassword = 'plain'");
        QCOMPARE(store->DBGetLinks().value(0).CameraPassword, QString("plain"));
        store->DBUpdateLink("L1", "C1", "one", "Shure", "USB", "10.0.0.9", "admin", "plain", "127.0.0.33", 1, 2,
                            {5, 0, 0, 0, 0, 0, 0, 0}, 1);
        QVERIFY(probe("SELECT CameraPassword FROM Link").value(0).startsWith("enc1:"));
        QCOMPARE(store->DBGetLinks().value(0).CameraPassword, QString("plain"));

        // Covers all the passwords used above. The word "plain" must therefore not occur in a
        // debug line for any other reason.
        const QStringList debug = logCopy(QtDebugMsg);
        QVERIFY(!debug.isEmpty());
        for (const QString &line : debug) {
            QVERIFY2(!line.contains(kSecret) && !line.contains("other\\pw") && !line.contains("plain"),
                     qPrintable(line));
        }
    }

    // SQLite keeps text that is not a number even in an integer column, so "yes" is in the file
    // while the link reads as 0.
    void nonNumericEnableReadsZero()
    {
        DBTool *store = DBTool::instance();
        insert(store, "L1", "C1", "one");
        store->DBUpdateLinkOneField("L1", "C1", "LinkEnable", "yes");
        QCOMPARE(probe("SELECT LinkEnable FROM Link"), QStringList{"yes"});
        QCOMPARE(store->DBGetLinks().value(0).LinkEnable, 0);
    }

    void missingFolderFailsQuietlyAndAnswersFalse()
    {
        const QString folder = QFileInfo(DBTool::databasePath()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        DBTool *store = DBTool::instance();
        QSignalSpy spy(store, &DBTool::DatabaseModified);
        QVERIFY(!store->DBInsertCameraName("C1", "x"));
        // Counted before the further calls, which may log warnings of their own.
        QCOMPARE(logCopy(QtWarningMsg).size(), 1);
        QVERIFY(!store->DBResetLink("C1"));
        // The two failed calls together send one signal: a false answer does not mean silence.
        QCOMPARE(spy.count(), 1);
        QVERIFY(store->DBGetLinks().isEmpty());
        QCOMPARE(store->DBGetCameraName("C1"), QString());
        // The store must not rebuild the folder or file behind the caller's back.
        QVERIFY(!QFile::exists(DBTool::databasePath()));
        QVERIFY(!QDir(folder).exists());
    }

    void readersOnThreadsWhileGuiThreadWrites()
    {
        DBTool *store = DBTool::instance();
        // Written before the readers start, so an empty name can only come from a failed read.
        store->DBInsertCameraName("C0", "name 0");
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                while (!stop) {
                    // A failed read gives an empty name, which lacks the prefix and is counted as
                    // bad.
                    const QString name = store->DBGetCameraName("C0");
                    if (!name.startsWith("name "))
                        ++bad;
                    ++reads;
                }
            });
        }
        for (int i = 1; i <= 150; ++i) {
            store->DBInsertCameraName("C0", QStringLiteral("name %1").arg(i));
            insert(store, QStringLiteral("L%1").arg(i), "C1", "n");
        }
        // Keeps the readers going until they have made 40 reads in all, so the test cannot pass
        // with hardly any reading done.
        while (reads < 40)
            QThread::yieldCurrentThread();
        stop = true;
        // Joined before the checks: a failing QCOMPARE returns at once, and destroying a joinable
        // std::thread ends the process.
        for (std::thread &t : readers)
            t.join();
        QCOMPARE(bad.load(), 0);
        QCOMPARE(store->DBGetLinks("C1").size(), 150);
        QCOMPARE(store->DBGetCameraName("C0"), QString("name 150"));
        QCOMPARE(logCopy(QtWarningMsg), QStringList());
    }

    // A writer killed at any point leaves every write it saw finish, the
    // rewritten link whole, and a sound file.
    void killedWriterLosesNothing()
    {
        DBTool *store = DBTool::instance();
        // No link matches yet and an update adds no row, so the insert below makes the single row
        // counted at the end.
        store->DBUpdateLink("L", "C", "A", "A", "A", "A", "A", "A", "A", 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}, 1);
        QVERIFY(store->DBInsertLink("L", "C", "A", "A", "A", "A", "A", "A", "A", 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}, 1));
        const QString program = QCoreApplication::applicationDirPath() + "/linkstore_writer";
        QStringList printed;
        for (int run = 0; run < 20; ++run) {
            QProcess writer;
            writer.start(program, {QString::number(run)});
            QVERIFY(writer.waitForStarted(20000));
            // Between 1 and 12 lines, so the kill falls at varying points of the writer's loop.
            const int lines = 1 + int(QRandomGenerator::global()->bounded(12));
            QByteArray out;
            while (out.count('\n') < lines && writer.waitForReadyRead(20000))
                out += writer.readAllStandardOutput();
            writer.kill();
            QVERIFY(writer.waitForFinished(20000));
            // Lines printed just before the kill count too: each one is a write the store reported
            // as done.
            out += writer.readAllStandardOutput();
            for (const QByteArray &line : out.split('\n'))
                if (!line.isEmpty())
                    printed << QString::fromUtf8(line);
        }
        QVERIFY(printed.size() >= 20);
        // Checked one way only: the file may hold more ids than were printed, as a kill can fall
        // between a write and its line.
        const QStringList stored = probe("SELECT ID FROM Link WHERE CameraID = 'C2'");
        for (const QString &id : printed)
            QVERIFY2(stored.contains(id), qPrintable(id));
        const QStringList rows = probe("SELECT * FROM Link WHERE CameraID = 'C'");
        QCOMPARE(rows.size(), 1);
        QStringList fields = rows[0].split('|');
        fields.removeAt(6); // the password column holds its protected form
        // Six letters remain of seven texts, then come two times, eight presets and the enable
        // flag, which is 1 with A and 0 with B. A mix of the two would be half an update.
        const QString a = "L|C|A|A|A|A|A|A|1|1|1|1|1|1|1|1|1|1|1";
        const QString b = "L|C|B|B|B|B|B|B|2|2|2|2|2|2|2|2|2|2|0";
        QVERIFY2(fields.join('|') == a || fields.join('|') == b, qPrintable(rows[0]));
        QCOMPARE(probe("PRAGMA integrity_check"), QStringList{"ok"});
    }
};

ORBICON_TEST_MAIN(TestLinkStore)
#include "tst_linkstore.moc"
