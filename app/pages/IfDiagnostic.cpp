/*
 * Collects diagnostic data: device lists, lens and battery records, the serial number, the
 * program's log files and a camera's firmware log. The small getters go through readRecord(),
 * which fetches a whole record into a local buffer from which they pick fields by offset. They
 * return 0 on success and -1 on failure, and accept null for a value the caller does not want.
 * pullFirmwareLog() instead runs a numbered exchange of HID requests and replies and writes the
 * pieces to a file.
 */
#include "IfDiagnostic.h"

#include "DiagnosticModels.h"
#include "LogCategories.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include "audio/AudioObjectSystem.h"
#include "system/DisplayAdapters.h"
#include "system/Paths.h"

#include <QDebug>
#include <QFile>

#include <cstring>

namespace {

constexpr int kLogRequestBytes = 510;
constexpr int kLogReplyBytes = 511;
// A reply is 511 bytes, of which 7 are the header (tag, number, count, length), leaving 504 for
// data.
constexpr int kLogMaxData = 504;
constexpr int kLogDeviceError = 0xEEEE;
constexpr int kLogReplyWaitMs = 1000;

quint16 le16(const unsigned char *p) { return quint16(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before shifting, because a top byte of 0x80 or more shifted by
// 24 does not fit a signed int.
qint32 le32(const unsigned char *p) { return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24)); }

// Offsets in the lens record.
enum LensOffset {
    BarcodePiZoom = 2,
    BarcodePiFocus = 4,
    PiZoom = 6,
    PiFocus = 8,
    FValue = 10,
    Backlash = 12,
    SevenPoints = 14,
    FocusCount = 30,
    OperationDuration = 34,
};

} // namespace

IfDiagnostic::IfDiagnostic()
    : QObject(nullptr)
{
}

QStringList IfDiagnostic::displayNames(const QStringList &deviceNames)
{
    return DiagnosticModels::displayNames(deviceNames);
}

QStringList IfDiagnostic::getVideoDeviceList()
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return {};
    const QList<UVCZirDeviceInfo> devices = zir->getDeviceList();
    QStringList names;
    for (const UVCZirDeviceInfo &d : devices)
        names << d.name;
    const QStringList shown = displayNames(names);
    QStringList list;
    // Pairs the lists by index, so displayNames() has to return one name per device in the same
    // order.
    for (int i = 0; i < devices.size(); ++i)
        list << QStringLiteral("%1 (%2)").arg(shown.at(i), devices.at(i).uniqueId);
    qCDebug(lcHub) << "List:" << list;
    return list;
}

QStringList IfDiagnostic::getAudioDeviceList(int mode)
{
    using namespace AudioCodes;
    QStringList names;
    AudioObjectSystem *hal = AudioObjectSystem::shared();
    QVariant ids;
    if (!hal || hal->getPropertyData(SystemObject, {Devices, ScopeGlobal, ElementWildcard}, &ids) != NoError)
        return names;
    // Mode 0 asks for inputs, any other value for outputs.
    const quint32 scope = mode == 0 ? ScopeInput : ScopeOutput;
    for (const QVariant &v : ids.toList()) {
        const AudioObjectID id = v.toUInt();
        QVariant layout;
        // A device without streams in the wanted direction is skipped, which keeps a pure
        // microphone out of the output list. A device whose layout cannot be read is skipped too.
        if (hal->getPropertyData(id, {StreamConfiguration, scope, ElementWildcard}, &layout) != NoError
            || layout.toList().isEmpty())
            continue;
        QVariant name;
        if (hal->getPropertyData(id, {ObjectName, ScopeGlobal, ElementMain}, &name) == NoError)
            names << name.toString();
    }
    qCDebug(lcHub) << "audio List:" << names;
    return names;
}

QString IfDiagnostic::getProcessList()
{
    return QString();
}

QString IfDiagnostic::logFolder()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/log");
}

