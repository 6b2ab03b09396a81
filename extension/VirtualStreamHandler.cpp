/*
 * Turns relay callbacks into one current NV12 frame and decides what the virtual camera shows at
 * each request. Single ARGB frames are converted, multi-source frames are stored by address and
 * composed, and both paths end in publishNv12(), which copies into m_currentPixelBuffer.
 * currentStream() returns that buffer, first overwriting it with a black or warning picture when
 * no feature is switched on or frames have stopped. Settings must have come through
 * receiveMessage() before network frames are accepted. The mutex has to be recursive because these
 * methods call each other while holding it.
 */
#include "VirtualStreamHandler.h"

#include "LogCategories.h"
#include "MultiStreamLayout.h"
#include "SecretMask.h"
#include "SettingManager.h"
#include "system/Paths.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QFile>

#include <cstring>
#include <vector>

// One line per frame: off unless asked for (QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcExtensionFrames, "orbicon.extension.frames", QtInfoMsg)

namespace {

constexpr int kW = StreamUtilities::kFrameWidth;
constexpr int kH = StreamUtilities::kFrameHeight;
// Bytes of one packed ARGB frame, 1920 * 1080 * 4 = 8,294,400; receiveFrameData() drops anything
// shorter.
constexpr int kArgbFrame = kW * kH * 4;

QString settingsPath()
{
    return Paths::sharedPreferencesDir() + QStringLiteral("/VirtualZirSettings.plist");
}

// Counts from the first call, so only the difference between two readings means anything. Starting
// the timer in the static's initialiser makes it start once, even when several threads call.
qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Whole frame, both planes, row by row at each side's own stride.
void copyFrame(const PixelBuffer &src, PixelBuffer &dst)
{
    // Planes, rows and row bytes are each the smaller of the two sides, so buffers of different
    // shapes stay within bounds; whatever the source does not cover keeps its old content.
    for (int p = 0; p < std::min(src.planeCount(), dst.planeCount()); ++p) {
        const int rows = std::min(src.planeHeight(p), dst.planeHeight(p));
        const size_t n = size_t(std::min(src.bytesPerRow(p), dst.bytesPerRow(p)));
        for (int r = 0; r < rows; ++r)
            std::memcpy(dst.baseAddress(p) + size_t(r) * size_t(dst.bytesPerRow(p)),
                        src.baseAddress(p) + size_t(r) * size_t(src.bytesPerRow(p)), n);
    }
}

} // namespace

VirtualStreamHandler *VirtualStreamHandler::sharedInstance()
{
    static VirtualStreamHandler handler(steadyMs, defaultErrImagePath());
    return &handler;
}

QString VirtualStreamHandler::defaultErrImagePath()
{
    return Paths::resourcesDir() + QStringLiteral("/OrbiconExtension/warn_nv12.yuv");
}

// m_clock has to be set before privateInit(), which reads it at once; an empty Clock is replaced
// by steadyMs.
VirtualStreamHandler::VirtualStreamHandler(Clock clock, const QString &errImagePath)
    : m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
    privateInit(errImagePath);
}

void VirtualStreamHandler::privateInit(const QString &errImagePath)
{
    // The two-second limit in currentStream() starts at construction, which gives the first frame
    // time to arrive.
    m_receiveFrameTime = m_clock();
    QFile file(errImagePath);
    if (file.open(QIODevice::ReadOnly))
        m_errImageData = file.readAll();
    else
        qCWarning(lcExtension, "%s Image file not found at %s", "privateInit", qPrintable(errImagePath));
    m_currentPixelBuffer = StreamUtilities::GeneratePixelBuffer();
}

// Chooses between the black and the warning picture in currentStream(); live frames are shown
// whatever the value.
void VirtualStreamHandler::setMainAppRunning(bool running)
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    m_isMainAppRunning = running;
}

bool VirtualStreamHandler::isMainAppRunning() const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_isMainAppRunning;
}

