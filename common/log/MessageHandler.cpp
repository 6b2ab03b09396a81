#include "MessageHandler.h"

#include "IfRemoteLog.h"
#include "LocalClock.h"
#include "SecretMask.h"
#include "system/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxMessageLength = 16383;
constexpr int kLineBufferSize = 16384;
constexpr qint64 kFileSizeLimit = 4194304;
constexpr int kFileCount = 4;
const QString kAgentTag = QStringLiteral("[agent]");
const QString kRemoteTag = QStringLiteral("[remote]");

enum FamilyId : quint8 { AgentFamily, AppFamily };

// One line on its way to a file: the text, and the time it was logged.
struct Entry
{
    FamilyId family;
    LocalClock::Time time;
    QByteArray text;
};

// One family of rotating files. The file stays open; each batch of lines
// asks the kernel once whether it is still there (a removed file or folder
// is made again) and how large it is (another program may have cut it).
struct LogFamily
{
    const char *pattern;
    bool milliseconds;
    QString folder; // resolved when a file is opened
    int index = 0;
    bool indexChosen = false;
    int fd = -1;
    qint64 size = 0;     // of the open file, with what is pending
    QByteArray pending;  // lines not yet handed to the kernel

    LogFamily(const char *p, bool ms) : pattern(p), milliseconds(ms) {}

    QByteArray pathAt(int i) const
    {
        return QFile::encodeName(folder + QLatin1Char('/') + QString::fromLatin1(pattern).arg(i));
    }

    static qint64 sizeOf(const QByteArray &path)
    {
        struct stat st {};
        return ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : 0;
    }

    bool open(bool truncate)
    {
        const QByteArray path = pathAt(index);
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
        fd = ::open(path.constData(), flags, 0600);
        if (fd < 0 && errno == ENOENT && QDir().mkdir(folder))
            fd = ::open(path.constData(), flags, 0600);
        // The lines carry device and network details: the user's alone, a
        // file left by an older run included.
        if (fd >= 0)
            ::fchmod(fd, 0600);
        size = 0;
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0)
            size = st.st_size;
        return fd >= 0;
    }

    void closeFile()
    {
        flushPending();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Before a batch: the starting file is chosen once per run; an open file
    // that has lost its name is replaced by a new one under the same name.
    bool ready()
    {
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
                size = st.st_size;
                return true;
            }
            ::close(fd);
            fd = -1;
        }
        folder = logFolderPath();
        if (!indexChosen) {
            index = 0;
            while (index < kFileCount - 1 && sizeOf(pathAt(index)) >= kFileSizeLimit)
                ++index;
            indexChosen = true;
        }
        return open(false);
    }

    // Appends one line; a file past the limit first gives way to the next one,
    // which starts empty.
    void append(const Entry &entry)
    {
        if (size > kFileSizeLimit) {
            closeFile();
            index = (index + 1) % kFileCount;
            if (!open(true))
                return;
        }
        if (fd < 0)
            return;
        const int before = pending.size();
        LocalClock::appendLogStamp(pending, entry.time, milliseconds);
        pending += entry.text;
        size += pending.size() - before;
    }

    void flushPending()
    {
        const char *data = pending.constData();
        qint64 left = pending.size();
        while (fd >= 0 && left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // a full disk: the line is lost, as a failed write always lost it
            data += n;
            left -= n;
        }
        pending.clear();
    }

    void close()
    {
        closeFile();
        indexChosen = false;
    }
};

struct LogState
{
    // The files; held by whoever writes them (the writer thread, or the
    // logging thread while no writer runs), never by a request waiting to log.
    std::mutex fileMutex;
    LogFamily agent {"agentLog_%1.txt", false};
    LogFamily app {"TevoLog_%1.txt", true};

    // The queue to the writer thread: held only to add or take lines.
    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::vector<Entry> queue;
    quint64 queued = 0;
    quint64 written = 0;
    bool writerRunning = false;
    bool writerStop = false;
    bool writerIdle = false;
    std::thread writer;

