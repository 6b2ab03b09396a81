// The GUI thread's stall meter: blocking calls on the thread show as stalls
// named by the scopes and events open meanwhile; allowed waits stay apart;
// the start-up before the event loop is none; the closing line's form.
#include "GuiStallCheck.h"
#include "GuiStallMeter.h"
#include "GuiStallScope.h"
#include "LogCapture.h"
#include "MeteredApplication.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcStallTest, "orbicon.test.stall")

namespace {

constexpr int kBlockMs = 400;
constexpr int kSettleMs = 200;
// A round trip posted while the block runs sees most of it.
constexpr int kSeenMs = kBlockMs / 2;
// Long enough for a loaded machine to answer a round trip or two.
constexpr int kAnswerMs = 30000;

// Blocks the GUI thread inside a scope once the event loop runs it.
void blockLater(const char *what, GuiStallScope::Allowance allowance, int ms = kBlockMs)
{
    QTimer::singleShot(0, [what, allowance, ms] {
        const GuiStallScope scope("command", what, allowance);
        QThread::msleep(ulong(ms));
    });
}

} // namespace

// Keeps the GUI thread running, not blocked, inside a scope.
void workLater(const char *what, int ms)
{
    QTimer::singleShot(0, [what, ms] {
        const GuiStallScope scope("command", what);
        QElapsedTimer clock;
        clock.start();
        volatile unsigned sink = 0;
        while (clock.elapsed() < ms)
            sink = sink + 1;
    });
}

// A class name of our own, for the event's owner.
class StallingOwner : public QObject
{
    Q_OBJECT
public:
    StallingOwner()
    {
        timer.setSingleShot(true);
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [] { QThread::msleep(ulong(kBlockMs)); });
    }
    QTimer timer {this};
};

class TestGuiStallMeter : public QObject
{
    Q_OBJECT

private slots:
    void blockingCallIsTheLongestStallNamedByItsScopes();
    void allowedWaitIsKeptApart();
    void aWaitIsBlockedWorkIsNot();
    void startUpBeforeTheLoopIsNoStall();
    void eventsAreNamedByReceiverAndOwner();
    void scopesDoNothingWithoutAMeter();
    void environmentTurnsItOn();
    void theTestsReadTheLinesItWrites();
};

void TestGuiStallMeter::blockingCallIsTheLongestStallNamedByItsScopes()
{
    LogCapture log;
    GuiStallMeter meter(lcStallTest);
    QTest::qWait(kSettleMs);
    blockLater("CMD_BLOCKING", GuiStallScope::Counted);
    QTRY_VERIFY_WITH_TIMEOUT(meter.longest().ms >= kSeenMs, kAnswerMs);
    const GuiStallMeter::Stall stall = meter.longest();
    QVERIFY2(stall.during.contains("command CMD_BLOCKING"), stall.during.constData());
    QVERIFY(!stall.allowed);
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("GUI thread: stall "), kAnswerMs);
    meter.stop();

    const QRegularExpression closing("GUI thread: longest stall (\\d+) ms \\(during (.*)\\)$");
    QStringList closings;
    for (const QString &line : LogCapture::lines())
        if (closing.match(line).hasMatch())
            closings << line;
    QCOMPARE(closings.size(), 1);
    const QRegularExpressionMatch m = closing.match(closings.first());
    QCOMPARE(m.captured(1).toLongLong(), stall.ms);
    QVERIFY2(m.captured(2).contains("command CMD_BLOCKING"), qPrintable(closings.first()));
}

void TestGuiStallMeter::allowedWaitIsKeptApart()
{
    LogCapture log;
    GuiStallMeter meter(lcStallTest);
    QTest::qWait(kSettleMs);
    blockLater("CMD_PROTOCOL_WAIT", GuiStallScope::Allowed);
    QTRY_VERIFY_WITH_TIMEOUT(meter.longestAllowed().ms >= kSeenMs, kAnswerMs);
    QVERIFY(meter.longestAllowed().allowed);
    QVERIFY(meter.longestAllowed().during.contains("command CMD_PROTOCOL_WAIT"));
    QVERIFY2(!meter.longest().during.contains("CMD_PROTOCOL_WAIT"), meter.longest().during.constData());
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("GUI thread: allowed stall "), kAnswerMs);
    meter.stop();
    QVERIFY(LogCapture::contains("GUI thread: longest allowed stall "));
}

void TestGuiStallMeter::aWaitIsBlockedWorkIsNot()
{
    GuiStallMeter waiting(lcStallTest);
    QTest::qWait(kSettleMs);
    blockLater("CMD_SLEEPS", GuiStallScope::Counted);
    QTRY_VERIFY_WITH_TIMEOUT(waiting.longest().during.contains("CMD_SLEEPS"), kAnswerMs);
    QVERIFY2(waiting.longest().blockedMs >= kSeenMs, QByteArray::number(waiting.longest().blockedMs).constData());
    waiting.stop();

    GuiStallMeter working(lcStallTest);
    QTest::qWait(kSettleMs);
    workLater("CMD_WORKS", kBlockMs);
    QTRY_VERIFY_WITH_TIMEOUT(working.longest().during.contains("CMD_WORKS"), kAnswerMs);
    QVERIFY(working.longest().ms >= kSeenMs);
    QVERIFY2(working.longest().blockedMs >= 0 && working.longest().blockedMs < kSeenMs,
             QByteArray::number(working.longest().blockedMs).constData());
}

