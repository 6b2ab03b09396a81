// The application as a process: one instance, its signals, its port.
#include "TestMain.h"

#include "AppProcessFixture.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QtConcurrent>

using namespace AppProcess;

// Runs the real Orbicon as a child process and judges it from outside, by its HTTP replies, exit
// status, log files and what it leaves on disk. A test makes its own ChildHome, starts the program
// in it, waits until it serves, acts on it and then ends it. The fixed port is what the tests have
// in common, so a test has to end its application before the next one starts. The lock taken in
// initTestCase keeps the test programs of other build trees away for the whole run.
class TestAppProcess : public QObject
{
    Q_OBJECT
private slots:
    // A skip here skips every test of the class, so a machine whose port is taken reports skips
    // and not failures.
    void initTestCase()
    {
        // The lock comes before the look at the port. The other way round, an Orbicon started by
        // another tree's tests would count as a foreign program and cause a skip, where waiting
        // for the lock would have been enough.
        if (!portLock.acquire(kPortLockWaitMs))
            QSKIP("the process tests of another build tree kept port 36680 too long");
        if (!portIsFree())
            QSKIP("port 36680 on 127.0.0.1 is already in use (a running Orbicon?); "
                  "the process tests need the application's own port");
        QVERIFY(QFile::exists(TestEnv::program("Orbicon")));
        QVERIFY(!docrootFile("index.html").isEmpty());
    }

    // The camera list carries each camera's firmware version as the device reports it.
    void cameraListShowsTheFirmwareVersion()
    {
        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        QJsonArray cameras;
        // The comma expression fetches the list anew on each try and then tests it, so cameras
        // holds the reply that ended the wait. The extra parentheses keep the macro from taking
        // the comma as an argument separator.
        QTRY_VERIFY_WITH_TIMEOUT((cameras = QJsonDocument::fromJson(get("/list?action=getlist").body)
                                               .object().value("List").toArray(), !cameras.isEmpty()), kExitMs);
        QCOMPARE(cameras.at(0).toObject().value("FwVer").toString(), QStringLiteral("1.0.12"));
        terminate(*app);
    }

    // Each row gives the second start's options and the trace it must leave: nothing with
    // "-noweb", an opened page with no options, a marker file with "-extupdated".
    void secondStartLeavesTheFirstServing_data()
    {
        QTest::addColumn<QStringList>("secondArguments");
        QTest::addColumn<bool>("pageOpened");
        QTest::addColumn<bool>("markerWritten");
        QTest::newRow("-noweb") << QStringList{"-noweb"} << false << false;
        QTest::newRow("no options") << QStringList{} << true << false;
        QTest::newRow("-extupdated") << QStringList{"-extupdated"} << false << true;
    }

