/*
 * Sorts the input reports of one HID device by kind and holds them until a reader polls for them.
 * Registration allocates the buffers and installs the callback; until then reports are dropped and
 * reads find nothing. A link device's reports and remote keys wait in queues, oldest first, while
 * other kinds have a buffer for one report each. A read schedules the interface on first use, in
 * most cases runs one run loop pass to let reports arrive, then copies one out and erases it. One
 * mutex guards buffers and queues, another the device pointer, and neither is held while the
 * device is called.
 */
#include "MacHidDevice.h"
#include "LogCategories.h"

#include "ModelTraits.h"
#include "ZoltUsbIds.h"

#include <QDebug>

#include <chrono>
#include <cstring>

namespace {

// One clock for all devices of the process; while it is empty, now() uses the system clock. Access
// is not locked, so install a clock before other threads ask for the time.
MacHidDevice::Clock &clockRef()
{
    static MacHidDevice::Clock clock;
    return clock;
}

// A C text inside a buffer: at most max bytes, up to the first zero.
QByteArray textAt(const unsigned char *base, int max)
{
    // Without a zero in the window the result is exactly max bytes long, which targetFor() uses as
    // a test. All max bytes must be readable.
    const void *end = memchr(base, 0, size_t(max));
    const int n = end ? int(static_cast<const unsigned char *>(end) - base) : max;
    return QByteArray(reinterpret_cast<const char *>(base), n);
}

constexpr quint32 kMakerVendorId = ZoltUsbIds::VendorId;
// The speakerphone audio dump's file packets.
constexpr int kAudioDumpPacketTag = 0x19;

} // namespace

void MacHidDevice::setClock(Clock clock) { clockRef() = std::move(clock); }

// Seconds since the epoch as a fraction. The system clock can be set back, so a later call may
// return less; getRemoteKey() allows for that.
double MacHidDevice::now()
{
    if (clockRef())
        return clockRef()();
    // Finer than milliseconds: polls a few hundred microseconds apart must
    // read as later, not as the same moment.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return double(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 1e6;
}

// Returns false when older reports had to go. With a limit of 1000 and reports costing 400 each,
// the third raises held to 1200, the oldest is dropped, and 800 remain.
bool MacHidDevice::ReportQueue::append(const QByteArray &report)
{
    reports.append(report);
    held += costOf(report);
    bool dropped = false;
    // The size test keeps the newest report even if it exceeds the limit alone.
    while (held > limit && reports.size() > 1) {
        held -= costOf(reports.takeFirst());
        dropped = true;
    }
    return !dropped;
}

bool MacHidDevice::ReportQueue::take(QByteArray *report)
{
    if (reports.isEmpty())
        return false;
    *report = reports.takeFirst();
    held -= costOf(*report);
    // The overflow flag falls only once the queue is drained, so a reader that stays slightly
    // behind does not cause a warning for each dropped report.
    if (reports.isEmpty())
        overflowing = false;
    return true;
}

void MacHidDevice::ReportQueue::clear()
{
    reports.clear();
    held = 0;
    overflowing = false;
}

// Starting from the present matters: from 0, the first poll would look like a long pause and
// discard keys already waiting.
MacHidDevice::MacHidDevice()
    : m_lastGetRemoteKeyTime(now())
{
}

MacHidDevice::~MacHidDevice()
{
    // The interface may outlive this object; it must not call back into it.
    if (m_hidDevice)
        m_hidDevice->registerInputReportCallback(nullptr, BufferSize);
}

// Hands out a copy taken under the lock, so a method that fetches it once works on the same device
// to its end, even if setHidDevice() swaps it meanwhile.
HidDevicePtr MacHidDevice::hidDevice() const
{
    std::lock_guard<std::mutex> guard(m_deviceLock);
    return m_hidDevice;
}

