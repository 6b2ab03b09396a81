// The device-side firmware requests of IfFirmwareDownloader.
#include "IfFirmwareDownloader.h"
#include "LogCategories.h"

#include "FirmwareModels.h"
#include "GuiStallScope.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QStringList>
#include <QtEndian>
#include <QThread>

#include <cstring>
#include <limits>

namespace {

// Extension-unit kinds and selectors of the firmware records.
constexpr int kIspKind = 1;
// Goes with kVersionsSelector; the other extension-unit records in this file are exchanged with
// kIspKind.
constexpr int kVersionKind = 2;
constexpr int kIspStatus = 1, kIspFileStart = 2, kIspFileData = 3, kIspFileEnd = 4, kIspReprogram = 5, kIspAbort = 6;
constexpr int kVideoInUseSelector = 11;
constexpr int kFirmwareVersionSelector = 20;
constexpr int kVersionsSelector = 13;
// Size of a control record. In the named ones 52 bytes of text and flags are followed by two
// 4-byte numbers: 52 + 4 + 4 = 60.
constexpr int kIspRecord = 60;
constexpr int kLargeIspBlock = 508;
// switchToSerialPort reads this many bytes from the selector that otherwise carries the 60-byte
// reprogram record, so the length tells the two requests apart.
constexpr int kSerialSwitchLength = 4;
// Audio-class HID properties.
constexpr int kVersionProperty = 20;
constexpr int kExpansionProperty = 40;

// Vendor HID report: 8, code, two reserved bytes, A and B little-endian.
constexpr int kCommandReport = 12;
// The probe sent ahead of a prepare is 16 bytes long, not 12 like the commands that follow it.
constexpr int kProbeReport = 16;
constexpr int kDataReport = 1024;
// Upper limit of one MCU block. Head and numbers take the first 12 bytes of the 1024-byte report,
// so 512 more bytes fit behind them.
constexpr int kMcuMaxData = 512;
// sendMcuCommand puts this where sendMcuData puts an offset. Both use the code McuData, so this
// number is what marks the block as a command.
constexpr int kMcuBlockA = 4095;
// With the 50 ms pause after a failed read, the retries of sendMcuCommand add up to at most 40 *
// 50 = 2000 ms of sleep.
constexpr int kMcuAckTries = 40;

// These values go into byte 1 of a report. Image type 0 has two sets, 1 to 3 and 40 to 42, and
// shiftedImageCodes decides between them for prepare, data and done alike; mixing sets within one
// image would break the sequence.
enum HidCode : unsigned char {
    VersionProbe = 0,
    Prepare0 = 1, Data0 = 2, Done0 = 3,
    Prepare1 = 4, Data1 = 5, Done1 = 6,
    Reboot = 7, IspRestart = 13, IspNoRestart = 16,
    Prepare2 = 31, Data2 = 32, Verify2 = 33, Done2 = 34, Checksum2 = 35,
    McuBoot = 36, McuData = 37, McuAck = 38,
    ShiftedPrepare0 = 40, ShiftedData0 = 41, ShiftedDone0 = 42,
};
// Statuses that sendHid passes through from the camera object; the MCU methods tell a refusal (3)
// from a read worth repeating (7) by them.
constexpr int kStatusAckError = 3;
constexpr int kStatusReadFailed = 7;

// Fixes the byte order whatever the host: 4095 is stored as FF 0F 00 00. The target needs four
// writable bytes and no alignment.
void putLE32(unsigned char *at, quint32 v) { qToLittleEndian<quint32>(v, at); }
quint32 getLE32(const unsigned char *at) { return qFromLittleEndian<quint32>(at); }

// Writes two bytes and leaves the rest as it was, so a caller that needs zeros behind them must
// clear the report first.
void commandHead(unsigned char *report, unsigned char code)
{
    report[0] = 8;
    report[1] = code;
}

void defaultSleeper(int ms) { QThread::msleep(ulong(ms)); }
// Shared by all instances, so a replaced sleeper also shortens the waits of other downloaders
// until setSleeper(nullptr) restores the real one.
IfFirmwareDownloader::Sleeper g_sleeper = defaultSleeper;

} // namespace