    void secondStartLeavesTheFirstServing()
    {
        QFETCH(QStringList, secondArguments);
        QFETCH(bool, pageOpened);
        QFETCH(bool, markerWritten);
        ChildHome home;
        auto first = home.start({"-noweb"});
        Reply page;
        ORBICON_VERIFY_SERVING(*first, home, &page);
        QCOMPARE(page.body, docrootFile("index.html"));
        QVERIFY(home.appLog().contains("This is the only instance"));

        // Started in the same home as the first, so both write to the log that home.appLog() reads
        // and the second can find the first one's traces.
        auto second = home.start(secondArguments);
        QVERIFY(second->waitForFinished(kExitMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(home.appLog().contains("This is not the first instance"));
        // The opener runs detached: its note may come a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(home.opened(),
                                  pageOpened ? QStringList{"http://localhost:36680/index.html"} : QStringList{},
                                  kExitMs);
        const QString marker = home.documents() + "/Zolt/Zolt_Tevo/orbicon_reboot";
        // Compared in both directions: the two rows without "-extupdated" also prove that no
        // marker appears.
        QCOMPARE(QFile::exists(marker), markerWritten);
        // QFileInfo gives size 0 for a missing file too, so this says something only after the
        // existence check above.
        if (markerWritten)
            QCOMPARE(QFileInfo(marker).size(), 0);

        // The second start must neither end the first nor disturb what it serves.
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(get("/index.html").body, docrootFile("index.html"));
        terminate(*first);
    }

    void sigtermEndsCleanlyAndSigpipeDoesNot()
    {
        ChildHome home;
        auto first = home.start({});
        ORBICON_VERIFY_SERVING(*first, home, nullptr);
        // Without "-noweb" the first instance opens its page.
        QTRY_COMPARE_WITH_TIMEOUT(home.opened(), QStringList{"http://localhost:36680/index.html"}, kExitMs);

        // A peer that went away must not end the application.
        QVERIFY(sendSignal(*first, SIGPIPE));
        // A reply is asked for before the state is read: QProcess notices an end only through the
        // event loop or a waitFor call, so a state read straight after the signal could still say
        // Running.
        ORBICON_VERIFY_SERVING(*first, home, nullptr);
        QCOMPARE(first->state(), QProcess::Running);

        // The page's own files, as the browser gets them.
        const QList<QPair<QString, QByteArray>> files = {{"index.html", "text/html"},
                                                         {"orbicon.js", "text/javascript"},
                                                         {"orbicon.css", "text/css"}};
        for (const auto &file : files) {
            const Reply reply = get("/" + file.first.toLatin1());
            QVERIFY2(reply.status.contains(" 200"), reply.status.constData());
            // Only the start of the value is fixed, so a suffix such as a charset is accepted.
            QVERIFY2(reply.headers.contains("content-type: " + file.second), reply.headers.constData());
            QCOMPARE(reply.body, docrootFile(file.first));
        }

        QVERIFY(sendSignal(*first, SIGTERM));
        QVERIFY(first->waitForFinished(kExitMs));
        // SIGTERM left to its default action would show as CrashExit. NormalExit with code 0 shows
        // that the application handled the signal and left by itself.
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        // The last line before the log files were closed reached the file.
        const QString log = home.appLog();
        // 15 is SIGTERM. Only the log's last 2000 characters go into a failure message.
        QVERIFY2(log.contains("sighandler: 15"), qPrintable(log.right(2000)));
        // A clean end removes the lock file; startsAgainAfterAnAbruptEnd covers the case where it
        // stays behind.
        QVERIFY(!QFile::exists(home.lockFile()));
        // Nothing of this run (a child that inherited the socket) still
        // listens; another program may take the port the moment it is free.
        QVERIFY(!portHeldFromHome(home.path()));
        if (!portIsFree())
            QSKIP("another program took port 36680 as soon as the application freed it");

        // The next start is a first instance again.
        auto next = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*next, home, nullptr);
        terminate(*next);
        QCOMPARE(next->exitCode(), 0);
    }

    void connectionLinesOnlyWhenAskedFor_data()
    {
        QTest::addColumn<QByteArray>("settings"); // tevo_setting_info.ini, empty: none
        QTest::addColumn<bool>("connectionLines");
        QTest::newRow("no settings file") << QByteArray() << false;
        QTest::newRow("switched off") << QByteArray("[SETTING]\nwebDebugLog=No\n") << false;
        QTest::newRow("switched on") << QByteArray("[SETTING]\nwebDebugLog=Yes\n") << true;
    }

