/*
 * Simulates a camera's firmware update over two roads, UVC selectors and HID reports, which share
 * one ISP state machine and one set of members behind m_lock. A file comes as start, blocks and
 * end; once accepted it waits for the reprogram command, after which advanceTime() carries the
 * status on to a reboot that puts the pending version in force. The HID road also takes separate
 * images and drives a microcontroller's boot loader. The private helpers that read or write
 * members expect the caller to hold m_lock, while notifyChanged() and the reboot's detach and
 * attach run after its release.
 */
#include "SimFirmwareFacet.h"

#include "SimDevice.h"
#include "SimWorld.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QMetaObject>
#include <QtEndian>

const QString SimFirmwareFacet::Key = QStringLiteral("firmware");

namespace {

constexpr int kRecord = 60;
// With the three bytes in front of it on the HID road a block makes 511 bytes, which fits a report
// of kHidReport.
constexpr int kLargeBlock = 508;
constexpr int kVersionRecord = 32;
constexpr int kSerialSwitchLength = 4;
constexpr int kIspTag = 0x10;
constexpr int kAudioClassTag = 0x11;
constexpr int kHidReport = 512;
// In a code 37 packet this value in the address field marks a boot loader exchange; with another
// value the packet carries plain data.
constexpr quint32 kMcuExchange = 4095;
// Status replies ride on the ISP report stream: the camera's readers sort
// a report there by this text at offset 10.
const QByteArray kStatusMark("fw_start_ack.");

// A field that does not lie wholly inside the bytes reads as 0, so short reports need no length
// check of their own.
quint32 le32(const QByteArray &b, int at)
{
    return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

// There is no bounds check: the array must already reach at + 4, as the 60-byte records do for
// offsets 52 and 56.
void putLE32(QByteArray &b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }

// Text that fills the whole field without a zero byte is kept in full.
QByteArray cText(const QByteArray &b, int max)
{
    const QByteArray part = b.left(max);
    const int end = part.indexOf('\0');
    return end < 0 ? part : part.left(end);
}

// Cuts or zero-pads, so the result has exactly the given size.
QByteArray fixed(const QByteArray &text, int size)
{
    QByteArray b = text.left(size);
    b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

quint8 sum8(const QByteArray &b)
{
    quint8 s = 0;
    for (char c : b)
        s = quint8(s + quint8(c));
    return s;
}

// Added to the sum it was made from, this wraps to zero: for a sum of 0x30 it is 0xD0, and 0x30 +
// 0xD0 = 0x100. A sum of 0 gives 0.
quint8 twosComplement(quint8 v) { return quint8(0x100 - v); }

// The status sits in byte 1 and the 13-character mark in bytes 10 to 22; the rest stays zero.
QByteArray statusReply(int status)
{
    QByteArray r(64, '\0');
    r[0] = char(9);
    r[1] = char(status);
    r.replace(10, kStatusMark.size(), kStatusMark);
    return r;
}

} // namespace

// A bare boolean counts as an empty object, so each member takes its default. Another type or an
// unknown fault name gives null, with the reason in *error when the caller passed one.
std::unique_ptr<SimFirmwareFacet> SimFirmwareFacet::fromJson(const QJsonValue &config, const SimDevice &device, QString *error)
{
    if (!config.isObject() && !config.isBool()) {
        if (error)
            *error = QStringLiteral("not an object");
        return nullptr;
    }
    const QJsonObject o = config.toObject();
    auto f = std::make_unique<SimFirmwareFacet>();
    // The units follow the same base as the device's "uvc" entry, so the default base 1 gives
    // units 5, 6 and 7.
    const int base = device.config().value(QStringLiteral("uvc")).toObject().value(QStringLiteral("xuBase")).toInt(1);
    f->m_ispUnit = base + 4;
    f->m_versionUnit = base + 5;
    f->m_powerUnit = base + 6;
    f->m_model = device.modelName();
    for (const QJsonValue &v : o.value(QStringLiteral("accepts")).toArray())
        f->m_accepts << v.toString();
    f->m_version = o.value(QStringLiteral("version")).toString(QStringLiteral("1.0.0"));
    f->m_cameraVersion = o.value(QStringLiteral("cameraVersion")).toString(QStringLiteral("00.00")).toLatin1();
    f->m_speakerVersion = o.value(QStringLiteral("speakerVersion")).toString(QStringLiteral("00.00")).toLatin1();
    f->m_expansion = o.value(QStringLiteral("expansion")).toString(QStringLiteral("0000.0000.0000.0000")).toLatin1();
    f->m_power = o.value(QStringLiteral("power")).toBool(true);
    f->m_inUse = o.value(QStringLiteral("inUse")).toBool(false);
    // Selector 11 is claimed only when the entry names "inUse"; otherwise the request is left to
    // whoever else answers it.
    f->m_answersInUse = o.contains(QStringLiteral("inUse"));
    // The idle copies are what a reboot returns to.
    f->m_idleStatus = f->m_status = o.value(QStringLiteral("status")).toInt(Ready);
    f->m_idleStatusText = f->m_statusText = o.value(QStringLiteral("statusText")).toString();
    f->m_capacity = qint64(o.value(QStringLiteral("capacity")).toDouble(double(f->m_capacity)));
    f->m_reprogramMs = o.value(QStringLiteral("reprogramMs")).toInt(f->m_reprogramMs);
    f->m_rebootMs = o.value(QStringLiteral("rebootMs")).toInt(f->m_rebootMs);
    f->m_mcuPassword = QByteArray::fromHex(o.value(QStringLiteral("mcuPassword")).toString().toLatin1());
    const QString fault = o.value(QStringLiteral("fault")).toString(QStringLiteral("none"));
    static const QMap<QString, Fault> faults = {{QStringLiteral("none"), Fault::None},
                                                {QStringLiteral("ispFileErr"), Fault::IspFileErr},
                                                {QStringLiteral("reprogramError"), Fault::ReprogramError},
                                                {QStringLiteral("vanish"), Fault::Vanish},
                                                {QStringLiteral("imageFail"), Fault::ImageFail}};
    if (!faults.contains(fault)) {
        if (error)
            *error = QStringLiteral("unknown fault \"%1\"").arg(fault);
        return nullptr;
    }
    f->m_fault = faults.value(fault);
    // The detail depends on the fault: the number of blocks taken before vanishing, or the image
    // type that is refused.
    f->m_faultDetail = f->m_fault == Fault::Vanish ? o.value(QStringLiteral("vanishAfterBlocks")).toInt(1)
                                                   : o.value(QStringLiteral("imageFailType")).toInt(0);
    return f;
}

void SimFirmwareFacet::registerWith(SimWorld *world)
{
    world->registerFacetType(Key, [](const QJsonValue &config, SimDevice &device) -> std::unique_ptr<SimFacet> {
        QString error;
        std::unique_ptr<SimFirmwareFacet> f = fromJson(config, device, &error);
        // The world receives just a null pointer, so the reason has to be logged here.
        if (!f)
            qWarning("[sim] device %s: firmware: %s", qPrintable(device.uniqueId()), qPrintable(error));
        return f;
    });
}

QJsonValue SimFirmwareFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonObject state{{QStringLiteral("version"), m_version}, {QStringLiteral("status"), m_status}};
    // What the last firmware file was, so another process can check the bytes it sent.
    if (!m_receivedNames.isEmpty())
        state.insert(QStringLiteral("receivedFile"),
                     QJsonObject{{QStringLiteral("name"), m_receivedNames.last()},
                                 {QStringLiteral("size"), m_received.size()},
                                 {QStringLiteral("sha256"), m_receivedSha256}});
    return state;
}

// ---- public state ----

QString SimFirmwareFacet::version() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_version;
}

