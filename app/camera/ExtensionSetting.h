#pragma once

#include <QtGlobal>

// The extension-unit settings that IfCamera reads and writes by name. The
// order is the order of the rows in ExtensionSettingTable.
enum class ExtensionSettingId : int {
    WhiteBalanceMode,
    VideoInUse,
    NoiseFilter,
    Flip,
    Mirror,
    AspectRatio,
    ControlProtocol,
    CameraAddress,
    BaudRate,
    Rs485,
    CameraSelect,
    FactoryReset,
    H264Mode,
    ViscaOverIp,
    WhiteBalanceGains,
    AutoFocusMode,
    OnScreenMenu,
    RemoteControlType,
    AudioEnable,
    AudioSelect,
    HomePosition,
    WallPowerSleepTime,
    WallPowerSleepMinutes,
    SleepPosition,
    PhoneInJack,
    FastZoomTracking,
    WallPowerSleepTime2,
    UsbDataTransferMode,
    UsbAudioCapability,
    UsbAudio,
    SmartFrame,
    PeopleCount,
    MeetingInterval,
    AutoFrame,
    Fov,
    RemoteAccess,
    AutoFramePosition,
    FrameTrackingSpeed,
    NoiseReduction,
    KespaIsue1,
    IpAddress,
    TypeOneIpAddress,
    MacAddress,
    Count
};

// How the bytes of a setting turn into the value the pages use.
enum class SettingEncoding {
    Unsigned, // little-endian unsigned of the row's length (at most 4 bytes)
    Signed,   // little-endian signed 32-bit in the first four bytes
    Flag,     // bit 0 of the little-endian word: 1 or 0
    IndexMap, // the camera stores a value, the pages show its index
    Record,   // several fields in one 32-bit word; the caller splits them
    Block,    // raw bytes copied out as they came
};

// One pair of an index map: what the pages show and what the camera stores.
// Indexes outside the map write 0; stored values outside it read as 0.
struct SettingIndexPair
{
    int index;
    int stored;
};

// One extension-unit setting: where it sits (unit kind and selector), how
// many bytes the camera exchanges for it and how those bytes read.
struct ExtensionSetting
{
    ExtensionSettingId id;
    const char *name;
    int kind;
    int selector;
    int length;
    SettingEncoding encoding;
    const SettingIndexPair *map = nullptr; // IndexMap rows only
    int mapSize = 0;
    // The first byte of the read buffer before a read; some firmware
    // answers relative to what it finds there.
    unsigned char readPrimer = 0;
};
