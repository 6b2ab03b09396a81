// ZoltStream: what the stream does with the relay's frames and messages,
// and the extra camera's two handlers.
#include "ZoltStream.h"

#include "CameraCommunicator.h"
#include "PlugInLog.h"

#include "SecretMask.h"
#include "StreamUtilities.h"
#include "SwiftStreamConverter.h"
#include "cmio/CmioTypes.h"
#include "graphics/GraphicsTypes.h"

#include <QVariantList>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// The fixed picture size that the handlers without size arguments assume. It gives 2,073,600 luma
// bytes, 3,110,400 bytes for a 4:2:0 frame and 8,294,400 for ARGB, all well within int.
constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kLumaSize = kW * kH;
constexpr int kI420Size = kW * kH * 3 / 2;
constexpr int kArgbSize = kW * 4 * kH;
// Serves as a map key here. The two handlers that store under it replace each other's frame.
const QString kFixedKey = QStringLiteral("rtsp://999.999.999.999/live_st1");

// A number or a decimal text, truncated toward zero as integer reads of
// numbers are.
int intOf(const QVariant &v)
{
    // 12.7 and the text "12.7" both give 12, and -3.9 gives -3. A missing value or text that is no
    // number gives 0.
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? int(d) : int(v.toString().trimmed().toDouble());
}
} // namespace

// Keeps only the newest frame per key: an insert replaces the earlier record. The record is filled
// in before the lock is taken, so composites reading the map wait only for the insert.
void ZoltStream::keep(const QString &key, const QByteArray &bytes, int width, int height, int lineSizeY,
                      int lineSizeUV, int size)
{
    RtspBufferStore store;
    store.setBufferData(bytes);
    store.setWidth(width);
    store.setHeight(height);
    store.setLinesizeY(lineSizeY);
    store.setLinesizeUV(lineSizeUV);
    store.setBufferSize(size);
    std::lock_guard<std::mutex> guard(m_mapLock);
    m_rtspBuffers.insert(key, store);
}

// The map is implicitly shared, so the copy made under the lock is cheap, and later inserts or
// removals leave the caller's snapshot as it was.
QMap<QString, RtspBufferStore> ZoltStream::rtspBuffersCopy() const
{
    std::lock_guard<std::mutex> guard(m_mapLock);
    return m_rtspBuffers;
}

// The points have their own mutex, separate from the one guarding the frame map. Callers work on
// the copy and need no lock afterwards.
QVector<GRect> ZoltStream::smartPointsCopy() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_smartPoints;
}

void ZoltStream::onReceiveNV12PlannarFrameData(const QByteArray &frame)
{
    // Shorter data would leave a record claiming more bytes than it has; longer data is cut to
    // exactly one frame below.
    if (frame.size() < kI420Size)
        return;
    keep(kFixedKey, frame.left(kI420Size), kW, kH, 0, 0, kI420Size);
}

void ZoltStream::onReceiveNV12PlannarForMultiStream(const QByteArray &frame, const QString &device)
{
    if (frame.size() < kI420Size)
        return;
    // Stored before composing, since the composite reads its sources from the map. The prefix
    // separates camera entries from network ones.
    keep(QStringLiteral("uvc://%1").arg(device), frame.left(kI420Size), kW, kH, kW, kW / 2, kI420Size);
    // Only the application's instance composes; the others show what it
    // broadcasts (otherwise every video application would send a composite).
    if (!hostIsApplication())
        return;
    // If the layout includes a network source, the arrival of that source's frames starts the
    // composite in onReceiveMultiRtspFrameData. The camera frame is then only stored and picked up
    // by the next pass.
    const QStringList sequence = devicesSequenceOfTypes();
    if (std::any_of(sequence.cbegin(), sequence.cend(), [](const QString &s) { return s.contains(QLatin1String("rtsp")); }))
        return;
    handleMultiStreamOfWidth(kW, kH);
}

