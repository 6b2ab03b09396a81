#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Keeps every log line of the process while it lives (any thread), and
// still passes each but debug lines on to the handler before it. The lines
// are the process's, so they read as well through the class as through an
// instance.
class LogCapture
{
public:
    LogCapture()
    {
        clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList lines()
    {
        QMutexLocker guard(&s_lock);
        return s_lines;
    }
    static int count(const QString &line) { return lines().count(line); }
    // Whether any line holds the text.
    static bool contains(const QString &text)
    {
        const QStringList all = lines();
        for (const QString &line : all)
            if (line.contains(text))
                return true;
        return false;
    }
    // The lines that start with the text.
    static QStringList matching(const QString &start)
    {
        QStringList out;
        for (const QString &line : lines())
            if (line.startsWith(start))
                out << line;
        return out;
    }
    static void clear()
    {
        QMutexLocker guard(&s_lock);
        s_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker guard(&s_lock);
            s_lines << message;
        }
        if (s_previous && type != QtDebugMsg)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_lock;
    static inline QStringList s_lines;
};