// Swaps the pointer and detaches the old device from this object. The new one gets no callback
// here; registerHIDMessageBack() does that.
void MacHidDevice::setHidDevice(HidDevicePtr device)
{
    HidDevicePtr old;
    {
        std::lock_guard<std::mutex> guard(m_deviceLock);
        old = std::move(m_hidDevice);
        m_hidDevice = std::move(device);
    }
    // Setting the same device again must not remove its callback, hence the comparison.
    if (old && old != hidDevice())
        old->registerInputReportCallback(nullptr, BufferSize);
}

void MacHidDevice::setDeviceName(const QString &product)
{
    // A product text the table knows only as a capture alias goes by its model name.
    const ModelTraits *model = ModelTraits::byCaptureName(product);
    m_deviceName = model && product != model->captureName() ? model->modelName() : product;
}

// The order of the tests decides, since a report can meet several: the codes in byte 1 come before
// the searches in the text. Needs 140 readable bytes, because the second text starts at offset 10
// and spans up to 130.
MacHidDevice::Target MacHidDevice::targetFor(const unsigned char *b)
{
    const QByteArray t1 = textAt(b, 130);
    const QByteArray t2 = textAt(b + 10, 130);
    if (b[1] == 20)
        return Target::PresetImage;
    if (b[1] == 18)
        return Target::AILens;
    // Troubleshooting-log and audio-dump packets are binary: their bytes
    // must not be taken for the preset-state text below.
    if (b[0] == 9 && (b[1] == 19 || b[1] == kAudioDumpPacketTag))
        return Target::Latest;
    // True when bytes 10 to 139 hold no zero. Shorter reports arrive padded with zeros, so one of
    // 139 bytes gives a text of 129 and does not match.
    if (t2.size() == 130)
        return Target::PresetImageState;
    if (t1.contains("spkphone"))
        return Target::Halo80Coord;
    if (b[1] == 16 || t2.contains("_start_ack."))
        return Target::Isp;
    return Target::Latest;
}

// The pointer leads into shared state, so call this and use the result with m_lock held.
QByteArray *MacHidDevice::bufferFor(Target target)
{
    switch (target) {
    case Target::PresetImage: return &m_presetImageBufferData;
    case Target::AILens: return &m_onlyAILensBufferData;
    case Target::PresetImageState: return &m_presetImageStateBufferData;
    case Target::Halo80Coord: return &m_halo80CoordBufferData;
    case Target::Isp: return &m_ispBufferData;
    case Target::Latest: break;
    }
    return &m_latestHidBufferData;
}

void MacHidDevice::registerHIDMessageBack()
{
    qCDebug(lcDevices, "Register callback with device: %s", qPrintable(m_deviceName));
    const HidDevicePtr device = hidDevice();
    if (m_vendorId != kMakerVendorId || !device)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Allocated once, before the callback is installed. Registering again, for instance after
        // a device change, keeps reports that still wait.
        if (!m_hasBuffers) {
            for (QByteArray *b : {&m_latestHidBufferData, &m_onlyAILensBufferData, &m_presetImageBufferData,
                                  &m_presetImageStateBufferData, &m_halo80CoordBufferData, &m_ispBufferData, &m_reportBuffer})
                *b = QByteArray(BufferSize, '\0');
            m_hasBuffers = true;
        }
    }
    // The lambda holds a bare this; the destructor and setHidDevice() end it by registering a null
    // callback.
    device->registerInputReportCallback(
        [this](const unsigned char *report, int length) { onHidInputReport(report, length); }, BufferSize);
}

