#pragma once

#include "cmio/CmioStreamOutput.h"

#include <QString>

#include <mutex>
#include <vector>

// The published stream written into a v4l2loopback device, so that every
// V4L2 program (browsers, conferencing and streaming programs) sees the
// virtual camera. The device is the one whose card label is
// "Orbicon Virtual Camera" (sysfs video4linux "name"); frames go as NV12 at
// the stream's size and rate, one write() each. open() and close() come
// from the service's thread, writeFrame() from the stream's sending
// threads; the descriptor and the packing buffer are guarded by m_mutex.
class V4l2LoopbackOutput : public CmioStreamOutput
{
public:
    static QString cardLabel() { return QStringLiteral("Orbicon Virtual Camera"); }
    // The one command that makes the device (also in the tree's modprobe.d file).
    static QString modprobeCommand();

    // sysfsClassDir holds one folder per V4L2 node with its "name"; the
    // nodes themselves are in devDir.
    explicit V4l2LoopbackOutput(const QString &sysfsClassDir = QStringLiteral("/sys/class/video4linux"),
                                const QString &devDir = QStringLiteral("/dev"));
    ~V4l2LoopbackOutput() override;

    // The node of the device with that card label; empty when there is none.
    QString findDevice() const;

    bool open(const Cmio::StreamFormat &format, QString *error) override;
    void writeFrame(const PixelBuffer &frame) override;
    void close() override;

    QString devicePath() const;
    quint64 framesWritten() const;

private:
    const QString m_sysfsClassDir;
    const QString m_devDir;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    QString m_path;
    Cmio::StreamFormat m_format;
    std::vector<uchar> m_packed;
    quint64 m_written = 0;
    bool m_writeFailureSaid = false;
};
