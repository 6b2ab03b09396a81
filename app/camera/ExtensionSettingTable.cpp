/*
 * Holds the fixed table of extension-unit settings and converts between the bytes a camera
 * exchanges and the integer the pages use. A caller fetches a row by its id, takes the unit kind,
 * selector and length from it, and passes the row to decode after a read or to encode before a
 * write. Index maps are applied inside those two, so callers see only indexes. The table is
 * constant, and compile-time checks tie its order to the enum because rows are fetched by
 * position.
 */
#include "ExtensionSettingTable.h"

#include <iterator>

namespace {

using Id = ExtensionSettingId;
using E = SettingEncoding;

// Sleep timers: the pages show an index, the camera stores seconds or minutes.
constexpr SettingIndexPair kSleepSeconds[] = {{1, 10}, {2, 300}, {3, 600}, {4, 1200}};
// Index 0 is a real entry here and stores 0, so it cannot be told apart from the 0 that an unknown
// stored value yields.
constexpr SettingIndexPair kSleepMinutes[] = {{0, 0}, {1, 5}, {2, 10}, {3, 20}};
// The same four times as kSleepSeconds under other indexes: 10 seconds is index 4 here and index 1
// there, so the two maps are not interchangeable.
constexpr SettingIndexPair kSleepSeconds2[] = {{1, 300}, {2, 600}, {3, 1200}, {4, 10}};

// The array's size is deduced, so mapSize cannot drift from the map when a pair is added or
// removed.
template <size_t N> constexpr ExtensionSetting mapped(Id id, const char *name, int kind, int selector, int length,
                                                      const SettingIndexPair (&map)[N])
{
    return {id, name, kind, selector, length, E::IndexMap, map, int(N)};
}

// clang-format off
constexpr ExtensionSetting kRows[] = {
    {Id::WhiteBalanceMode,      "whiteBalanceMode",      1, 13, 2,  E::Unsigned},
    {Id::VideoInUse,            "videoInUse",            1, 11, 2,  E::Flag},
    {Id::NoiseFilter,           "noiseFilter",           1, 14, 1,  E::Unsigned},
    {Id::Flip,                  "flip",                  1, 15, 1,  E::Unsigned},
    {Id::Mirror,                "mirror",                1, 16, 1,  E::Unsigned},
    {Id::AspectRatio,           "aspectRatio",           1, 17, 1,  E::Unsigned},
    {Id::ControlProtocol,       "controlProtocol",       1, 21, 1,  E::Unsigned},
    {Id::CameraAddress,         "cameraAddress",         1, 22, 1,  E::Unsigned},
    {Id::BaudRate,              "baudRate",              1, 23, 1,  E::Unsigned},
    {Id::Rs485,                 "rs485",                 1, 24, 1,  E::Unsigned},
    {Id::CameraSelect,          "cameraSelect",          1, 25, 1,  E::Unsigned},
    {Id::FactoryReset,          "factoryReset",          1, 26, 1,  E::Unsigned},
    // The H.264 mode is read with 1 in the buffer.
    {Id::H264Mode,              "h264Mode",              1, 29, 1,  E::Unsigned, nullptr, 0, 1},
    {Id::ViscaOverIp,           "viscaOverIp",           1, 30, 1,  E::Unsigned},
    // Blue gain in bytes 0-1, red gain in bytes 2-3.
    {Id::WhiteBalanceGains,     "whiteBalanceGains",     2, 7,  4,  E::Record},
    {Id::AutoFocusMode,         "autoFocusMode",         2, 16, 1,  E::Unsigned},
    {Id::OnScreenMenu,          "onScreenMenu",          2, 20, 1,  E::Unsigned},
    {Id::RemoteControlType,     "remoteControlType",     2, 21, 1,  E::Unsigned},
    {Id::AudioEnable,           "audioEnable",           2, 23, 1,  E::Unsigned},
    {Id::AudioSelect,           "audioSelect",           2, 24, 1,  E::Unsigned},
    {Id::HomePosition,          "homePosition",          2, 25, 1,  E::Unsigned},
    // One selector, two camera generations: seconds in four bytes or minutes in one.
    mapped(Id::WallPowerSleepTime,    "wallPowerSleepTime",    2, 26, 4, kSleepSeconds),
    mapped(Id::WallPowerSleepMinutes, "wallPowerSleepMinutes", 2, 26, 1, kSleepMinutes),
    {Id::SleepPosition,         "sleepPosition",         2, 27, 1,  E::Unsigned},
    {Id::PhoneInJack,           "phoneInJack",           2, 28, 1,  E::Unsigned},
    {Id::FastZoomTracking,      "fastZoomTracking",      2, 29, 1,  E::Unsigned},
    mapped(Id::WallPowerSleepTime2,   "wallPowerSleepTime2",   2, 30, 4, kSleepSeconds2),
    {Id::UsbDataTransferMode,   "usbDataTransferMode",   6, 2,  1,  E::Unsigned},
    {Id::UsbAudioCapability,    "usbAudioCapability",    6, 4,  1,  E::Unsigned},
    {Id::UsbAudio,              "usbAudio",              6, 5,  1,  E::Unsigned},
    {Id::SmartFrame,            "smartFrame",            6, 6,  1,  E::Unsigned},
    {Id::PeopleCount,           "peopleCount",           6, 7,  1,  E::Unsigned},
    {Id::MeetingInterval,       "meetingInterval",       6, 8,  4,  E::Signed},
    {Id::AutoFrame,             "autoFrame",             6, 9,  1,  E::Unsigned},
    {Id::Fov,                   "fov",                   6, 10, 1,  E::Unsigned},
    {Id::RemoteAccess,          "remoteAccess",          6, 12, 1,  E::Unsigned},
    {Id::AutoFramePosition,     "autoFramePosition",     6, 14, 1,  E::Unsigned},
    {Id::FrameTrackingSpeed,    "frameTrackingSpeed",    6, 15, 1,  E::Unsigned},
    {Id::NoiseReduction,        "noiseReduction",        7, 3,  1,  E::Unsigned},
    // The status word leads an eight-byte reply.
    {Id::KespaIsue1,            "kespaIsue1",            10, 14, 8, E::Signed},
    {Id::IpAddress,             "ipAddress",             6, 13, 32, E::Block},
    {Id::TypeOneIpAddress,      "typeOneIpAddress",      6, 12, 32, E::Block},
    {Id::MacAddress,            "macAddress",            9, 26, 64, E::Block},
};
// clang-format on

static_assert(std::size(kRows) == size_t(Id::Count), "one row per setting");

// Compares each row's id with its position at compile time. The count check above would not notice
// two swapped rows, and a swapped Flip and Mirror would then address each other's selector.
constexpr bool rowsInEnumOrder()
{
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].id != Id(i))
            return false;
    }
    return true;
}
static_assert(rowsInEnumOrder(), "rows are looked up by their id's position");

} // namespace

