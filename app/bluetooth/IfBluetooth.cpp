/*
 * Turns Bluetooth requests into reads and writes on a camera's UVCZir object. Most calls go over
 * audio HID reports or extension-unit selectors as m_transport says; the name lists and the MAC
 * address are tied to one route. The camera is looked up again on each request, and a missing
 * camera, a wrong transport or a device error gives -1, or false from namesReadable. Numbers and
 * texts are written only after a successful read, so callers should initialise their variables.
 */
#include "IfBluetooth.h"

#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr int kUnitKind = 5;
constexpr int kCapabilityKind = 1;
constexpr int kCapabilitySelector = 11;
constexpr quint16 kNamesReadable = 0x0800;
// An entry is one tag byte and 29 text bytes; two entries fill the 60 bytes of kNamesLength.
constexpr int kEntryBytes = 30;
constexpr int kEntryText = 29;
constexpr int kNamesLength = 60;
constexpr int kHidNameLength = 61;
// The name takes the rest of the report: 61 - 31 = 30 bytes.
constexpr int kHidNameOffset = 31;

// Audio-class reports.
enum Report { LinkSwitch = 21, LinkStateReport = 22, ModuleTexts = 23, FirstName = 24, SecondName = 25,
              ClearMemory = 32, StartPairing = 38, Support = 39 };
// Extension-unit selectors.
enum Selector { LinkStateSelector = 1, TextsSelector = 2, SwitchSelector = 3, ConnectedNames = 4,
                RememberedNames = 6, ClearSelector = 8, PairSelector = 9 };

constexpr int kMacReportOut = 8;
constexpr int kMacReportIn = 9;
constexpr int kMacTag = 48;
constexpr int kMacReply = 30;
constexpr int kMacTimeoutMs = 200;

QString textOf(const unsigned char *field, int size)
{
    int n = 0;
    // The size limit comes first, so a field filled to its end without a zero is not read past.
    while (n < size && field[n] != 0)
        ++n;
    return QString::fromUtf8(reinterpret_cast<const char *>(field), n);
}

} // namespace

IfBluetooth::IfBluetooth(QObject *parent)
    : QObject(parent)
{
}

void IfBluetooth::reOpenHid(int type, int zirIndex)
{
    // A missing camera is passed over silently; the caller learns of it from the next request's
    // -1.
    if (UVCZirPtr zir = getUVCZirInstance(zirIndex))
        zir->reOpenHid(type);
}

// Takes both numbers of an operation and uses the one for the current transport. enableLink, for
// example, sends the byte 1 to report 21 or to selector 3. Any device error is reduced to -1.
int IfBluetooth::writeSwitch(int hidReport, int selector, int value, int zirIndex)
{
    UVCZirPtr zir = getUVCZirInstance(zirIndex);
    if (!zir)
        return -1;
    const unsigned char byte = quint8(value);
    if (m_transport == AudioHid)
        return zir->setUACHidProperty(hidReport, &byte, 1) == 0 ? 0 : -1;
    if (m_transport == ExtensionUnit)
        return zir->setExProperty(selector, &byte, 1, kUnitKind) == 0 ? 0 : -1;
    return -1;
}

int IfBluetooth::enableLink(int zirIndex)
{
    return writeSwitch(LinkSwitch, SwitchSelector, 1, zirIndex);
}

int IfBluetooth::disableLink(int zirIndex)
{
    return writeSwitch(LinkSwitch, SwitchSelector, 0, zirIndex);
}

int IfBluetooth::startPairing(int zirIndex)
{
    return writeSwitch(StartPairing, PairSelector, 1, zirIndex);
}