const PixelBuffer *VirtualStreamHandler::currentStream()
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    // One enabled feature is enough; with none, even fresh frames give way to the fallback.
    const bool anyOn = SettingManager::rtspEnableOf(m_virtualSettings) ||
                       SettingManager::multiEquipmentEnableOf(m_virtualSettings) ||
                       SettingManager::keystoneCorrectionEnableOf(m_virtualSettings);
    // The limit is strict: 2000 ms gives 2.0 and still shows the last frame, 2001 ms gives 2.001
    // and falls back.
    const double elapsed = double(m_clock() - m_receiveFrameTime) / 1000.0;
    if (!anyOn || elapsed > 2.0) {
        PixelBufferRef fallback;
        if (m_isMainAppRunning) {
            // A creation that fails leaves null and is tried again at the next call;
            // prepareCurrentPixelBuffer() ignores the null, so the old picture stays.
            if (!m_black)
                m_black = StreamUtilities::GetBlackPixelBuffer();
            fallback = m_black;
        } else {
            if (!m_warning)
                m_warning = StreamUtilities::GetErrImagePixelBuffer(m_errImageData);
            fallback = m_warning;
        }
        // The fallback overwrites the last live picture, which therefore does not return when a
        // feature is switched on again: that takes a newly published frame.
        prepareCurrentPixelBuffer(fallback.get());
        qCDebug(lcExtensionFrames, "%s error image send.", "currentStream");
        return m_currentPixelBuffer.get();
    }
    if (!m_currentPixelBuffer) {
        qCDebug(lcExtensionFrames, "%s to black image send.", "currentStream");
        if (!m_black)
            m_black = StreamUtilities::GetBlackPixelBuffer();
        return m_black.get();
    }
    return m_currentPixelBuffer.get();
}

// Writes into the existing buffer instead of swapping it, so the pointer from currentStream()
// keeps its memory. A null source leaves the picture unchanged.
void VirtualStreamHandler::prepareCurrentPixelBuffer(const PixelBuffer *source)
{
    if (!source) {
        qCDebug(lcExtension, "%s sourcePixelBuffer must not be NULL", "prepareCurrentPixelBuffer");
        return;
    }
    std::lock_guard<std::recursive_mutex> g(m_sync);
    if (!m_currentPixelBuffer)
        m_currentPixelBuffer = StreamUtilities::GeneratePixelBuffer();
    // Copying a frame onto itself would give memcpy overlapping ranges, which is undefined.
    if (m_currentPixelBuffer && m_currentPixelBuffer.get() != source)
        copyFrame(*source, *m_currentPixelBuffer);
}

void VirtualStreamHandler::receiveMessage(const QString &message)
{
    if (message.contains(settingsPath())) {
        bool ok = false;
        const QVariantMap settings = SettingManager::convertToDictionaryWith(message, &ok);
        // A message that does not decode leaves the previous settings in force.
        if (!ok)
            return;
        std::lock_guard<std::recursive_mutex> g(m_sync);
        m_virtualSettings = settings;
        qCInfo(lcExtension, "%s _virtualSettings updated %s", "receiveMessage",
               qPrintable(SettingManager::describeForLog(settings)));
        return;
    }
    // Matches only the exact text, trailing space included; stored frames and settings stay.
    if (message == QLatin1String("Disconnect ")) {
        std::lock_guard<std::recursive_mutex> g(m_sync);
        m_smartPoints.clear();
        return;
    }
    if (message.contains(QLatin1String("DISCONNECT_STREAM"))) {
        const QStringList pieces = message.split(QLatin1Char('='));
        if (pieces.size() == 2) {
            std::lock_guard<std::recursive_mutex> g(m_sync);
            m_rtspBuffers.remove(pieces.at(1));
        }
    }
}

