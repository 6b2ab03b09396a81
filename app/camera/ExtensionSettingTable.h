#pragma once

#include "ExtensionSetting.h"

#include <QString>

// The one table of extension-unit settings, one row per ExtensionSettingId
// in enum order, with the byte conversions the rows' encodings use.
class ExtensionSettingTable
{
public:
    // The bytes of a number (Unsigned, Signed, Flag, IndexMap, Record).
    static constexpr int kValueBytes = 4;
    // The largest exchange of any row: the read buffer's size.
    static constexpr int kMaxBytes = 64;

    struct Rows
    {
        const ExtensionSetting *first;
        const ExtensionSetting *last;
        const ExtensionSetting *begin() const { return first; }
        const ExtensionSetting *end() const { return last; }
        int size() const { return int(last - first); }
    };

    static const ExtensionSetting &row(ExtensionSettingId id);
    // Every row, in enum order.
    static Rows rows();

    // The value of a row's bytes as a read gives it.
    static int decode(const ExtensionSetting &row, const unsigned char *bytes);
    // The bytes a write of value sends; the row's length of them count.
    static void encode(const ExtensionSetting &row, int value, unsigned char *bytes);

    static int storedOfIndex(const ExtensionSetting &row, int index);
    static int indexOfStored(const ExtensionSetting &row, int stored);

    // True when the channel command (channel text "UVCX<kind>", selector)
    // addresses the row's setting.
    static bool isChannelOf(const ExtensionSetting &row, const QString &channel, int selector);

    static quint32 fromLittleEndian(const unsigned char *bytes, int count);
    static void toLittleEndian(unsigned char *bytes, int count, quint32 value);
};
