/*
 * Runs request and reply exchanges with a HID device on the caller's thread. A typical exchange
 * takes the device, holds its exchange lock, drains old input, writes one report and polls hidRead
 * for a report that starts with 9. Audio-class calls are built on setHidProperty and hidRead, raw
 * reports on flushAndWriteReport and hidRead, while generic calls use report ids given by the
 * caller and choose among several readers. Some calls hold the lock while a helper takes it again,
 * so one thread must be able to hold it twice. sendHidCommand picks its device from the manager,
 * the others from the binding.
 */
#include "VendorHidChannel.h"
#include "LogCategories.h"

#include "CameraModelRules.h"
#include "DeviceBinding.h"
#include "GuiStallScope.h"
#include "HidRetrySleeper.h"

#include <QDebug>

#include <cstring>
#include <optional>

namespace {

// The retries and their pauses are the device protocol's and run on the
// caller's thread: a stall inside them is a wait the protocol asks for.
constexpr const char *kRetryWait = "HID read retries";

constexpr int kReportSize = 512;
// The tag whose reports some speakerphones leave without a status reply.
constexpr int kSilentTag = 13;

bool allZeroHead(const unsigned char *b) { return b[0] == 0 && b[1] == 0 && b[2] == 0; }

// Reads input reports until an all-zero head: what is left of earlier exchanges.
void drainReports(MacHidDevice &hid)
{
    unsigned char buf[kReportSize];
    // The limit of 64 reads keeps a device that sends without pause from holding the caller here.
    for (int guard = 0; guard < 64; ++guard) {
        // Clearing before each read is what makes an empty queue visible: when getReport delivers
        // nothing, the head stays zero and the loop ends. Its return value is not needed.
        std::memset(buf, 0, sizeof buf);
        hid.getReport(buf, kReportSize);
        if (allZeroHead(buf))
            return;
    }
}

// A generic report goes after whatever earlier exchanges left unread.
bool drainAndWrite(const MacHidDeviceManager::DevicePtr &hid, const unsigned char *report, int length)
{
    if (!hid)
        return false;
    drainReports(*hid);
    return hid->setReport(report, length);
}

// The text a caller left in a buffer, bounded by the buffer.
QByteArray boundedText(const void *buffer, int length)
{
    if (!buffer || length <= 0)
        return QByteArray();
    const char *p = static_cast<const char *>(buffer);
    // A buffer without a zero byte is taken whole, so the search never runs past length. Five
    // bytes "ab", 0, "cd" give "ab".
    const void *end = std::memchr(p, 0, size_t(length));
    return QByteArray(p, end ? int(static_cast<const char *>(end) - p) : length);
}

} // namespace

VendorHidChannel::VendorHidChannel(const DeviceBinding &b, MacHidDeviceManager *hids)
    : binding(b), hidDeviceManager(hids)
{
}

// Lets a caller keep several exchanges together. The caller owns the returned hold, which covers
// the device bound at the time of the call.
HidExchangeHold VendorHidChannel::holdHidExchange()
{
    return HidExchangeHold(HidExchangeLock::of(binding.currentHid().get()));
}

// ---- HID primitives ----

bool VendorHidChannel::isQuickModel() const
{
    return CameraModelRules::pacesHidReplies(binding.nameValue());
}

bool VendorHidChannel::isLongWaitModel() const
{
    return CameraModelRules::waitsLongForHidStatus(binding.nameValue());
}

// With check set, some requests leave waiting input in the queue: those with 3 in byte 2, and
// those of report 8 whose tag is in the list. An audio-class request has tag byte 0x11, which is
// 17 and not listed, so it drains unless its selector is 3. The report must have three readable
// bytes.
void VendorHidChannel::flushHidBuffer(const unsigned char *report, bool check)
{
    const HidPtr hid = binding.currentHid();
    if (!hid)
        return;
    if (check && report) {
        if (report[2] == 3)
            return;
        if (report[0] == 8) {
            for (int skip : {2, 5, 13, 25, 32, 33, 37, 38}) {
                if (report[1] == skip)
                    return;
            }
        }
    }
    drainReports(*hid);
}

