/*
 * Plays a serial device on the controlling end of a pseudo-terminal, from a thread of its own.
 * open() makes the terminal pair and starts run(), which cuts the byte stream into fixed-size
 * packets for handleFrame(); that checks a packet, moves the phase on and answers through reply().
 * A packet that breaks a rule is logged and still acted on. The logs, the received file and the
 * callback are shared under m_lock, while an eventfd wakes the thread when unplug() or the
 * destructor wants it to stop.
 */
#include "SimSerialDevice.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bytes before the payload: a 256-byte packet carries at most 251 bytes of file data, a 128-byte
// one 123.
constexpr int kHeader = 5;

} // namespace

SimSerialDevice::SimSerialDevice(const Script &script) : m_script(script) {}

// The thread is joined before the descriptors are closed, so run() cannot poll a number that has
// already been closed or reused. Because of the join, the object must not be destroyed on its own
// device thread.
SimSerialDevice::~SimSerialDevice()
{
    m_stop.store(true);
    if (m_wake >= 0) {
        const quint64 one = 1;
        (void)::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    closeLine();
    if (m_wake >= 0)
        ::close(m_wake);
}

// On failure the descriptors made so far stay in the members, and the destructor closes them.
bool SimSerialDevice::open(QString *error)
{
    const auto fail = [error](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // O_NOCTTY keeps the terminal from becoming the process's controlling one. O_CLOEXEC keeps
    // child processes from inheriting this end, which would hold the line up after closeLine().
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("unlockpt");
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0)
        return fail("open slave");
    // A raw line: no echo, no line editing, no byte translation.
    termios t {};
    if (::tcgetattr(m_slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return fail("eventfd");
    m_portPath = QString::fromLocal8Bit(name);
    m_plugged.store(true);
    // Started last: the thread reads m_master and m_wake without a lock, so both must be set
    // before it runs.
    m_thread = std::thread(&SimSerialDevice::run, this);
    return true;
}

void SimSerialDevice::unplug()
{
    // The device thread cannot join itself. It closes the line instead, and run() then ends
    // because m_master is -1.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        closeLine();
        return;
    }
    m_stop.store(true);
    const quint64 one = 1;
    (void)::write(m_wake, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    closeLine();
}

void SimSerialDevice::closeLine()
{
    // A second call finds nothing plugged and no descriptor, and does not report again. After an
    // open() that failed halfway, m_master is still set, so its descriptors do get closed.
    if (!m_plugged.exchange(false) && m_master < 0)
        return;
    // Closing the controlling end hangs the line up, as a removed USB device does.
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    // Copied under the lock and called outside it, so the callback may use this object's locking
    // methods without a deadlock. It runs on whichever thread closes the line.
    std::function<void(bool)> finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        finished = m_finished;
    }
    if (finished && !m_flashed.load())
        finished(false);
}

void SimSerialDevice::setFinishedCallback(std::function<void(bool)> callback)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_finished = std::move(callback);
}

void SimSerialDevice::run()
{
    QByteArray buffer(65536, '\0');
    while (!m_stop.load() && m_master >= 0) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Tested before the data, so a stop does not wait for packets still in the line.
        if (fds[1].revents & POLLIN)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(m_master, buffer.data(), size_t(buffer.size()));
        if (n <= 0)
            continue;
        m_pending.append(buffer.constData(), int(n));
        // A read may end in the middle of a packet. With 600 bytes pending and a packet size of
        // 256, the loop handles the packets at offsets 0 and 256 and leaves 88 bytes for the next
        // read. m_master is tested again each round because a packet can unplug the line.
        const int size = m_script.packetSize;
        int used = 0;
        while (m_pending.size() - used >= size && m_master >= 0) {
            // A view without a copy: m_pending must not change until the loop is done, which is
            // why the used bytes are removed only afterwards.
            handleFrame(QByteArray::fromRawData(m_pending.constData() + used, size));
            used += size;
        }
        m_pending.remove(0, used);
    }
}

// Marks the newest log entry, so handleFrame() must append the packet to the log before it checks
// it.
void SimSerialDevice::violation(const QString &text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_violations.append(text);
    if (!m_frames.isEmpty())
        m_frames.last().ok = false;
}

bool SimSerialDevice::zeroFrom(const QByteArray &frame, int offset) const
{
    for (int i = offset; i < frame.size(); ++i) {
        if (frame.at(i) != 0)
            return false;
    }
    return true;
}

void SimSerialDevice::reply(const QByteArray &bytes)
{
    if (m_master >= 0)
        (void)::write(m_master, bytes.constData(), size_t(bytes.size()));
}

