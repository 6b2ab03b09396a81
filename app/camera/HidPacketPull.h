#pragma once

#include <atomic>
#include <functional>

class UVCZir;

// The packet transfer of data that does not fit one HID report (preset
// pictures, the wide view): a request, then one reply per packet
//   0 tag, 1-2 packet number (1 first; 0xEEEE device error), 3-4 packet
//   count, 5-6 payload length (at most 504), 7.. payload
// each answered with a "continue" request until the last packet came.
class HidPacketPull
{
public:
    static constexpr int kMaxPayload = 504;
    static constexpr int kReplyBytes = 511;

    struct Config
    {
        int tag = 0;
        int replyWaitMs = 0;
        // Request data (510 bytes) of the first and of the following requests.
        unsigned char first[510] = {};
        unsigned char next[510] = {};
        // true: the whole 510 bytes go out; false: the data as a zero-terminated text.
        bool fixedLength = true;
        // Log texts: a failed send, a failed read, a reply with another tag
        // (tag and bytes 1-3), the device error and a packet out of order
        // (packet number and counter).
        const char *sendError = "";
        const char *readError = "";
        const char *tagError = "";
        const char *deviceError = "";
        const char *orderError = "";
        // Checked before each further request; set: the pull gives up.
        const std::atomic<bool> *stop = nullptr;
    };

    // Receives each payload with its write offset (0 for packet 1, then the
    // running sum) and the packet count; false refuses the packet and ends
    // the pull as failed.
    using Sink = std::function<bool(int offset, const unsigned char *payload, int length, int count)>;

    // The total number of payload bytes when the last packet arrived, else -1.
    static int run(UVCZir &zir, const Config &config, const Sink &sink);
};
