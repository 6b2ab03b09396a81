/*
 * Appends timestamped lines to a ring of numbered text files, moving to the next file once the
 * current one has grown past kMaxFileSize. Callers on any thread go through log(), whose lock
 * covers the size test, the file change and the write together.
 */
#include "Logger.h"

#include "FwUpdaterLog.h"
#include "system/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QThread>

Logger &Logger::getInstance()
{
    static Logger instance;
    return instance;
}

QString Logger::defaultFolder()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/log/");
}

Logger::Logger(const QString &folder) : m_folder(folder) {}

Logger::~Logger()
{
    m_file.close();
}

void Logger::log(const QString &message)
{
    QMutexLocker locker(&m_lock);
    dumpLogFile(message);
}

void Logger::dumpLogFile(const QString &message)
{
    // Succeeds when the folder already exists, so it can run for each line.
    QDir().mkpath(m_folder);
    const auto pathOf = [this](int index) {
        return m_folder + QStringLiteral("FWUpdaterLog_%1.txt").arg(index);
    };
    // 0 while no file has been named yet, so a process's first line is
    // appended to file 0 whatever its size.
    const qint64 size = m_file.fileName().isEmpty() ? 0 : m_file.size();
    // The size is tested before writing, so a file can pass the limit by its last line. If opening
    // failed earlier, the next line tries again here.
    if (size <= kMaxFileSize) {
        if (!m_file.isOpen()) {
            m_file.setFileName(pathOf(m_fileIndex));
            m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        }
    } else {
        m_file.close();
        // Wraps from the last index to 0; truncating then discards that file's old lines, which
        // bounds the total size.
        m_fileIndex = (m_fileIndex + 1) % kFileCount;
        m_file.setFileName(pathOf(m_fileIndex));
        m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    }
    // When the file cannot be opened, the line is dropped without an error to the caller.
    m_open = m_file.isOpen();
    if (!m_open)
        return;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yy.MM.dd hh:mm:ss ")) + message
                         + QLatin1Char('\n');
    m_file.write(line.toUtf8());
    // Hands each line to the system at once, so it is not lost in the buffer if the process ends
    // abruptly.
    m_file.flush();
}

void logThreadInfo(const QString &function)
{
    const QString text = QStringLiteral("Thread Info - Function: %1, Thread: %2, ThreadId: %3")
                             .arg(function, QThread::currentThread()->objectName())
                             .arg(quint64(quintptr(QThread::currentThreadId())));
    qCDebug(lcFwUpdater, "%s", qPrintable(text));
    Logger::getInstance().log(text);
}