void SimFirmwareFacet::setVersion(const QString &version)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_version = version;
    }
    notifyChanged();
}

// Power is not part of state(), so there is no change to announce.
void SimFirmwareFacet::setPower(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_power = on;
}

void SimFirmwareFacet::setInUse(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_inUse = on;
    // From here on claimsUvc() takes selector 11, even if the devices file did not mention it.
    m_answersInUse = true;
}

void SimFirmwareFacet::setFault(Fault fault, int detail)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fault = fault;
    m_faultDetail = detail;
}

void SimFirmwareFacet::setStatus(int status, const QString &text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The idle copy changes too, so that a later reboot comes back to this status.
    m_idleStatus = m_status = status;
    m_idleStatusText = m_statusText = text;
}

int SimFirmwareFacet::status() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status;
}

// handleUvc() copies the handler out and calls it without m_lock, so the handler may call this
// facet's methods.
void SimFirmwareFacet::setSerialSwitchHandler(SerialSwitch handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_serialSwitch = std::move(handler);
}

int SimFirmwareFacet::serialSwitches() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serialSwitches;
}

QByteArray SimFirmwareFacet::receivedFile() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

QStringList SimFirmwareFacet::receivedFileNames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_receivedNames;
}

// Holds only images closed by their end command; one still being written, or never sent, gives an
// empty array.
QByteArray SimFirmwareFacet::image(int type) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_images.value(type);
}