bool VendorHidChannel::writeHid(const HidPtr &hid, const unsigned char *bytes, int length)
{
    return hid && hid->setReport(bytes, length);
}

int VendorHidChannel::setHidProperty(int selector, const void *data, int length, int tag)
{
    if (!binding.isInitialized())
        return -1;
    unsigned char report[kReportSize] = {};
    report[0] = 8;
    // The tag shares its byte with the fixed bit 0x10. Tag 1 with selector 2 gives the head 08 11
    // 02, and the data follows from byte 3.
    report[1] = quint8(0x10 | tag);
    report[2] = quint8(selector & 0xFF);
    // Three of the 512 bytes are the head, so at most 509 bytes of data fit. A length of 600 is
    // cut to 509 and a negative one becomes 0.
    const int n = qBound(0, length, kReportSize - 3);
    if (data && n > 0)
        std::memcpy(report + 3, data, size_t(n));
    const HidPtr hid = binding.currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    if (hid) {
        flushHidBuffer(report, true);
        // The whole 512-byte report goes out whatever the data length, with zeros after the data.
        if (writeHid(hid, report, kReportSize))
            return 0;
    }
    qCDebug(lcCamera, "device: %d, device: %s, hidWrite:hid_write() failed", binding.deviceIdValue(), qPrintable(binding.nameValue()));
    if (selector <= 6) {
        char shown[32] = {};
        // Stops at 31 so that the last byte stays zero and ends the text.
        for (int i = 0; i < 31; ++i)
            shown[i] = report[i] >= 0x20 && report[i] < 0x7f ? char(report[i]) : '.';
        qCDebug(lcCamera, "[%s] failed --> ctrlSelectorHid: %d buf: %s", "setHidProperty", selector, shown);
    }
    return -1;
}

int VendorHidChannel::hidRead(int selector, void *destination, int length, int mode)
{
    // Selectors below 7 in mode 0 have a reader of their own. setExHidProperty passes selector 0
    // and mode 0, so its replies come through readISPingReport.
    const bool isp = selector < 7 && mode == 0;
    const bool quick = isQuickModel();
    const unsigned pause = isp && quick ? 1000 : 200;
    int retries;
    // The order of the tests matters. Selector 5 in mode 1 gets 3000 retries, not the 1000 of mode
    // 1, because its test comes first. Selector 1 in mode 0 gets 100, or 300 on a quick model, or
    // 30000 on a quick model that also waits long.
    if (selector == 1 && mode == 0)
        retries = quick ? (isLongWaitModel() ? 30000 : 300) : 100;
    else if (selector == 5)
        retries = 3000;
    else if (selector == 1)
        retries = 1000;
    else if (mode == 1)
        retries = 1000;
    else
        retries = 30000;

    if (!binding.isInitialized()) {
        qCDebug(lcCamera, "initialized == false");
        return -1;
    }
    const HidPtr hid = binding.currentHid();
    if (!hid)
        return -1;
    // Held across all retries, so another thread that uses the same lock cannot take the reply
    // meant for this request.
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char report[kReportSize];
    auto readOnce = [&]() {
        // Without the clearing, a 9 left from the previous read could pass for a new reply.
        std::memset(report, 0, sizeof report);
        return isp ? hid->readISPingReport(report, kReportSize) : hid->getReport(report, kReportSize);
    };
    bool ok = readOnce();
    std::optional<GuiStallScope> retrying;
    // A successful read with another report id is dropped and the wait goes on. If that happens on
    // the last retry, the loop ends with ok true and the result is 0, so callers that depend on
    // the id compare byte 0 themselves.
    for (int retry = 1; retry <= retries && !(ok && report[0] == 9); ++retry) {
        // The stall scope opens at the first retry, so a reply that is there at once is not
        // recorded as a wait.
        if (!retrying)
            retrying.emplace("protocol wait", kRetryWait, GuiStallScope::Allowed);
        HidRetrySleeper::sleep(pause);
        if (!hid->hidDevice())
            return -1; // the device went away during the retries
        ok = readOnce();
        if (!ok && retry == retries) {
            qCDebug(lcCamera, "!doesGetReportOK(2) ctrlSelectorHid = %d, currentRetry = %d, usleepTime: %d, uacCmd = %d", selector,
                   retry, int(pause), mode);
            return -1;
        }
    }
    // The copy begins with the report id at byte 0, not with the payload. A caller with a small
    // buffer gets just the start of the report.
    if (destination && length > 0)
        std::memcpy(destination, report, size_t(qMin(length, kReportSize)));
    if (!ok) {
        qCDebug(lcCamera, "hidRead:hid_read() failed");
        return -1;
    }
    return 0;
}