int IfBluetooth::clearPairedDevices(int zirIndex)
{
    UVCZirPtr zir = getUVCZirInstance(zirIndex);
    if (!zir)
        return -1;
    if (m_transport == AudioHid) {
        // The device is given no value for the clear: zero bytes.
        const unsigned char payload[4] = {};
        return zir->setUACHidProperty(ClearMemory, payload, sizeof payload) == 0 ? 0 : -1;
    }
    if (m_transport == ExtensionUnit) {
        // Unlike the HID report, the selector takes a single byte of 1.
        const unsigned char byte = 1;
        return zir->setExProperty(ClearSelector, &byte, 1, kUnitKind) == 0 ? 0 : -1;
    }
    return -1;
}

int IfBluetooth::getLinkState(int *state, int zirIndex)
{
    UVCZirPtr zir = getUVCZirInstance(zirIndex);
    if (!zir)
        return -1;
    if (m_transport == AudioHid) {
        unsigned char b[4] = {};
        if (zir->getUACHidProperty(LinkStateReport, b, sizeof b) != 0)
            return -1;
        // HID carries the state as four little-endian bytes, so 03 00 00 00 is 3; the extension
        // unit sends one byte. A null pointer is allowed and just tests whether the state can be
        // read.
        if (state)
            *state = qFromLittleEndian<qint32>(b);
        return 0;
    }
    if (m_transport == ExtensionUnit) {
        unsigned char b = 0;
        if (zir->getExProperty(LinkStateSelector, &b, 1, kUnitKind) != 0)
            return -1;
        if (state)
            *state = b;
        return 0;
    }
    return -1;
}

// Tells whether bit 11 of the capability word is set. The bytes 00 08 give 0x0800 and true; FF 07
// give 0x07FF and false. A failed read counts as not readable.
bool IfBluetooth::namesReadable(int zirIndex)
{
    UVCZirPtr zir = getUVCZirInstance(zirIndex);
    if (!zir)
        return false;
    unsigned char word[2] = {};
    if (zir->getExProperty(kCapabilitySelector, word, sizeof word, kCapabilityKind) != 0)
        return false;
    return (qFromLittleEndian<quint16>(word) & kNamesReadable) != 0;
}

// Both buffers must hold kTextLength bytes. They are filled with raw bytes and no terminating zero
// is added, so callers must bound the length themselves.
int IfBluetooth::getModuleInfo(char first[kTextLength], char second[kTextLength])
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return -1;
    if (m_transport == AudioHid) {
        // The texts are there only while the link is on.
        unsigned char state[4] = {};
        if (zir->getUACHidProperty(LinkStateReport, state, sizeof state) != 0 || qFromLittleEndian<qint32>(state) == 0)
            return -1;
        unsigned char b[61] = {};
        if (zir->getUACHidProperty(ModuleTexts, b, sizeof b) != 0)
            return -1;
        std::memcpy(first, b, kTextLength);
        // In the HID report the second text starts at byte 31; over the extension unit it follows
        // the first directly.
        std::memcpy(second, b + 31, kTextLength);
        return 0;
    }
    if (m_transport == ExtensionUnit) {
        if (!namesReadable(kDefaultCamera))
            return -1;
        unsigned char b[60] = {};
        if (zir->getExProperty(TextsSelector, b, sizeof b, kUnitKind) != 0)
            return -1;
        std::memcpy(first, b, kTextLength);
        std::memcpy(second, b + kTextLength, kTextLength);
        return 0;
    }
    return -1;
}

// The first byte is the character '0' for UTF-8 or '1' for 16-bit units. With any other tag the
// result is false and the name is left alone.
bool IfBluetooth::decodeEntry(const unsigned char *entry, QString *name)
{
    const unsigned char *text = entry + 1;
    if (entry[0] == '0') {
        *name = textOf(text, kEntryText);
        return true;
    }
    if (entry[0] == '1') {
        // 29 bytes padded with one zero to 15 big-endian units.
        unsigned char padded[kEntryBytes] = {};
        std::memcpy(padded, text, kEntryText);
        QString out;
        for (int i = 0; i < kEntryBytes / 2; ++i) {
            // The high byte comes first: 00 41 00 42 00 00 gives "AB" and stops at the zero unit.
            // The 29th text byte has no partner, so the padding supplies its low byte.
            const ushort unit = ushort((padded[2 * i] << 8) | padded[2 * i + 1]);
            if (unit == 0)
                break;
            out.append(QChar(unit));
        }
        *name = out;
        return true;
    }
    return false;
}

