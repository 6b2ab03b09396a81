/*
 * Starts the tool in a child whose file-size limit is set before exec, then alternates short waits
 * for its end with measurements of the folder. The limit bounds one file and the measurement
 * bounds the sum, so both are needed: with a budget of 100, two files of 60 each fit the limit of
 * 101 but total 120. Files already in the folder count too, so it should start out empty.
 */
#include "BoundedUnpack.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/resource.h>

namespace {

constexpr int kMeasureMs = 50;
constexpr int kKillWaitMs = 5000;

// The file-size limit is set in the child between fork and exec, where only
// async-signal-safe calls belong.
class LimitedProcess : public QProcess
{
public:
    explicit LimitedProcess(qint64 fileLimit) : limit(fileLimit) {}

protected:
    void setupChildProcess() override
    {
        struct rlimit lim;
        // Soft and hard limit are set together, so an unprivileged tool cannot raise it again.
        lim.rlim_cur = lim.rlim_max = rlim_t(limit);
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // A write past the limit then fails with EFBIG instead of a signal
        // the tool may not expect.
        ::signal(SIGXFSZ, SIG_IGN);
    }

private:
    const qint64 limit;
};

} // namespace

qint64 BoundedUnpack::bytesUnder(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            total += info.size();
    }
    return total;
}

BoundedUnpack::Run BoundedUnpack::run(const QString &program, const QStringList &arguments, const QString &folder,
                                      qint64 budget, int timeLimitMs, const QProcessEnvironment *environment)
{
    // When the tool does not start, only the error text is filled in, leaving NotStarted and exit
    // code -1.
    Run out;
    // One byte past the budget, so a stopped file shows it was cut.
    LimitedProcess process(qMax<qint64>(0, budget) + 1);
    QProcessEnvironment env = environment ? *environment : QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(timeLimitMs)) {
        out.standardError = process.errorString().toLocal8Bit();
        return out;
    }
    // Starting has its own wait of up to timeLimitMs, so the whole call can outlast the limit.
    QElapsedTimer clock;
    clock.start();
    bool tooLarge = false;
    bool timedOut = false;
    while (!process.waitForFinished(kMeasureMs)) {
        // waitForFinished also returns false for a process that has already ended; without this
        // exit the loop could run on to the time limit.
        if (process.state() == QProcess::NotRunning)
            break;
        if (bytesUnder(folder) > budget)
            tooLarge = true;
        else if (clock.elapsed() > timeLimitMs)
            timedOut = true;
        if (tooLarge || timedOut) {
            process.kill();
            process.waitForFinished(kKillWaitMs);
            break;
        }
    }
    out.exitCode = process.exitCode();
    out.standardOutput = process.readAllStandardOutput();
    out.standardError = process.readAllStandardError();
    // Catches a tool that ended between two measurements. A file cut at budget + 1 bytes also
    // counts here, so it is reported as TooLarge rather than Failed.
    if (!tooLarge && bytesUnder(folder) > budget)
        tooLarge = true;
    if (tooLarge)
        out.result = Result::TooLarge;
    else if (timedOut)
        out.result = Result::TimedOut;
    else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        out.result = Result::Failed;
    else
        out.result = Result::Done;
    return out;
}

QString BoundedUnpack::describe(const Run &run)
{
    switch (run.result) {
    case Result::Done: return QString();
    case Result::NotStarted: return QStringLiteral("the unpacking tool did not start");
    case Result::TooLarge: return QStringLiteral("package unpacks past its declared size");
    case Result::TimedOut: return QStringLiteral("unpacking took too long");
    case Result::Failed: break;
    }
    return QStringLiteral("the unpacking tool failed (%1)").arg(run.exitCode);
}