QByteArray SimFirmwareFacet::mcuBoot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mcu.ram;
}

// Empty until the last record is confirmed, so a partial program is not mistaken for a finished
// one.
QByteArray SimFirmwareFacet::mcuProgram() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mcu.step == Mcu::Done ? m_mcu.program : QByteArray();
}

QStringList SimFirmwareFacet::events() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

void SimFirmwareFacet::clearEvents()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
}

// ---- images ----

bool SimFirmwareFacet::acceptsHeader(const QByteArray &file, QString *version) const
{
    // The first line holds the prefix, the model and the version. It is split at the last space,
    // so the model may contain spaces: "Desk Cam 2.1.0" after the prefix gives "Desk Cam" and
    // "2.1.0". The model must be the device's own or one listed in "accepts", and *version is
    // written only on success.
    const QByteArray prefix("ZOLTFW ");
    const int end = file.indexOf('\n');
    if (!file.startsWith(prefix) || end < 0)
        return false;
    const QString line = QString::fromLatin1(file.mid(prefix.size(), end - prefix.size()));
    const int space = line.lastIndexOf(QLatin1Char(' '));
    if (space <= 0)
        return false;
    const QString model = line.left(space);
    if (model != m_model && !m_accepts.contains(model))
        return false;
    *version = line.mid(space + 1);
    return true;
}

void SimFirmwareFacet::scheduleVanish()
{
    // Set at once, so requests arriving before the queued detach runs already fail or go
    // unanswered.
    m_vanished = true;
    const QString id = device() ? device()->uniqueId() : QString();
    SimWorld *world = SimWorld::instance();
    // The caller holds m_lock, so the detach is queued instead of run here. The call captures the
    // id rather than this facet, so it does not depend on the facet still existing.
    QMetaObject::invokeMethod(world, [world, id]() { world->detach(id); }, Qt::QueuedConnection);
}

// ---- the ISP unit ----

QByteArray SimFirmwareFacet::statusRecord() const
{
    // Byte 0 is the status, bytes 1 to 57 the text and byte 59 the progress. Byte 58 stays zero,
    // so even a text of full length is terminated.
    QByteArray r(kRecord, '\0');
    r[0] = char(m_status);
    const QByteArray text = m_statusText.toLatin1().left(57);
    r.replace(1, text.size(), text);
    r[59] = char(m_progress);
    return r;
}

QByteArray SimFirmwareFacet::ispAnswer(int selector, int length) const
{
    // Reads return what earlier writes left behind: the two acknowledgements and an echo of the
    // last block. Selectors without a record of their own read as zeros.
    switch (selector) {
    case 1: return fixed(statusRecord(), length);
    case 2: return fixed(m_startAck, length);
    case 3: return fixed(m_lastBlock, length);
    case 4: return fixed(m_endAck, length);
    default: return QByteArray(length, '\0');
    }
}