// ---- vendor HID reports ----

// Drops stale replies of the report's kind, then sends it; the caller holds
// the device's exchange lock. `head` gets the report id, tag and selector.
bool VendorHidChannel::flushAndWriteReport(const HidPtr &hid, const char *report, int length, unsigned char head[3])
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(report);
    if (!hid || !report || length <= 0) {
        qCDebug(lcCamera, "setExHidProperty write failed");
        return false;
    }
    // The head is a separate three-byte copy because flushHidBuffer reads bytes 0 to 2, which a
    // shorter report does not have. Missing bytes count as 0.
    head[0] = bytes[0];
    head[1] = length > 1 ? bytes[1] : 0;
    head[2] = length > 2 ? bytes[2] : 0;
    qCDebug(lcCamera, "flushHidBuffer");
    flushHidBuffer(head, true);
    if (!writeHid(hid, bytes, length)) {
        qCDebug(lcCamera, "setExHidProperty write failed");
        return false;
    }
    return true;
}

int VendorHidChannel::setExHidProperty(const char *report, int length)
{
    const HidPtr hid = binding.currentHid();
    // Taken before the flush and kept until the reply is read. Between those steps another
    // exchange could drain this reply or leave its own.
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char head[3] = {};
    if (!flushAndWriteReport(hid, report, length, head))
        return -1;
    // On these models a wait for the reply could use up all 30000 retries, so a successful write
    // already counts as success. Tag 13 is also in flushHidBuffer's list, so a report starting 08
    // 0D is sent without draining.
    if (head[1] == kSilentTag && CameraModelRules::skipsTag13Status(binding.nameValue()))
        return 0;
    unsigned char reply[16] = {};
    if (hidRead(0, reply, sizeof reply, 0) != 0) {
        qCDebug(lcCamera, "setExHidProperty read failed");
        return -1;
    }
    if (reply[0] != 9) {
        qCDebug(lcCamera, "setExHidProperty unknown report id");
        return -1;
    }
    // Byte 1 is the device's status and is returned as it is, so results from 0 to 12 come from
    // the device: 12 is passed on, 13 turns into -1.
    if (reply[1] < 13)
        return reply[1];
    qCDebug(lcCamera, "setExHidProperty status out of range %d", reply[1]);
    return -1;
}

int VendorHidChannel::setExHidReport(const char *report, int length, int mode)
{
    const HidPtr hid = binding.currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char head[3] = {};
    if (!flushAndWriteReport(hid, report, length, head))
        return -1;
    unsigned char reply[kReportSize] = {};
    // The 2 is hidRead's mode and has nothing to do with this method's own mode. It selects plain
    // getReport with up to 30000 retries.
    if (hidRead(0, reply, kReportSize, 2) != 0) {
        // Callers take a missing acknowledgement as done; say so loudly.
        qCWarning(lcCamera, "setExHidReport read failed");
        return 0;
    }
    if (reply[0] == 9) {
        // With a nonzero mode, tag 25 or 26 is accepted whatever was sent, and the answer is 0.
        // With mode 0 the reply must repeat the tag sent, and its third byte is the result: 08 05
        // answered by 09 05 02 gives 2.
        if (mode != 0 && (reply[1] == 25 || reply[1] == 26))
            return 0;
        if (mode == 0 && reply[1] == head[1])
            return reply[2];
        qCDebug(lcCamera, "setExHidReport ack err");
        return -1;
    }
    qCDebug(lcCamera, "setExHidReport unknown report id");
    return -1;
}