// Replaces the rectangles. "body" wins when both keys are present; with neither, the list ends
// empty and the mode keeps its last value. The lock is released between clearing and filling, so
// smartPoints() can return an empty list in between.
void VirtualStreamHandler::receiveCoordinates(const QVariantMap &coordinates)
{
    {
        std::lock_guard<std::recursive_mutex> g(m_sync);
        m_smartPoints.clear();
    }
    QVariantList list;
    if (coordinates.contains(QStringLiteral("body"))) {
        list = coordinates.value(QStringLiteral("body")).toList();
        std::lock_guard<std::recursive_mutex> g(m_sync);
        m_isSmartGalleryUseBodyMode = true;
    } else if (coordinates.contains(QStringLiteral("head"))) {
        list = coordinates.value(QStringLiteral("head")).toList();
        std::lock_guard<std::recursive_mutex> g(m_sync);
        m_isSmartGalleryUseBodyMode = false;
    }
    QVector<GRect> rects;
    for (const QVariant &v : qAsConst(list)) {
        const QVariantMap m = v.toMap();
        rects.append({double(m.value(QStringLiteral("x")).toInt()), double(m.value(QStringLiteral("y")).toInt()),
                      double(m.value(QStringLiteral("width")).toInt()), double(m.value(QStringLiteral("height")).toInt())});
    }
    // Left to right, equal x in order of arrival: 300, 20, 20 becomes 20, 20, 300 with the two 20s
    // not swapped.
    std::stable_sort(rects.begin(), rects.end(), [](const GRect &a, const GRect &b) { return float(a.x) < float(b.x); });
    std::lock_guard<std::recursive_mutex> g(m_sync);
    m_smartPoints += rects;
}

void VirtualStreamHandler::receiveFrameData(const QByteArray &frame, int rowByte)
{
    Q_UNUSED(rowByte); // rows are 7,680 bytes
    {
        std::lock_guard<std::recursive_mutex> g(m_sync);
        // Stamped before the checks below, so a frame that is then dropped also restarts the
        // two-second limit.
        m_receiveFrameTime = m_clock();
    }
    if (frame.size() < kArgbFrame)
        return;
    // Converted where it lies: the conversion leaves the frame as it is, so
    // the frame needs no working copy.
    thread_local std::vector<uchar> yuv;
    // Holds 5,184,000 bytes, of which publishNv12() reads the first 3,110,400. Each thread reuses
    // its own buffer, so the conversion runs without the lock and does not hold up
    // currentStream().
    yuv.resize(size_t(kW) * kH * 5 / 2);
    if (StreamUtilities::ConvertARGBSourceKept(reinterpret_cast<const uchar *>(frame.constData()), yuv.data(), kW, kH,
                                               StreamUtilities::kArgbRowBytes) != 0)
        return;
    publishNv12(yuv.data());
}

// Expects packed rows of kW bytes: luma, then interleaved chroma at half height. The new frame is
// filled privately and copied under the lock, so currentStream() does not meet a half-written
// picture.
void VirtualStreamHandler::publishNv12(const uchar *nv12)
{
    PixelBufferRef frame = StreamUtilities::GeneratePixelBuffer();
    if (!frame)
        return;
    for (int r = 0; r < kH; ++r)
        std::memcpy(frame->baseAddress(0) + r * frame->bytesPerRow(0), nv12 + r * kW, size_t(kW));
    // Chroma starts at byte 1920 * 1080 = 2,073,600 and has 540 rows, each as long as a luma row
    // because U and V alternate.
    for (int r = 0; r < kH / 2; ++r)
        std::memcpy(frame->baseAddress(1) + r * frame->bytesPerRow(1), nv12 + kW * kH + r * kW, size_t(kW));
    prepareCurrentPixelBuffer(frame.get());
}

// Neither keeps the frame nor renews m_receiveFrameTime, so these frames do not hold off the
// fallback.
void VirtualStreamHandler::receiveNV12PlannarFrameData(const RtspBufferStore &)
{
    qCDebug(lcExtension, "%s", "receiveNV12PlannarFrameData");
}

