/*
 * Brings frames from any thread to the hub on the GUI thread. videoCallback passes the bytes on as
 * they are, while vZirCallback first converts NV12 to I420 and then to JPEG in buffers kept
 * between frames. On the GUI thread both deliver at once; elsewhere they queue a copy. The shared
 * state lives in one HubFrameState, whose hub pointer must be set before frames get through.
 */
#include "HubFrameCallbacks.h"

#include "LogCategories.h"
#include "MjpegCodec.h"
#include "UiCamera.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>

HubFrameState &HubFrameState::instance()
{
    static HubFrameState state;
    return state;
}

void HubFrameState::setClock(std::function<qint64()> c)
{
    std::lock_guard<std::mutex> guard(clockLock);
    clock = std::move(c);
}

qint64 HubFrameState::nowMs() const
{
    // The clock runs while this lock is held, so a custom clock must not call nowMs or setClock
    // itself.
    std::lock_guard<std::mutex> guard(clockLock);
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void HubFrameState::dropConversionBuffer()
{
    std::lock_guard<std::mutex> guard(sharedLock);
    conversionBuffer = QByteArray();
    conversionSize = 0;
}

// Takes the locks one after another, never two at once, so it cannot deadlock with a callback. The
// hub pointer and the clock are kept.
void HubFrameState::reset()
{
    {
        std::lock_guard<std::mutex> guard(sharedLock);
        largestWidth = 1920;
        largestHeight = 1080;
        copyBuffer = QByteArray();
        conversionBuffer = QByteArray();
        conversionSize = 0;
    }
    for (int i = 0; i < 8; ++i) {
        std::lock_guard<std::mutex> guard(channelLocks[i]);
        channelBuffers[i] = QByteArray();
    }
    {
        std::lock_guard<std::mutex> guard(virtualLock);
        virtualWidth = 1920;
        virtualHeight = 1080;
        virtualConversion = QByteArray();
        virtualJpeg = QByteArray();
    }
    webWidth = 1920;
    webHeight = 1080;
    webGate.reset();
}

void videoCallback(const unsigned char *data, unsigned width, unsigned height, unsigned size, int streamNumber,
                   int channel, int sourceKind)
{
    UiCamera *hub = HubFrameState::instance().hub.load();
    if (!hub || !data)
        return;
    // Dropped before any lock or copy.
    if (channel < 0 || channel > 7)
        return;
    if (QThread::currentThread() == hub->thread()) {
        hub->handleVideoFrame(data, int(width), int(height), int(size), streamNumber, channel, sourceKind);
        return;
    }
    // The wide-view and RTSP threads: the bytes last only for this call, and
    // the hub's state belongs to the GUI thread.
    const QByteArray copy(reinterpret_cast<const char *>(data), int(size));
    // With the hub as context, Qt discards the queued call if the hub is destroyed before it runs.
    QMetaObject::invokeMethod(
        hub,
        [hub, copy, width, height, streamNumber, channel, sourceKind] {
            hub->handleVideoFrame(reinterpret_cast<const unsigned char *>(copy.constData()), int(width),
                                  int(height), copy.size(), streamNumber, channel, sourceKind);
        },
        Qt::QueuedConnection);
}

void vZirCallback(const unsigned char *data, unsigned width, unsigned height, unsigned bytesPerRow,
                  int streamNumber, int channelId, int channelType)
{
    Q_UNUSED(channelId) Q_UNUSED(channelType)
    HubFrameState &s = HubFrameState::instance();
    UiCamera *hub = s.hub.load();
    std::lock_guard<std::mutex> guard(s.virtualLock);
    const int w = int(width), h = int(height);
    // The limits only grow, each side by itself: 1280 x 1440 after 1920 x 1080 gives 1920 x 1440,
    // so new buffers of 11059200 bytes. Emptying the old ones makes the lines below allocate
    // again.
    if (w > s.virtualWidth || h > s.virtualHeight) {
        qCDebug(lcHub) << "callback delete[] imageBuf" << w << h << s.virtualWidth << s.virtualHeight;
        s.virtualConversion = QByteArray();
        s.virtualJpeg = QByteArray();
        s.virtualWidth = qMax(w, s.virtualWidth);
        s.virtualHeight = qMax(h, s.virtualHeight);
    }
    const int bytes = s.virtualWidth * s.virtualHeight * 4;
    if (s.virtualConversion.isEmpty())
        s.virtualConversion = QByteArray(bytes, '\0');
    if (s.virtualJpeg.isEmpty())
        s.virtualJpeg = QByteArray(bytes, '\0');
    // A stride smaller than the width cannot hold a full line of luma.
    if (!data || !hub || w <= 0 || h <= 0 || int(bytesPerRow) < w)
        return;
    // The own-size picture of stream 1 is encoded as the 640 x 360 the
    // receivers expect only when it has that size; other sizes are scaled.
    const int outW = streamNumber == 1 ? w : 640;
    const int outH = streamNumber == 1 ? h : 360;
    // Filled in by the conversion and handed to the encoder, so the two calls must stay in this
    // order.
    int line = 0;
    uchar *conv = reinterpret_cast<uchar *>(s.virtualConversion.data());
    // The callers hand NV12 whose chroma lines follow the luma lines at the
    // same stride.
    if (convertNV12ToI420(data, nv12Bytes(h, int(bytesPerRow)), conv, s.virtualConversion.size(), w, h,
                          int(bytesPerRow), outW, outH, &line)
        != 0)
        return;
    int length = 0;
    if (encodeI420ToJpeg(conv, &length, outW, outH, line, reinterpret_cast<uchar *>(s.virtualJpeg.data()),
                         s.virtualJpeg.size())
        != 0)
        return;
    unsigned char *jpeg = reinterpret_cast<unsigned char *>(s.virtualJpeg.data());
    if (QThread::currentThread() == hub->thread()) {
        // The pointer leads into virtualJpeg, which the next frame overwrites, so a receiver that
        // needs the bytes later must copy them.
        emit hub->sendVideoFrame(jpeg, length, outW, outH, 0, QString());
        return;
    }
    // Copies only the encoded length, not the whole buffer, because another frame may reuse
    // virtualJpeg before the queued call runs.
    const QByteArray copy(s.virtualJpeg.constData(), length);
    QMetaObject::invokeMethod(
        hub,
        [hub, copy, outW, outH] {
            emit hub->sendVideoFrame(reinterpret_cast<unsigned char *>(const_cast<char *>(copy.constData())),
                                     copy.size(), outW, outH, 0, QString());
        },
        Qt::QueuedConnection);
}
