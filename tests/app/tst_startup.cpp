// What of the application's start runs without a window: the
// command line, the restart marker, the instance lock, the signal pipe and
// the page opener.
#include "TestMain.h"

#include "SignalHandling.h"
#include "SingleInstance.h"
#include "StartupOptions.h"
#include "WebPage.h"

#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Each test runs one piece of the start against real system features: files under the test's home,
// a forked child, raised signals and the PATH variable. The table test passes argument lists
// through the parser and compares the five resulting fields. The lock tests let two holders
// compete for one file, while the signal tests need a turn of the event loop between raising a
// signal and seeing its effect. PATH and signal handling belong to the whole process, so a change
// made in one test can reach the next.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // A row gives the arguments and the five values expected from them. Page opening is on unless
    // an argument turns it off, so its column is true in most rows.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("openPage");
        QTest::addColumn<bool>("extUpdated");
        QTest::addColumn<bool>("logSet");
        QTest::addColumn<QString>("logAddress");
        QTest::newRow("none") << QStringList{} << false << true << false << false << "";
        QTest::newRow("-show") << QStringList{"-show"} << true << true << false << false << "";
        QTest::newRow("-show -noweb") << QStringList{"-show", "-noweb"} << true << false << false << false << "";
        // This argument sets its own flag and also keeps the page closed, without "-noweb" being
        // given.
        QTest::newRow("-extupdated") << QStringList{"-extupdated"} << false << false << true << false << "";
        QTest::newRow("-console ignored") << QStringList{"-console"} << false << true << false << false << "";
        QTest::newRow("other case ignored") << QStringList{"-NoWeb", "-Show"} << false << true << false << false << "";
        QTest::newRow("logip") << QStringList{"logip=10.1.2.3"} << false << true << false << true << "10.1.2.3";
        QTest::newRow("logip inside") << QStringList{"xlogipx=10.1.2.3"} << false << true << false << true
                                      << "10.1.2.3";
        // Without a "=" the log counts as set but the address stays empty, which is why the two
        // have separate columns.
        QTest::newRow("logip bare") << QStringList{"logip"} << false << true << false << true << "";
        // The address is the part between the first and the second "=", so "=88" is dropped.
        QTest::newRow("logip second section") << QStringList{"logip=10.1.2.3=88"} << false << true << false
                                              << true << "10.1.2.3";
        QTest::newRow("LOGIP is not logip") << QStringList{"LOGIP=10.1.2.3"} << false << true << false << false
                                            << "";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, show);
        QFETCH(bool, openPage);
        QFETCH(bool, extUpdated);
        QFETCH(bool, logSet);
        QFETCH(QString, logAddress);
        const StartupOptions options = StartupOptions::parse(arguments);
        QCOMPARE(options.showWindow, show);
        QCOMPARE(options.openWebPage, openPage);
        QCOMPARE(options.extUpdated, extUpdated);
        QCOMPARE(options.remoteLogSet, logSet);
        QCOMPARE(options.remoteLogAddress, logAddress);
    }

    // Writes the marker twice, first with no file there and then over old content, so both
    // creating and emptying are covered.
    void rebootMarkerIsEmptied()
    {
        const QString path = StartupOptions::rebootMarkerPath();
        QCOMPARE(path, TestEnv::documents() + "/Zolt/Zolt_Tevo/orbicon_reboot");
        QFile::remove(path);
        QVERIFY(StartupOptions::writeRebootMarker());
        QCOMPARE(QFileInfo(path).size(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Nine bytes go in here; the size of 0 after the next call shows that the marker is
        // truncated, not appended to or left as it was.
        file.write("left over");
        file.close();
        QVERIFY(StartupOptions::writeRebootMarker());
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    // Two objects in one process exclude each other just as two processes would. The second gets
    // the lock after the first releases it, and releasing also removes the file.
    void oneInstancePerLock()
    {
        const QString path = TestEnv::home() + "/run/one.lock";
        SingleInstance first(path);
        QVERIFY(first.tryAcquire());
        SingleInstance second(path);
        QVERIFY(!second.tryAcquire());
        QVERIFY(!second.isHeld());
        first.release();
        QVERIFY(!QFile::exists(path));
        QVERIFY(second.tryAcquire());
    }

    void lockOfAKilledProcessIsTakenOver()
    {
        const QString path = TestEnv::home() + "/run/killed.lock";
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child leaves through _exit, which runs no destructors, so its lock file stays
        // behind. Its exit code tells the parent whether it held the lock at all.
        if (child == 0) {
            SingleInstance holder(path);
            ::_exit(holder.tryAcquire() ? 0 : 1); // ends without releasing
        }
        int status = 0;
        // Waiting for the child also reaps it, so its process id no longer belongs to a running
        // process when the next holder tries.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The left-over file must still be there, or the last step would merely take a free path.
        QVERIFY(QFile::exists(path));
        SingleInstance next(path);
        QVERIFY(next.tryAcquire());
    }

    void defaultLockIsInTheRuntimeFolder()
    {
        QCOMPARE(SingleInstance::defaultLockFilePath(), TestEnv::home() + "/run/orbicon/Orbicon.lock");
    }

    void terminationReachesTheEventLoopAndSigpipeIsHarmless()
    {
        SignalHandling handling;
        QVERIFY(handling.install());
        QSignalSpy requested(&handling, &SignalHandling::terminationRequested);
        // Not handled here: with the default action this test would end.
        std::raise(SIGPIPE);
        // raise() returns after the handler has run, so a count of 0 on the next line shows that
        // the Qt signal comes later, from the event loop.
        std::raise(SIGTERM);
        QCOMPARE(requested.count(), 0); // nothing runs inside the handler
        QVERIFY(requested.wait(5000));
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toInt(), int(SIGTERM));
        // The same installation must serve a second, different signal; its entry is at index 1
        // because the spy keeps the first.
        std::raise(SIGINT);
        QVERIFY(requested.wait(5000));
        QCOMPARE(requested.at(1).at(0).toInt(), int(SIGINT));
    }

    // A termination handled in a nested loop before the main loop starts
    // (the window's set-up runs some) ends the process all the same.
    void terminationBeforeTheMainLoopEndsIt()
    {
        SignalHandling handling;
        QVERIFY(handling.install());
        int handled = 0;
        connect(&handling, &SignalHandling::terminationRequested, this, [&handled](int) {
            ++handled;
            QCoreApplication::quit();
        });
        std::raise(SIGTERM);
        QTRY_COMPARE(handled, 1); // the nested loop of QTRY handles it

        // If the main loop does not end by itself, this timer ends it after three seconds and
        // records that, so a failure is reported instead of hanging the test.
        bool heldOpen = false;
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, this, [&heldOpen] {
            heldOpen = true;
            QCoreApplication::quit();
        });
        fallback.start(3000);
        // Qt forgets a quit() made before exec() starts, so this exec() has to know of the earlier
        // termination and return 0 without waiting for another.
        QCOMPARE(handling.exec(), 0);
        QVERIFY2(!heldOpen, "the main loop ran on after the termination");
        QCOMPARE(handled, 1);
    }

    void pageOpenerByAbsolutePath()
    {
        QCOMPARE(WebPage::address(), QString("http://localhost:36680/index.html"));
        // PATH is shared by the whole process, so it is kept here and put back at the end.
        const QByteArray savedPath = qgetenv("PATH");
        const QString bin = TestEnv::home() + "/openerbin";
        QDir().mkpath(bin);
        QFile opener(bin + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexit 0\n");
        opener.close();
        // A newly written file has no execute permission, and the script needs it to count as a
        // program.
        opener.setPermissions(QFile::ReadOwner | QFile::ExeOwner);

        // PATH now holds just this folder, so the expected absolute path can come from the lookup
        // alone and no real browser is started.
        qputenv("PATH", QFile::encodeName(bin));
        const WebPage::Launch found = WebPage::launchFor("http://localhost:36680/index.html");
        QCOMPARE(found.program, bin + "/xdg-open");
        QCOMPARE(found.arguments, QStringList{"http://localhost:36680/index.html"});

        // With a folder that does not exist, the lookup yields an empty program and open() reports
        // failure.
        qputenv("PATH", QFile::encodeName(TestEnv::home() + "/nothing-here"));
        const WebPage::Launch none = WebPage::launchFor("http://localhost:36680/index.html");
        QVERIFY(none.program.isEmpty());
        QVERIFY(!WebPage::open());
        qputenv("PATH", savedPath);
    }
};

ORBICON_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
