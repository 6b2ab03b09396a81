/*
 * Exchanges numbered sub-commands with a wireless dongle: an operation sends one and then reads
 * replies by the same sub-command, in several cases repeatedly until the first byte echoes it.
 * State, pairing and unpairing finish within the call. Scanning does not: setScan() starts or
 * stops a timer, and its ticks poll for devices and emit those found as a signal. Addresses and
 * names arrive as separate records, so the order of reads is part of the protocol: address first,
 * then the name, then the rest of a long name.
 */
#include "IfDongleBT.h"

#include "LogCategories.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QDebug>
#include <QStringList>

#include <cstring>

namespace {

constexpr int kCamera = 255;
constexpr int kReportId = 2;
constexpr int kTag = 17;
constexpr int kReplyLength = 18;
constexpr int kTimeoutMs = 200;
constexpr int kEchoReads = 22;
constexpr int kNamePart = 16;

enum SubCommand { Scan = 16, State = 17, PairedDevice = 18, PairResult = 19, Pair = 21, Unpair = 23 };
constexpr int kDeviceHeader = 20;
constexpr int kAddressRecord = 1;
constexpr int kPairedName = 0x82;
constexpr int kPairedNameRest = 0x92;
// Compared with the low nibble of the first byte alone, so 0x0C and 0x8C both count as a name
// record.
constexpr int kScanName = 0x0C;
constexpr int kScanNameRest = 0x0D;

} // namespace

IfDongleBT::IfDongleBT(QObject *parent)
    : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &IfDongleBT::onScanTimerTick);
}

QString IfDongleBT::addressText(const unsigned char *bytes)
{
    QStringList parts;
    // The fill character keeps two digits: byte 0x0A gives "0a", not "a".
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char('-'));
}

QByteArray IfDongleBT::addressBytes(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    QByteArray out(6, '\0');
    for (int i = 0; i < 6 && i < parts.size(); ++i) {
        bool ok = false;
        const uint v = parts.at(i).toUInt(&ok, 16);
        // The mask keeps the low byte of an overlong part: "1FF" is stored as 0xFF.
        out[i] = ok ? char(v & 0xFF) : '\0';
    }
    return out;
}

// A name record carries its length in byte 1 and its text from byte 2 on, at most 16 bytes. The
// second record counts only when the first is full: a 20-byte name comes as 16 and 4.
QString IfDongleBT::nameText(const unsigned char *first, const Reply *second)
{
    // One byte more than the two parts can fill, so the text stays zero-terminated even at the
    // full 32 bytes.
    unsigned char name[33] = {};
    std::memcpy(name, first + 2, kNamePart);
    // The limit keeps the copy inside both buffers: a length byte of 200 still copies 16.
    if (first[1] == kNamePart && second)
        std::memcpy(name + kNamePart, second->bytes + 2, size_t(qMin<int>(second->bytes[1], kNamePart)));
    return QString::fromUtf8(reinterpret_cast<const char *>(name), int(qstrnlen(reinterpret_cast<const char *>(name), 32)));
}

bool IfDongleBT::send(int subCommand, const QByteArray &data)
{
    UVCZirPtr zir = getUVCZirInstance(kCamera);
    return zir && zir->setGenHidProperty(kReportId, kTag, subCommand, data.constData(), data.size()) == 0;
}

// Here ok means that the transfer worked; callers must check byte 0 to learn which record they
// got.
IfDongleBT::Reply IfDongleBT::read(int subCommand)
{
    Reply r;
    UVCZirPtr zir = getUVCZirInstance(kCamera);
    r.ok = zir && zir->getGenHidProperty(kReportId, subCommand, r.bytes, kReplyLength, kTimeoutMs) == 0;
    return r;
}

IfDongleBT::Reply IfDongleBT::readEcho(int subCommand, bool *echoed)
{
    Reply r;
    *echoed = false;
    // The timeouts passed add up to 22 x 200 = 4400 ms, which the GUI thread may spend here when
    // nothing answers.
    for (int i = 0; i < kEchoReads; ++i) {
        r = read(subCommand);
        if (r.ok && r.bytes[0] == subCommand) {
            *echoed = true;
            break;
        }
    }
    return r;
}

// Failing at the send or the echo returns before the timer is touched, so a scan already running
// keeps ticking.
int IfDongleBT::setScan(int on)
{
    if (!getUVCZirInstance(kCamera) || !send(Scan, QByteArray(1, char(on))))
        return -1;
    bool echoed = false;
    const Reply r = readEcho(Scan, &echoed);
    if (!echoed)
        return -1;
    // The timer follows what the dongle answered, not what was asked.
    if (r.bytes[1] != 0) {
        // A repeated start gets its full 50 reading ticks again.
        ticks = 0;
        timer.start(kScanTickMs);
    } else {
        timer.stop();
    }
    return 0;
}

