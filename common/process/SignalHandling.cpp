/*
 * Moves termination signals out of the handler and onto the event loop through a pipe.
 * sighandler() writes the signal's number as one byte, the notifier wakes readPipe(), and that
 * emits one terminationRequested() per byte; crash signals skip the pipe and end the process. The
 * pipe's descriptors are globals because a signal handler gets no object to work on. Call
 * install() before exec(), which relies on the terminationSeen flag that readPipe() sets.
 */
#include "SignalHandling.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};

const int kHandledSignals[] = {SIGSEGV, SIGTERM, SIGABRT, SIGILL, SIGFPE, SIGBUS, SIGINT};

bool isTermination(int signal)
{
    return signal == SIGTERM || signal == SIGINT;
}

// "sighandler: <n>\n" without the allocator or the log lock.
void writeSignalLine(int signal)
{
    char line[32] = "sighandler: ";
    int pos = 12;
    char digits[12];
    int n = 0;
    unsigned value = signal < 0 ? 0u : unsigned(signal);
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < int(sizeof digits));
    while (n)
        line[pos++] = digits[--n];
    line[pos++] = '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line, size_t(pos));
    (void)ignored;
}

} // namespace

void sighandler(int signal)
{
    if (isTermination(signal) && pipeFds[1] >= 0) {
        // The handler can interrupt code about to read errno, so a failing write must not change
        // it.
        const int saved = errno;
        const unsigned char byte = static_cast<unsigned char>(signal);
        ssize_t ignored = ::write(pipeFds[1], &byte, 1);
        (void)ignored;
        errno = saved;
        return;
    }
    // A crash: the process state is not to be trusted. The instance lock
    // names this process, so it turns stale by itself once the process is
    // gone; nothing more is needed here than ending as the signal demands.
    writeSignalLine(signal);
    // The signal is blocked while its handler runs, so the raise takes effect on return, with the
    // default action already in place.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

SignalHandling::SignalHandling(QObject *parent)
    : QObject(parent)
{
}

SignalHandling::~SignalHandling()
{
    // The termination signals get their default action back first, so their handler does not write
    // to a descriptor closed below.
    for (int signal : kHandledSignals) {
        if (isTermination(signal))
            std::signal(signal, SIG_DFL);
    }
    delete notifier;
    notifier = nullptr;
    for (int &fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool SignalHandling::install()
{
    if (pipeFds[0] < 0) {
        // Non-blocking matters at both ends: readPipe() reads until the pipe is empty, and a full
        // pipe cannot hang the handler.
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &SignalHandling::readPipe);
    }
    struct sigaction action {};
    action.sa_handler = sighandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : kHandledSignals)
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ok = ::sigaction(SIGPIPE, &ignore, nullptr) == 0 && ok;
    return ok;
}

int SignalHandling::exec()
{
    return terminationSeen ? 0 : QCoreApplication::exec();
}

void SignalHandling::readPipe()
{
    unsigned char received[16];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], received, sizeof received);
        if (n <= 0)
            break;
        terminationSeen = true;
        for (ssize_t i = 0; i < n; ++i)
            emit terminationRequested(int(received[i]));
    }
}
