/*
 * Routes the frames of one capture device to whoever consumes them and selects the device's format
 * and frame rate. Frames of the program's own virtual camera go to their own callback as NV12.
 * Other frames are first copied for snapshots, then ARGB is passed on unchanged and the rest is
 * packed as I420, which goes to the relay in smart-director mode or to the video callback as NV12.
 * The relay sender is shared by all instances, while callbacks and scratch buffers belong to each
 * one.
 */
#include "MacCameraCapture.h"
#include "LogCategories.h"

#include "FrameConversion.h"
#include "ModelTraits.h"
#include "NoVideoImage.h"
#include "PlistReader.h"
#include "SystemVersion.h"
#include "system/Paths.h"

#include <QDebug>

#include <cstring>

const QString MacCameraCapture::DalDeviceUniqueId = ModelTraits::virtualCameraUniqueId();
const QString MacCameraCapture::ExtensionDeviceUUID = QStringLiteral("5A4F4C54-5643-414D-8000-4F524249434F");
const QString MacCameraCapture::VirtualModelId = ModelTraits::virtualCameraModelId();
const QString MacCameraCapture::VirtualName = ModelTraits::virtualCameraName();

namespace {
// The whole buffer, or the first plane's rows when the frame has no single buffer.
QByteArray frameBytes(const CaptureFrame &frame)
{
    if (frame.baseAddress && frame.dataSize)
        return QByteArray(reinterpret_cast<const char *>(frame.baseAddress), int(frame.dataSize));
    // Without a single buffer only plane 0 is copied, so a planar frame yields its luma alone.
    if (!frame.planes.isEmpty() && frame.planes[0].base)
        return QByteArray(reinterpret_cast<const char *>(frame.planes[0].base),
                          frame.planes[0].bytesPerRow * frame.planes[0].height);
    return QByteArray();
}

MacCameraCapture::RelayFrameSender &relaySender()
{
    // Made on first use, so a sender can be set before any capture object exists.
    static MacCameraCapture::RelayFrameSender sender;
    return sender;
}
} // namespace

MacCameraCapture::MacCameraCapture(const CaptureDeviceInfo &device, int channelId, CaptureDeviceProvider *provider)
    : m_provider(provider ? provider : CaptureDeviceProvider::instance()),
      m_device(device),
      m_deviceName(device.localizedName),
      m_deviceUniqueID(device.uniqueId),
      m_serialNum(device.serialNumber),
      m_channelId(channelId)
{
    const NoVideoImage &image = NoVideoImage::shared();
    m_noVideoImgData = image.jpeg;
    m_noVideoImgSize = image.size;
    // Model, unique id and name must all match. The test stands in the body because
    // isVZirUniqueIdCorrect() reads m_device, which has to be set first.
    m_isZoltVirtualCamera = device.modelId == VirtualModelId && isVZirUniqueIdCorrect()
                            && device.localizedName == VirtualName;
    m_channelType = m_isZoltVirtualCamera ? 1 : 0;
}

MacCameraCapture::~MacCameraCapture() = default;

void MacCameraCapture::setRelayFrameSender(RelayFrameSender sender) { relaySender() = std::move(sender); }

QString MacCameraCapture::sharedSettingsPath()
{
    return Paths::sharedPreferencesDir() + QStringLiteral("/VirtualZirSettings.plist");
}

bool MacCameraCapture::isSmartDirectorEnable()
{
    return PlistReader::boolValue(sharedSettingsPath(),
                                  {QStringLiteral("smart_director_setting"), QStringLiteral("smart_director_enable")});
}

bool MacCameraCapture::isVZirUniqueIdCorrect() const
{
    qCDebug(lcDevices, "MacOS version: %ld, %ld, %ld", long(SystemVersion::majorVersion()), long(SystemVersion::minorVersion()),
           long(SystemVersion::patchVersion()));
    // The virtual camera is known by its DAL plug-in id before macOS 14 and by its
    // camera-extension id from 14 on.
    if (SystemVersion::majorVersion() < 14)
        return m_device.uniqueId == DalDeviceUniqueId;
    return m_device.uniqueId == ExtensionDeviceUUID;
}

