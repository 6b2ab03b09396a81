#pragma once

#include "FrameRateGate.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>

class UiCamera;

// The frame callbacks of the hub: videoCallback is given to every camera,
// wide-view and RTSP stream, vZirCallback to the program's own virtual
// camera. Frames of the GUI thread are handled at once; frames of other
// threads are copied and handled on the GUI thread.
void videoCallback(const unsigned char *data, unsigned width, unsigned height, unsigned size, int streamNumber,
                   int channel, int sourceKind);
void vZirCallback(const unsigned char *data, unsigned width, unsigned height, unsigned bytesPerRow,
                  int streamNumber, int channelId, int channelType);

// What the callbacks share, one per process. The hub pointer is set and
// cleared by the hub; the buffers are used on the GUI thread, the copy and
// conversion buffers under sharedLock (snapshots read them too), each
// channel's frame buffer under its channel lock.
struct HubFrameState
{
    static HubFrameState &instance();

    std::atomic<UiCamera *> hub{nullptr};

    std::mutex sharedLock;
    int largestWidth = 1920;
    int largestHeight = 1080;
    QByteArray copyBuffer;
    QByteArray conversionBuffer;
    int conversionSize = 0;

    std::mutex channelLocks[8];
    QByteArray channelBuffers[8];

    // The size of the pictures for the web page, set by the video start.
    std::atomic<int> webWidth{1920};
    std::atomic<int> webHeight{1080};
    FrameRateGate webGate;

    std::mutex virtualLock;
    int virtualWidth = 1920;
    int virtualHeight = 1080;
    QByteArray virtualConversion;
    QByteArray virtualJpeg;

    // Milliseconds for the frame-rate gate; tests put a clock of their own.
    void setClock(std::function<qint64()> clock);
    qint64 nowMs() const;

    // Forgets the conversion buffer, so the next frame makes it at the size
    // its mode needs.
    void dropConversionBuffer();
    // Everything back to the start (the hub's destructor; tests).
    void reset();

private:
    mutable std::mutex clockLock;
    std::function<qint64()> clock;
};