void IfFirmwareDownloader::setSleeper(Sleeper sleeper) { g_sleeper = sleeper ? sleeper : defaultSleeper; }
void IfFirmwareDownloader::sleepMs(int ms) { g_sleeper(ms); }

// ---- identity and state ----

int IfFirmwareDownloader::getFirmwareVersion(char version[32], int index)
{
    // The camera comes from the argument, not from the cameraIndex member; the two can differ.
    UVCZirPtr zir = getUVCZirInstance(index);
    if (!zir)
        return -1;
    char buffer[32] = {};
    const QString name = zir->getDeviceInfo().name;
    if (FirmwareModels::readsVersionOverAudioHid(name)) {
        if (zir->getUACHidProperty(kVersionProperty, buffer, sizeof buffer) != 0)
            return -1;
        // The device's protocol asks for these re-reads and their pauses.
        const GuiStallScope rereads("protocol wait", "firmware version re-reads", GuiStallScope::Allowed);
        // The first answer may be shorter than a full version such as "1.0.8000.12", which has 11
        // characters. Up to ten re-reads follow, 100 ms apart, so this blocks for about a second
        // at worst. A failed re-read is not reported; whatever the buffer holds after the loop is
        // used.
        for (int i = 0; i < 10 && qstrnlen(buffer, sizeof buffer) < 11; ++i) {
            zir->getUACHidProperty(kVersionProperty, buffer, sizeof buffer);
            sleepMs(100);
        }
    } else if (zir->getExProperty(kFirmwareVersionSelector, buffer, sizeof buffer, kIspKind) != 0) {
        return -1;
    }
    // A device may fill all 32 bytes. Forcing the last one to zero keeps the text calls below
    // inside the buffer, at the price of one character.
    buffer[31] = '\0';
    std::memcpy(version, buffer, sizeof buffer);
    qCDebug(lcUpdate, "getFirmwareVersion %s", buffer);
    bool ok = false;
    // Dots are dropped before parsing, so "1.2.3" becomes 123 and "1.0.8000.12" becomes 10800012.
    // Text with any other non-digit gives 0, which supportsLargeIspBlocks and the line below treat
    // as an old firmware.
    const int number = QString::fromLatin1(buffer).remove(QLatin1Char('.')).toInt(&ok);
    firmwareVersionNumber = ok ? number : 0;
    qCDebug(lcUpdate, "Mark: IfFirmwareDownloader::getFirmwareVersion() ver = %d", firmwareVersionNumber);
    // Set anew on every successful version read. The flag is false just for a listed model whose
    // number is 999 or less, and an unparsable version counts as 0 here.
    zir->setExPropertyViaHid(!(firmwareVersionNumber <= 999 && FirmwareModels::dropsHidReadsOnOldFirmware(name)));
    return 0;
}

int IfFirmwareDownloader::getCameraVersion(char text[6])
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    char record[12] = {};
    if (!zir || zir->getExProperty(kVersionsSelector, record, sizeof record, kVersionKind) != 0)
        return -1;
    // The 12-byte record holds two versions of six bytes: the camera's first, the speaker's from
    // byte 6. They are copied raw and no terminator is added, so the caller must bound its reads
    // to six characters.
    std::memcpy(text, record, 6);
    return 0;
}

int IfFirmwareDownloader::getSpeakerVersion(char text[6])
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    char record[12] = {};
    if (!zir || zir->getExProperty(kVersionsSelector, record, sizeof record, kVersionKind) != 0)
        return -1;
    std::memcpy(text, record + 6, 6);
    return 0;
}