void MacCameraCapture::captureOutputDidOutputSampleBuffer(const CaptureFrame &frame)
{
    // Skipped frames reach neither a callback nor the snapshot copy. The number logged is how many
    // are still to be skipped.
    if (m_initialFramesToSkip > 0) {
        --m_initialFramesToSkip;
        qCDebug(lcDevices, "skip frame: %d", m_initialFramesToSkip);
        return;
    }

    if (m_isZoltVirtualCamera) {
        m_pixelBuffer = &frame;
        if (m_vZirCallback) {
            // The receiver converts NV12 whose chroma rows follow the luma
            // rows at the rounded stride: anything else is dropped, and
            // planes laid out otherwise are copied into that layout.
            const QString fault = FrameConversion::nv12Fault(frame);
            if (!fault.isEmpty()) {
                // Only the first refused frame is logged, so a steady fault does not fill the log
                // at frame rate; the count goes on.
                if (m_framesRefused++ == 0)
                    qCWarning(lcDevices).noquote() << "virtual camera frame dropped:" << fault;
            } else {
                // Rounded up to 32: a luma stride of 1366 becomes 43 x 32 = 1376, and the planes
                // are then copied to that stride.
                const unsigned stride = FrameConversion::vZirStride(frame.planes[0].bytesPerRow);
                const unsigned char *bytes = FrameConversion::vZirLayout(frame, stride, m_strideScratch);
                m_vZirCallback(bytes, unsigned(frame.width), unsigned(frame.height), stride, m_streamNum, m_channelId,
                               m_channelType);
            }
        }
        // The buffer is the session's and goes away with this call.
        m_pixelBuffer = nullptr;
        // Returns before keepLatest(), so frames of the virtual camera do not show up in
        // latestFrame().
        return;
    }

    // Comes before the format checks, so a frame that is refused below has still replaced the
    // snapshot.
    keepLatest(frame);

    if (frame.subtype == PixelFormat::ARGB32) {
        // Another size is only logged; the frame is delivered with its real dimensions.
        if (frame.format.width != 1920 || frame.format.height != 1080)
            qCDebug(lcDevices, "Format not 2k when get ARGB format: %s", qPrintable(frame.format.description()));
        const QString fault = FrameConversion::argbFault(frame);
        if (!fault.isEmpty()) {
            if (m_framesRefused++ == 0)
                qCWarning(lcDevices).noquote() << "camera frame dropped:" << fault;
            return;
        }
        if (m_videoCallback) {
            m_videoCallback(frame.baseAddress, unsigned(frame.format.width),
                            unsigned(frame.format.height), unsigned(frame.dataSize), m_streamNum, m_channelId,
                            m_channelType);
        }
        return;
    }

    // Any other pixel format is treated as I420 here, without a check of its subtype.
    deliverI420(frame);
}

void MacCameraCapture::keepLatest(const CaptureFrame &frame)
{
    // The session's buffer goes away after the call: snapshots read a copy.
    QByteArray copy = frameBytes(frame);
    // The copy is made before the lock is taken, so the lock covers only the swap. The old bytes
    // end up in copy, which is declared before the guard and therefore released after the lock.
    std::lock_guard<std::mutex> guard(m_latestLock);
    m_latestFrame.swap(copy);
}

QByteArray MacCameraCapture::latestFrame() const
{
    std::lock_guard<std::mutex> guard(m_latestLock);
    // QByteArray shares its data, so this is cheap under the lock. A later frame swaps in another
    // buffer and leaves the caller's bytes unchanged.
    return m_latestFrame;
}

void MacCameraCapture::deliverI420(const CaptureFrame &frame)
{
    // This also stops the relay: without a video callback no frame is sent there either.
    if (!m_videoCallback)
        return;
    QByteArray packed = FrameConversion::packI420(frame);

    // Asked again for each frame, so the mode can change while frames are running. While it is on,
    // the video callback gets no I420 frames.
    if (isSmartDirectorEnable()) {
        // The mode's streams are opened at 1920x1080; a frame of another size
        // does not fit the relay layout and is skipped.
        const QByteArray relay = FrameConversion::relayFrame(packed, frame.width, frame.height);
        if (!relay.isEmpty() && relaySender())
            relaySender()(relay, m_serialNum);
        return;
    }

    // packed is local, so it can be converted in place, and its bytes are gone once the callback
    // returns.
    unsigned char *f = reinterpret_cast<unsigned char *>(packed.data());
    FrameConversion::i420ToNv12InPlace(f, frame.width, frame.height, m_chromaScratch);
    m_videoCallback(f, unsigned(frame.width), unsigned(frame.height), unsigned(packed.size()), m_streamNum,
                    m_channelId, m_channelType);
}

// Stands in for a dropped frame with the "no video" picture. Its bytes go out as stored, with the
// length of the stored data as byte size, so a receiver cannot derive that size from width and
// height.
void MacCameraCapture::captureOutputDidDropSampleBuffer()
{
    if (!m_videoCallback)
        return;
    m_videoCallback(reinterpret_cast<const unsigned char *>(m_noVideoImgData.constData()), unsigned(m_noVideoImgSize.width()),
                    unsigned(m_noVideoImgSize.height()), unsigned(m_noVideoImgData.size()), m_streamNum, m_channelId,
                    m_channelType);
}