// Reads two consecutive selectors with two entries each: 4 and 5 for connected devices, 6 and 7
// for remembered ones. Entry e of selector k lands in name 2k + e + 1, so the second entry of the
// second selector is name4.
int IfBluetooth::readNames(int firstSelector, QString &name1, QString &name2, QString &name3, QString &name4)
{
    // Over the extension unit whatever the transport.
    if (!namesReadable(kDefaultCamera))
        return -1;
    QString *outs[4] = {&name1, &name2, &name3, &name4};
    for (int k = 0; k < 2; ++k) {
        UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
        unsigned char b[kNamesLength] = {};
        // A failed selector costs only its own two names. The result is still 0, so callers should
        // pass empty strings and test each name.
        if (!zir || zir->getExProperty(firstSelector + k, b, sizeof b, kUnitKind) != 0)
            continue;
        for (int e = 0; e < 2; ++e) {
            QString name;
            if (decodeEntry(b + e * kEntryBytes, &name))
                *outs[2 * k + e] = name;
        }
    }
    return 0;
}

int IfBluetooth::getPairedDevices(QString &name1, QString &name2, QString &name3, QString &name4)
{
    return readNames(ConnectedNames, name1, name2, name3, name4);
}

int IfBluetooth::getRememberedDevices(QString &name1, QString &name2, QString &name3, QString &name4)
{
    return readNames(RememberedNames, name1, name2, name3, name4);
}

// Fills at most two names, from reports 24 and 25; the third and fourth arguments stay untouched.
// A link state of 0 is a failure, while a name report that fails just leaves its name unchanged.
int IfBluetooth::getPairedDevicesHid(QString &name1, QString &name2, QString &, QString &, int zirIndex)
{
    // Over HID whatever the transport.
    UVCZirPtr zir = getUVCZirInstance(zirIndex);
    if (!zir)
        return -1;
    unsigned char state[4] = {};
    if (zir->getUACHidProperty(LinkStateReport, state, sizeof state) != 0 || qFromLittleEndian<qint32>(state) == 0)
        return -1;
    QString *outs[2] = {&name1, &name2};
    for (int k = 0; k < 2; ++k) {
        unsigned char b[kHidNameLength] = {};
        if (zir->getUACHidProperty(FirstName + k, b, sizeof b) == 0)
            *outs[k] = textOf(b + kHidNameOffset, kHidNameLength - kHidNameOffset);
    }
    return 0;
}

int IfBluetooth::getSupportState(int *value, int zirIndex)
{
    // There is no extension-unit selector for this value, so other transports are refused before
    // the camera is looked up.
    if (m_transport != AudioHid)
        return -1;
    UVCZirPtr zir = getUVCZirInstance(zirIndex);
    if (!zir)
        return -1;
    unsigned char b = 0;
    if (zir->getUACHidProperty(Support, &b, 1) != 0)
        return -1;
    if (value)
        *value = b;
    return 0;
}

int IfBluetooth::getMacAddress(char mac[kMacLength])
{
    if (m_transport != AudioHid)
        return -1;
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return -1;
    // The address is asked for with an empty output report and then fetched from the input report,
    // so this write must come first.
    if (zir->setGenHidProperty(kMacReportOut, kMacTag, 0, nullptr, 0) != 0)
        return -1;
    unsigned char b[kMacReply] = {};
    if (zir->getGenHidProperty(kMacReportIn, kMacTag, b, sizeof b, kMacTimeoutMs) != 0)
        return -1;
    // The address begins at the reply's third byte. It is copied as raw bytes without a
    // terminator, so mac is not a C string.
    std::memcpy(mac, b + 2, kMacLength);
    return 0;
}