bool SimFirmwareFacet::ispWrite(int selector, const QByteArray &record, bool *vanish)
{
    // Serves both roads with m_lock held. False is a stall over UVC and silence over HID; *vanish
    // asks the caller to schedule the detach.
    switch (selector) {
    case 1:
        return true; // the status query: the record answers it
    case 2: {
        // The record carries the name in bytes 0 to 51 and the size in bytes 52 to 55. A new start
        // drops whatever the previous transfer left, including a reboot still waiting.
        m_fileName = cText(record, 52);
        m_fileSize = le32(record, 52);
        m_receiving.clear();
        m_blocks = 0;
        m_fileAccepted = false;
        m_rebootPending = false;
        // The acknowledgement repeats the size at 52 and gives the capacity at 56, both clear of
        // the text at the front.
        m_startAck = fixed("isp_file_start_ack", kRecord);
        putLE32(m_startAck, 52, quint32(m_fileSize));
        putLE32(m_startAck, 56, quint32(m_capacity));
        m_endAck.clear();
        return true;
    }
    case 3:
        // A detail of 3 lets three blocks through and vanishes on the fourth; 0 vanishes on the
        // first.
        if (m_fault == Fault::Vanish && m_blocks >= m_faultDetail) {
            *vanish = true;
            return false;
        }
        m_receiving.append(record);
        m_lastBlock = record;
        ++m_blocks;
        return true;
    case 4: {
        // Blocks have a fixed length, so the last one carries padding: a 1000-byte file in 60-byte
        // blocks arrives as 17 blocks, 1020 bytes, and is cut back to 1000. After the cut the size
        // can differ only when bytes are missing.
        const QByteArray file = m_receiving.left(int(m_fileSize));
        QString version;
        const bool good = m_fault != Fault::IspFileErr && file.size() == m_fileSize && acceptsHeader(file, &version);
        m_endAck = fixed(good ? "isp_file_end_ack" : "isp_file_err", kRecord);
        putLE32(m_endAck, 52, quint32(m_fileSize));
        // A rejected file leaves the last good one, its name and its hash as they were.
        if (good) {
            m_received = file;
            // Hashed once here: the state is written on every change of the world.
            m_receivedSha256 = QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
            m_receivedNames << QString::fromLatin1(m_fileName);
            m_events << QStringLiteral("isp %1").arg(QString::fromLatin1(m_fileName));
            m_pendingVersion = version;
            m_fileAccepted = true;
        }
        return true;
    }
    case 5:
        // Without an accepted file the command succeeds but changes nothing. The flag is cleared
        // below, so a repeated command does not start the programming over.
        if (!m_fileAccepted)
            return true;
        m_fileAccepted = false;
        m_elapsed = 0;
        m_events << QStringLiteral("reprogram");
        // advanceTime() moves on only from Reprogram and Progress, so the Error status does not
        // change into either by time passing.
        if (m_fault == Fault::ReprogramError) {
            m_status = Error;
            m_statusText = QStringLiteral("0,3,");
        } else {
            m_status = Reprogram;
            m_statusText.clear();
        }
        return true;
    case 6:
        // Drops the transfer and the accepted file; a reprogramming already under way continues.
        m_receiving.clear();
        m_fileAccepted = false;
        return true;
    default:
        return false;
    }
}

bool SimFirmwareFacet::claimsUvc(int unit, int selector, int length) const
{
    // The length is part of the match: selector 5 with 60 bytes is the reprogram command, with 4
    // bytes the serial switch. Selector 3 takes either block size. Other lengths are left to the
    // device's other facets and the UVC table.
    std::lock_guard<std::mutex> guard(m_lock);
    if (unit == m_ispUnit) {
        if (selector == 3)
            return length == kRecord || length == kLargeBlock;
        if (selector == 5)
            return length == kRecord || length == kSerialSwitchLength;
        if (selector >= 1 && selector <= 6)
            return length == kRecord;
        return (selector == 20 && length == kVersionRecord) || (selector == 11 && length == 2 && m_answersInUse);
    }
    if (unit == m_versionUnit)
        return selector == 13 && length == 12;
    if (unit == m_powerUnit)
        return selector == 5 && length == 2;
    return false;
}

