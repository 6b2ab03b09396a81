/*
 * Tests how ZirAgent logs a command, hands it over for execution and brings the answer back to the
 * caller waiting for it. init() builds a fresh agent with a fake executor and a log capture; a
 * test then calls from a worker thread through WorkerCall, or directly from the GUI thread with
 * runCommand(). Commands from workers are run on the GUI thread, so a test has to let its events
 * run before such a command can be answered. Answers enter through receiveCmdFromManager(), which
 * can fill the slot that reply() reads and end a wait. Timeouts are measured on a FakeClock that
 * tests pass to finish() where time is meant to run out.
 */
#include "TestMain.h"

#include "AgentTestSupport.h"
#include "CommandText.h"
#include "ZirAgent.h"

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QSignalSpy>

#include <memory>

using Outcome = ZirAgent::CommandOutcome;

// Tests share no agent: slots, waiters and the busy state start anew in init(). New members that
// point to the agent must be released before it in cleanup().
class TestZirAgent : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log;
    std::unique_ptr<ZirAgent> agent;
    std::unique_ptr<FakeExecutor> executor;
    // Unlike the other members this one is not rebuilt between tests, so a test should depend on
    // elapsed time and not on an absolute reading.
    FakeClock clock;

private slots:
    void init()
    {
        // Made before the agent and released after it, so the capture is in place for the agent's
        // whole life.
        log = std::make_unique<LogCapture>();
        agent = std::make_unique<ZirAgent>();
        agent->setClock(clock.source());
        executor = std::make_unique<FakeExecutor>(agent.get());
        // Drops what was logged during the setup, because many tests compare the complete list of
        // matching lines.
        LogCapture::clear();
    }
    void cleanup()
    {
        // The executor was built on the raw agent pointer, so it goes before the agent.
        executor.reset();
        agent.reset();
        log.reset();
    }

    void commandCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "CMD_NOTE_SVR_STAT";
        QTest::newRow("18") << 18 << "CMD_SET_SPEAKER_SOURCES";
        QTest::newRow("108") << 108 << "CMD_GET_NETWORK";
        QTest::newRow("205") << 205 << "CMD_GET_ZIR_UPDATE_PROPORTION";
        QTest::newRow("314") << 314 << "CMD_GET_PRESET_NAME";
        QTest::newRow("403") << 403 << "CMD_GET_PEOPLE_COUNT";
        QTest::newRow("513") << 513 << "CMD_GET_PRESET_IMAGE";
        QTest::newRow("607") << 607 << "CMD_STOP_KSC_VIDEO";
        QTest::newRow("624") << 624 << "CMD_GET_KESPA_ISUE1";
        QTest::newRow("705") << 705 << "CMD_SET_BT_LINK_STATE";
        QTest::newRow("803") << 803 << "CMD_GET_PTZLINK";
        QTest::newRow("810") << 810 << "CMD_SET_CAMERACALIBRATING";
        QTest::newRow("819") << 819 << "CMD_SET_WEB_LANGUAGE";
        QTest::newRow("901") << 901 << "CMD_SET_EXIT_DISABLE";
        QTest::newRow("1000") << 1000 << "CMD_EXIT_APP";
        // 19 is the first value after the group 0 to 18. A code without a name is shown as its
        // number, so log lines stay readable for it too.
        QTest::newRow("outside the set") << 19 << "19";
    }
    void commandCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(ZirAgent::commandName(code), name);
    }

    void commandSetIsComplete()
    {
        const QMetaEnum e = QMetaEnum::fromType<ZirAgent::MainAgentCmd>();
        // keyCount() counts names while the loop below counts values. With both at 121, there can
        // be no value outside the groups and no second name for one value.
        QCOMPARE(e.keyCount(), 121);
        // Each group runs without gaps from its first value.
        const QList<QPair<int, int>> groups = {{0, 18},    {100, 108}, {200, 205}, {300, 314},
                                               {400, 403}, {500, 513}, {600, 624}, {700, 705},
                                               {800, 819}, {900, 901}, {1000, 1000}};
        int total = 0;
        for (const auto &g : groups) {
            for (int v = g.first; v <= g.second; ++v, ++total)
                QVERIFY2(e.valueToKey(v), qPrintable(QString::number(v)));
            // The value right after a group must be free, for example 19 after 18 or 109 after
            // 108. Extending a group therefore fails here until its range is updated.
            QVERIFY(!e.valueToKey(g.second + 1));
        }
        QCOMPARE(total, 121);
    }

    void parameterFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");
        // A command without parameters still has one field, so code that reads field 0 gets empty
        // text.
        QTest::newRow("empty text is one empty field") << "" << QStringList{""};
        QTest::newRow("adjacent commas") << "ab,,cd" << QStringList{"ab", "", "cd"};
        QTest::newRow("trailing comma") << "id," << QStringList{"id", ""};
        QTest::newRow("no blanks trimmed") << " a ,b" << QStringList{" a ", "b"};
    }
    void parameterFields()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        QCOMPARE(CommandText::split(text), fields);
        // fields.size() is one past the last index; reading there must give empty text, so callers
        // may ask for optional trailing fields without checking the count.
        QCOMPARE(CommandText::field(fields, fields.size()), QString());
    }

    void joiningRefusesSeparatorInField()
    {
        QString text = "unchanged";
        // A comma inside a field would come back from split() as two fields and shift those after
        // it. join() therefore refuses, and leaves the output text untouched.
        QVERIFY(!CommandText::join({"id", "a,b"}, &text));
        QCOMPARE(text, QString("unchanged"));
        QVERIFY(CommandText::join({"id", "", "3"}, &text));
        QCOMPARE(text, QString("id,,3"));
        QCOMPARE(CommandText::toNumber("42"), 42);
        // The whole text has to be a number: "4x" gives 0 and not 4. A failed conversion thus
        // looks the same as a real 0.
        QCOMPARE(CommandText::toNumber("4x"), 0);
        QCOMPARE(CommandText::toNumber(""), 0);
    }

    void workerCallGetsTheAnswer()
    {
        executor->answer(ZirAgent::CMD_GET_HOTKEY, [](const QString &p) { return "mode:" + p; });
        WorkerCall call;
        // The last two arguments are the polling interval and the timeout in milliseconds. An
        // interval above 0 is what makes a worker wait for the answer.
        call.start(agent.get(), ZirAgent::CMD_GET_HOTKEY, "x1", 1, 3000);
        QVERIFY(call.finish());
        QCOMPARE(call.result, QString("mode:x1"));
        QCOMPARE(call.outcome, Outcome::Answered);
        QCOMPARE(executor->received.size(), 1);
        // The enum value is cast to int so that the pair has the same type as the entries the
        // executor records.
        QCOMPARE(executor->received.at(0), qMakePair(int(ZirAgent::CMD_GET_HOTKEY), QString("x1")));
        QCOMPARE(LogCapture::matching("[agent]send:"), QStringList{"[agent]send: CMD_GET_HOTKEY;x1"});
        QCOMPARE(LogCapture::matching("[agent]recv:"), QStringList{"[agent]recv: CMD_GET_HOTKEY;mode:x1"});
        // Timeout messages begin with this text, so an empty list shows that the wait ended by the
        // answer.
        QVERIFY(LogCapture::matching("[agent]command").isEmpty());
    }

    void workerCallTimesOutWithoutAnswer()
    {
        WorkerCall call;
        call.start(agent.get(), ZirAgent::CMD_GET_MIC_LEVEL, "cam1", 1, 3000);
        // No answer was registered, so the wait can end only by time, which is why the clock is
        // handed over here and not in the test above.
        QVERIFY(call.finish(&clock));
        QCOMPARE(call.result, QString());
        QCOMPARE(call.outcome, Outcome::TimedOut);
        // A timeout ends the waiting, not the command: the executor did receive it.
        QCOMPARE(executor->received.size(), 1);
        QCOMPARE(LogCapture::matching("[agent]command"),
                 QStringList{"[agent]command CMD_GET_MIC_LEVEL is timeout!(3000 msec)"});
    }

    void emptyAnswerCountsAsNoAnswer()
    {
        // Waiting ends on non-empty text, so an executor that answers with nothing looks to the
        // caller like one that did not answer.
        executor->answer(ZirAgent::CMD_GET_HOTKEY, QString());
        WorkerCall call;
        call.start(agent.get(), ZirAgent::CMD_GET_HOTKEY, "", 1, 3000);
        QVERIFY(call.finish(&clock));
        QCOMPARE(call.result, QString());
        QCOMPARE(call.outcome, Outcome::TimedOut);
        QCOMPARE(LogCapture::matching("[agent]command").size(), 1);
    }

    void workerCallWithIntervalZeroGetsEmptyText()
    {
        executor->answer(ZirAgent::CMD_GET_HOTKEY, "2");
        WorkerCall call;
        call.start(agent.get(), ZirAgent::CMD_GET_HOTKEY, "", 0, 3000);
        // With interval 0 the worker may return before the GUI thread has run the queued command,
        // so the check of the executor below has to retry while events run.
        QVERIFY(call.finish());
        QCOMPARE(call.result, QString());
        QCOMPARE(call.outcome, Outcome::NotWaited);
        // The command was still run and its answer kept in its slot.
        QTRY_COMPARE(executor->received.size(), 1);
        QCOMPARE(agent->reply(ZirAgent::CMD_GET_HOTKEY), QString("2"));
        QVERIFY(LogCapture::matching("[agent]command").isEmpty());
    }

    void guiThreadCallWithIntervalZeroGetsInlineAnswer()
    {
        executor->answer(ZirAgent::CMD_GET_HOTKEY, "1");
        Outcome outcome;
        // On the GUI thread the executor runs inside this call, so its answer is already there on
        // return even though nothing waits. The same call from a worker gives empty text.
        QCOMPARE(agent->runCommand(ZirAgent::CMD_GET_HOTKEY, "", 0, 3000, &outcome), QString("1"));
        QCOMPARE(outcome, Outcome::Answered);
    }

    void busyGuard_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<bool>("serverUpdate");
        QTest::addColumn<bool>("sent");
        // While busy, the record of a single camera is let through; the other four commands in
        // this group are dropped.
        QTest::newRow("camera record passes") << int(ZirAgent::CMD_GET_ZIR_INFO) << false << true;
        QTest::newRow("camera list dropped") << int(ZirAgent::CMD_GET_ALLCAM_INFO) << false << false;
        QTest::newRow("app info dropped") << int(ZirAgent::CMD_GET_APP_INFO) << false << false;
        QTest::newRow("usb command dropped") << int(ZirAgent::CMD_SET_USB_COMMAND) << false << false;
        QTest::newRow("pairing dropped") << int(ZirAgent::CMD_CONNECT_VANTOR) << false << false;
        // The server update flag lifts the guard for the listed commands although the agent still
        // counts as busy.
        QTest::newRow("server update: list sent") << int(ZirAgent::CMD_GET_ALLCAM_INFO) << true << true;
        QTest::newRow("server update: app info sent") << int(ZirAgent::CMD_GET_APP_INFO) << true << true;
        QTest::newRow("server update: record sent") << int(ZirAgent::CMD_GET_ZIR_INFO) << true << true;
    }
    void busyGuard()
    {
        QFETCH(int, cmd);
        QFETCH(bool, serverUpdate);
        QFETCH(bool, sent);
        QSignalSpy pairing(agent.get(), &ZirAgent::ConnectToVantor);
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "BUSY");
        QVERIFY(agent->isBusy());
        agent->setServerFwUpdate(serverUpdate);
        executor->answer(cmd, "answer");
        // Going busy can itself log a line starting with "[agent]Orbicon is busy", which would be
        // counted along with the drop message checked below.
        LogCapture::clear();
        Outcome outcome;
        const QString result = agent->runCommand(cmd, "p", 0, 3000, &outcome);
        // Pairing leaves through a signal and the other commands through the executor, so the two
        // counts are added to tell whether the command got out by either way.
        const int reached = executor->received.size() + pairing.size();
        QCOMPARE(reached, sent ? 1 : 0);
        if (sent) {
            QCOMPARE(outcome, cmd == ZirAgent::CMD_CONNECT_VANTOR ? Outcome::NotWaited : Outcome::Answered);
            QVERIFY(LogCapture::matching("[agent]Orbicon is busy").isEmpty());
        } else {
            QCOMPARE(result, QString());
            // The result is empty for a timeout as well; the outcome is what tells a dropped
            // command from one that was sent and not answered.
            QCOMPARE(outcome, Outcome::Dropped);
            QCOMPARE(LogCapture::matching("[agent]Orbicon is busy"),
                     QStringList{"[agent]Orbicon is busy, drop command " + QString::number(cmd)});
            QVERIFY(LogCapture::matching("[agent]send:").isEmpty());
        }
    }

    void readyEndsBusy()
    {
        // UPDATING sets the busy state just as BUSY does in the test above.
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "UPDATING");
        QVERIFY(agent->isBusy());
        QVERIFY(LogCapture::lines().contains("[agent]Orbicon is busy."));
        agent->receiveCmdFromManager(ZirAgent::CMD_NOTE_APP_STAT, "READY");
        QVERIFY(!agent->isBusy());
        QVERIFY(LogCapture::lines().contains("[agent]Orbicon is ready."));
        // This command is dropped while busy, so its arrival at the executor shows that READY has
        // lifted the guard.
        agent->runCommand(ZirAgent::CMD_GET_APP_INFO, "", 0, 3000);
        QCOMPARE(executor->received.size(), 1);
    }

    void closeFunctionWaitsTenSeconds_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("timeoutLine");
        // The third field selects the long wait. The call itself passes interval 0 and 3000 ms,
        // yet it must wait, and for 10000 ms.
        QTest::newRow("sys_close_func") << "cam1,HIDO,sys_close_func,1"
                                        << "[agent]command CMD_SET_USB_COMMAND is timeout!(10000 msec)";
        // The field is compared as a whole, so a longer option that merely begins the same way
        // keeps the caller's own values and does not wait.
        QTest::newRow("other option") << "cam1,HIDO,sys_close_funcx,1" << "";
        // The option name counts only in third place; here it is the second of two fields.
        QTest::newRow("fewer fields") << "cam1,sys_close_func" << "";
    }
    void closeFunctionWaitsTenSeconds()
    {
        QFETCH(QString, params);
        QFETCH(QString, timeoutLine);
        WorkerCall call;
        call.start(agent.get(), ZirAgent::CMD_SET_USB_COMMAND, params, 0, 3000);
        QVERIFY(call.finish(&clock, 250));
        QCOMPARE(call.result, QString());
        QCOMPARE(LogCapture::matching("[agent]command"),
                 timeoutLine.isEmpty() ? QStringList() : QStringList{timeoutLine});
        QCOMPARE(call.outcome, timeoutLine.isEmpty() ? Outcome::NotWaited : Outcome::TimedOut);
    }

    void closeFunctionAnswerEndsTheWait()
    {
        executor->answer(ZirAgent::CMD_SET_USB_COMMAND, "SUCCESS");
        WorkerCall call;
        call.start(agent.get(), ZirAgent::CMD_SET_USB_COMMAND, "cam1,HIDO,sys_close_func,1", 0, 3000);
        // The clock is left out: the answer must end the ten-second wait by itself. The result is
        // returned despite interval 0, unlike for other commands from a worker.
        QVERIFY(call.finish());
        QCOMPARE(call.result, QString("SUCCESS"));
    }

    void concurrentWaitersGetTheirOwnAnswers()
    {
        executor->answer(ZirAgent::CMD_GET_USB_COMMAND, [](const QString &p) { return "value of " + p; });
        WorkerCall first, second;
        first.start(agent.get(), ZirAgent::CMD_GET_USB_COMMAND, "camA,UVC,9", 1, 3000);
        second.start(agent.get(), ZirAgent::CMD_GET_USB_COMMAND, "camB,UVC,9", 1, 3000);
        // Both are sent before the GUI thread runs either command.
        QElapsedTimer guard;
        guard.start();
        // Sleeping instead of processing events keeps the GUI thread from running the first
        // command before the second caller is registered. The five-second guard turns a missing
        // waiter into a failed check instead of a hang.
        while (agent->waiterCount(ZirAgent::CMD_GET_USB_COMMAND) < 2 && guard.elapsed() < 5000)
            QThread::msleep(1);
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        // Both callers wait on one code, so a single shared slot would give them the same text;
        // the parameters echoed in the answers reveal a mix-up.
        QCOMPARE(first.result, QString("value of camA,UVC,9"));
        QCOMPARE(second.result, QString("value of camB,UVC,9"));
    }

    void manyCallersOfOneCodeEachGetTheirOwn()
    {
        // Web requests for several cameras at once, all on one code.
        executor->answer(ZirAgent::CMD_GET_ZIR_PTZ_VALUE, [](const QString &p) { return p + ",1,2,3"; });
        constexpr int kThreads = 6;
        constexpr int kCalls = 25;
        // Sized before the threads start, so the outer vector does not move while they run. Each
        // thread appends to its own element and needs no lock.
        QVector<QStringList> results(kThreads);
        QList<QThread *> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it, and results by
            // reference because the lists are read here after the threads have ended.
            threads << QThread::create([this, t, &results]() {
                for (int i = 0; i < kCalls; ++i)
                    results[t] << agent->runCommand(ZirAgent::CMD_GET_ZIR_PTZ_VALUE,
                                                    QString("cam%1-%2").arg(t).arg(i), 1, 3000);
            });
            threads.last()->start();
        }
        QElapsedTimer guard;
        guard.start();
        auto allDone = [&]() {
            return std::all_of(threads.cbegin(), threads.cend(), [](QThread *th) { return th->isFinished(); });
        };
        // The commands run on this thread, so it must keep processing events. A plain wait() at
        // this point would block the very thread that the workers are waiting for.
        while (!allDone() && guard.elapsed() < 20000)
            QCoreApplication::processEvents();
        QVERIFY(allDone());
        for (int t = 0; t < kThreads; ++t) {
            // The thread is joined before its list is read and before the object is deleted.
            threads.at(t)->wait();
            delete threads.at(t);
            QCOMPARE(results.at(t).size(), kCalls);
            // Thread 2 must find "cam2-7,1,2,3" at index 7: its own answer, in the order of its
            // calls.
            for (int i = 0; i < kCalls; ++i)
                QCOMPARE(results.at(t).at(i), QString("cam%1-%2,1,2,3").arg(t).arg(i));
        }
        // 6 * 25 = 150 commands: equal codes must not be merged while one of them is still
        // waiting.
        QCOMPARE(executor->received.size(), kThreads * kCalls);
    }

    void waiterDoesNotTakeAnotherCallersAnswer()
    {
        // Only the first camera answers; the second caller must not read the
        // first one's value as its own.
        executor->answer(ZirAgent::CMD_GET_MIC_LEVEL, [](const QString &p) {
            if (p == "camA")
                return QString("7");
            return QString();
        });
        WorkerCall first, second;
        first.start(agent.get(), ZirAgent::CMD_GET_MIC_LEVEL, "camA", 1, 3000);
        QElapsedTimer guard;
        guard.start();
        // The second caller starts only once the first is registered, which fixes the order: camA
        // is asked first and its answer arrives while camB is waiting.
        while (agent->waiterCount(ZirAgent::CMD_GET_MIC_LEVEL) < 1 && guard.elapsed() < 5000)
            QThread::msleep(1);
        second.start(agent.get(), ZirAgent::CMD_GET_MIC_LEVEL, "camB", 1, 3000);
        while (agent->waiterCount(ZirAgent::CMD_GET_MIC_LEVEL) < 2 && guard.elapsed() < 5000)
            QThread::msleep(1);
        // Finished without the clock, so the first caller has to get its answer. Time is brought
        // in only for the second one, which has none coming.
        QVERIFY(first.finish());
        QCOMPARE(first.result, QString("7"));
        QVERIFY(second.finish(&clock));
        QCOMPARE(second.result, QString());
        QCOMPARE(second.outcome, Outcome::TimedOut);
    }

    void otherCodeDoesNotEndAWait()
    {
        // A camera list answered meanwhile on the GUI thread.
        executor->answer(ZirAgent::CMD_GET_ALLCAM_INFO, "list");
        WorkerCall call;
        call.start(agent.get(), ZirAgent::CMD_GET_MIC_LEVEL, "cam1", 1, 3000);
        QElapsedTimer guard;
        guard.start();
        // Once the executor has the command, it has been sent and is still unanswered, which is
        // the state the next call has to meet.
        while (executor->received.isEmpty() && guard.elapsed() < 5000)
            QCoreApplication::processEvents();
        agent->runCommand(ZirAgent::CMD_GET_ALLCAM_INFO, "", 0, 3000);
        // The answer "list" belongs to another code, so the waiter must still be registered. The
        // "55" sent next under its own code is what ends the wait.
        QCOMPARE(agent->waiterCount(ZirAgent::CMD_GET_MIC_LEVEL), 1);
        agent->receiveCmdFromManager(ZirAgent::CMD_GET_MIC_LEVEL, "55");
        QVERIFY(call.finish());
        QCOMPARE(call.result, QString("55"));
    }

    void lateAnswerReachesTheWaiter()
    {
        // An answer sent after the handler returned (a worker's answer).
        WorkerCall call;
        call.start(agent.get(), ZirAgent::CMD_GET_APP_LOG, "", 100, 30000);
        QElapsedTimer guard;
        guard.start();
        // Lets the handler run and return without an answer, so the text sent below reaches a
        // caller that is already waiting.
        while (executor->received.isEmpty() && guard.elapsed() < 5000)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        agent->receiveCmdFromManager(ZirAgent::CMD_GET_APP_LOG, "/docs/info.zip");
        QVERIFY(call.finish());
        QCOMPARE(call.result, QString("/docs/info.zip"));
    }

    void emptyUsbAnswerBecomesNoResult_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("stored");
        // The replacement text is not empty, so it ends the wait at once. Without it the caller
        // would sit through the full timeout for an answer that has in fact come.
        QTest::newRow("105 empty") << int(ZirAgent::CMD_GET_USB_COMMAND) << "" << "ERROR_WITH_NORESULT";
        QTest::newRow("106 empty") << int(ZirAgent::CMD_GET_OPTIONSTR_COMMAND) << "" << "ERROR_WITH_NORESULT";
        QTest::newRow("105 value") << int(ZirAgent::CMD_GET_USB_COMMAND) << "12" << "12";
        // The replacement applies to 105 and 106 alone. An empty 104 answer stays empty, and the
        // caller runs into the timeout.
        QTest::newRow("104 empty stays empty") << int(ZirAgent::CMD_SET_USB_COMMAND) << "" << "";
    }
    void emptyUsbAnswerBecomesNoResult()
    {
        QFETCH(int, cmd);
        QFETCH(QString, answer);
        QFETCH(QString, stored);
        executor->answer(cmd, answer);
        WorkerCall call;
        call.start(agent.get(), cmd, "cam1,UVC,9", 1, 3000);
        // The clock is passed for the sake of the 104 row, the one that cannot finish by an
        // answer.
        QVERIFY(call.finish(&clock));
        QCOMPARE(call.result, stored);
        QCOMPARE(agent->reply(cmd), stored);
    }

    void answersThatAreNotStored_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<bool>("stored");
        QTest::newRow("606 answer (of 607)") << int(ZirAgent::CMD_START_KSC_VIDEO) << false;
        QTest::newRow("610 answer (of 611)") << int(ZirAgent::CMD_START_SG_VIDEO) << false;
        QTest::newRow("app state") << int(ZirAgent::CMD_NOTE_APP_STAT) << false;
        // A code outside the enum must be ignored on arrival, and reply() must give empty text for
        // it.
        QTest::newRow("unknown code") << 4711 << false;
        QTest::newRow("819") << int(ZirAgent::CMD_SET_WEB_LANGUAGE) << true;
        QTest::newRow("803") << int(ZirAgent::CMD_GET_PTZLINK) << true;
        QTest::newRow("900 pairing answer") << int(ZirAgent::CMD_CONNECT_VANTOR) << true;
        QTest::newRow("608") << int(ZirAgent::CMD_START_SG) << true;
    }
    void answersThatAreNotStored()
    {
        QFETCH(int, cmd);
        QFETCH(bool, stored);
        // The text is "READY" for every row because it is also a valid app state, so the app-state
        // row is not refused merely for an unknown text.
        agent->receiveCmdFromManager(cmd, "READY");
        QCOMPARE(agent->reply(cmd), stored ? QString("READY") : QString());
    }

    void secretTextsStayOutOfTheLog_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<QString>("line");
        // The code name and the semicolon stay in the line and the text after them is left out, so
        // the log still shows which command was sent.
        QTest::newRow("600") << int(ZirAgent::CMD_START_VC) << "[agent]send: CMD_START_VC;";
        QTest::newRow("612") << int(ZirAgent::CMD_START_SD) << "[agent]send: CMD_START_SD;";
        QTest::newRow("801") << int(ZirAgent::CMD_SET_ADD_PTZLINK) << "[agent]send: CMD_SET_ADD_PTZLINK;";
        QTest::newRow("802") << int(ZirAgent::CMD_SET_UPDATE_PTZLINK) << "[agent]send: CMD_SET_UPDATE_PTZLINK;";
        QTest::newRow("900") << int(ZirAgent::CMD_CONNECT_VANTOR) << "[agent]send: CMD_CONNECT_VANTOR;";
        // The counterpart: for a code not treated as secret the same text is logged in full, which
        // shows that the choice goes by code and not by what the text looks like.
        QTest::newRow("6 keeps text") << int(ZirAgent::CMD_GET_HOTKEY) << "[agent]send: CMD_GET_HOTKEY;rtsp://u:pw@h";
    }
    void secretTextsStayOutOfTheLog()
    {
        QFETCH(int, cmd);
        QFETCH(QString, line);
        agent->runCommand(cmd, "rtsp://u:pw@h", 0, 3000);
        QCOMPARE(LogCapture::matching("[agent]send:"), QStringList{line});
    }

    void linkListAnswerStaysOutOfTheLog()
    {
        agent->receiveCmdFromManager(ZirAgent::CMD_GET_PTZLINK, "cam,admin,secret");
        QCOMPARE(LogCapture::matching("[agent]recv:"), QStringList{"[agent]recv: CMD_GET_PTZLINK;"});
        // Only the log line is shortened; the slot keeps the full answer, since callers need it.
        QCOMPARE(agent->reply(ZirAgent::CMD_GET_PTZLINK), QString("cam,admin,secret"));
    }

    void pairingGoesToTheServerLinkNotTheExecutor()
    {
        QSignalSpy pairing(agent.get(), &ZirAgent::ConnectToVantor);
        // The pairing link answers under 900 when it has the server's reply.
        connect(agent.get(), &ZirAgent::ConnectToVantor, agent.get(), [this](const QString &) {
            agent->receiveCmdFromManager(ZirAgent::CMD_CONNECT_VANTOR, "SendRequestCompleted");
        });
        WorkerCall call;
        // Pairing takes a different way out but waits like other commands: the answer given under
        // the same code ends the call.
        call.start(agent.get(), ZirAgent::CMD_CONNECT_VANTOR, "{\"IP\":\"10.0.0.2\",\"Port\":80}", 1, 3000);
        QVERIFY(call.finish());
        QCOMPARE(call.result, QString("SendRequestCompleted"));
        QCOMPARE(pairing.size(), 1);
        QCOMPARE(pairing.at(0).at(0).toString(), QString("{\"IP\":\"10.0.0.2\",\"Port\":80}"));
        QVERIFY(executor->received.isEmpty());
    }

    void videoStopNotification()
    {
        QSignalSpy stopped(agent.get(), &ZirAgent::videoStopToVnt);
        // Stream 0 starts out stopped: nothing to tell.
        agent->receiveCmdFromManager(ZirAgent::CMD_RUN_VIDEO_STOP, "");
        QCOMPARE(stopped.size(), 0);
    }

    void settingAnswersGoToTheServerLink()
    {
        QSignalSpy html(agent.get(), &ZirAgent::getSettingHtml);
        QSignalSpy result(agent.get(), &ZirAgent::setSettingResult);
        agent->receiveCmdFromManager(ZirAgent::CMD_GEN_SETTING_HTML, "<div/>");
        agent->receiveCmdFromManager(ZirAgent::CMD_RUN_FACTORY_DEFAULT, "SUCCESS");
        QCOMPARE(html.size(), 1);
        QCOMPARE(html.at(0).at(0).toString(), QString("<div/>"));
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).toString(), QString("SUCCESS"));
        // Passing the answer on by signal does not replace storing it, so callers that read the
        // slot still find it.
        QCOMPARE(agent->reply(ZirAgent::CMD_GEN_SETTING_HTML), QString("<div/>"));
        QCOMPARE(agent->reply(ZirAgent::CMD_RUN_FACTORY_DEFAULT), QString("SUCCESS"));
    }

    void sendingEmptiesTheSlot()
    {
        agent->receiveCmdFromManager(ZirAgent::CMD_GET_HOTKEY, "old");
        QCOMPARE(agent->reply(ZirAgent::CMD_GET_HOTKEY), QString("old"));
        // No answer is registered, so an empty slot afterwards shows that sending itself clears
        // it. Otherwise a later caller could take "old" for the answer to its own command.
        agent->runCommand(ZirAgent::CMD_GET_HOTKEY, "", 0, 3000);
        QCOMPARE(agent->reply(ZirAgent::CMD_GET_HOTKEY), QString());
    }

    void initialQueries()
    {
        executor->answer(ZirAgent::CMD_GET_APP_INFO, "1.2.3");
        executor->answer(ZirAgent::CMD_GET_VC_INSTALLED, "15");
        agent->loadInitialInfo();
        QCOMPARE(agent->getAppInfo(), QString("1.2.3"));
        // The answer arrives as the text "15" and is kept as a number.
        QCOMPARE(agent->getVcInstalled(), 15);
        // The third command is the camera list. It gets no answer here, and the start-up queries
        // must get through without one.
        QCOMPARE(executor->received.size(), 3);
        QCOMPARE(executor->received.at(2).first, int(ZirAgent::CMD_GET_ALLCAM_INFO));
    }

    void processWideBridgeLivesOnTheGuiThread()
    {
        ZirAgent *fromWorker = nullptr;
        // The bridge is asked for from a worker on purpose: a QObject belongs to the thread that
        // creates it, and one left with this worker would have no event loop once the worker ends.
        QThread *worker = QThread::create([&fromWorker]() { fromWorker = ZirAgent::instance(); });
        worker->start();
        // Joined before fromWorker is read, so the pointer written by the worker is visible here.
        worker->wait();
        delete worker;
        QVERIFY(fromWorker);
        QCOMPARE(ZirAgent::instance(), fromWorker);
        QCOMPARE(fromWorker->thread(), QCoreApplication::instance()->thread());
    }

    void updatedMarkerIsTakenOnce()
    {
        const QString marker = ZirAgent::updatedFlagPath();
        QVERIFY(QDir().mkpath(QFileInfo(marker).path()));
        {
            // The inner block closes the file before an agent looks for it; on Windows a file that
            // is still open could not be removed.
            QFile f(marker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The fixture's agent was built before the marker existed, so new ones are made here. The
        // first must report the marker and remove it, and the second, like the next start of the
        // program, must find nothing.
        ZirAgent first;
        QCOMPARE(first.getAppUpdatedFlag(), 1);
        QVERIFY(!QFile::exists(marker));
        QVERIFY(LogCapture::lines().contains("[agent]updated flag is found!"));
        ZirAgent second;
        QCOMPARE(second.getAppUpdatedFlag(), 0);
    }
};

// As the Q_OBJECT class is defined in this .cpp, its moc output is included after it; without that
// the slots could not be found or linked.
ORBICON_TEST_MAIN(TestZirAgent)
#include "tst_zir_agent.moc"
