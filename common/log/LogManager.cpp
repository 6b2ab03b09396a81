/*
 * Keeps standard error pointed at one of four numbered files. The first successful pass of
 * redirectLogToDocuments looks for a file with room, and later passes move on when the current one
 * is over a limit. Index and chosen flag are shared under one mutex. initialize must have made the
 * folder, or the files cannot be created.
 */
#include "LogManager.h"

#include "MessageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextCodec>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_lock;
int g_index = 0;
bool g_indexChosen = false;

QString pathAt(int index)
{
    return logFolderPath() + QStringLiteral("/VedURILog_%1.txt").arg(index);
}

bool touch(const QString &path, bool truncate)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | (truncate ? QIODevice::Truncate : QIODevice::Append));
}

// The size is tested first because counting lines reads the whole file.
bool overLimit(const QString &path, bool countLines)
{
    return QFileInfo(path).size() > LogManager::kSizeLimit
        || (countLines && LogManager::lineCount(path) > LogManager::kLineLimit);
}

void reopenStderr(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // On failure standard error stays on its former file.
    if (fd < 0)
        return;
    ::fchmod(fd, 0600); // the user's alone, a file of an older run included
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

} // namespace

// Counts breaks plus one: "a\nb\n" gives 3, and a CR LF pair counts as two breaks.
int LogManager::lineCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = f.readAll();
    QTextCodec::ConverterState conv;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &conv);
    if (conv.invalidChars > 0)
        return 0;
    int parts = 1;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029)
            ++parts;
    }
    return parts;
}

void LogManager::initialize()
{
    QDir().mkpath(logFolderPath());
    const QString shared = logFolderPath() + QStringLiteral("/VedURILog.txt");
    if (QFile::exists(shared))
        QFile::remove(shared);
}

void LogManager::redirectLogToDocuments()
{
    QMutexLocker lock(&g_lock);
    if (!g_indexChosen) {
        if (!touch(pathAt(g_index), false))
            return;
        // The line count is taken of the first file only.
        const bool firstOverLines = lineCount(pathAt(g_index)) > kLineLimit;
        bool opened = true;
        // If file 0 holds 5,000,000 bytes and file 1 is small, 1 is chosen. Index 3 is taken
        // whatever its size; the next pass rotates it if needed.
        while (g_index < 3 && (QFileInfo(pathAt(g_index)).size() >= kSizeLimit || firstOverLines)) {
            ++g_index;
            opened = touch(pathAt(g_index), false);
        }
        g_indexChosen = true;
        if (!opened)
            return;
    } else {
        if (!QFileInfo::exists(pathAt(g_index)) && !touch(pathAt(g_index), false))
            return;
        if (overLimit(pathAt(g_index), true)) {
            // After 3 comes 0, whose old content is truncated.
            g_index = (g_index + 1) % 4;
            if (!touch(pathAt(g_index), true))
                return;
        }
    }
    // Reopening on each pass moves standard error to the new file when the old one was deleted
    // meanwhile.
    reopenStderr(pathAt(g_index));
}

int LogManager::currentIndex()
{
    QMutexLocker lock(&g_lock);
    return g_index;
}

void LogManager::resetForNewRun()
{
    QMutexLocker lock(&g_lock);
    g_index = 0;
    g_indexChosen = false;
}
