#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The device end of a simulated camera's USB serial port: a pseudo-terminal
// whose other end a QSerialPort opens like a real port. Its own thread reads
// the host's packets, checks each one (exact size, {command, length, 0, 0, 0},
// order, zero padding), collects the file, answers the MD5 of what it got and
// the flashing progress as its script says, and keeps a log of the packets
// and of every rule a packet broke. Faults come from the script.
class SimSerialDevice
{
public:
    enum class Md5Reply { Right, UpperCase, Wrong, Missing };
    enum Command : quint8 { FileStart = 0, FileData = 1, FileEnd = 2, FwUpdate = 4, Progress = 5 };

    struct Script
    {
        int packetSize = 256;
        // The first value answers the trigger, the next ones the progress
        // requests; the last value repeats.
        QList<int> progress = QList<int>() << 0 << 25 << 50 << 75 << 100;
        Md5Reply md5 = Md5Reply::Right;
        // After answering this value the device answers no more requests.
        int silentAfterProgress = -1;
        // The line goes away when this data packet (from 0) or this progress
        // request (from 1) arrives.
        int unplugAtDataPacket = -1;
        int unplugAtProgressRequest = -1;
        // Keep only the last this many packets in the log (0: all).
        int frameLogLimit = 0;
    };

    struct Frame
    {
        qint64 index = 0;
        quint8 command = 0;
        quint8 length = 0;
        bool ok = true;
    };

    explicit SimSerialDevice(const Script &script);
    ~SimSerialDevice();

    SimSerialDevice(const SimSerialDevice &) = delete;
    SimSerialDevice &operator=(const SimSerialDevice &) = delete;

    // Makes the pseudo-terminal and starts the device thread.
    bool open(QString *error = nullptr);
    // What a QSerialPort opens ("/dev/pts/N"); empty before open().
    QString portPath() const { return m_portPath; }
    // The cable is pulled: the line hangs up and the device stops.
    void unplug();
    bool isPlugged() const { return m_plugged.load(); }

    QList<Frame> frames() const;
    qint64 frameCount() const { return m_frameCount.load(); }
    QStringList violations() const;
    QByteArray received() const;
    // It answered 100 to a progress request.
    bool flashed() const { return m_flashed.load(); }
    // Called on the device thread once flashing finished or the line went away.
    void setFinishedCallback(std::function<void(bool flashed)> callback);

private:
    enum class Phase { Idle, Receiving, Verifying, Flashing, Done };

    void run();
    void handleFrame(const QByteArray &frame);
    void violation(const QString &text);
    bool zeroFrom(const QByteArray &frame, int offset) const;
    void reply(const QByteArray &bytes);
    void replyProgress();
    void closeLine();

    const Script m_script;
    QString m_portPath;
    int m_master = -1;
    int m_slave = -1; // kept open so the host may open and close its end freely
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_plugged{false};
    std::atomic<bool> m_flashed{false};
    std::atomic<qint64> m_frameCount{0};

    // Device thread only.
    QByteArray m_pending;
    Phase m_phase = Phase::Idle;
    bool m_shortSeen = false;
    qint64 m_dataPackets = 0;
    int m_progressRequests = 0;
    int m_nextProgress = 0;
    bool m_silent = false;

    mutable std::mutex m_lock; // guards what other threads read
    QList<Frame> m_frames;
    QStringList m_violations;
    QByteArray m_received;
    std::function<void(bool)> m_finished;
};
