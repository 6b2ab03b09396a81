#include "MessageHandler.h"

#include "IfRemoteLog.h"
#include "SecretMask.h"
#include "system/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kMaxMessageLength = 16383;
constexpr int kLineBufferSize = 16384;
constexpr qint64 kFileSizeLimit = 4194304;
constexpr int kFileCount = 4;
const QString kAgentTag = QStringLiteral("[agent]");
const QString kRemoteTag = QStringLiteral("[remote]");

// One family of rotating files.
struct LogFamily
{
    const char *pattern;
    const char *timeFormat;
    int index = 0;
    bool indexChosen = false;
    QFile file;

    LogFamily(const char *p, const char *t) : pattern(p), timeFormat(t) {}

    QString pathAt(int i) const
    {
        return logFolderPath() + QLatin1Char('/') + QString::fromLatin1(pattern).arg(i);
    }

    // Picks the starting file once per run, rotates past the size limit, and
    // answers whether the current file is open for appending.
    bool prepare()
    {
        QDir().mkdir(logFolderPath());
        if (!indexChosen) {
            index = 0;
            while (index < kFileCount - 1 && QFileInfo(pathAt(index)).size() >= kFileSizeLimit)
                ++index;
            indexChosen = true;
        }
        const QString path = pathAt(index);
        if (QFileInfo(path).size() <= kFileSizeLimit) {
            if (!file.isOpen()) {
                file.setFileName(path);
                file.open(QIODevice::WriteOnly | QIODevice::Append);
            }
        } else {
            file.close();
            index = (index + 1) % kFileCount;
            file.setFileName(pathAt(index));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        return file.isOpen();
    }

    void write(const QString &line)
    {
        file.write(line.toLatin1());
        file.flush();
    }

    void close()
    {
        file.close();
        indexChosen = false;
    }
};

struct LogState
{
    QMutex mutex;
    char lineBuffer[kLineBufferSize];
    LogFamily agent{"agentLog_%1.txt", "yy.MM.dd hh:mm:ss "};
    LogFamily app{"TevoLog_%1.txt", "yy.MM.dd hh:mm:ss.zzz "};
    QString remoteAddress;
    QPointer<IfRemoteLog> remote;
};

LogState &state()
{
    static LogState *s = new LogState; // outlives every static that may log at exit
    return *s;
}

// A line logged while a line is being written (a warning raised by Qt inside
// the write) is dropped instead of deadlocking on the log mutex.
thread_local bool t_inLogger = false;

QString timeStamp(const char *format)
{
    return QDateTime::currentDateTime().toString(QString::fromLatin1(format));
}

} // namespace

QString logFolderPath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/log");
}

void setRemoteLogAddress(const QString &address)
{
    QMutexLocker lock(&state().mutex);
    state().remoteAddress = address;
}

QString remoteLogAddress()
{
    QMutexLocker lock(&state().mutex);
    return state().remoteAddress;
}

void closeLogFiles()
{
    QMutexLocker lock(&state().mutex);
    state().agent.close();
    state().app.close();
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
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    t_inLogger = true;
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(s.lineBuffer, sizeof s.lineBuffer, format, args);
    va_end(args);
    if (needed >= 0) {
        int length = needed;
        if (length >= kLineBufferSize) {
            // The line does not fit (multi-byte text, the warning prefix): cut
            // it at a character boundary and keep it a line.
            length = kLineBufferSize - 2;
            while (length > 0 && (static_cast<unsigned char>(s.lineBuffer[length]) & 0xC0) == 0x80)
                --length;
            s.lineBuffer[length++] = '\n';
        }
        const QString line = SecretMask::maskSecrets(QString::fromUtf8(s.lineBuffer, length));
        const int tag = line.indexOf(kAgentTag);
        if (tag >= 0)
            writeAgentLog(QString(line).remove(tag, kAgentTag.size()));
        else
            writeAppLog(line);
    }
    t_inLogger = false;
}

void writeAgentLog(const QString &text)
{
    LogFamily &family = state().agent;
    if (family.prepare())
        family.write(timeStamp(family.timeFormat) + text);
}

void writeAppLog(const QString &text)
{
    LogState &s = state();
    LogFamily &family = s.app;
    const bool open = family.prepare();
    // The socket must live on the thread with the event loop; lines logged
    // elsewhere before it exists would be dropped unconnected anyway.
    if (!s.remoteAddress.isEmpty() && !s.remote && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        s.remote = new IfRemoteLog(s.remoteAddress, QCoreApplication::instance());
    }
    if (!open)
        return;
    const QString line = timeStamp(family.timeFormat) + text;
    if (s.remote)
        s.remote->sendLogQueued(line);
    if (!text.contains(kRemoteTag))
        family.write(line);
}