// Returns a session with this device as its input, or null when the device cannot be added; the
// half-made session is then deleted here.
CaptureSession *MacCameraCapture::createCaptureSession(QObject *parent)
{
    CaptureSession *session = m_provider->createSession(QStringLiteral("Photo"), parent);
    QString error;
    if (!session->addInput(m_device.uniqueId, &error)) {
        qCDebug(lcDevices) << "Error: trying to open camera:" << "OSStatusErrorDomain";
        qCDebug(lcDevices, "ERROR: trying to open camera: %s", qPrintable(error));
        delete session;
        return nullptr;
    }
    return session;
}

// Takes the first listed format with at least the wanted number of pixels, so the result depends
// on the list's order. With 640x480, 1280x720 and 1920x1080 listed, 1024x768 (786,432 pixels)
// gives 1280x720 (921,600). If none is large enough, the request comes back unchanged.
QSize MacCameraCapture::findAvailableResolution(int width, int height) const
{
    if (width == 0 && height == 0)
        return QSize(1280, 720);
    const qint64 wanted = qint64(width) * height;
    const CaptureDeviceInfo current = m_provider->deviceWithUniqueId(m_device.uniqueId);
    // Falls back to the formats known at construction when the provider no longer finds the
    // device.
    const QList<CaptureFormat> formats = current.isValid() ? current.formats : m_device.formats;
    for (const CaptureFormat &format : formats) {
        if (format.pixelCount() > wanted)
            return QSize(format.width, format.height);
        // An equal pixel count returns the requested shape, not the format's, so the result need
        // not be a listed size.
        if (format.pixelCount() == wanted)
            return QSize(width, height);
    }
    return QSize(width, height);
}

// Activates the first format of exactly this size that is MJPEG or NV12. False means that none
// matched, the device could not be locked, or the provider refused the format.
bool MacCameraCapture::assignSpecifyVideoFormat(int width, int height)
{
    const QString uid = m_device.uniqueId;
    const CaptureDeviceInfo current = m_provider->deviceWithUniqueId(uid);
    const QList<CaptureFormat> formats = current.isValid() ? current.formats : m_device.formats;
    bool changed = false;
    for (const CaptureFormat &format : formats) {
        if (format.width != width || format.height != height)
            continue;
        if (format.subtype != PixelFormat::MJPEG && format.subtype != PixelFormat::NV12)
            continue;
        QString error;
        if (!m_provider->lockForConfiguration(uid, &error)) {
            qCDebug(lcDevices, "lockForConfiguration failed: %s", qPrintable(error));
            // A failed lock moves on to the next matching format, which serves as another try.
            continue;
        }
        qCDebug(lcDevices, "%s activeFormat \nold: \n%s to \nnew: \n%s", "assignSpecifyVideoFormat",
                qPrintable(m_provider->activeFormat(uid).description()), qPrintable(format.description()));
        changed = m_provider->setActiveFormat(uid, format);
        m_provider->unlockForConfiguration(uid);
        // Once the lock was obtained the search ends, whether or not the format was accepted.
        break;
    }
    qCDebug(lcDevices, "Current activeFormat: %s", qPrintable(m_provider->activeFormat(uid).description()));
    return changed;
}

// Works on the ranges of the active format, so the format has to be chosen before the rate.
bool MacCameraCapture::assignFrameRate(int frameRate)
{
    const QString uid = m_device.uniqueId;
    for (const CaptureFrameRateRange &range : m_provider->activeFormat(uid).frameRateRanges()) {
        // Both limits are truncated to whole numbers: a fixed 29.97 range counts as 29 to 29, so
        // it accepts 29 and not 30.
        if (!(int(range.minFrameRate) <= frameRate && frameRate <= int(range.maxFrameRate)))
            continue;
        QString error;
        if (!m_provider->lockForConfiguration(uid, &error)) {
            qCDebug(lcDevices, "lockForConfiguration failed: %s", qPrintable(error));
            continue;
        }
        bool set;
        if (int(range.minFrameRate) != int(range.maxFrameRate)) {
            qCDebug(lcDevices, "current find fps:%d in range: %s", frameRate, qPrintable(range.description()));
            // One duration of 1/frameRate second as both minimum and maximum pins the rate; for 30
            // that is 1/30 s.
            const CaptureDuration each {1, qint32(frameRate)};
            set = m_provider->setActiveFrameDurations(uid, each, each);
        } else {
            // A range with a single whole rate keeps its own exact durations: 29.97 asked for as
            // 29 runs at 29.97, not at 1/29 s per frame.
            set = m_provider->setActiveFrameDurations(uid, range.minFrameDuration, range.maxFrameDuration);
        }
        m_provider->unlockForConfiguration(uid);
        return set;
    }
    return false;
}
