/*
 * Keeps standard error on a log file under the documents folder and limits that file's size.
 * redirectLogToDocuments sets this up, and the other two functions are checks to repeat while the
 * process writes. They compare the open descriptor with the file at the path by device and inode,
 * and all three switch files through pointStderrAt.
 */
#include "SharedLog.h"

#include "system/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned long long kSizeLimit = 99999999ULL;

std::string sharedLogPath()
{
    return QFile::encodeName(Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/log/VedURILog.txt"))
        .toStdString();
}

// Swaps standard error onto the file in one step (dup2), so no line of
// another thread falls into a closed descriptor. O_APPEND keeps every
// process's writes at the end, also after the file was emptied or replaced.
bool pointStderrAt(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Sends buffered text to the old target before the switch.
    std::fflush(stderr);
    // The duplicate does not inherit O_CLOEXEC, so standard error stays open across an exec while
    // fd does not.
    const bool ok = ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    return ok;
}

} // namespace

void redirectLogToDocuments()
{
    const std::string path = sharedLogPath();
    struct stat st {};
    // A missing file counts as size 0.
    const unsigned long long size = ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
    std::fprintf(stderr, "========== current log size: %llu\n", size);
    // 99,999,999 bytes still stay; one more and the file goes.
    if (size > kSizeLimit) {
        if (::unlink(path.c_str()) == 0)
            std::fprintf(stderr, "Remove log file success!\n");
        else
            std::fprintf(stderr, "Remove file error: %s\n", std::strerror(errno));
    }
    pointStderrAt(path);
}

bool reopenSharedLogIfRemoved()
{
    struct stat current {};
    // A terminal or pipe is left alone.
    if (::fstat(STDERR_FILENO, &current) != 0 || !S_ISREG(current.st_mode))
        return false;
    const std::string path = sharedLogPath();
    struct stat onDisk {};
    const bool sameFile = ::stat(path.c_str(), &onDisk) == 0 && onDisk.st_dev == current.st_dev
        && onDisk.st_ino == current.st_ino;
    // A link count above zero means the open file still has a name somewhere, perhaps after a
    // rename, so it was not deleted.
    if (sameFile || current.st_nlink != 0)
        return false;
    return pointStderrAt(path);
}

bool enforceSharedLogCap()
{
    struct stat current {};
    if (::fstat(STDERR_FILENO, &current) != 0 || !S_ISREG(current.st_mode)
        || static_cast<unsigned long long>(current.st_size) <= kSizeLimit)
        return false;
    const std::string path = sharedLogPath();
    struct stat onDisk {};
    const bool sameFile = ::stat(path.c_str(), &onDisk) == 0 && onDisk.st_dev == current.st_dev
        && onDisk.st_ino == current.st_ino;
    // A different file at the path may be one another process has just started; unlinking it would
    // lose its lines.
    if (!sameFile)
        return false;
    ::unlink(path.c_str());
    return pointStderrAt(path);
}