bool SimFirmwareFacet::handleUvc(bool set, int unit, int selector, int length, QByteArray &data)
{
    bool vanish = false;
    bool ok = true;
    bool changed = false;
    SerialSwitch serialSwitch;
    bool isSerialSwitch = false;
    {
        // Results are collected in the locals above and acted on after this block: notifyChanged()
        // makes the world call state(), which takes m_lock again, and the mutex is not recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_vanished)
            return false;
        if (unit == m_ispUnit && selector == 20) {
            if (set) {
                m_version = QString::fromLatin1(cText(data, kVersionRecord));
                changed = true;
            } else {
                data = fixed(m_version.toLatin1(), length);
            }
        } else if (unit == m_ispUnit && selector == 11) {
            // Writing this word is accepted without effect, as with the version and power units
            // below.
            if (!set)
                data = fixed(QByteArray(1, m_inUse ? char(1) : char(0)), length);
        } else if (unit == m_ispUnit && selector == 5 && length == kSerialSwitchLength) {
            // The read itself triggers the switch, so a write stalls. Each read is counted, with
            // or without a handler.
            if (set)
                return false;
            isSerialSwitch = true;
            serialSwitch = m_serialSwitch;
            ++m_serialSwitches;
            data = QByteArray(length, '\0');
        } else if (unit == m_ispUnit) {
            if (set) {
                // Another process reads the device's refusal from the state file.
                const int statusBefore = m_status;
                ok = ispWrite(selector, data, &vanish);
                changed = m_status != statusBefore;
            } else
                data = ispAnswer(selector, length);
        } else if (unit == m_versionUnit) {
            // Two 6-byte fields in 12 bytes, so a text such as "00.00" keeps a closing zero.
            if (!set)
                data = fixed(m_cameraVersion, 6) + fixed(m_speakerVersion, 6);
        } else if (unit == m_powerUnit) {
            // Byte 0 reads 0 with power on and 3 with it off.
            if (!set)
                data = fixed(QByteArray(1, m_power ? char(0) : char(3)), length);
        }
        if (vanish)
            scheduleVanish();
    }
    if (changed)
        notifyChanged();
    // The handler's result decides whether the read succeeds; without a handler the zeros go out
    // as a normal answer.
    if (isSerialSwitch && serialSwitch)
        return serialSwitch();
    return ok;
}

// ---- the HID road ----

bool SimFirmwareFacet::answerHid(int, const QByteArray &report, QList<QByteArray> *replies)
{
    // answerHidReport() holds m_lock until it returns, so the status is sampled before and after
    // it, each time under a short lock, and the notice goes out with none held.
    const auto status = [this] {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_status;
    };
    const int statusBefore = status();
    const bool answered = answerHidReport(report, replies);
    // Another process reads the device's refusal from the state file.
    if (status() != statusBefore)
        notifyChanged();
    return answered;
}

