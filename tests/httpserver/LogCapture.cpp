/*
 * Gathers Qt messages in one list guarded by a mutex, because they arrive on whichever thread logs
 * them. The state is shared by the whole file, so just one LogCapture may exist at a time.
 */
#include "LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines << message;
    }
    // Forwarded outside the lock, so a slow handler does not hold up readers of the list.
    if (g_previous && type != QtDebugMsg)
        g_previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    clear();
    g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString &text) const
{
    QMutexLocker lock(&g_mutex);
    for (const QString &line : qAsConst(g_lines))
        if (line.contains(text))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}