// The default script answers 0 to the trigger, then 25, 50, 75 and 100 to the next four requests,
// and 100 from then on. An empty script answers 100 at once.
void SimSerialDevice::replyProgress()
{
    const QList<int> &script = m_script.progress;
    const int value = script.isEmpty() ? 100 : script.at(qMin(m_nextProgress, script.size() - 1));
    ++m_nextProgress;
    reply(QByteArray(1, char(quint8(value))));
    if (m_script.silentAfterProgress >= 0 && value == m_script.silentAfterProgress)
        m_silent = true;
    // The exchange lets success be reported once, although the last value may be sent many times.
    if (value == 100 && !m_flashed.exchange(true)) {
        m_phase = Phase::Done;
        std::function<void(bool)> finished;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            finished = m_finished;
        }
        if (finished)
            finished(true);
    }
}

void SimSerialDevice::handleFrame(const QByteArray &frame)
{
    const qint64 index = m_frameCount.fetch_add(1);
    const quint8 command = quint8(frame.at(0));
    const quint8 length = quint8(frame.at(1));
    const int full = m_script.packetSize - kHeader;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_script.frameLogLimit > 0 && m_frames.size() >= m_script.frameLogLimit)
            m_frames.removeFirst();
        m_frames.append({index, command, length, true});
    }
    const QString where = QStringLiteral("packet %1 (command %2): ").arg(index).arg(command);
    if (frame.at(2) != 0 || frame.at(3) != 0 || frame.at(4) != 0)
        violation(where + QStringLiteral("header bytes 2 to 4 not 0"));
    // Packets without file data must still declare the full payload length, 251 for a 256-byte
    // packet, and carry zeros.
    if (command != FileData) {
        if (length != full)
            violation(where + QStringLiteral("length %1, not %2").arg(length).arg(full));
        if (!zeroFrom(frame, kHeader))
            violation(where + QStringLiteral("payload not 0"));
    }
    switch (command) {
    case FileStart:
        if (m_phase != Phase::Idle)
            violation(where + QStringLiteral("start during a transfer"));
        m_phase = Phase::Receiving;
        m_shortSeen = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.clear();
        }
        break;
    case FileData: {
        if (m_phase != Phase::Receiving)
            violation(where + QStringLiteral("data outside a transfer"));
        if (length == 0 || length > full)
            violation(where + QStringLiteral("data length %1").arg(length));
        if (m_shortSeen)
            violation(where + QStringLiteral("data after the short last packet"));
        // Clipped so that a length byte of 255 in a 256-byte packet cannot read past its end. With
        // a length of 100, bytes 105 to 255 are padding and must be 0.
        const int take = qMin<int>(length, full);
        if (!zeroFrom(frame, kHeader + take))
            violation(where + QStringLiteral("padding not 0"));
        if (take < full)
            m_shortSeen = true;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.append(frame.constData() + kHeader, take);
        }
        // Compares before counting, so 0 means the first data packet, whose bytes have already
        // been kept. The count runs on across transfers, and the default of -1 never matches.
        if (m_dataPackets++ == m_script.unplugAtDataPacket)
            closeLine();
        break;
    }
    case FileEnd: {
        if (m_phase != Phase::Receiving)
            violation(where + QStringLiteral("end outside a transfer"));
        m_phase = Phase::Verifying;
        QByteArray data;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            data = m_received;
        }
        // One extra byte changes the digest while the reply keeps its form of 32 hex digits.
        if (m_script.md5 == Md5Reply::Wrong)
            data.append('x');
        QByteArray md5 = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
        if (m_script.md5 == Md5Reply::UpperCase)
            md5 = md5.toUpper();
        if (m_script.md5 != Md5Reply::Missing)
            reply(md5);
        break;
    }
    case FwUpdate:
        if (m_phase != Phase::Verifying)
            violation(where + QStringLiteral("trigger before the end of a transfer"));
        m_phase = Phase::Flashing;
        m_nextProgress = 0;
        replyProgress();
        break;
    case Progress:
        if (m_phase != Phase::Flashing && m_phase != Phase::Done)
            violation(where + QStringLiteral("progress request before the trigger"));
        // Counts before comparing, so 1 means the first request; the request that pulls the line
        // gets no answer.
        if (++m_progressRequests == m_script.unplugAtProgressRequest) {
            closeLine();
            break;
        }
        if (!m_silent)
            replyProgress();
        break;
    default:
        violation(where + QStringLiteral("unknown command"));
        break;
    }
}

QList<SimSerialDevice::Frame> SimSerialDevice::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

QStringList SimSerialDevice::violations() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_violations;
}

QByteArray SimSerialDevice::received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}
