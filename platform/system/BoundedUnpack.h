#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs an unpacking tool (by absolute path, an argument list) with a byte
// budget: the kernel's file-size limit stops any file past the budget, and
// the folder the tool writes into is measured while it runs, so a package
// whose data inflates past what it declared is stopped while it is written.
// Blocks the calling thread; any thread.
class BoundedUnpack
{
public:
    enum class Result { Done, NotStarted, Failed, TooLarge, TimedOut };

    struct Run
    {
        Result result = Result::NotStarted;
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };

    // environment: the tool's whole environment; null for this process's
    // (with LC_ALL=C either way).
    static Run run(const QString &program, const QStringList &arguments, const QString &folder, qint64 budget,
                   int timeLimitMs, const QProcessEnvironment *environment = nullptr);
    // What the regular files under folder hold, links not followed.
    static qint64 bytesUnder(const QString &folder);
    // The failure as a short text for the logs and the status.
    static QString describe(const Run &run);
};