// The record is both request and answer: its first length bytes are sent, and a good reply
// overwrites command, length and data. Failures leave it as the caller filled it.
int VendorHidChannel::getExHidReport(ExHidReport *record, int length)
{
    const HidPtr hid = binding.currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    if (!record || length <= 0 || length > int(sizeof(ExHidReport))) {
        qCDebug(lcCamera, "getExHidReport write failed");
        return -1;
    }
    unsigned char request[sizeof(ExHidReport)];
    // The whole record is copied, not just length bytes, so that the flush can look at the first
    // three bytes even when length is 1.
    std::memcpy(request, record, sizeof request);
    flushHidBuffer(request, true);
    if (!hid || !writeHid(hid, request, length)) {
        qCDebug(lcCamera, "getExHidReport write failed");
        return -1;
    }
    unsigned char reply[kReportSize] = {};
    if (hidRead(0, reply, kReportSize, 2) != 0) {
        qCDebug(lcCamera, "getExHidReport read failed");
        return -1;
    }
    if (reply[0] != 9) {
        qCDebug(lcCamera, "setExHidReport unknown report id");
        return -1;
    }
    record->command = reply[1];
    // The length arrives low byte first: 2C 01 means 300. The copy is capped at the size of data,
    // while record->length keeps the number the device reported, so it can exceed the bytes
    // copied.
    const int n = qMin(int(reply[2] | (reply[3] << 8)), int(sizeof record->data));
    record->length = quint16(reply[2] | (reply[3] << 8));
    std::memcpy(record->data, reply + 4, size_t(n));
    return 0;
}

// ---- audio-class and generic HID ----

namespace {
// Returns 0 when the model may use the audio-class properties, -1 when not
// (with the log line when the audio interface is missing).
int audioClassGate(const QString &n, int hidType, const char *failLine)
{
    if (!CameraModelRules::takesAudioClassHid(n))
        return -1;
    if (CameraModelRules::needsAudioHidForAudioClass(n) && hidType != 1) {
        qCDebug(lcCamera, "%s", failLine);
        return -1;
    }
    return 0;
}
} // namespace

int VendorHidChannel::getUACHidProperty(int selector, void *buffer, int length)
{
    if (audioClassGate(binding.nameValue(), binding.hidDeviceTypeValue(), "getUACHidProperty failed: curDeviceType != Device_Audio") != 0)
        return -1;
    // Covers both the write and the read. setHidProperty and hidRead take the same lock again for
    // their own part.
    HidExchangeHold hold(HidExchangeLock::of(binding.currentHid().get()));
    unsigned char request[65] = {};
    // A read is asked for by sending 65 zero bytes under the selector. The answer then comes as a
    // separate report.
    if (setHidProperty(selector, request, sizeof request, 1) != 0)
        return -1;
    // Three head bytes and 65 of payload. This is why the copy below starts at byte 3 and takes at
    // most 65 bytes.
    unsigned char reply[68] = {};
    const int result = hidRead(selector, reply, sizeof reply, 1);
    if (selector == 1)
        qCDebug(lcCamera, "Status: %u", unsigned(reply[3]));
    if (result != 0)
        return -1;
    if (buffer && length > 0)
        std::memcpy(buffer, reply + 3, size_t(qMin(length, 65)));
    return 0;
}