int IfFirmwareDownloader::getExpansionVersions(QString &first, QString &second, QString &third)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return -1;
    // Cleared after the camera check: without a camera the caller's strings keep their values,
    // while a failed read leaves them empty.
    first.clear();
    second.clear();
    third.clear();
    // One byte more than is read, so even an answer of 32 characters stays terminated.
    char buffer[33] = {};
    if (zir->getUACHidProperty(kExpansionProperty, buffer, 32) != 0)
        return -1;
    const QStringList parts = QString::fromLatin1(buffer).split(QLatin1Char('.'));
    QString *targets[3] = {&first, &second, &third};
    // Field 0 is skipped; fields 1 to 3 go to first, second and third. A shorter answer, or a
    // field of "0000", leaves its string empty.
    for (int i = 1; i <= 3 && i < parts.size(); ++i) {
        if (parts.at(i) == QLatin1String("0000"))
            continue;
        // A field too large to double counts as no number, like any other
        // text that is none: the device may send anything.
        constexpr qint64 kLimit = (std::numeric_limits<qint64>::max() - 82688) / 2;
        bool ok = false;
        qint64 raw = parts.at(i).toLongLong(&ok, 16);
        if (!ok || raw > kLimit || raw < -kLimit)
            raw = 0;
        // Turns the hexadecimal field into the last part of a version: "A1B2" is 41394, and 41394
        // * 2 - 82688 = 100 gives "0.0.8000.100". Results below ten are padded to two digits.
        const qint64 n = raw * 2 - 82688;
        *targets[i - 1] = QStringLiteral("0.0.8000.%1").arg(n, 2, 10, QLatin1Char('0'));
    }
    return 0;
}

QString IfFirmwareDownloader::getSerialNumber()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    return zir ? zir->getCurrentSerialNumber() : QString();
}

int IfFirmwareDownloader::getProductId()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    return zir ? zir->getDeviceInfo().productId : 0;
}

int IfFirmwareDownloader::getHidDeviceType()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    // Without a camera this is 0, a value the dialog's reprogram poll also gets for a video HID
    // device, so callers check the connection first.
    return zir ? zir->getHidDeviceType() : 0;
}

// Returns 0 with or without a camera, so the result says nothing about whether the HID was opened
// again.
int IfFirmwareDownloader::reOpenHid(unsigned type)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (zir)
        zir->reOpenHid(int(type));
    return 0;
}

void IfFirmwareDownloader::flushHidReports()
{
    if (UVCZirPtr zir = getUVCZirInstance(cameraIndex))
        zir->flushHidReports();
}

// A missing camera answers true, so false means that a camera is there but its audio HID did not
// respond or has another type.
bool IfFirmwareDownloader::checkAudioHidAvailable()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return true;
    if (FirmwareModels::readsVersionOverAudioHid(zir->getDeviceInfo().name)) {
        char buffer[32] = {};
        if (zir->getUACHidProperty(kVersionProperty, buffer, sizeof buffer) == 0)
            return true;
        qCDebug(lcUpdate, "checkAudioHidAvailable getUACHidProperty fail!");
        return false;
    }
    if (zir->getHidDeviceType() == 1)
        return true;
    qCDebug(lcUpdate, "checkAudioHidAvailable DeviceInfo is not Device_Audio!");
    return false;
}

bool IfFirmwareDownloader::isVideoInUse()
{
    // While an update runs, the device is not queried and the answer is "not in use".
    if (UVCZirRegistry::instance()->firmwareUpdating.load())
        return false;
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    unsigned char bytes[2] = {};
    if (!zir || zir->getExProperty(kVideoInUseSelector, bytes, sizeof bytes, kIspKind) != 0)
        return false;
    return (bytes[0] & 1) != 0;
}

bool IfFirmwareDownloader::isDeviceConnected()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    return zir && zir->findVendorDevice();
}

int IfFirmwareDownloader::countDevices(const QString &names)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return 0;
    int n = 0;
    for (const UVCZirDeviceInfo &d : zir->getDeviceList()) {
        // The test asks whether the device's name occurs inside names, not the reverse: for "Cam
        // Pro" a device called "Cam" counts as well. Empty names are skipped because every string
        // contains the empty one.
        if (!d.name.isEmpty() && names.contains(d.name))
            ++n;
    }
    return n;
}

bool IfFirmwareDownloader::supportsLargeIspBlocks()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return true; // nothing is sent without a camera
    // Relies on the number left by the last getFirmwareVersion. Before any read it is 0, so a
    // small-block model gets 60-byte blocks until a version of 1000 or more has been read.
    return !(FirmwareModels::hasSmallIspBlocks(zir->getDeviceInfo().name) && firmwareVersionNumber < 1000);
}

// ---- ISP records ----

