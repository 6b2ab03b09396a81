#pragma once

#include "RtspBufferStore.h"
#include "StreamUtilities.h"
#include "graphics/GraphicsTypes.h"
#include "graphics/PixelBuffer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <mutex>

// Decides what the virtual camera shows: keeps the application's settings,
// the latest frame of every multi-source input and the persons' rectangles,
// composes the sources, and hands the frame timer the current frame.
//
// Relay callbacks arrive on the relay connection's thread, currentStream()
// on the device's timer queue; every field below is read and written under
// the recursive syncObject(), which the timer holds while it copies the
// frame currentStream() returned.
class VirtualStreamHandler
{
public:
    // Milliseconds of a steady clock; injectable for tests.
    using Clock = std::function<qint64()>;

    static VirtualStreamHandler *sharedInstance();
    // A handler of its own: the warning picture from errImagePath.
    explicit VirtualStreamHandler(Clock clock, const QString &errImagePath);
    // The bundle's "warn_nv12.yuv".
    static QString defaultErrImagePath();

    std::recursive_mutex &syncObject() { return m_sync; }

    void setMainAppRunning(bool running);
    bool isMainAppRunning() const;

    // The frame to show now; valid while the caller holds syncObject().
    const PixelBuffer *currentStream();
    // Copies the frame into the current one (the caller keeps its frame).
    void prepareCurrentPixelBuffer(const PixelBuffer *source);

    void receiveMessage(const QString &message);
    void receiveCoordinates(const QVariantMap &coordinates);
    void receiveFrameData(const QByteArray &frame, int rowByte);
    void receiveNV12PlannarFrameData(const RtspBufferStore &record);
    void receiveMultiRtspFrameData(const RtspBufferStore &record, const QString &rtspUrl);
    void receiveNV12PlannarForMultiStream(const RtspBufferStore &record, const QString &device);
    void handleMultiStreamOfWidth(int width, int height);
    // Accepted and left alone.
    void receiveRtspFrameData(const RtspBufferStore &) {}
    void receiveSmartDirectorFrameData(const RtspBufferStore &) {}
    void receiveYUVFrameData(const RtspBufferStore &) {}
    void receiveOpenUVCCamera() {}
    void receiveOpenUVCCameraByUniqueId(const QString &) {}
    void receiveOpeningUVCCameraByClient(const QString &) {}
    void receiveServerDisconnect() {}
    void receiveDefaultOutputObjectId(quint32) {}

    // Snapshots, for callers and tests.
    QVariantMap virtualSettings() const;
    QStringList rtspBufferKeys() const;
    RtspBufferStore rtspBuffer(const QString &key) const;
    QVector<GRect> smartPoints() const;
    bool isSmartGalleryUseBodyMode() const;
    QByteArray errImageData() const;
    qint64 receiveFrameTime() const;

private:
    void privateInit(const QString &errImagePath);
    void publishNv12(const uchar *nv12);

    mutable std::recursive_mutex m_sync;
    Clock m_clock;
    PixelBufferRef m_currentPixelBuffer;
    bool m_isMainAppRunning = false;
    bool m_isSmartGalleryUseBodyMode = false;
    QByteArray m_errImageData;
    QVector<GRect> m_smartPoints;
    StreamUtilities::Sources m_rtspBuffers;
    qint64 m_receiveFrameTime = 0;
    QVariantMap m_virtualSettings;
    // Fallback frames made once: they never change.
    PixelBufferRef m_black;
    PixelBufferRef m_warning;
};