bool SimFirmwareFacet::answerHidReport(const QByteArray &report, QList<QByteArray> *replies)
{
    // The tag and selector are read from bytes 1 and 2, hence the minimum of three bytes.
    if (report.size() < 3 || quint8(report.at(0)) != 8)
        return false;
    const int tag = quint8(report.at(1));
    const int selector = quint8(report.at(2));
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_vanished)
        return true; // a device that is going answers nothing
    // Byte 1 is a tag here but a code in updateCode(). Code 16 equals the ISP tag, so it gets that
    // far only when byte 2 is outside 1 to 6.
    if (tag == kIspTag && selector >= 1 && selector <= 6) {
        const int length = selector == 3 ? kLargeBlock : kRecord;
        bool vanish = false;
        // The padding gives ispWrite() a full record even from a short report. On failure the
        // report still counts as answered, but no reply is added, so the device stays silent.
        if (!ispWrite(selector, fixed(report.mid(3), length), &vanish)) {
            if (vanish)
                scheduleVanish();
            return true;
        }
        // A data block is acknowledged with an empty record on this road.
        const QByteArray record = selector == 3 ? QByteArray(length, '\0') : ispAnswer(selector, length);
        QByteArray reply = QByteArray("\x09\x10", 2) + char(selector) + record;
        replies->append(fixed(reply, kHidReport));
        return true;
    }
    if (tag == kAudioClassTag && (selector == 20 || selector == 40)) {
        const QByteArray text = selector == 20 ? m_version.toLatin1() : m_expansion;
        // Three bytes of header and a 65-byte text field make the 68 bytes.
        replies->append(fixed(QByteArray("\x09\x11", 2) + char(selector) + fixed(text, 65), 68));
        return true;
    }
    // Only these sizes count as update packets: a 12-byte header, with the code at 1 and two
    // little-endian numbers at 4 and 8, then any payload.
    if (report.size() != 12 && report.size() != 16 && report.size() != 1024)
        return false;
    bool reboot = false;
    const int status = updateCode(report, &reboot);
    // A negative status marks an unknown code, which is left for another facet to answer.
    if (status < 0)
        return false;
    replies->append(statusReply(status));
    return true;
}

int SimFirmwareFacet::updateCode(const QByteArray &report, bool *reboot)
{
    const int code = quint8(report.at(1));
    const quint32 a = le32(report, 4);
    const quint32 b = le32(report, 8);
    // The three images share one scheme of begin, data and end: codes 1, 2, 3 and also 40, 41, 42
    // build image 0, codes 4, 5, 6 image 1, and codes 31, 32, 34 image 2.
    auto typeOf = [](int c) {
        switch (c) {
        case 1: case 2: case 3: case 40: case 41: case 42: return 0;
        case 4: case 5: case 6: return 1;
        default: return 2;
        }
    };
    switch (code) {
    case 0:
        return 0;
    case 1: case 4: case 31: case 40:
        m_imageWriting[typeOf(code)].clear();
        m_imageRefused.remove(typeOf(code));
        return 0;
    case 2: case 5: case 32: case 41: {
        const int type = typeOf(code);
        // The refusal is remembered until the next begin command for this type, so the end command
        // does not store the image.
        if (m_fault == Fault::ImageFail && m_faultDetail == type) {
            m_imageRefused.insert(type);
            return 3;
        }
        QByteArray &img = m_imageWriting[type];
        const int n = int(qMin<quint32>(b, 512));
        // The image grows to fit the packet and gaps are filled with 0xFF: 512 bytes at offset
        // 1024 of an empty image give 1536 bytes, the first 1024 of them 0xFF.
        if (img.size() < int(a) + n)
            img.append(QByteArray(int(a) + n - img.size(), char(0xFF)));
        img.replace(int(a), n, report.mid(12, n));
        return 0;
    }
    case 33: {
        // Compares the packet with image 2 as written so far, clipped to the bytes it holds: 0 for
        // a match, 3 for a difference.
        const QByteArray &img = m_imageWriting[2];
        const int n = qMax(0, qMin(int(b), img.size() - int(a)));
        return img.mid(int(a), n) == report.mid(12, n) ? 0 : 3;
    }
    case 3: case 6: case 34: case 42: {
        const int type = typeOf(code);
        if (m_imageRefused.contains(type))
            return 0; // a refused packet leaves the image unwritten
        m_images[type] = m_imageWriting.value(type);
        m_events << QStringLiteral("image %1").arg(type);
        QString version;
        // Only image 0 can carry a version; it waits in m_pendingVersion until a reboot.
        if (type == 0 && acceptsHeader(m_images[0], &version))
            m_pendingVersion = version;
        return 1;
    }
    case 35: {
        // Works on the stored image, so code 34 has to come first. The plain byte sum must equal
        // the first number; 11 reports a match, 0 none.
        const QByteArray img = m_images.value(2);
        quint32 sum = 0;
        for (char c : img)
            sum += quint8(c);
        return !img.isEmpty() && sum == a ? 11 : 0;
    }
    case 7: case 13:
        m_events << QStringLiteral("reboot command");
        // The reboot itself is left to advanceTime(), so this command is still answered.
        m_rebootPending = true;
        m_rebootIn = m_rebootMs;
        *reboot = true;
        return 0;
    case 16:
        return 0;
    case 36:
        // A fresh Mcu discards the boot code, program and reply of an earlier session.
        m_mcu = Mcu();
        m_mcu.step = Mcu::Sync;
        return 0;
    case 37: {
        const QByteArray bytes = report.mid(12, int(qMin<quint32>(b, 512)));
        // Packets before the start command (36) are refused.
        if (m_mcu.step == Mcu::Off)
            return 3;
        if (a == kMcuExchange)
            mcuExchange(bytes);
        else
            mcuData(a, bytes);
        return 0;
    }
    case 38:
        // Polls for the loader's reply: 7 while there is none, 1 when it equals the low byte of
        // the first number, 3 when it differs. After a good sync, asking for 0x86 gives 1.
        if (m_mcu.reply < 0)
            return 7;
        return m_mcu.reply == int(a & 0xFF) ? 1 : 3;
    default:
        return -1;
    }
}