namespace {

int ispWrite(int index, int selector, const void *record, int length)
{
    UVCZirPtr zir = getUVCZirInstance(index);
    if (!zir)
        return -1;
    // Any nonzero status becomes -1, so callers of the ISP requests see just two results. sendHid
    // differs: it returns the camera's status unchanged.
    return zir->setExProperty(selector, record, length, kIspKind) == 0 ? 0 : -1;
}

int ispRead(int index, int selector, void *record, int length)
{
    UVCZirPtr zir = getUVCZirInstance(index);
    if (!zir)
        return -1;
    return zir->getExProperty(selector, record, length, kIspKind) == 0 ? 0 : -1;
}

// File start and end: a name, then two numbers at 52 and 56.
void namedRecord(unsigned char record[kIspRecord], const char *name, int nameRoom, int size, int second)
{
    // Clearing first supplies the name's terminator and the unused bytes, since the copy below
    // takes the characters without a zero.
    std::memset(record, 0, kIspRecord);
    if (name)
        std::memcpy(record, name, size_t(qstrnlen(name, uint(nameRoom))));
    putLE32(record + 52, quint32(size));
    putLE32(record + 56, quint32(second));
}

// File start and end as read back: a text, then the two numbers.
int readNamedRecord(int index, int selector, char *text, int textRoom, int &first, int &second)
{
    unsigned char record[kIspRecord] = {};
    if (ispRead(index, selector, record, kIspRecord) != 0)
        return -1;
    std::memcpy(text, record, size_t(textRoom));
    text[textRoom - 1] = '\0';
    first = int(getLE32(record + 52));
    second = int(getLE32(record + 56));
    return 0;
}

} // namespace

int IfFirmwareDownloader::setIspStatus(int command)
{
    unsigned char record[kIspRecord] = {};
    // Just the low byte of the command is sent; the other 59 bytes stay zero.
    record[0] = command & 0xFF;
    return ispWrite(cameraIndex, kIspStatus, record, kIspRecord);
}

int IfFirmwareDownloader::getIspStatus(int &status, char text[58], int &value)
{
    unsigned char record[kIspRecord] = {};
    if (ispRead(cameraIndex, kIspStatus, record, kIspRecord) != 0)
        return -1;
    // The record is one status byte, 58 bytes of text and one closing value: 1 + 58 + 1 = 60. The
    // text's last byte is then overwritten by its terminator.
    status = record[0];
    std::memcpy(text, record + 1, 58);
    text[57] = '\0';
    value = record[59];
    return 0;
}

int IfFirmwareDownloader::setIspFileStart(const char name[52], int size, int second)
{
    unsigned char record[kIspRecord];
    namedRecord(record, name, 51, size, second);
    return ispWrite(cameraIndex, kIspFileStart, record, kIspRecord);
}

int IfFirmwareDownloader::getIspFileStart(char text[52], int &first, int &second)
{
    return readNamedRecord(cameraIndex, kIspFileStart, text, 52, first, second);
}

int IfFirmwareDownloader::setIspFileData(const char *block)
{
    // The caller's block must hold as many bytes as this picks, 508 or 60, whatever part of it is
    // filled. getIspFileData makes the same choice for its target.
    return ispWrite(cameraIndex, kIspFileData, block, supportsLargeIspBlocks() ? kLargeIspBlock : kIspRecord);
}

int IfFirmwareDownloader::getIspFileData(char *block)
{
    return ispRead(cameraIndex, kIspFileData, block, supportsLargeIspBlocks() ? kLargeIspBlock : kIspRecord);
}

int IfFirmwareDownloader::setIspFileEnd(const char name[51], int size, int second)
{
    unsigned char record[kIspRecord];
    // One character less than in setIspFileStart: byte 50 stays zero as the terminator, because
    // byte 51 carries the 1 set below. getIspFileEnd reads 51 bytes of text and so leaves that
    // byte out.
    namedRecord(record, name, 50, size, second);
    record[51] = 1;
    return ispWrite(cameraIndex, kIspFileEnd, record, kIspRecord);
}

int IfFirmwareDownloader::getIspFileEnd(char text[51], int &first, int &second)
{
    return readNamedRecord(cameraIndex, kIspFileEnd, text, 51, first, second);
}