void MacHidDevice::onHidInputReport(const unsigned char *report, int length)
{
    if (length <= 0)
        return;
    length = qMin(length, BufferSize);
    // Padding to the full buffer size gives targetFor() its fixed offsets without reading past the
    // end of a short report.
    QByteArray scratch(BufferSize, '\0');
    std::memcpy(scratch.data(), report, size_t(length));
    const unsigned char *b = reinterpret_cast<const unsigned char *>(scratch.constData());

    const QByteArray t1 = textAt(b, 130);
    if (t1.contains("spkphone") && !t1.contains("stop"))
        qCDebug(lcDevices, "Concatenated halo80Coord: %s", t1.constData());

    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_hasBuffers)
        return;
    const Target target = targetFor(b);
    if (target == Target::PresetImageState)
        qCDebug(lcDevices, "Concatenated string length: %zu\n", size_t(textAt(b + 10, 130).size()));

    const QByteArray copy(reinterpret_cast<const char *>(report), length);
    ReportQueue *queue = nullptr;
    // A link device's reports, key reports included, share one queue in order of arrival and never
    // reach the single buffers.
    if (isLinkDevice()) {
        queue = &m_allBufferArray;
    } else if (b[0] == 7) {
        // Remote-control keys; a speakerphone's own key reports are not wanted.
        if (ModelTraits::forName(m_deviceName).isSpeakerphoneFamily())
            return;
        queue = &m_remoteKeyBufferArray;
    }
    if (queue) {
        // Warns at the first drop only; the flag then silences further drops until the queue is
        // emptied.
        if (!queue->append(copy) && !queue->overflowing) {
            queue->overflowing = true;
            qCWarning(lcDevices, "%s: report queue full, the oldest reports are dropped", qPrintable(m_deviceName));
        }
        return;
    }
    QByteArray *buffer = bufferFor(target);
    // A reply waiting for its reader is overwritten only by another reply.
    if (quint8(buffer->at(0)) != 9 || b[0] == 9) {
        // Clearing first removes the tail of a longer predecessor: after 200 bytes, a report of 64
        // would otherwise leave 136 old ones behind it.
        buffer->fill('\0');
        std::memcpy(buffer->data(), report, size_t(length));
    }
}

// Scheduling waits for the first read instead of happening at registration. A null log line means
// no message.
void MacHidDevice::ensureScheduled(const HidDevicePtr &device, const char *logLine)
{
    if (m_isScheduled)
        return;
    if (logLine)
        qCDebug(lcDevices, "%s", logLine);
    device->scheduleWithRunLoop();
    m_isScheduled = true;
}

// Reading consumes: the buffer is wiped afterwards, so bytes beyond the requested length are lost.
// False means that nothing waited or that the report starts with a zero byte. Without a device,
// dst is left untouched.
bool MacHidDevice::readBuffer(Target target, unsigned char *dst, int length, bool runLoopPass, const char *name)
{
    const HidDevicePtr device = hidDevice();
    if (!device) {
        if (name)
            qCDebug(lcDevices, "[%s] readreport hidDevice == nil", name);
        else
            qCDebug(lcDevices, "[Hid Device] readreport hidDevice == nil");
        return false;
    }
    if (!dst || length <= 0)
        return false;
    length = qMin(length, BufferSize);
    ensureScheduled(device, nullptr);
    // The pass must run before m_lock is taken: a report delivered during it enters
    // onHidInputReport(), which locks the same non-recursive mutex.
    if (runLoopPass)
        device->runLoopRunOnce();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_hasBuffers) {
        std::memset(dst, 0, size_t(length));
        return false;
    }
    QByteArray *buffer = bufferFor(target);
    std::memcpy(dst, buffer->constData(), size_t(length));
    buffer->fill('\0');
    return dst[0] != 0;
}

bool MacHidDevice::readReport(unsigned char *dst, int length) { return readBuffer(Target::Latest, dst, length, true, nullptr); }
// Runs no run loop pass, so it finds just what has been delivered already, for example during
// another read.
bool MacHidDevice::readAILensReport(unsigned char *dst, int length) { return readBuffer(Target::AILens, dst, length, false, nullptr); }
bool MacHidDevice::readPresetImageReport(unsigned char *dst, int length) { return readBuffer(Target::PresetImage, dst, length, true, nullptr); }
bool MacHidDevice::readPresetImageStateReport(unsigned char *dst, int length)
{
    return readBuffer(Target::PresetImageState, dst, length, true, "-[MacHidDevice readPresetImageStateReport:withLength:]");
}
bool MacHidDevice::readHalo80CoordReport(unsigned char *dst, int length)
{
    return readBuffer(Target::Halo80Coord, dst, length, true, "-[MacHidDevice readHalo80CoordReport:withLength:]");
}
bool MacHidDevice::readISPingReport(unsigned char *dst, int length)
{
    return readBuffer(Target::Isp, dst, length, true, "-[MacHidDevice readISPingReport:withLength:]");
}