    void connectionLinesOnlyWhenAskedFor()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, connectionLines);
        ChildHome home;
        if (!settings.isEmpty()) {
            // The application has not run in this home yet, and QFile::open creates no folders.
            QDir().mkpath(home.documents() + "/Zolt/Zolt_Tevo");
            // Local to this block, so its destructor flushes and closes it before the application
            // starts and reads the settings.
            QFile file(home.documents() + "/Zolt/Zolt_Tevo/tevo_setting_info.ini");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        auto first = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*first, home, nullptr);
        const Reply reply = get("/list?action=getappstate");
        // Proves that the request was answered, so that missing lines in the log below are due to
        // the switch and not to a request that never arrived.
        QVERIFY2(reply.body.contains("\"State\""), reply.body.constData());
        // The log is read only after the process has ended, when no more lines can follow.
        QVERIFY(sendSignal(*first, SIGTERM));
        QVERIFY(first->waitForFinished(kExitMs));

        QString agentLog;
        // Files that do not exist are passed over. The parts are joined by index, which need not
        // be the order of writing, so the checks below only ask whether a line is present.
        for (int i = 0; i < 4; ++i) {
            QFile file(home.documents() + QString("/Zolt/Zolt_Tevo/log/agentLog_%1.txt").arg(i));
            if (file.open(QIODevice::ReadOnly))
                agentLog += QString::fromLatin1(file.readAll());
        }
        // The listener's own lines are written whatever the switch says.
        QVERIFY2(agentLog.contains("HttpListener: Listening on port 36680"), qPrintable(agentLog.right(2000)));
        QCOMPARE(agentLog.contains("HttpRequest: from 127.0.0.1: GET /list?action=getappstate HTTP/1.1"),
                 connectionLines);
        QCOMPARE(agentLog.contains("): handle new connection"), connectionLines);
        QCOMPARE(agentLog.contains("\"State\": \""), connectionLines); // the reply
    }

    void noSecretInAnyLogAfterStartvc_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("requestLines");
        QTest::newRow("request lines off") << QByteArray("[SETTING]\nwebDebugLog=No\n") << false;
        QTest::newRow("request lines on") << QByteArray("[SETTING]\nwebDebugLog=Yes\n") << true;
    }

    void noSecretInAnyLogAfterStartvc()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, requestLines);
        ChildHome home;
        QDir().mkpath(home.documents() + "/Zolt/Zolt_Tevo");
        QFile file(home.documents() + "/Zolt/Zolt_Tevo/tevo_setting_info.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
        // Unlike in the test above, the file object lives to the end of the function, so it must
        // be closed here for the settings to be on disk before the start.
        file.close();
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        // One value for each place a request can carry one: pw, pw2, key, and a parameter whose
        // name is itself percent-encoded (%77 is "w", so pass%77ord reads as password). Masking
        // that compares names before decoding would miss the last. The replies are ignored, as
        // only the traces matter.
        const QList<QByteArray> secrets = {"Hunter-7731", "Second-9917", "Key-5521", "Pw-6613"};
        get("/list?action=startvc&name=ZV20&ip=192.0.2.9&id=admin&pw=Hunter-7731&name2=ZV20&ip2=192.0.2.8"
            "&pw2=Second-9917");
        get("/list?action=login&key=Key-5521");
        get("/setting?action=setsetting&pass%77ord=Pw-6613");
        QVERIFY(sendSignal(*app, SIGTERM));
        QVERIFY(app->waitForFinished(kExitMs));

        QByteArray everything = app->readAll();
        // Searches the whole home, hidden files and subfolders included, so a log added later is
        // covered without a change here.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile logged(files.next());
            if (logged.open(QIODevice::ReadOnly))
                everything += logged.readAll();
        }
        for (const QByteArray &secret : secrets)
            QVERIFY2(!everything.contains(secret), secret.constData());
        // The request lines were written, masked, when they are on.
        QCOMPARE(everything.contains("GET /list?action=startvc&name=ZV20&ip=192.0.2.9&id=admin&pw=****"), requestLines);
        // HTTP/1.1 follows the mask directly, so the whole value was replaced and no tail of it
        // remains.
        QCOMPARE(everything.contains("GET /list?action=login&key=**** HTTP/1.1"), requestLines);
    }

    // SIGKILL cannot be caught, so no code of the application runs at the end; SIGSEGV still lets
    // its handler write a note.
    void startsAgainAfterAnAbruptEnd_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGSEGV") << int(SIGSEGV);
    }

    void startsAgainAfterAnAbruptEnd()
    {
        QFETCH(int, signal);
        ChildHome home;
        auto first = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*first, home, nullptr);
        QVERIFY(sendSignal(*first, signal));
        QVERIFY(first->waitForFinished(kExitMs));
        // A crash signal ends the process as the signal demands.
        QCOMPARE(first->exitStatus(), QProcess::CrashExit);
        if (signal != SIGKILL) {
            // Noted on standard error, which the application sends to its
            // own log files a second after the start.
            QString errors = QString::fromLocal8Bit(first->readAll());
            for (int i = 0; i < 4; ++i) {
                QFile file(home.documents() + QString("/Zolt/Zolt_Tevo/log/VedURILog_%1.txt").arg(i));
                if (file.open(QIODevice::ReadOnly))
                    errors += QString::fromLocal8Bit(file.readAll());
            }
            // The newline in the pattern pins the whole number: without it, a search for signal 1
            // would also match "sighandler: 11".
            QVERIFY2(errors.contains(QString("sighandler: %1\n").arg(signal)), qPrintable(errors.right(2000)));
        }
        // The process had no chance to remove its lock.
        QVERIFY(QFile::exists(home.lockFile()));

        // Same home, with the dead process's lock file still in it: the new start must not take
        // that file for a running instance.
        auto next = home.start({"-noweb"});
        Reply page;
        ORBICON_VERIFY_SERVING(*next, home, &page);
        QCOMPARE(page.body, docrootFile("index.html"));
        // The log is kept across starts, so it holds one such line from each of the two.
        QCOMPARE(home.appLog().count("This is the only instance"), 2);
        QVERIFY(!home.appLog().contains("This is not the first instance"));
        terminate(*next);
        QCOMPARE(next->exitStatus(), QProcess::NormalExit);
        QCOMPARE(next->exitCode(), 0);
    }