void IfDiagnostic::copyLogFiles(const QString &targetDir)
{
    const QString source = logFolder();
    qCDebug(lcHub, "tempFile: %s", source.toLocal8Bit().constData());
    qCDebug(lcHub, "targetDir: %s", targetDir.toLocal8Bit().constData());
    for (int i = 0; i < 4; ++i) {
        for (const QString &pattern : {QStringLiteral("/TevoLog_%1.txt"), QStringLiteral("/agentLog_%1.txt")}) {
            // The names begin with a slash, so targetDir is given without one at its end. Numbers
            // 0 to 3 make up to eight files; one that does not exist fails to copy and the loop
            // goes on.
            const QString name = pattern.arg(i);
            // QFile::copy never overwrites an existing target.
            QFile::copy(source + name, targetDir + name);
        }
    }
}

// The buffer must have room for length bytes. Any failure becomes -1, whatever code the device
// call gave.
int IfDiagnostic::readRecord(int selector, int kind, unsigned char *buffer, int length)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    // Cleared first so that bytes the read leaves unfilled are 0 and not leftovers of the caller's
    // stack.
    std::memset(buffer, 0, size_t(length));
    // The order differs from this method's own: kind comes second here but last in
    // getExProperty().
    return zir->getExProperty(selector, buffer, length, kind) == 0 ? 0 : -1;
}

int IfDiagnostic::getFocusCount(int *count)
{
    unsigned char r[kLensBytes];
    // The outputs are written only after a successful read, so on -1 the caller's value is
    // unchanged.
    if (readRecord(kLensSelector, kLensKind, r, kLensBytes) != 0)
        return -1;
    if (count)
        *count = le32(r + FocusCount);
    return 0;
}

int IfDiagnostic::getOperationDuration(int *seconds)
{
    unsigned char r[kLensBytes];
    if (readRecord(kLensSelector, kLensKind, r, kLensBytes) != 0)
        return -1;
    if (seconds)
        *seconds = le32(r + OperationDuration);
    return 0;
}

int IfDiagnostic::getLensInfo(int *fValue, int *backlash, quint16 sevenPoints[7], int *piZoom, int *piFocus,
                              int *barcodePiZoom, int *barcodePiFocus)
{
    unsigned char r[kLensBytes];
    if (readRecord(kLensSelector, kLensKind, r, kLensBytes) != 0)
        return -1;
    if (fValue)
        *fValue = le16(r + FValue);
    if (backlash)
        *backlash = le16(r + Backlash);
    if (sevenPoints) {
        // Point i sits at byte 14 + 2 * i, so the last one, i = 6, is read from bytes 26 and 27.
        // The caller's array needs room for all seven.
        for (int i = 0; i < 7; ++i)
            sevenPoints[i] = le16(r + SevenPoints + 2 * i);
    }
    if (piZoom)
        *piZoom = le16(r + PiZoom);
    if (piFocus)
        *piFocus = le16(r + PiFocus);
    if (barcodePiZoom)
        *barcodePiZoom = le16(r + BarcodePiZoom);
    if (barcodePiFocus)
        *barcodePiFocus = le16(r + BarcodePiFocus);
    return 0;
}

int IfDiagnostic::getSerialNumber(QString *serial)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    const QString text = zir->getSerialNumber();
    // Written before the check, so an empty serial number clears the caller's text and still
    // returns -1. Without a device the text stays as it was.
    if (serial)
        *serial = text;
    return text.isEmpty() ? -1 : 0;
}

int IfDiagnostic::getChargingStatus(int *status)
{
    unsigned char r[kBatteryBytes];
    if (readRecord(kBatterySelector, kBatteryKind, r, kBatteryBytes) != 0)
        return -1;
    // Byte 0 of the battery record is the status and byte 1 the level. Each getter reads the
    // record anew, so the two values can stem from different moments.
    if (status)
        *status = r[0];
    return 0;
}

