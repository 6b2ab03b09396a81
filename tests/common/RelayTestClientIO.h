#pragma once

// What both relay test client programs (RelayTestClient,
// AudioRelayTestClient) share: one line out per event, texts
// percent-encoded ("(nil)" for no text, "(empty)" for the empty text), a
// gate that holds the callbacks while a test wants the client slow, and the
// loop that runs one command per line of standard input.

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unistd.h>

namespace RelayTestClientIO {

// Whole lines only, whichever thread writes them.
inline void emitLine(const QByteArray &line)
{
    static std::mutex outMutex;
    std::lock_guard<std::mutex> g(outMutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline QByteArray enc(const QString &text)
{
    if (text.isNull())
        return "(nil)";
    if (text.isEmpty())
        return "(empty)";
    return text.toUtf8().toPercentEncoding();
}

inline QString dec(const QByteArray &field)
{
    if (field == "(nil)")
        return QString();
    if (field == "(empty)")
        return QStringLiteral("");
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

// Holds every callback while the test wants this client to be slow.
class Gate
{
public:
    void pass()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        m_cv.wait(l, [this] { return !m_closed; });
    }
    void set(bool closed)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_closed = closed;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_closed = false;
};

// Runs each line of standard input through run until the input ends or the
// application quits; the process then ends at once with the loop's status,
// so no relay thread outlives it in a destructor.
[[noreturn]] inline void runCommandLines(QCoreApplication &app, const std::function<void(const QByteArray &)> &run)
{
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, int(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            run(line);
        }
    });
    const int rc = app.exec();
    std::fflush(stdout);
    ::_exit(rc);
}

} // namespace RelayTestClientIO