// ---- the microcontroller's boot loader ----

void SimFirmwareFacet::mcuExchange(const QByteArray &bytes)
{
    // Each exchange is checked against the one thing the current step expects. Up to the program
    // header a wrong one answers kNak and falls back to Sync, so the host starts over; during the
    // records the step is kept, so a record can be sent again. The answer is only stored, for code
    // 38 to fetch.
    Mcu &m = m_mcu;
    auto answer = [&m](int reply, Mcu::Step next) {
        m.reply = reply;
        m.step = next;
    };
    constexpr int kNak = 0x15;
    // A message ends in a checksum that brings its byte sum to zero: 20 00 04 00 01 00 adds up to
    // 0x25, so DB must follow.
    const bool checksumOk = !bytes.isEmpty() && sum8(bytes) == 0;
    switch (m.step) {
    case Mcu::Sync:
        return bytes == QByteArray(1, char(0x86)) ? answer(0x86, Mcu::RamCommand) : answer(kNak, Mcu::Sync);
    case Mcu::RamCommand:
        return bytes == QByteArray(1, char(0x10)) ? answer(0x10, Mcu::Password) : answer(kNak, Mcu::Sync);
    case Mcu::Password:
        // Twelve password bytes plus the checksum; with no password configured this step cannot be
        // passed.
        return bytes.size() == 13 && !m_mcuPassword.isEmpty() && bytes.left(12) == m_mcuPassword && checksumOk
                   ? answer(0x10, Mcu::RamHeader)
                   : answer(kNak, Mcu::Sync);
    case Mcu::RamHeader:
        if (bytes.size() == 7 && checksumOk && bytes.startsWith(QByteArray("\x20\x00\x04\x00", 4))) {
            // High byte first: 01 80 means 384 bytes of boot code.
            m.bootSize = (quint8(bytes.at(4)) << 8) | quint8(bytes.at(5));
            m.ram.clear();
            return answer(0x10, Mcu::BootData);
        }
        return answer(kNak, Mcu::Sync);
    case Mcu::BootData:
        // The code itself came through mcuData(); this single byte closes it and counts only once
        // exactly bootSize bytes have arrived.
        return bytes.size() == 1 && m.ram.size() == m.bootSize && quint8(bytes.at(0)) == twosComplement(sum8(m.ram))
                   ? answer(0x10, Mcu::ProgHeader)
                   : answer(kNak, Mcu::Sync);
    case Mcu::ProgHeader:
        if (bytes.size() == 7 && checksumOk && bytes.startsWith(QByteArray("\x3f\x80\x00\x00", 4))) {
            m.records = (quint8(bytes.at(4)) << 8) | quint8(bytes.at(5));
            m.program.clear();
            return answer(6, Mcu::Records);
        }
        return answer(kNak, Mcu::Sync);
    case Mcu::Records:
        if (bytes.size() == 1 && m.pendingRecord.size() == 256 && quint8(bytes.at(0)) == twosComplement(sum8(m.pendingRecord))) {
            m.program.append(m.pendingRecord);
            // Emptied so that a repeated checksum byte cannot add the same record twice.
            m.pendingRecord.clear();
            // The header counts one record more than the program holds.
            if (m.program.size() / 256 >= m.records - 1) {
                // With a count of 5 the fourth record ends the program: 1024 / 256 = 4.
                m_events << QStringLiteral("mcu");
                return answer(6, Mcu::Done);
            }
            return answer(6, Mcu::Records);
        }
        return answer(kNak, Mcu::Records);
    default:
        // Once Done, the step stays, so mcuProgram() keeps returning the program.
        return answer(kNak, m.step);
    }
}

