#pragma once

#include "KespaZirFWUpdaterGlobal.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

// The library's own log: one time-stamped line per message, rotating over
// FWUpdaterLog_0.txt to FWUpdaterLog_9.txt once the current file has grown
// beyond 4 MiB. Any thread may write; the lock keeps each line whole.
class KESPAZIRFWUPDATER_EXPORT Logger : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileSize = 4194304;
    static constexpr int kFileCount = 10;

    // The process's logger, writing to the default folder.
    static Logger &getInstance();
    // Documents + "/Zolt/Zolt_Tevo/log/".
    static QString defaultFolder();

    // A logger of its own over another folder (ends with "/"); the file
    // index starts at 0.
    explicit Logger(const QString &folder = defaultFolder());
    ~Logger() override;

    void log(const QString &message);

private:
    void dumpLogFile(const QString &message);

    QFile m_file;
    QMutex m_lock;
    int m_fileIndex = 0;
    bool m_open = false;
    const QString m_folder;
};

// Writes the calling function and the current thread to the debug output and the log.
KESPAZIRFWUPDATER_EXPORT void logThreadInfo(const QString &function);
