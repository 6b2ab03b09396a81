/*
 * Pulls a block of data over HID as numbered packets while holding the device's exchange lock.
 * After the first request each reply is checked, its payload goes to the sink with a running
 * offset, and a further request fetches the next one until the packet number equals the packet
 * count.
 */
#include "HidPacketPull.h"
#include "LogCategories.h"

#include "UVCZir.h"

#include <QDebug>

#include <cstring>

namespace {

int send(UVCZir &zir, const HidPacketPull::Config &c, const unsigned char *data)
{
    // The text form ends at the first zero byte and never reads past the 510-byte array.
    const int length = c.fixedLength ? 510 : int(strnlen(reinterpret_cast<const char *>(data), 510));
    return zir.setGenHidProperty2(8, c.tag, data, length);
}

} // namespace

int HidPacketPull::run(UVCZir &zir, const Config &c, const Sink &sink)
{
    // One pull is one exchange: no other request may take its packets.
    const HidExchangeHold exchange = zir.holdHidExchange();
    if (send(zir, c, c.first) != 0) {
        qCDebug(lcCamera, "%s", c.sendError);
        return -1;
    }
    int counter = 0;
    int running = 0;
    for (;;) {
        unsigned char reply[512] = {};
        if (zir.getGenHidProperty(9, c.tag, reply, kReplyBytes, c.replyWaitMs) != 0) {
            qCDebug(lcCamera, "%s", c.readError);
            return -1;
        }
        ++counter;
        if (reply[0] == c.tag) {
            const int number = reply[1] | (reply[2] << 8);
            const int count = reply[3] | (reply[4] << 8);
            const int length = reply[5] | (reply[6] << 8);
            if (number == 0xEEEE) {
                qCDebug(lcCamera, "%s", c.deviceError);
                return -1;
            }
            // A packet 1 starts the numbering again, and its offset goes back to 0 as well.
            if (number == 1)
                counter = 1;
            // The length limit keeps the payload inside the reply: 7 + 504 = 511 bytes.
            if (number > count || length > kMaxPayload || number != counter) {
                qCDebug(lcCamera, c.orderError, number, counter);
                return -1;
            }
            const int offset = number == 1 ? 0 : running;
            if (!sink(offset, reply + 7, length, count))
                return -1;
            if (number == count)
                return offset + length;
            running = offset + length;
        } else {
            qCDebug(lcCamera, c.tagError, reply[0], int(static_cast<signed char>(reply[1])), int(static_cast<signed char>(reply[2])),
                   int(static_cast<signed char>(reply[3])));
        }
        if (c.stop && c.stop->load())
            return -1;
        if (send(zir, c, c.next) != 0) {
            qCDebug(lcCamera, "%s", c.sendError);
            return -1;
        }
    }
}
