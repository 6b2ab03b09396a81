/*
 * Walks a raw USB descriptor block once and collects the interfaces with their UVC units, which
 * unit() then searches. Each descriptor starts with its length and type, and class descriptors
 * belong to the interface descriptor before them, so the walk carries the current interface along
 * as state.
 */
#include "UvcDescriptors.h"

namespace {
constexpr quint8 kDeviceDescriptor = 1;
constexpr quint8 kConfigurationDescriptor = 2;
constexpr quint8 kInterfaceDescriptor = 4;
constexpr quint8 kClassInterface = 0x24;
constexpr int kVideoClass = 14;
constexpr int kVideoControl = 1;
constexpr quint8 kInputTerminal = 2;
constexpr quint8 kProcessingUnit = 5;
constexpr quint8 kExtensionUnit = 6;
constexpr quint16 kCameraTerminalType = 0x0201;
} // namespace

UvcDescriptors UvcDescriptors::parse(const QByteArray &raw)
{
    UvcDescriptors out;
    const auto byte = [&raw](int i) { return quint8(raw.at(i)); };
    int configurations = 0;
    Interface *current = nullptr;
    bool firstSetting = false; // class descriptors of a VideoControl interface follow its setting 0
    // Two bytes must remain, for length and type.
    for (int pos = 0; pos + 2 <= raw.size();) {
        const int length = byte(pos);
        // A length below 2 cannot cover its own header, and 0 would keep the walk on the same spot
        // forever.
        if (length < 2 || pos + length > raw.size())
            break;
        const quint8 type = byte(pos + 1);
        if (type == kDeviceDescriptor && length >= 18) {
            out.serialNumberIndex = byte(pos + 16);
        } else if (type == kConfigurationDescriptor) {
            // Leaves the whole walk at the second configuration, keeping what the first one gave.
            if (++configurations > 1)
                break;
        } else if (type == kInterfaceDescriptor && length >= 9) {
            const int number = byte(pos + 2);
            // Setting 0 only: units repeated under another setting would be listed twice.
            firstSetting = byte(pos + 3) == 0;
            current = nullptr;
            for (Interface &i : out.interfaces)
                if (i.number == number)
                    current = &i;
            // Alternate settings repeat the interface: the first one names it.
            if (!current) {
                out.interfaces.append(Interface{number, byte(pos + 5), byte(pos + 6), {}});
                current = &out.interfaces.last();
            }
        } else if (type == kClassInterface && current && firstSetting && current->interfaceClass == kVideoClass
                   && current->interfaceSubClass == kVideoControl && length >= 4) {
            const quint8 subtype = byte(pos + 2);
            Unit u;
            u.id = byte(pos + 3);
            if (subtype == kInputTerminal && length >= 6) {
                // Little-endian: the bytes 01 02 give 0x0201, a camera; other input terminals are
                // kept under their own type.
                const quint16 terminalType = quint16(byte(pos + 4) | (byte(pos + 5) << 8));
                u.type = terminalType == kCameraTerminalType ? UnitType::CameraTerminal : UnitType::InputTerminal;
                current->units.append(u);
            } else if (subtype == kProcessingUnit) {
                u.type = UnitType::ProcessingUnit;
                current->units.append(u);
            } else if (subtype == kExtensionUnit && length >= 20) {
                // 20 bytes are the 4 before the GUID plus its 16, so mid() gets it whole.
                u.type = UnitType::ExtensionUnit;
                u.guid = raw.mid(pos + 4, 16);
                current->units.append(u);
            }
        }
        pos += length;
    }
    return out;
}

const UvcDescriptors::Unit *UvcDescriptors::unit(int interfaceNumber, int unitId) const
{
    // Unit ids are looked up within one interface, as two interfaces may use the same id.
    for (const Interface &i : interfaces) {
        if (i.number != interfaceNumber)
            continue;
        for (const Unit &u : i.units)
            if (u.id == unitId)
                return &u;
    }
    return nullptr;
}
