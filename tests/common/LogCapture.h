#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Keeps every log line of the process while it lives (any thread), and
// still passes each but debug lines on to the handler before it.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker guard(&m_lock);
        return m_lines;
    }
    int count(const QString &line) const { return lines().count(line); }
    // Whether any line holds the text.
    bool contains(const QString &text) const
    {
        const QStringList all = lines();
        for (const QString &line : all)
            if (line.contains(text))
                return true;
        return false;
    }
    void clear()
    {
        QMutexLocker guard(&m_lock);
        m_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *c = s_current) {
            {
                QMutexLocker guard(&c->m_lock);
                c->m_lines << message;
            }
            if (c->m_previous && type != QtDebugMsg)
                c->m_previous(type, context, message);
        }
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_lock;
    QStringList m_lines;
};