int IfFirmwareDownloader::setIspReprogram(const char record[60]) { return ispWrite(cameraIndex, kIspReprogram, record, kIspRecord); }

int IfFirmwareDownloader::getIspReprogram()
{
    unsigned char record[kIspRecord];
    // The record read back is dropped; the caller learns just whether the read succeeded.
    return ispRead(cameraIndex, kIspReprogram, record, kIspRecord);
}

int IfFirmwareDownloader::setIspAbort(const char record[60]) { return ispWrite(cameraIndex, kIspAbort, record, kIspRecord); }

int IfFirmwareDownloader::getIspAbort()
{
    unsigned char record[kIspRecord];
    return ispRead(cameraIndex, kIspAbort, record, kIspRecord);
}

int IfFirmwareDownloader::switchToSerialPort()
{
    unsigned char bytes[kSerialSwitchLength];
    return ispRead(cameraIndex, kIspReprogram, bytes, kSerialSwitchLength);
}

// ---- vendor HID: images and reboot ----

int IfFirmwareDownloader::sendHid(const unsigned char *report, int length)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return -1;
    return zir->setExHidProperty(reinterpret_cast<const char *>(report), length);
}

bool IfFirmwareDownloader::shiftedImageCodes()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir || !FirmwareModels::hasShiftedImageCodes(zir->getDeviceInfo().name))
        return false;
    char version[32] = {};
    // Reads the version from the device on each call, so for the listed models every type 0
    // prepare, block and done costs an extra query and also refreshes firmwareVersionNumber.
    if (getFirmwareVersion(version, 255) != 0)
        return false;
    const QStringList fields = QString::fromLatin1(version).split(QLatin1Char('.'));
    bool ok = false;
    // The fourth field decides: "1.0.8000.7" gives 7 and selects the shifted codes, "1.0.8000.6"
    // does not. With fewer than four fields ok stays false and the plain codes are used.
    const int part = fields.size() > 3 ? fields.at(3).toInt(&ok) : 0;
    return ok && part >= 7;
}

int IfFirmwareDownloader::setIspPrepare(int type, int size)
{
    if (!getUVCZirInstance(cameraIndex))
        return -1;
    unsigned char probe[kProbeReport] = {};
    commandHead(probe, VersionProbe);
    // The probe precedes every prepare, and a negative result ends the request before the device
    // is told of an image.
    if (sendHid(probe, kProbeReport) < 0) {
        qCDebug(lcUpdate, "setIspPrepare GET_FW_VERSION fail");
        return -1;
    }
    unsigned char report[kCommandReport] = {};
    switch (type) {
    case 0:
        commandHead(report, shiftedImageCodes() ? ShiftedPrepare0 : Prepare0);
        // Size in blocks of 64 KiB, rounded up: 65536 bytes give 1 and 65537 give 2. The sum is
        // done in 64 bits so that a size near the int limit cannot overflow. Type 2 sends the
        // plain byte count at offset 8 instead, and type 1 sends no size.
        putLE32(report + 4, quint32((qint64(size) + 65535) / 65536));
        break;
    case 1:
        commandHead(report, Prepare1);
        break;
    case 2:
        commandHead(report, Prepare2);
        putLE32(report + 8, quint32(size));
        break;
    default:
        return -1;
    }
    return sendHid(report, kCommandReport);
}