void VirtualStreamHandler::receiveMultiRtspFrameData(const RtspBufferStore &record, const QString &rtspUrl)
{
    QStringList sequence;
    {
        std::lock_guard<std::recursive_mutex> g(m_sync);
        // A rejected frame leaves no trace: neither the time nor the stored sources change.
        if (!SettingManager::multiEquipmentEnableOf(m_virtualSettings) || record.bufferData().isEmpty())
            return;
        m_receiveFrameTime = m_clock();
        m_rtspBuffers.insert(rtspUrl, record);
        sequence = SettingManager::devicesSequenceOf(m_virtualSettings);
    }
    if (record.width() != kW || record.height() != kH)
        qCInfo(lcExtension, "%s(%s): width: %d, height: %d, linesizeY: %d, lineSizeUV: %d", "receiveMultiRtspFrameData",
               qPrintable(SecretMask::maskAddressCredentials(rtspUrl)), record.width(), record.height(),
               record.linesizeY(), record.linesizeUV());
    // The frame is already stored, so with a camera in the sequence it appears when
    // receiveNV12PlannarForMultiStream() next composes.
    for (const QString &entry : qAsConst(sequence))
        if (entry.contains(QLatin1String("uvc")))
            return; // camera frames drive composition then
    handleMultiStreamOfWidth(record.width(), record.height());
}

// Ignores the dimensions of the incoming record, which XPCDelegateHandler leaves at zero, and sets
// 1920 x 1080 with line sizes 1920 and 960.
void VirtualStreamHandler::receiveNV12PlannarForMultiStream(const RtspBufferStore &incoming, const QString &device)
{
    RtspBufferStore record;
    record.setBufferData(incoming.bufferData());
    record.setBufferSize(incoming.bufferSize());
    record.setWidth(kW);
    record.setHeight(kH);
    record.setLinesizeY(kW);
    record.setLinesizeUV(kW / 2);
    {
        std::lock_guard<std::recursive_mutex> g(m_sync);
        m_receiveFrameTime = m_clock();
        m_rtspBuffers.insert(QStringLiteral("uvc://") + device, record);
    }
    handleMultiStreamOfWidth(kW, kH);
}

void VirtualStreamHandler::handleMultiStreamOfWidth(int width, int height)
{
    // The published frame is always 1920 x 1080: a source of another size
    // is left out by the compositor instead of being read out of bounds.
    Q_UNUSED(width);
    Q_UNUSED(height);
    // Held until the result is published, because compose() reads m_rtspBuffers, which other
    // callbacks change.
    std::lock_guard<std::recursive_mutex> g(m_sync);
    const long layout = SettingManager::multiEquipmentLayoutOf(m_virtualSettings);
    const QStringList sequence = SettingManager::devicesSequenceOf(m_virtualSettings);
    if (m_rtspBuffers.isEmpty()) {
        qCDebug(lcExtension, "%s buffer's count: %d", "handleMultiStreamOfWidth", 0);
        return;
    }
    thread_local std::vector<uchar> out;
    out.resize(size_t(kW) * kH * 3 / 2);
    // When nothing could be composed, the last published picture stays.
    if (!MultiStreamLayout::compose(m_rtspBuffers, out.data(), kW, kH, layout, sequence))
        return;
    // Has to come before publishNv12(), which takes the chroma as one interleaved plane.
    StreamUtilities::interleaveChroma(out.data(), kW, kH);
    publishNv12(out.data());
}

QVariantMap VirtualStreamHandler::virtualSettings() const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_virtualSettings;
}

QStringList VirtualStreamHandler::rtspBufferKeys() const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_rtspBuffers.keys();
}

// An unknown key gives a default-constructed record.
RtspBufferStore VirtualStreamHandler::rtspBuffer(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_rtspBuffers.value(key);
}

QVector<GRect> VirtualStreamHandler::smartPoints() const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_smartPoints;
}

bool VirtualStreamHandler::isSmartGalleryUseBodyMode() const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_isSmartGalleryUseBodyMode;
}

QByteArray VirtualStreamHandler::errImageData() const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_errImageData;
}

qint64 VirtualStreamHandler::receiveFrameTime() const
{
    std::lock_guard<std::recursive_mutex> g(m_sync);
    return m_receiveFrameTime;
}
