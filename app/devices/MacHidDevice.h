#pragma once

#include "ZoltUsbIds.h"
#include "hid/HidDeviceRef.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

// One opened HID interface of the maker's devices. Every input report is
// sorted into one of six reply buffers or one of two queues; readers poll
// them and never wait: each read handles at most one pending report of the
// calling thread's event loop and returns. Output reports go out with
// setReport.
class MacHidDevice
{
public:
    static constexpr int BufferSize = 4096;
    // Product identifier of the maker's wireless link dongle.
    static constexpr quint32 ZoltlinkProductId = ZoltUsbIds::ZoltlinkProductId;

    // Where an input report goes, by the first rule that holds.
    enum class Target { PresetImage, AILens, PresetImageState, Halo80Coord, Isp, Latest };
    // The report as it lies in a zeroed 4096-byte scratch buffer.
    static Target targetFor(const unsigned char *scratch);

    // A device that floods reports must not grow memory without end: past
    // these limits the oldest queued report gives way to the newest. The
    // link dongle's queue counts bytes (each report its size plus
    // QueuedReportOverhead); the remote-key queue counts reports.
    static constexpr qint64 LinkQueueBudget = 1 << 20;
    static constexpr qint64 QueuedReportOverhead = 64;
    static constexpr int RemoteKeyQueueLimit = 64;

    // Seconds since 1970 (microsecond steps); replaceable so tests can step
    // the time.
    using Clock = std::function<double()>;
    static void setClock(Clock clock);
    static double now();

    MacHidDevice();
    ~MacHidDevice();
    MacHidDevice(const MacHidDevice &) = delete;
    MacHidDevice &operator=(const MacHidDevice &) = delete;

    bool isScheduled() const { return m_isScheduled; }
    void setIsScheduled(bool on) { m_isScheduled = on; }
    quint32 vendorId() const { return m_vendorId; }
    void setVendorId(quint32 v) { m_vendorId = v; }
    quint32 productId() const { return m_productId; }
    void setProductId(quint32 p) { m_productId = p; }
    QString deviceName() const { return m_deviceName; }
    // A product text that is a model's capture alias is kept as the model name.
    void setDeviceName(const QString &product);
    QString serialNumber() const { return m_serialNumber; }
    void setSerialNumber(const QString &s) { m_serialNumber = s; }
    QString deviceUniqueID() const { return m_deviceUniqueID; }
    void setDeviceUniqueID(const QString &id) { m_deviceUniqueID = id; }
    // Guarded: readers on other threads may meet a removal on the GUI thread.
    HidDevicePtr hidDevice() const;
    void setHidDevice(HidDevicePtr device);
    double lastGetRemoteKeyTime() const { return m_lastGetRemoteKeyTime; }
    bool isLinkDevice() const { return m_productId == ZoltlinkProductId; }

    // Allocates the buffers (maker's devices only) and registers for input reports.
    void registerHIDMessageBack();
    void onHidInputReport(const unsigned char *report, int length);

    // Each takes (destination, length at most 4096) and answers whether the
    // first byte copied is non-zero.
    bool readReport(unsigned char *dst, int length);
    bool readAILensReport(unsigned char *dst, int length);
    bool readPresetImageReport(unsigned char *dst, int length);
    bool readPresetImageStateReport(unsigned char *dst, int length);
    bool readHalo80CoordReport(unsigned char *dst, int length);
    bool readISPingReport(unsigned char *dst, int length);
    bool readReportFromAllBuffer(unsigned char *dst, int length);
    bool getRemoteKey(unsigned char *dst, int length);
    bool getReport(unsigned char *dst, int length);
    bool setReport(const unsigned char *bytes, int length);

    // Queue lengths, for diagnostics.
    int allBufferCount() const;
    int remoteKeyCount() const;

private:
    // Whole reports, oldest first, within a limit (guarded by m_lock).
    struct ReportQueue
    {
        ReportQueue(qint64 limit, bool bySize) : limit(limit), bySize(bySize) {}
        qint64 costOf(const QByteArray &report) const { return bySize ? report.size() + QueuedReportOverhead : 1; }
        // False when older reports were dropped to make room.
        bool append(const QByteArray &report);
        bool take(QByteArray *report);
        void clear();

        QList<QByteArray> reports;
        qint64 held = 0;
        const qint64 limit;
        const bool bySize;
        bool overflowing = false;
    };

    QByteArray *bufferFor(Target target);
    bool readBuffer(Target target, unsigned char *dst, int length, bool runLoopPass, const char *name);
    bool readQueue(ReportQueue &queue, unsigned char *dst, int length);
    void ensureScheduled(const HidDevicePtr &device, const char *logLine);

    bool m_isScheduled = false;
    quint32 m_vendorId = 0;
    quint32 m_productId = 0;
    QString m_deviceName;
    QString m_serialNumber;
    QString m_deviceUniqueID;
    mutable std::mutex m_deviceLock;
    HidDevicePtr m_hidDevice;

    mutable std::mutex m_lock; // over the buffers and queues
    bool m_hasBuffers = false;
    QByteArray m_latestHidBufferData;
    QByteArray m_onlyAILensBufferData;
    QByteArray m_presetImageBufferData;
    QByteArray m_presetImageStateBufferData;
    QByteArray m_halo80CoordBufferData;
    QByteArray m_ispBufferData;
    QByteArray m_reportBuffer;
    ReportQueue m_allBufferArray{LinkQueueBudget, true};
    ReportQueue m_remoteKeyBufferArray{RemoteKeyQueueLimit, false};
    double m_lastGetRemoteKeyTime;
};