int IfDiagnostic::getBatteryLevel(int *level)
{
    unsigned char r[kBatteryBytes];
    if (readRecord(kBatterySelector, kBatteryKind, r, kBatteryBytes) != 0)
        return -1;
    if (level)
        *level = r[1];
    return 0;
}

int IfDiagnostic::isDisplayLinkConnected()
{
    DisplayAdapters *adapters = DisplayAdapters::shared();
    // Without an adapters object the answer is 0, the same as not connected.
    return adapters && adapters->displayLinkConnected() ? 1 : 0;
}

// Returns 0 on every path, so the result does not tell whether a log arrived. A pull that stops
// early leaves the pieces written so far in the file.
int IfDiagnostic::pullFirmwareLog(const QString &folder, int cameraIndex)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return 0;
    // Checked before the file is opened, because opening would create it, or empty an existing
    // one, for a model that keeps no log.
    if (!DiagnosticModels::keepsFirmwareLog(zir->getDeviceInfo().name))
        return 0;
    QFile file(QStringLiteral("%1/fwLog.tar.gz").arg(folder));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    unsigned char request[kLogRequestBytes] = {};
    int requestLength = 0;
    int expected = 0;
    // Every exchange counts against the bound, so a device that keeps
    // answering with another tag or keeps restarting cannot hold the pull.
    int allowed = kLogSpareExchanges;
    for (int exchange = 0; exchange < allowed; ++exchange) {
        unsigned char reply[kLogReplyBytes + 1] = {};
        // The first request goes out with no data; from the second on it carries the single byte 1
        // set below.
        if (zir->setGenHidProperty2(8, kLogTag, request, requestLength) != 0) {
            qCDebug(lcHub, "Set CSTM_CMD2_TROUBLE_SHOOT_LOG error");
            break;
        }
        if (zir->getGenHidProperty(9, kLogTag, reply, kLogReplyBytes, kLogReplyWaitMs) != 0) {
            qCDebug(lcHub, "Get CSTM_CMD2_TROUBLE_SHOOT_LOG error");
            break;
        }
        request[0] = 1;
        requestLength = 1;
        // Raised before the reply is examined, so the first reply is compared with 1.
        ++expected;
        if (reply[0] != kLogTag) {
            qCDebug(lcHub, "log report error cmdtag %d data 0x%x 0x%x 0x%x", reply[0],
                    int(static_cast<signed char>(reply[1])), int(static_cast<signed char>(reply[2])),
                    int(static_cast<signed char>(reply[3])));
            // A device that has gone answers nothing more worth waiting for.
            if (zir->getDeviceInfo().productId < 0)
                break;
            continue;
        }
        // Bytes 1 to 6 hold three little-endian values: 02 00 05 00 F8 01 means piece 2 of 5 with
        // 504 data bytes.
        const int number = le16(reply + 1);
        const int count = le16(reply + 3);
        const int length = le16(reply + 5);
        // Number 1 is accepted at any point and restarts the count, so 2 has to follow it.
        if (number == 1)
            expected = 1;
        // Tested before the range check so that the device's own error gets its own log line.
        if (number == kLogDeviceError) {
            qCDebug(lcHub, "log rev 0xeeee error");
            break;
        }
        // The length limit keeps the write below inside the reply: 7 + 504 is exactly 511. A
        // number of 0 fails too, since expected is at least 1 here.
        if (number > count || length > kLogMaxData || number != expected) {
            qCDebug(lcHub, "log data error no = %d index =%d", number, expected);
            break;
        }
        // The total is known only from a reply, so the bound grows then: 200 pieces allow at least
        // 200 exchanges plus the spare ones. qMax keeps a smaller count from lowering it.
        allowed = qMax(allowed, count + kLogSpareExchanges);
        // A short write, as on a full disk, ends the pull, since later pieces would follow a gap.
        if (file.write(reinterpret_cast<const char *>(reply + 7), length) != length)
            break;
        if (number == count)
            break;
    }
    file.close();
    return 0;
}