// Takes packed ARGB of the fixed size; the row length argument is unused and rows of kW * 4 bytes
// are assumed. The receive time is set before the size test, so even a frame that is too short
// counts as received.
void ZoltStream::onReceiveFrameData(const QByteArray &frame, int)
{
    m_receiveFrameTime = Cmio::hostTimeNs();
    if (frame.size() < kArgbSize)
        return;
    // Converted where it lies: the conversion leaves the frame as it is, so
    // the frame needs no working copy.
    QByteArray nv12(kW * kH * 5 / 2, Qt::Uninitialized);
    if (nv12.isNull()) {
        ZVZ_LOG("ZoltVirtualZir: %s newBitmap nULL;", "onReceiveFrameData:andRowByte:");
        return;
    }
    StreamUtilities::ConvertARGBSourceKept(reinterpret_cast<const uchar *>(frame.constData()),
                                           reinterpret_cast<uchar *>(nv12.data()), kW, kH, kW * 4);
    PixelBufferRef buffer = PixelBuffer::create(kW, kH, Graphics::kPixelFormat420v);
    if (!buffer)
        return;
    buffer->lockBaseAddress(false);
    // Each plane goes over as one block, which relies on buffer rows of exactly kW bytes. Only the
    // first 3,110,400 bytes of the larger conversion block are used: 2,073,600 of luma, then
    // 1,036,800 of chroma.
    std::memcpy(buffer->baseAddress(0), nv12.constData(), size_t(kLumaSize));
    std::memcpy(buffer->baseAddress(1), nv12.constData() + kLumaSize, size_t(kLumaSize / 2));
    buffer->unlockBaseAddress();
    handleCMIOBufferCreateAndEnqueueWithBuffer(buffer);
}

void ZoltStream::onReceiveYUVFrameData(const QByteArray &frame, int width, int height)
{
    m_receiveFrameTime = Cmio::hostTimeNs();
    // A size that is odd, not positive or larger than the data gives no buffer, and the frame is
    // dropped after its receive time has been noted.
    if (PixelBufferRef b = yuvBufferFromNSData(frame, width, height))
        handleCMIOBufferCreateAndEnqueueWithBuffer(b);
}

void ZoltStream::onReceiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV)
{
    if (!checkRTSPEnable() || frame.isEmpty())
        return;
    // The network picture takes over from the local camera. This runs for every accepted frame, so
    // a session started in between is stopped again by the next one.
    CameraCommunicator::sharedInstance()->stopSession();
    m_receiveFrameTime = Cmio::hostTimeNs();
    ZVZ_LOG("%s width: %d, height: %d lineSizeY: %d, lineSizeUV: %d", "onReceiveRtspFrameData", width, height,
            lineSizeY, lineSizeUV);
    fillFrameWithData(reinterpret_cast<const uchar *>(frame.constData()), frame.size(), width, height, lineSizeY,
                      lineSizeUV);
}

void ZoltStream::onReceiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                             int lineSizeUV, const QString &rtspUrl)
{
    // Only the application's instance stores and composes these frames; the others get the
    // finished picture through onReceiveSmartDirectorFrameData.
    if (frame.isEmpty() || !hostIsApplication() || !checkSmartDirectorEnable())
        return;
    // The record's size comes from another process: a frame larger than its
    // bytes would be read past them by every composite.
    if (width <= 0 || height <= 0 || width > kMaxSourceSide || height > kMaxSourceSide
        || frame.size() < qint64(width) * height * 3 / 2) {
        ZVZ_LOG("%s(%s): dropped, %d bytes for width: %d, height: %d", "onReceiveMultiRtspFrameData",
                qPrintable(SecretMask::maskAddressCredentials(rtspUrl)), int(frame.size()), width, height);
        return;
    }
    m_receiveFrameTime = Cmio::hostTimeNs();
    keep(rtspUrl, frame, width, height, lineSizeY, lineSizeUV, frame.size());
    if (width != kW || height != kH)
        ZVZ_LOG("%s(%s): width: %d, height: %d, linesizeY: %d, lineSizeUV: %d", "onReceiveMultiRtspFrameData",
                qPrintable(SecretMask::maskAddressCredentials(rtspUrl)), width, height, lineSizeY, lineSizeUV);
    // Called for every frame of every source, but handleMultiStreamOfWidth returns early until the
    // next composite is due. Four sources at 30 frames a second make 120 calls, yet only about 30
    // composites, fewer under CPU load. The output takes the size of this frame.
    handleMultiStreamOfWidth(width, height);
}

// Shows the composite that handleMultiStreamOfWidth broadcasts. There is no test for the
// application here, so any instance with the smart director enabled displays it.
void ZoltStream::onReceiveSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                 int lineSizeUV)
{
    if (frame.isEmpty() || !checkSmartDirectorEnable())
        return;
    const qint64 count = qint64(width) * height * 3 / 2;
    // The sign tests are needed besides the size test, because two negative sides would multiply
    // to a positive count.
    if (width <= 0 || height <= 0 || frame.size() < count)
        return;
    m_receiveFrameTime = Cmio::hostTimeNs();
    // Passes the computed count, not the data size, so trailing bytes are left out.
    fillFrameWithData(reinterpret_cast<const uchar *>(frame.constData()), int(count), width, height, lineSizeY,
                      lineSizeUV);
}