int VendorHidChannel::setUACHidProperty(int selector, const void *data, int length)
{
    if (audioClassGate(binding.nameValue(), binding.hidDeviceTypeValue(), "setUACHidProperty failed: curDeviceType != Device_Audio") != 0)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(binding.currentHid().get()));
    unsigned char request[65] = {};
    // This 1 lands in byte 3 of the report, right after the head that setHidProperty adds, and the
    // caller's data starts at byte 4. That leaves room for 64 bytes, and longer data is cut.
    request[0] = 1;
    if (data && length > 0)
        std::memcpy(request + 1, data, size_t(qMin(length, 64)));
    if (setHidProperty(selector, request, sizeof request, 1) != 0)
        return -1;
    unsigned char reply[68] = {};
    // Only the arrival of a reply decides the result. Its content is not looked at.
    return hidRead(selector, reply, sizeof reply, 1);
}

int VendorHidChannel::getGenHidProperty(int reportId, int tag, void *buffer, int length)
{
    // The caller's buffer names the reply buffer to read; it is read as a
    // text bounded by the buffer.
    const QByteArray asked = boundedText(buffer, length);
    const bool presetState = asked.contains("ptz_preset_state");
    const bool coordinates = !presetState && asked.contains("ado_coord");
    const int retries = tag == 18 ? 5000 : 3000;
    if (!binding.isInitialized())
        return -1;
    HidPtr hid = binding.currentHid();
    if (!hid) {
        qCDebug(lcCamera, "Hid nil error");
        return -1;
    }
    if (!buffer || length <= 0)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    // One byte is kept for the report id, which is read into the local buffer but not passed on. A
    // request for 64 bytes therefore reads 65 and returns the last 64.
    const int n = qMin(length, MacHidDevice::BufferSize - 1);
    QByteArray reply(n + 1, '\0');
    unsigned char *r = reinterpret_cast<unsigned char *>(reply.data());

    // Report id 7 gets a single attempt and no retries, so without a key report the call fails at
    // once.
    if (reportId == 7) {
        if (!hid->getRemoteKey(r, n + 1))
            return -1;
        std::memcpy(buffer, r + 1, size_t(n));
        return r[0] == 7 ? 0 : -1;
    }

    using Reader = bool (MacHidDevice::*)(unsigned char *, int);
    // Two readers are kept because tag 20 may use another one for its first attempt than for its
    // retries. In the other branches both are the same. The link device is tested first, then the
    // tag, and the text in the buffer last.
    Reader first = &MacHidDevice::getReport;
    Reader again = &MacHidDevice::getReport;
    // The link dongle queues every report in arrival order: its reads take
    // the oldest whatever the tag (its paired-device replies come under 18).
    if (hid->isLinkDevice()) {
    } else if (tag == 18) {
        first = again = &MacHidDevice::readAILensReport;
    } else if (tag == 20) {
        first = presetState ? &MacHidDevice::readPresetImageStateReport
                : coordinates ? &MacHidDevice::readHalo80CoordReport
                              : &MacHidDevice::readPresetImageReport;
        again = &MacHidDevice::readPresetImageReport;
    } else if (presetState) {
        first = again = &MacHidDevice::readPresetImageStateReport;
    } else if (coordinates) {
        first = again = &MacHidDevice::readHalo80CoordReport;
    }

    bool ok = ((*hid).*first)(r, n + 1);
    std::optional<GuiStallScope> retrying;
    for (int retry = 1; !ok; ++retry) {
        if (!retrying)
            retrying.emplace("protocol wait", kRetryWait, GuiStallScope::Allowed);
        // Counts retries, not reads: with a limit of 3000 there is the first read and then up to
        // 3000 more.
        if (retry > retries) {
            qCDebug(lcCamera, "getGenHidProperty fail, Cannot get Hid Value with ctrlSelectorHid: %d", tag);
            return -1;
        }
        HidRetrySleeper::sleep(200);
        if (!binding.isInitialized()) {
            qCDebug(lcCamera, "[MacUVCZirOC::%s] has been released.", "getGenHidProperty");
            return -1;
        }
        // The wait can be long, so release is checked and the device is fetched again in each
        // round. Keeping the first pointer would go on polling a device that is no longer bound.
        hid = binding.currentHid();
        if (!hid)
            return -1;
        ok = ((*hid).*again)(r, n + 1);
    }
    // The buffer is filled before the id is compared, so after -1 it may hold a report with
    // another id, and the text asked for is gone.
    std::memcpy(buffer, r + 1, size_t(n));
    return r[0] == reportId ? 0 : -1;
}