private slots:

    // Another program holds the port at start: the application says so on
    // standard error and in its log, naming the port, and serves the page
    // as soon as the port is free, without a restart.
    void aTakenPortIsWaitedFor()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, kPort));
        ChildHome home;
        auto app = home.start({"-noweb"});
        QByteArray output;
        // readAll empties the buffer, so the pieces are added up; a message split between two
        // tries is still found.
        QTRY_VERIFY_WITH_TIMEOUT((output += app->readAll()).contains("port 36680 is in use"), kServingMs);
        QCOMPARE(app->state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(home.appLog().contains("port 36680 is in use"), kExitMs);
        // Still waiting, a few tries later.
        QTest::qWait(4000);
        QCOMPARE(app->state(), QProcess::Running);
        // Running alone is not enough: the process must not be listening on the port while the
        // squatter has it.
        QVERIFY(!holdsPort(app->processId(), listeningSockets()));

        squatter.close();
        // The page is requested only once the application itself holds the port, so the reply
        // cannot come from another listener.
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort(app->processId(), listeningSockets())
                                     && get("/index.html").status.contains(" 200"),
                                 kServingMs);
        QCOMPARE(get("/index.html").body, docrootFile("index.html"));
        QTRY_VERIFY_WITH_TIMEOUT(home.appLog().contains("port 36680 is free again"), kExitMs);
        terminate(*app);
    }

    // Two log requests at once: each gets a whole archive of the one bundle road.
    void twoLogRequestsAtOnce()
    {
        ChildHome home;
        auto app = home.start({"-noweb"});
        ORBICON_VERIFY_SERVING(*app, home, nullptr);
        // Both requests go to pool threads so that they can overlap; get must therefore work off
        // the main thread and keep no state shared between calls.
        QFuture<Reply> first = QtConcurrent::run([] { return get("/diag?action=getlog"); });
        QFuture<Reply> second = QtConcurrent::run([] { return get("/diag?action=getlog"); });
        for (QFuture<Reply> *f : {&first, &second}) {
            f->waitForFinished();
            const Reply r = f->result();
            QCOMPARE(r.status, QByteArray("HTTP/1.1 200 OK"));
            QVERIFY(r.headers.contains("content-type: application/zip"));
            QTemporaryFile archive(home.path() + "/got-XXXXXX.zip");
            QVERIFY(archive.open());
            archive.write(r.body);
            // unzip opens the file by name in another process and would miss whatever is still in
            // this one's buffer.
            archive.flush();
            QProcess unzip;
            // Tests every entry against its checksum, so a truncated or mixed archive gives a
            // nonzero exit code.
            unzip.start("/usr/bin/unzip", {"-tq", archive.fileName()});
            QVERIFY(unzip.waitForFinished(kExitMs));
            QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
            // Lists the entry names one to a line, so the check below needs result.txt as a whole
            // name at the top level, not as part of a longer path.
            unzip.start("/usr/bin/unzip", {"-Z1", archive.fileName()});
            QVERIFY(unzip.waitForFinished(kExitMs));
            QVERIFY(unzip.readAllStandardOutput().split('\n').contains("result.txt"));
        }
        // The bundle's work folder went with its run.
        QCOMPARE(QDir(home.documents() + "/Zolt/Zolt_Tevo").entryList({"debug*"}, QDir::Dirs), QStringList());
        terminate(*app);
    }

private:
    // A member, so the lock lasts from initTestCase until the test object is destroyed. Taken per
    // test, it would let another tree start its Orbicon between two of them.
    SharedPortLock portLock{kPort};
};

ORBICON_TEST_MAIN(TestAppProcess)
#include "tst_app_process.moc"
