#pragma once

// What both relay test client programs (RelayTestClient,
// AudioRelayTestClient) share: one line out per event, texts
// percent-encoded ("(nil)" for no text, "(empty)" for the empty text), a
// gate that holds the callbacks while a test wants the client slow, and the
// start and the loop that runs one command per line of standard input.

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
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

// Registers manager as the arguments say (--name <client name>, and
// --no-register to wait for the command), prints its identifier, then runs
// one command per line of standard input: the ones both programs know here,
// any other through more(manager, fields); each ends with "done <command>".
// The process ends with the input or on "quit", at once, so no relay thread
// outlives it in a destructor.
template<class Manager>
[[noreturn]] void runClient(QCoreApplication &app, Manager &manager,
                            std::shared_ptr<typename Manager::ManagerDelegate> delegate, Gate &gate,
                            const std::function<void(Manager &, const QList<QByteArray> &)> &more)
{
    const QStringList args = app.arguments();
    manager.setBundleName(args.value(args.indexOf(QStringLiteral("--name")) + 1));
    manager.setDelegate(std::move(delegate));
    if (!args.contains(QStringLiteral("--no-register")))
        manager.registerClient();
    emitLine("id " + manager.clientIdentifier().toUtf8());

    auto run = [&](const QByteArray &line) {
        const QList<QByteArray> f = line.split(' ');
        const QByteArray cmd = f.value(0);
        if (cmd == "register")
            manager.registerClient();
        else if (cmd == "endpoint")
            emitLine("endpoint " + manager.endpoint().name().toUtf8());
        else if (cmd == "id")
            emitLine("id " + manager.clientIdentifier().toUtf8());
        else if (cmd == "pause")
            gate.set(true);
        else if (cmd == "resume")
            gate.set(false);
        else if (cmd == "quit")
            QCoreApplication::quit();
        else
            more(manager, f);
        emitLine("done " + cmd);
    };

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