    QString remoteAddress; // under queueMutex
    QPointer<IfRemoteLog> remote;

    LogFamily &family(FamilyId id) { return id == AgentFamily ? agent : app; }

    void writeBatch(std::vector<Entry> &batch)
    {
        bool seen[2] = {false, false};
        bool usable[2] = {false, false};
        for (const Entry &entry : batch) {
            LogFamily &f = family(entry.family);
            if (!seen[entry.family]) {
                seen[entry.family] = true;
                usable[entry.family] = f.ready();
            }
            if (usable[entry.family])
                f.append(entry);
        }
        agent.flushPending();
        app.flushPending();
    }
};

LogState &state()
{
    static LogState *s = new LogState; // outlives every static that may log at exit
    return *s;
}

// A line logged while a line is being written (a warning raised by Qt inside
// the write, or anything the writer thread itself logs) is dropped instead of
// coming back into the logger.
thread_local bool t_inLogger = false;

void writerLoop()
{
    LogState &s = state();
    t_inLogger = true;
    std::vector<Entry> batch;
    for (;;) {
        quint64 upTo = 0;
        {
            std::unique_lock<std::mutex> lock(s.queueMutex);
            s.writerIdle = true;
            s.wake.wait(lock, [&s] { return !s.queue.empty() || s.writerStop; });
            s.writerIdle = false;
            if (s.queue.empty()) {
                // Stopped with nothing left: later lines are written by their threads.
                s.writerRunning = false;
                s.drained.notify_all();
                return;
            }
            batch.swap(s.queue);
            upTo = s.queued;
        }
        {
            std::lock_guard<std::mutex> files(s.fileMutex);
            s.writeBatch(batch);
        }
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(s.queueMutex);
            s.written = upTo;
        }
        s.drained.notify_all();
    }
}

// Hands one line to its file (through the writer when it runs) and, for the
// application log, to the remote collector, in the same order for both.
void deliver(FamilyId family, QByteArray fileText, const QString &remoteText)
{
    LogState &s = state();
    std::unique_lock<std::mutex> lock(s.queueMutex);
    const LocalClock::Time time = LocalClock::now(); // under the lock: stamps rise in file order
    if (!remoteText.isNull() && s.remote) {
        QByteArray stamp;
        LocalClock::appendLogStamp(stamp, time, true);
        s.remote->sendLogQueued(QString::fromLatin1(stamp) + remoteText);
    }
    if (fileText.isNull())
        return;
    if (s.writerRunning) {
        s.queue.push_back(Entry {family, time, std::move(fileText)});
        ++s.queued;
        const bool idle = s.writerIdle;
        lock.unlock();
        if (idle)
            s.wake.notify_one();
        return;
    }
    std::lock_guard<std::mutex> files(s.fileMutex);
    lock.unlock();
    LogFamily &f = s.family(family);
    if (f.ready()) {
        f.append(Entry {family, time, std::move(fileText)});
        f.flushPending();
    }
}

const QString kWarningPrefix = QStringLiteral("Warning: ");

// Where the caller's tag starts, or -1 when the line carries none.
int taggedAt(const QString &line, const QString &tag)
{
    if (line.startsWith(tag))
        return 0;
    if (line.startsWith(kWarningPrefix) && line.midRef(kWarningPrefix.size()).startsWith(tag))
        return kWarningPrefix.size();
    return -1;
}

bool breaksLine(ushort c)
{
    return (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// The form the web server's own escaping uses, so text it escaped already
// passes unchanged.
QString oneLine(const QString &line)
{
    const int end = line.endsWith(QLatin1Char('\n')) ? line.size() - 1 : line.size();
    int i = 0;
    while (i < end && !breaksLine(line.at(i).unicode()))
        ++i;
    if (i == end)
        return line;
    QString out = line.left(i);
    out.reserve(line.size() + 16);
    for (; i < end; ++i) {
        const ushort c = line.at(i).unicode();
        if (breaksLine(c))
            out += c > 0xff ? QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'))
                            : QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += line.at(i);
    }
    if (end < line.size())
        out += QLatin1Char('\n');
    return out;
}

} // namespace

QString oneLogLine(const QString &line)
{
    return oneLine(line);
}

QString logFolderPath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/log");
}