// Replaces the list of points. "body" wins when both keys are present; with neither, the list ends
// up empty and the body or head choice stays as it was.
void ZoltStream::onReceiveCoordinates(const QVariantMap &coordinates)
{
    {
        // The lock is released before the parsing, so frames arriving meanwhile are not held up;
        // they see an empty list.
        std::lock_guard<std::mutex> guard(m_lock);
        m_smartPoints.clear();
    }
    QVariantList list;
    if (coordinates.contains(QStringLiteral("body"))) {
        list = coordinates.value(QStringLiteral("body")).toList();
        m_useBodyRect = true;
    } else if (coordinates.contains(QStringLiteral("head"))) {
        list = coordinates.value(QStringLiteral("head")).toList();
        m_useBodyRect = false;
    }
    std::vector<GRect> rects;
    for (const QVariant &e : list) {
        const QVariantMap m = e.toMap();
        rects.push_back({double(intOf(m.value(QStringLiteral("x")))), double(intOf(m.value(QStringLiteral("y")))),
                         double(intOf(m.value(QStringLiteral("width")))),
                         double(intOf(m.value(QStringLiteral("height"))))});
    }
    // Orders the rectangles from left to right. The sort is stable, so those with the same x keep
    // the order in which they arrived.
    std::stable_sort(rects.begin(), rects.end(), [](const GRect &a, const GRect &b) { return float(a.x) < float(b.x); });
    std::lock_guard<std::mutex> guard(m_lock);
    for (const GRect &r : rects)
        m_smartPoints << r;
}

// The first matching test wins, so the order of the branches matters. The matching is
// case-sensitive: a DISCONNECT_STREAM message with a lower-case rtsp address gets past the "RTSP"
// test and reaches its own branch. Unknown messages do nothing.
void ZoltStream::onReceiveMessage(const QString &message)
{
    // Compared as a whole, including the space at the end; the text without it would not match.
    if (message == QLatin1String("Disconnect ")) {
        ZVZ_LOG("ZoltVirtualZir: %s (%s) - %s", "onReceiveMessage:", qPrintable(hostProcessName()), qPrintable(message));
        std::lock_guard<std::mutex> guard(m_lock);
        m_smartPoints.clear();
        return;
    }
    if (message.contains(QLatin1String("RTSP"))) {
        // Any "RTSP" message without "ON" counts as off.
        const bool on = message.contains(QLatin1String("ON"));
        m_onRTSPOpening = on;
        // With several streams the camera can itself be one of the composed sources, so its
        // session is left running.
        if (on && !m_isMultiStream.load())
            CameraCommunicator::sharedInstance()->stopSession();
        return;
    }
    if (message.contains(QLatin1String("CAMERA_RELOSUTION"))) {
        CameraCommunicator::sharedInstance()->setSpecifyVideoFormatWithWidth(kW, kH);
        return;
    }
    if (message.contains(QLatin1String("VIRTUALSTREAM_ENABLE"))) {
        const QStringList parts = message.split(QLatin1Char('='));
        // Only "NO" has an effect, clearing both flags. Another value, or a message without '=',
        // leaves them alone.
        if (parts.size() >= 2 && parts.at(1).contains(QLatin1String("NO"))) {
            m_onCameraOpening = false;
            m_onRTSPOpening = false;
        }
        return;
    }
    if (message.contains(QLatin1String("MULTIPLE_STREAM"))) {
        // The message is only a signal: the new state is read from the settings, not from its
        // text.
        const bool smart = checkSmartDirectorEnable();
        m_isMultiStream = smart;
        const bool withUvc = checkSmartDirectorWithUVCEnable();
        const QString uid = uvcUniqueIdFromSmartDirector();
        m_smartDirectorMode = qint64(smartDirectorLayout());
        if (smart && withUvc && !uid.isEmpty() && hostIsApplication())
            CameraCommunicator::sharedInstance()->setCurrentDeviceUniqueID(uid);
        return;
    }
    if (message.contains(QLatin1String("DISCONNECT_STREAM"))) {
        const QStringList parts = message.split(QLatin1Char('='));
        // Two parts name a source to forget, so later composites no longer find its frame. A third
        // part, whose content is not read, also asks for the camera session to stop.
        if (parts.size() == 2) {
            std::lock_guard<std::mutex> guard(m_mapLock);
            // Addresses may carry a user and password: masked in the line.
            ZVZ_LOG("%s %s of virtual zir. remove url: %s", "onReceiveMessage:",
                    qPrintable(SecretMask::maskAddressCredentials(message)),
                    qPrintable(SecretMask::maskAddressCredentials(parts.at(1))));
            m_rtspBuffers.remove(parts.at(1));
        } else if (parts.size() == 3) {
            {
                // The inner scope releases the map before the camera is stopped, so other users of
                // the map do not wait for that call.
                std::lock_guard<std::mutex> guard(m_mapLock);
                m_rtspBuffers.remove(parts.at(1));
            }
            CameraCommunicator::sharedInstance()->stopSession();
        }
        return;
    }
}

