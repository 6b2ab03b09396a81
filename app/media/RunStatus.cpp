/*
 * Polls folder counts on its own thread and publishes a percentage through an atomic that other
 * threads may read. Parameters and the staging source are plain members, so set them before start.
 */
#include "RunStatus.h"

#include "LogCategories.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace {

int entryCount(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*")},
                                      QDir::Files | QDir::Dirs | QDir::Drives | QDir::NoSymLinks | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

RunStatus::RunStatus(QObject *parent)
    : QThread(parent)
{
}

void RunStatus::setParms(const QString &path, const QString &dstPath, int expectedEntries)
{
    pathStatus = path;
    dstPathStatus = dstPath;
    expected = expectedEntries;
    // Cleared here so the object can be started again after a stop; the old percentage stays until
    // resetProgress or the next pass.
    stopRequested = false;
    qCDebug(lcMedia).noquote() << QStringLiteral("RunStatus :: pathStatus = %1, dstPathStatus = %2").arg(path, dstPath);
}

int RunStatus::computeProgress(const QString &dstPath, int expectedEntries)
{
    if (expectedEntries <= 0)
        return 0;
    const QDir dst(dstPath);
    // With 6 expected and 3, 2 and 1 entries present, the terms are 50, 33 and 16, so the result
    // is 99.
    return entryCount(dstPath) * 100 / expectedEntries +
           entryCount(dst.filePath(QStringLiteral("onnx"))) * 100 / expectedEntries +
           entryCount(dst.filePath(QStringLiteral("yolo"))) * 100 / expectedEntries;
}

// The loop sees this after its current pause, so the thread ends up to about 100 ms later.
void RunStatus::onStopGetStatus() { stopRequested = true; }

void RunStatus::run()
{
    qCDebug(lcMedia) << "Thread ~ RunStatus()";
    while (!stopRequested.load()) {
        const QString staging = stagingSource ? stagingSource() : QString();
        if (staging.isEmpty())
            percent = computeProgress(dstPathStatus, expected);
        else
            percent = std::max(percent.load(), std::min(kUnpackingCeiling, computeProgress(staging, expected)));
        // A pause per pass: the count needs no busy loop.
        QThread::msleep(kPassMs);
    }
    qCDebug(lcMedia) << "Thread ~ RunStatus :: exit";
}