void setRemoteLogAddress(const QString &address)
{
    std::lock_guard<std::mutex> lock(state().queueMutex);
    state().remoteAddress = address;
}

QString remoteLogAddress()
{
    std::lock_guard<std::mutex> lock(state().queueMutex);
    return state().remoteAddress;
}

void startLogWriter()
{
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (s.writerRunning)
        return;
    if (s.writer.joinable())
        s.writer.join(); // a stopped writer that has already left its loop
    s.writerRunning = true;
    s.writerStop = false;
    s.writer = std::thread(writerLoop);
}

void stopLogWriter()
{
    LogState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        if (!s.writerRunning)
            return;
        s.writerStop = true;
    }
    s.wake.notify_one();
    s.writer.join();
}

bool logWriterRunning()
{
    std::lock_guard<std::mutex> lock(state().queueMutex);
    return state().writerRunning;
}

void flushLog()
{
    LogState &s = state();
    if (t_inLogger)
        return;
    std::unique_lock<std::mutex> lock(s.queueMutex);
    const quint64 target = s.queued;
    s.drained.wait(lock, [&s, target] { return !s.writerRunning || s.written >= target; });
}

void closeLogFiles()
{
    flushLog();
    LogState &s = state();
    std::lock_guard<std::mutex> files(s.fileMutex);
    s.agent.close();
    s.app.close();
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const QByteArray utf8 = message.toUtf8();
    switch (type) {
    case QtDebugMsg:
        logPrintf(message.size(), "%s\n", utf8.constData());
        break;
    case QtWarningMsg:
        logPrintf(message.size(), "Warning: %s\n", utf8.constData());
        break;
    default:
        break;
    }
}

void logPrintf(int messageLength, const char *format, ...)
{
    if (messageLength > kMaxMessageLength || t_inLogger)
        return;
    t_inLogger = true;
    thread_local char lineBuffer[kLineBufferSize];
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(lineBuffer, sizeof lineBuffer, format, args);
    va_end(args);
    if (needed >= 0) {
        int length = needed;
        if (length >= kLineBufferSize) {
            // The line does not fit (multi-byte text, the warning prefix): cut
            // it at a character boundary and keep it a line.
            length = kLineBufferSize - 2;
            while (length > 0 && (static_cast<unsigned char>(lineBuffer[length]) & 0xC0) == 0x80)
                --length;
            lineBuffer[length++] = '\n';
        }
        const QString line = oneLine(SecretMask::maskSecrets(QString::fromUtf8(lineBuffer, length)));
        // The tag is the caller's, at the start of its message (after the
        // warning prefix): a tag inside logged outside text routes nothing.
        const int tag = taggedAt(line, kAgentTag);
        if (tag >= 0)
            writeAgentLog(QString(line).remove(tag, kAgentTag.size()));
        else
            writeAppLog(line);
    }
    t_inLogger = false;
}

void writeAgentLog(const QString &text)
{
    deliver(AgentFamily, text.toLatin1(), QString());
}

void writeAppLog(const QString &text)
{
    LogState &s = state();
    bool toRemote = false;
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        // The socket must live on the thread with the event loop; lines logged
        // elsewhere before it exists would be dropped unconnected anyway.
        if (!s.remoteAddress.isEmpty() && !s.remote && QCoreApplication::instance()
            && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            s.remote = new IfRemoteLog(s.remoteAddress, QCoreApplication::instance());
        }
        toRemote = !s.remote.isNull();
    }
    deliver(AppFamily, taggedAt(text, kRemoteTag) >= 0 ? QByteArray() : text.toLatin1(), toRemote ? text : QString());
}