// Only logs: points and stored frames stay until other messages remove them.
void ZoltStream::onReceiveServerDisconnect()
{
    ZVZ_LOG("ZoltVirtualZir: %s (%s)", "onReceiveServerDisconnect", qPrintable(hostProcessName()));
}

void ZoltStream::onReceiveOpenUVCCamera()
{
    ZVZ_LOG("ZoltVirtualZir: %s (%s)", "onReceiveOpenUVCCamera", qPrintable(hostProcessName()));
    if (hostIsApplication())
        CameraCommunicator::sharedInstance()->startSession();
}

void ZoltStream::onReceiveOpenUVCCameraByUniqueId(const QString &uniqueId)
{
    // A network stream or the smart director has priority over opening a single camera, so the
    // request is turned down.
    if (checkRTSPEnable() || checkSmartDirectorEnable()) {
        m_onCameraOpening = false;
        return;
    }
    ZVZ_LOG("ZoltVirtualZir: %s (%s) - uniqueId: %s", "onReceiveOpenUVCCameraByUniqueId:", qPrintable(hostProcessName()),
            qPrintable(uniqueId));
    CameraCommunicator *camera = CameraCommunicator::sharedInstance();
    // The device is chosen before the session starts. Instances outside the application also pass
    // on the id and the format, but start no session.
    camera->setCurrentDeviceUniqueID(uniqueId);
    if (hostIsApplication())
        camera->startSession();
    camera->setSpecifyVideoFormatWithWidth(kW, kH);
}

void ZoltStream::onReceiveOpeningUVCCameraByClient(const QString &identifier)
{
    ZVZ_LOG("ZoltVirtualZir: %s %s(%s)", "onReceiveOpeningUVCCameraByClient:", qPrintable(hostProcessName()),
            qPrintable(identifier));
    CameraCommunicator::sharedInstance()->setCurrentOpeningCameraIdentifier(identifier);
}

void ZoltStream::onReceiveDefaultOutputObjectId(quint32) {}

void ZoltStream::onY420vSampleBufferReceive(const SampleBufferRef &sample)
{
    // The conditional yields a temporary that the reference keeps alive, so the function holds the
    // pixel buffer until it returns.
    const PixelBufferRef &b = sample ? sample->imageBuffer() : PixelBufferRef();
    if (!b)
        return;
    ZVZ_LOG("onY420vSampleBufferReceive: <video %d x %d>", b->width(), b->height());
    b->lockBaseAddress(true);
    // Both planes are read as one run from plane 0, which relies on the chroma following the luma
    // without padding. The bytes are copied before the unlock.
    const int n = b->width() * b->height() * 3 / 2;
    const QByteArray copy(reinterpret_cast<const char *>(b->baseAddress(0)), n);
    keep(kFixedKey, copy, b->width(), b->height(), b->bytesPerRow(0), b->bytesPerRow(1), copy.size());
    b->unlockBaseAddress();
}

void ZoltStream::onSampleBufferReceive(const SampleBufferRef &sample)
{
    const PixelBufferRef &b = sample ? sample->imageBuffer() : PixelBufferRef();
    if (!b)
        return;
    // Camera frames are passed on only at the fixed size and while no network stream is open.
    if (m_onRTSPOpening.load() || b->width() != kW || b->height() != kH) {
        m_onCameraOpening = false;
        return;
    }
    const QVector<GRect> points = smartPointsCopy();
    // The callbacks capture this shared pointer by value, so the relay outlives a conversion that
    // finishes later.
    std::shared_ptr<StreamRelay> relay = m_relay;
    if (!m_useBodyRect.load()) {
        SwiftStreamConverter::shared()->handleSampleBufferWithMode(
            SmartViewMode(0), sample, points, [relay](const QByteArray &argb) { relay->broadcastFrameData(argb, kW * 4); });
        return;
    }
    // With no body rectangles there is nothing to cut out, so the picture is broadcast as it is,
    // read as packed 4-byte pixels.
    if (points.isEmpty()) {
        b->lockBaseAddress(true);
        const QByteArray argb(reinterpret_cast<const char *>(b->baseAddress(0)), kArgbSize);
        relay->broadcastFrameData(argb, kW * 4);
        b->unlockBaseAddress();
        return;
    }
    SwiftStreamConverter::shared()->handleSampleBufferWithMode(SmartViewMode(1), sample, points,
                                                               [relay](const QByteArray &argb) {
                                                                   // An empty result is not sent, so receivers keep the
                                                                   // frame they have.
                                                                   if (!argb.isEmpty())
                                                                       relay->broadcastFrameData(argb, kW * 4);
                                                               });
}
