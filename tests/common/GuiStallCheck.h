#pragma once

// Reads the GUI thread's stalls from the application log of a run that had
// ORBICON_STALL_METER=1, and fails the running test when the thread was
// blocked (asleep on a timer, a lock, a process or a reply) longer than
// kLimitMs in one stall outside the allowed waits, naming what ran. A stall
// in which the thread ran (work, or a machine too loaded to give it a
// processor) or waited for the disk (a flush, as long as the machine's disk
// load makes it) is reported, not failed.
//   "GUI thread: stall N ms, blocked B ms, disk D ms (during X)"          one stall, as it ended
//   "GUI thread: allowed stall N ms, blocked B ms, disk D ms (during X)"  a wait the protocol asks for
//   "GUI thread: longest stall N ms (during X)"                           at the program's exit
// With ORBICON_STALL_REPORT naming a file, each check appends the test's
// longest stall there.
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace GuiStall {

constexpr const char *kMeterVariable = "ORBICON_STALL_METER";
constexpr qint64 kLimitMs = 250;

struct Line
{
    qint64 ms = 0;
    qint64 blockedMs = -1; // -1: not known (the closing line, or no /proc)
    qint64 diskMs = -1;
    QString during;
    bool allowed = false;
    bool closing = false; // the longest of a run, written at its exit
};

// Tests whose only failure is a stall of a wait that is being moved off the
// GUI thread: still reported, not failed. "program::test function", and the
// operation; remove an entry once its wait is gone.
struct KnownStall
{
    const char *test;
    const char *operation;
};

inline const QList<KnownStall> &knownStalls()
{
    static const QList<KnownStall> known {
    };
    return known;
}

inline QList<Line> lines(const QString &log)
{
    static const QRegularExpression form(
        QStringLiteral("GUI thread: (stall|allowed stall|longest stall) (\\d+) ms(?:, blocked (-?\\d+) ms)?(?:, disk (-?\\d+) ms)? "
                       "\\(during (.*)\\)\\s*$"));
    QList<Line> found;
    for (const QString &text : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = form.match(text);
        if (!m.hasMatch())
            continue;
        Line line;
        line.ms = m.captured(2).toLongLong();
        line.blockedMs = m.captured(3).isEmpty() ? -1 : m.captured(3).toLongLong();
        line.diskMs = m.captured(4).isEmpty() ? -1 : m.captured(4).toLongLong();
        line.during = m.captured(5);
        line.allowed = m.captured(1) == QLatin1String("allowed stall");
        line.closing = m.captured(1) == QLatin1String("longest stall");
        found << line;
    }
    return found;
}

// The time of a stall that counts: the blocked part where it is known.
inline qint64 waitedMs(const Line &line)
{
    return line.blockedMs >= 0 ? line.blockedMs : line.ms;
}

// The stalls over the limit outside the allowed waits.
inline QList<Line> overLimit(const QList<Line> &all)
{
    QList<Line> over;
    for (const Line &line : all)
        if (!line.allowed && !line.closing && waitedMs(line) > kLimitMs)
            over << line;
    return over;
}

inline QString currentTest()
{
    const char *function = QTest::currentTestFunction();
    return QString::fromUtf8(QTest::currentAppName()).section(QLatin1Char('/'), -1) + QStringLiteral("::")
           + QString::fromUtf8(function ? function : "(no test function)");
}

inline const KnownStall *knownStallOf(const QString &test)
{
    for (const KnownStall &known : knownStalls())
        if (test == QLatin1String(known.test))
            return &known;
    return nullptr;
}

inline void appendToReport(const QString &test, const QList<Line> &all)
{
    const QString file = qEnvironmentVariable("ORBICON_STALL_REPORT");
    if (file.isEmpty() || all.isEmpty())
        return;
    // The closing line only where no stall was long enough for a line of its own.
    Line longest;
    for (const Line &line : all)
        if (!line.allowed && (line.ms > longest.ms || (line.ms == longest.ms && !line.closing)))
            longest = line;
    QFile report(file);
    if (report.open(QIODevice::Append))
        report.write(QStringLiteral("%1\t%2 ms\tblocked %3 ms\tdisk %4 ms\t%5\n")
                         .arg(test)
                         .arg(longest.ms)
                         .arg(longest.blockedMs)
                         .arg(longest.diskMs)
                         .arg(longest.during)
                         .toUtf8());
}

// Why the test fails by the stalls in the log: empty when it does not (none
// over the limit, or only a known stall of this test, which is warned of).
inline QString failure(const QString &log, const QString &test)
{
    const QList<Line> over = overLimit(lines(log));
    if (over.isEmpty())
        return QString();
    QStringList named;
    for (const Line &line : over)
        named << QStringLiteral("%1 ms (blocked %2 ms, disk %3 ms) during %4")
                     .arg(line.ms)
                     .arg(line.blockedMs)
                     .arg(line.diskMs)
                     .arg(line.during);
    const QString message =
        QStringLiteral("the GUI thread was blocked over %1 ms: %2").arg(kLimitMs).arg(named.join("; "));
    if (const KnownStall *known = knownStallOf(test)) {
        qWarning("%s (known: %s)", qPrintable(message), known->operation);
        return QString();
    }
    return message;
}

// Fails the running test on a stall over the limit in the log (or warns,
// outside a test function or after a failure).
inline void check(const QString &log)
{
    const QString test = currentTest();
    appendToReport(test, lines(log));
    const QString message = failure(log, test);
    if (message.isEmpty())
        return;
    if (!QTest::currentTestFunction() || QTest::currentTestFailed()) {
        qWarning("%s", qPrintable(message));
        return;
    }
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
}

} // namespace GuiStall
