#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// A raw pseudo-terminal for serial tests driven from one thread: the port
// end (path) is what a QSerialPort opens; the device end is written and
// read here. The port end is also held open here, so the line stays up
// and its input can be awaited.
struct PseudoTerminal
{
    int master = -1;
    int slave = -1;
    QString path;

    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    ~PseudoTerminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }

    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        char name[128] = {};
        if (::ptsname_r(master, name, sizeof name) != 0)
            return false;
        slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0)
            return false;
        termios t{};
        if (::tcgetattr(slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        path = QString::fromLocal8Bit(name);
        return true;
    }

    // Bytes from the device; with waitMs, true once the port end can read them.
    bool send(const QByteArray &bytes, int waitMs = 0)
    {
        if (bytes.isEmpty() || ::write(master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return false;
        if (waitMs <= 0)
            return true;
        pollfd p{slave, POLLIN, 0};
        return ::poll(&p, 1, waitMs) > 0;
    }

    // What the port end wrote; with waitMs, waits that long for more after each read.
    QByteArray take(int waitMs = 0)
    {
        QByteArray out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, int(n));
                continue;
            }
            if (n < 0 && errno == EAGAIN && waitMs > 0) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, waitMs) > 0)
                    continue;
            }
            return out;
        }
    }
};