int IfFirmwareDownloader::setIspData(int type, char report[1024])
{
    unsigned char code;
    switch (type) {
    case 0: code = shiftedImageCodes() ? ShiftedData0 : Data0; break;
    case 1: code = Data1; break;
    case 2: code = Data2; break;
    default: return -1;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(report);
    // Overwrites bytes 0 and 1 of the caller's buffer, so image data must not start there. The
    // whole 1024 bytes are sent even when the last block is shorter.
    commandHead(bytes, code);
    return sendHid(bytes, kDataReport);
}

int IfFirmwareDownloader::setIspVerify(int type, char report[1024])
{
    if (type != 2)
        return -1;
    auto *bytes = reinterpret_cast<unsigned char *>(report);
    commandHead(bytes, Verify2);
    return sendHid(bytes, kDataReport);
}

int IfFirmwareDownloader::setIspDone(int type, int first, int second)
{
    unsigned char report[kCommandReport] = {};
    switch (type) {
    case 0:
        if (shiftedImageCodes()) {
            commandHead(report, ShiftedDone0);
            // The numbers go in reversed: second at offset 4, first at offset 8. The plain Done0
            // carries neither.
            putLE32(report + 4, quint32(second));
            putLE32(report + 8, quint32(first));
        } else {
            commandHead(report, Done0);
        }
        break;
    case 1: commandHead(report, Done1); break;
    case 2: commandHead(report, Done2); break;
    default: return -1;
    }
    return sendHid(report, kCommandReport);
}

int IfFirmwareDownloader::setIspChecksum(int type, int checksum, int value)
{
    if (type != 2)
        return -1;
    unsigned char report[kCommandReport] = {};
    commandHead(report, Checksum2);
    putLE32(report + 4, quint32(checksum));
    putLE32(report + 8, quint32(value));
    return sendHid(report, kCommandReport);
}

int IfFirmwareDownloader::rebootDevice()
{
    unsigned char report[kCommandReport] = {};
    commandHead(report, Reboot);
    return sendHid(report, kCommandReport);
}

int IfFirmwareDownloader::setIspReboot(bool restart)
{
    unsigned char report[kCommandReport] = {};
    commandHead(report, restart ? IspRestart : IspNoRestart);
    // Set just for the variant without restart; the other leaves byte 2 at zero.
    if (!restart)
        report[2] = 10;
    return sendHid(report, kCommandReport);
}

// ---- microcontroller boot loader ----

int IfFirmwareDownloader::enterMcuBoot(int first, int second)
{
    unsigned char report[kDataReport] = {};
    commandHead(report, McuBoot);
    putLE32(report + 4, quint32(first));
    putLE32(report + 8, quint32(second));
    return sendHid(report, kDataReport);
}

int IfFirmwareDownloader::sendMcuCommand(char report[1024], int length, int code, int delayMs)
{
    if (!getUVCZirInstance(cameraIndex) || length > kMcuMaxData)
        return -1;
    auto *bytes = reinterpret_cast<unsigned char *>(report);
    commandHead(bytes, McuData);
    putLE32(bytes + 4, kMcuBlockA);
    putLE32(bytes + 8, quint32(length));
    // Just status 3 stops here; any other result goes on to the acknowledgement loop, which
    // decides about success.
    if (sendHid(bytes, kDataReport) == kStatusAckError)
        return -1;
    sleepMs(delayMs);
    for (int left = kMcuAckTries; left >= 1; --left) {
        // The same buffer is sent again as the acknowledgement request: code and first number are
        // rewritten on every try, while the length at offset 8 stays from the command.
        bytes[1] = McuAck;
        putLE32(bytes + 4, quint32(code & 0xFF));
        const int status = sendHid(bytes, kDataReport);
        // Here 0 is a failure too. 7 leads to another try, 3 to an error, and any other status
        // counts as acknowledged.
        if (status == 0 || status == -1)
            return -1;
        if (status == kStatusReadFailed) {
            qCDebug(lcUpdate, "RD_FAIL retry : %d\n", left);
            sleepMs(50);
            continue;
        }
        if (status == kStatusAckError) {
            qCDebug(lcUpdate, "ack ERR : %d\n", int(getLE32(bytes + 4)));
            return -1;
        }
        return 1;
    }
    // Never acknowledged: a failure, not a success.
    return -1;
}

// Sends one block without polling for an acknowledgement, unlike sendMcuCommand. The result is 1
// or -1, never the raw status.
int IfFirmwareDownloader::sendMcuData(char report[1024], int length, int offset)
{
    if (!getUVCZirInstance(cameraIndex) || length > kMcuMaxData)
        return -1;
    auto *bytes = reinterpret_cast<unsigned char *>(report);
    commandHead(bytes, McuData);
    putLE32(bytes + 4, quint32(offset));
    putLE32(bytes + 8, quint32(length));
    return sendHid(bytes, kDataReport) == kStatusAckError ? -1 : 1;
}