int VendorHidChannel::setGenHidProperty(int reportId, int tag, int selector, const void *data, int length)
{
    const HidPtr hid = binding.currentHid();
    // No reply is read here, but the lock is still needed: draining during another thread's
    // exchange would swallow the reply it waits for.
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char report[32] = {};
    report[0] = quint8(reportId);
    report[1] = quint8(tag);
    report[2] = quint8(selector);
    // 3 head bytes and 29 of data make up the 32-byte report. Longer data is cut and shorter data
    // is followed by zeros.
    if (data && length > 0)
        std::memcpy(report + 3, data, size_t(qMin(length, 29)));
    const bool written = drainAndWrite(hid, report, sizeof report);
    qCDebug(lcCamera, "Host to DUT: set buf = 0x%02x, 0x%02x, 0x%02x, 0x%02x, retWrite=%d", report[0], report[1], report[2],
           report[3], int(written));
    if (written)
        return 0;
    qCDebug(lcCamera, "hidWrite:hid_write() failed");
    return -1;
}

int VendorHidChannel::setGenHidProperty2(int reportId, int tag, const void *data, int length)
{
    const HidPtr hid = binding.currentHid();
    HidExchangeHold hold(HidExchangeLock::of(hid.get()));
    unsigned char report[510] = {};
    report[0] = quint8(reportId);
    report[1] = quint8(tag);
    // This form has no selector byte, so data starts at byte 2 and up to 508 bytes fit in the
    // 510-byte report.
    if (data && length > 0)
        std::memcpy(report + 2, data, size_t(qMin(length, 508)));
    const bool written = drainAndWrite(hid, report, sizeof report);
    if (written)
        return 0;
    qCDebug(lcCamera, "hidWrite:hid_write() failed");
    qCDebug(lcCamera, "%s hidWrite:hid_write() failed", "setGenHidProperty2");
    return -1;
}

int VendorHidChannel::sendHidCommand(int first, int second)
{
    const QList<HidPtr> list = hidDeviceManager->macHidDeviceList();
    HidPtr target;
    // Searches from the end, so with several speakerphones attached the last one in the list gets
    // the command.
    for (int i = list.size() - 1; i >= 0 && !target; --i) {
        if (CameraModelRules::isSpeakerphone(list.at(i)->deviceName()))
            target = list.at(i);
    }
    if (!target)
        return -1;
    HidExchangeHold hold(HidExchangeLock::of(target.get()));
    unsigned char report[kReportSize] = {};
    report[0] = 8;
    report[1] = 0x11;
    report[2] = 0x2C;
    report[3] = quint8(first);
    report[4] = quint8(second);
    if (!writeHid(target, report, kReportSize)) {
        qCDebug(lcCamera, "hidWrite:hid_write() failed");
        return -1;
    }
    unsigned char reply[kReportSize];
    const GuiStallScope retrying("protocol wait", kRetryWait, GuiStallScope::Allowed);
    // At most eleven reads with ten pauses between them. The loop only waits for a report that
    // starts with 9. The result is 0 once the write has succeeded, whether or not one comes.
    for (int i = 0; i <= 10; ++i) {
        std::memset(reply, 0, sizeof reply);
        target->getReport(reply, kReportSize);
        if (reply[0] == 9)
            break;
        if (i < 10)
            HidRetrySleeper::sleep(200);
    }
    return 0;
}

// Drains without the exceptions of flushHidBuffer, and does nothing when no device is bound.
void VendorHidChannel::flushHidReports()
{
    if (const HidPtr hid = binding.currentHid())
        drainReports(*hid);
}