void SimFirmwareFacet::mcuData(quint32 a, const QByteArray &bytes)
{
    // Boot code may span several packets and is appended. A record comes in one packet and
    // replaces the pending one, so a resent record overwrites a bad one.
    Q_UNUSED(a)
    if (m_mcu.step == Mcu::BootData)
        m_mcu.ram.append(bytes);
    else if (m_mcu.step == Mcu::Records)
        m_mcu.pendingRecord = bytes;
    // Data has no reply of its own: code 38 answers 7 until the next exchange.
    m_mcu.reply = -1;
}

// ---- world time ----

void SimFirmwareFacet::advanceTime(int ms)
{
    bool rebootNow = false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Programming and the reboot countdown are separate branches, so time left over in the
        // call that ends the programming does not count towards the reboot, which takes at least
        // one more call.
        if (m_status == Reprogram || m_status == Progress) {
            m_elapsed += ms;
            const int third = qMax(1, m_reprogramMs / 3);
            const int before = m_status;
            if (m_elapsed < third) {
                m_status = Reprogram;
            } else if (m_elapsed < m_reprogramMs) {
                m_status = Progress;
                m_statusText = QStringLiteral("1,1");
                // With 3000 ms in total the first third ends at 1000, so 2000 ms elapsed gives
                // 1000 * 100 / 2000 = 50. The 64-bit product avoids overflow.
                m_progress = int(qint64(m_elapsed - third) * 100 / qMax(1, m_reprogramMs - third));
            } else {
                m_status = RebootReady;
                m_statusText.clear();
                m_progress = 100;
                m_rebootPending = true;
                m_rebootIn = m_rebootMs;
            }
            // Progress is not part of state(), so only a new status is worth announcing.
            changed = before != m_status;
        } else if (m_rebootPending) {
            m_rebootIn -= ms;
            if (m_rebootIn <= 0) {
                m_rebootPending = false;
                rebootNow = true;
                // A reboot with no new firmware keeps the version, and clearing the pending one
                // afterwards stops a later reboot from applying it again.
                if (!m_pendingVersion.isEmpty())
                    m_version = m_pendingVersion;
                m_pendingVersion.clear();
                m_status = m_idleStatus;
                m_statusText = m_idleStatusText;
                m_progress = 0;
                m_events << QStringLiteral("reboot");
                changed = true;
            }
        }
    }
    if (rebootNow && device()) {
        SimWorld *world = SimWorld::instance();
        // The shared pointer keeps the device, and this facet with it, alive between detach and
        // attach. If the world does not know the device, it is not plugged in again.
        if (SimDevicePtr self = world->deviceByUniqueId(device()->uniqueId())) {
            world->detach(self->uniqueId());
            world->attach(self);
        }
    }
    // Comes after the attach, because notifyChanged() passes on nothing for a detached device.
    if (changed)
        notifyChanged();
}