void TestGuiStallMeter::startUpBeforeTheLoopIsNoStall()
{
    constexpr int kStartUpMs = 3 * kBlockMs;
    GuiStallMeter meter(lcStallTest);
    // The thread is busy before its loop runs, as the program's start is.
    QThread::msleep(ulong(kStartUpMs));
    QTest::qWait(kSettleMs);
    blockLater("CMD_AFTER_START", GuiStallScope::Counted);
    QTRY_VERIFY_WITH_TIMEOUT(meter.longest().during.contains("CMD_AFTER_START"), kAnswerMs);
    QVERIFY2(meter.longest().ms < kStartUpMs, QByteArray::number(meter.longest().ms).constData());
}

void TestGuiStallMeter::eventsAreNamedByReceiverAndOwner()
{
    GuiStallMeter meter(lcStallTest);
    QTest::qWait(kSettleMs);
    StallingOwner owner;
    owner.timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(meter.longest().ms >= kSeenMs, kAnswerMs);
    QVERIFY2(meter.longest().during.contains("Timer to QTimer of StallingOwner"), meter.longest().during.constData());
}

void TestGuiStallMeter::scopesDoNothingWithoutAMeter()
{
    QVERIFY(!GuiStallScope::metering());
    const GuiStallScope::Request request("/list getappstate");
    QVERIFY(GuiStallScope::Request::ofThisThread().isEmpty());
    {
        GuiStallMeter meter(lcStallTest);
        QVERIFY(GuiStallScope::metering());
        const GuiStallScope::Request inner("/list getappstate");
        QCOMPARE(GuiStallScope::Request::ofThisThread(), QByteArray("/list getappstate"));
    }
    QVERIFY(!GuiStallScope::metering());
}

void TestGuiStallMeter::environmentTurnsItOn()
{
    qunsetenv(GuiStallMeter::kEnvironment);
    QVERIFY(!GuiStallMeter::fromEnvironment(lcStallTest));
    qputenv(GuiStallMeter::kEnvironment, "0");
    QVERIFY(!GuiStallMeter::fromEnvironment(lcStallTest));
    qputenv(GuiStallMeter::kEnvironment, "1");
    QVERIFY(GuiStallMeter::fromEnvironment(lcStallTest));
    qunsetenv(GuiStallMeter::kEnvironment);
}

// The process tests' check reads what the program writes: the counted wait
// over the limit with its name, not the allowed one, not work, not the
// closing line.
void TestGuiStallMeter::theTestsReadTheLinesItWrites()
{
    LogCapture log;
    GuiStallMeter meter(lcStallTest);
    QTest::qWait(kSettleMs);
    blockLater("CMD_OVER_LIMIT", GuiStallScope::Counted, 2 * GuiStall::kLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(meter.longest().during.contains("CMD_OVER_LIMIT"), kAnswerMs);
    blockLater("CMD_ASKED_FOR", GuiStallScope::Allowed, 2 * GuiStall::kLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(meter.longestAllowed().during.contains("CMD_ASKED_FOR"), kAnswerMs);
    // Work, not a wait: reported, not counted against the limit.
    workLater("CMD_BUSY_WORK", 3 * GuiStall::kLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("CMD_BUSY_WORK"), kAnswerMs);
    meter.stop();
    if (meter.longest().ms <= GuiStall::kLimitMs)
        QSKIP("the round trip saw less of the block than the limit");

    const QList<GuiStall::Line> lines = GuiStall::lines(LogCapture::lines().join('\n'));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const GuiStall::Line &l) { return l.closing; }));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const GuiStall::Line &l) { return l.allowed; }));
    const QList<GuiStall::Line> over = GuiStall::overLimit(lines);
    QVERIFY(!over.isEmpty());
    for (const GuiStall::Line &line : over) {
        QVERIFY2(line.ms > GuiStall::kLimitMs, qPrintable(line.during));
        QVERIFY2(!line.during.contains("CMD_ASKED_FOR"), qPrintable(line.during));
        QVERIFY2(!line.during.contains("CMD_BUSY_WORK"), qPrintable(line.during));
    }
    QVERIFY(std::any_of(over.cbegin(), over.cend(),
                        [](const GuiStall::Line &l) { return l.during.contains("command CMD_OVER_LIMIT"); }));

    // Without the wait's lines the check lets the test pass; with them it fails it.
    QStringList others;
    for (const QString &line : LogCapture::lines())
        if (!line.contains("CMD_OVER_LIMIT"))
            others << line;
    QCOMPARE(GuiStall::failure(others.join('\n'), GuiStall::currentTest()), QString());
    const QString failure = GuiStall::failure(LogCapture::lines().join('\n'), GuiStall::currentTest());
    QVERIFY2(failure.contains("command CMD_OVER_LIMIT") && failure.contains("blocked"), qPrintable(failure));
    QVERIFY2(!failure.contains("CMD_ASKED_FOR") && !failure.contains("CMD_BUSY_WORK"), qPrintable(failure));
}

int main(int argc, char **argv)
{
    TestEnv::setUp();
    // The program's own application object, which names the events.
    MeteredApplication app(argc, argv);
    TestGuiStallMeter tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestEnv::exec(&tc, argc, argv);
}

#include "tst_guistallmeter.moc"