bool MacHidDevice::readQueue(ReportQueue &queue, unsigned char *dst, int length)
{
    // The emptiness test and the removal are one step under the lock, so two
    // readers never both take the last report.
    std::lock_guard<std::mutex> guard(m_lock);
    std::memset(dst, 0, size_t(length));
    QByteArray oldest;
    if (!queue.take(&oldest))
        return false;
    // A shorter report leaves zeros after it; a longer one is cut, and its rest is gone because
    // the report has left the queue.
    std::memcpy(dst, oldest.constData(), size_t(qMin(length, oldest.size())));
    return dst[0] != 0;
}

bool MacHidDevice::readReportFromAllBuffer(unsigned char *dst, int length)
{
    const HidDevicePtr device = hidDevice();
    if (!device || !dst || length <= 0)
        return false;
    length = qMin(length, BufferSize);
    ensureScheduled(device, "readReportFromAllBuffer scheduled");
    device->runLoopRunOnce();
    return readQueue(m_allBufferArray, dst, length);
}

bool MacHidDevice::getRemoteKey(unsigned char *dst, int length)
{
    const HidDevicePtr device = hidDevice();
    if (!device || !dst || length <= 0)
        return false;
    length = qMin(length, BufferSize);
    // With the last poll at 10.0, one at 13.0 keeps the waiting keys and one at 13.5 discards
    // them.
    const double t = now();
    // Keys that waited through a polling pause of more than 3 s are stale,
    // and so are all when the clock was set back. Two polls at the same
    // moment are no pause: the second must still find the key.
    if (t - m_lastGetRemoteKeyTime > 3.0 || t < m_lastGetRemoteKeyTime) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_remoteKeyBufferArray.clear();
    }
    m_lastGetRemoteKeyTime = t;
    ensureScheduled(device, "getRemoteKey scheduled");
    // Comes after the clearing, so keys delivered in this pass survive. One call returns at most
    // one key.
    device->runLoopRunOnce();
    return readQueue(m_remoteKeyBufferArray, dst, length);
}

// Must make the same choice as onHidInputReport(), or it would look where no report is stored.
bool MacHidDevice::getReport(unsigned char *dst, int length)
{
    return isLinkDevice() ? readReportFromAllBuffer(dst, length) : readReport(dst, length);
}

// Empties the buffer where the answer is expected before sending, so the next read cannot return
// an old reply. Doing it afterwards could erase a quick answer.
bool MacHidDevice::setReport(const unsigned char *bytes, int length)
{
    const HidDevicePtr device = hidDevice();
    if (!device || !bytes || length <= 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_hasBuffers) {
            // Uses the byte 1 codes of targetFor(), so command and reply meet in one buffer. The
            // length test covers commands of a single byte.
            const Target replyTo = length > 1 && bytes[1] == 20 ? Target::PresetImage
                                   : length > 1 && bytes[1] == 18 ? Target::AILens
                                                                  : Target::Latest;
            bufferFor(replyTo)->fill('\0');
        }
    }
    const int reportId = isLinkDevice() ? 2 : 0;
    return device->setReport(reportId, bytes, length) == HidReturn::Success;
}

int MacHidDevice::allBufferCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_allBufferArray.reports.size();
}

// Keys of a link device are counted by allBufferCount(), not here.
int MacHidDevice::remoteKeyCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_remoteKeyBufferArray.reports.size();
}
