/*
 * Builds the fixed channel table once, on the first call, and hands out the same list afterwards.
 */
#include "ChannelCommandEntry.h"

const QList<ChannelCommandEntry> &ChannelCommandEntry::table()
{
    static const QList<ChannelCommandEntry> rows = [] {
        QList<ChannelCommandEntry> t = {
            {QStringLiteral("UVCX1"), 13, 2}, {QStringLiteral("UVCX1"), 11, 2}, {QStringLiteral("UVCX2"), 26, 4},
            {QStringLiteral("UVCX2"), 30, 4}, {QStringLiteral("HID"), 1, 4},    {QStringLiteral("HID"), 22, 4},
            {QStringLiteral("HID"), 12, 4},   {QStringLiteral("HID"), 13, 4},   {QStringLiteral("HID"), 11, 4},
        };
        // Nine rows are listed above, so seven default rows with selector 0 and length 0 follow.
        while (t.size() < 16)
            t.append(ChannelCommandEntry());
        return t;
    }();
    return rows;
}