void IfDongleBT::getState(int &state)
{
    if (!getUVCZirInstance(kCamera))
        return;
    send(State, QByteArray(1, char(0xFF)));
    bool echoed = false;
    const Reply r = readEcho(State, &echoed);
    // Looks at the last reply read, so this reports a failed transfer, not a missing echo. The
    // state byte itself is taken as signed: 0xFF becomes -1.
    if (!r.ok)
        qCDebug(lcHub) << "Get data error!";
    // A reply that is not the state's echo (a scan or name record) says
    // nothing about the pairing: the state is kept.
    if (echoed)
        state = qint8(r.bytes[1]);
}

// Reads the address, the first name part and, if needed, the rest, in that order. Once the command
// is sent the result is 0 even if no record follows; a string that was not read keeps the caller's
// value.
int IfDongleBT::getPairedDevice(QString &name, QString &address)
{
    if (!getUVCZirInstance(kCamera) || !send(PairedDevice, QByteArray()))
        return -1;
    const Reply a = read(PairedDevice);
    if (a.ok && a.bytes[0] == PairedDevice)
        address = addressText(a.bytes + 2);
    const Reply first = read(PairedDevice);
    if (!first.ok || first.bytes[0] != kPairedName)
        return 0;
    Reply second;
    bool hasSecond = false;
    // A first part shorter than 16 bytes is the whole name, so no further report is read for it.
    if (first.bytes[1] == kNamePart) {
        second = read(PairedDevice);
        hasSecond = second.ok && second.bytes[0] == kPairedNameRest;
    }
    name = nameText(first.bytes, hasSecond ? &second : nullptr);
    return 0;
}

// Two exchanges with the same address: Pair has to get some reply, then byte 1 of the PairResult
// echo decides. The sends are not checked, as the reads that follow settle the outcome.
int IfDongleBT::pairDevice(const QString &address)
{
    if (!getUVCZirInstance(kCamera))
        return -1;
    const QByteArray bytes = addressBytes(address);
    send(Pair, bytes);
    if (!read(Pair).ok)
        return -1;
    send(PairResult, bytes);
    const Reply r = read(PairResult);
    if (r.ok && r.bytes[0] == PairResult && r.bytes[1] != 0) {
        qCDebug(lcHub).noquote() << "Pair  Success!" << QStringLiteral("\"%1\"").arg(address);
        return 0;
    }
    return -1;
}

int IfDongleBT::unpairDevice()
{
    if (!getUVCZirInstance(kCamera) || !send(Unpair, QByteArray()))
        return -1;
    bool echoed = false;
    const Reply r = readEcho(Unpair, &echoed);
    if (echoed && r.bytes[1] != 0) {
        qCDebug(lcHub) << "UnPair  Success!";
        return 0;
    }
    return -1;
}

// Handles at most one device per tick, in four or five reads: header, address, name, the rest of a
// full name, and a closing report.
void IfDongleBT::onScanTimerTick()
{
    // A scan reads on its first 50 ticks only.
    if (ticks >= kScanTicks)
        return;
    ++ticks;
    if (!getUVCZirInstance(kCamera))
        return;
    const Reply r = read(Scan);
    if (!r.ok)
        return;
    // This record ends the scan before the 50 ticks are used up.
    if (r.bytes[0] == Scan && r.bytes[1] == 0 && r.bytes[2] == 1) {
        timer.stop();
        return;
    }
    QString name;
    QString address;
    if (r.bytes[0] == kDeviceHeader && r.bytes[1] == 0xFF) {
        const Reply a = read(Scan);
        if (a.ok && a.bytes[1] == kAddressRecord)
            address = addressText(a.bytes + 2);
        const Reply first = read(Scan);
        if (first.ok && (first.bytes[0] & 0x0F) == kScanName) {
            Reply second;
            bool hasSecond = false;
            if (first.bytes[1] == kNamePart) {
                second = read(Scan);
                hasSecond = second.ok && (second.bytes[0] & 0x0F) == kScanNameRest;
            }
            name = nameText(first.bytes, hasSecond ? &second : nullptr);
            // The name record alone decides whether a device is delivered; without a matching
            // address record the address goes out empty.
            emit revScanDev(name, address);
        }
        read(Scan); // the report after a device's records
    }
    qCDebug(lcHub).noquote() << "Name" << QStringLiteral("\"%1\"").arg(name) << "Mac" << QStringLiteral("\"%1\"").arg(address);
}
