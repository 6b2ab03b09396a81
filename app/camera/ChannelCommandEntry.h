#pragma once

#include <QList>
#include <QString>

// One row of the channel table: the channel text, a selector and the length
// in bytes of that channel command's value.
struct ChannelCommandEntry
{
    QString channel;
    int selector = 0;
    int length = 0;

    // The static table of 16 rows; rows past the ninth are empty.
    static const QList<ChannelCommandEntry> &table();
};