const ExtensionSetting &ExtensionSettingTable::row(ExtensionSettingId id)
{
    // The id must name a setting: Count is one past the last row, and nothing checks for it here.
    return kRows[int(id)];
}

ExtensionSettingTable::Rows ExtensionSettingTable::rows()
{
    return {std::begin(kRows), std::end(kRows)};
}

// The first byte is the lowest: 2C 01 00 00 gives 0x012C, or 300. The count must not exceed 4, as
// a shift by 32 or more is undefined. The cast before the shift keeps a high top byte out of the
// sign bit of an int.
quint32 ExtensionSettingTable::fromLittleEndian(const unsigned char *bytes, int count)
{
    quint32 v = 0;
    for (int i = 0; i < count; ++i)
        v |= quint32(bytes[i]) << (8 * i);
    return v;
}

void ExtensionSettingTable::toLittleEndian(unsigned char *bytes, int count, quint32 value)
{
    // Bits above the given count are dropped, so 300 written to one byte leaves 0x2C, or 44.
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

int ExtensionSettingTable::decode(const ExtensionSetting &row, const unsigned char *bytes)
{
    // Rows longer than a value, such as the 32-byte blocks, contribute only their leading bytes to
    // the word.
    const int n = qMin(row.length, kValueBytes);
    const quint32 word = fromLittleEndian(bytes, n);
    switch (row.encoding) {
    case SettingEncoding::Signed:
        // Signed rows read kValueBytes bytes whatever their length says, so the buffer must hold
        // that many. FF FF FF FF gives -1.
        return qint32(fromLittleEndian(bytes, kValueBytes));
    case SettingEncoding::Flag:
        // The other bits are ignored: a word of 3 reads as 1, a word of 2 as 0.
        return (word & 0x01) ? 1 : 0;
    case SettingEncoding::IndexMap:
        return indexOfStored(row, int(word));
    case SettingEncoding::Unsigned:
    case SettingEncoding::Record:
    case SettingEncoding::Block:
        break;
    }
    // Bytes beyond a short row's length count as zero, so a single FF gives 255 and not -1.
    return int(word);
}

void ExtensionSettingTable::encode(const ExtensionSetting &row, int value, unsigned char *bytes)
{
    // Index 2 of wallPowerSleepTime becomes 300 and is written as 2C 01 00 00. In a row longer
    // than kValueBytes the remaining bytes are left as the caller prepared them.
    const int stored = row.encoding == SettingEncoding::IndexMap ? storedOfIndex(row, value) : value;
    toLittleEndian(bytes, qMin(row.length, kValueBytes), quint32(stored));
}

int ExtensionSettingTable::storedOfIndex(const ExtensionSetting &row, int index)
{
    // The index is compared, not used as a position, because some maps start at 1. Rows without a
    // map have size 0, so their null pointer is never read.
    for (int i = 0; i < row.mapSize; ++i) {
        if (row.map[i].index == index)
            return row.map[i].stored;
    }
    return 0;
}

int ExtensionSettingTable::indexOfStored(const ExtensionSetting &row, int stored)
{
    for (int i = 0; i < row.mapSize; ++i) {
        // The reverse search: a stored 600 in kSleepSeconds gives index 3.
        if (row.map[i].stored == stored)
            return row.map[i].index;
    }
    return 0;
}

bool ExtensionSettingTable::isChannelOf(const ExtensionSetting &row, const QString &channel, int selector)
{
    // Kind 2 corresponds to the channel text "UVCX2". A match need not be unique: both
    // wallPowerSleepTime and wallPowerSleepMinutes answer to selector 26 there, and differ only in
    // length and map.
    return selector == row.selector && channel == QStringLiteral("UVCX%1").arg(row.kind);
}
