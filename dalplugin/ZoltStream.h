#pragma once

#include "CachedPlistFile.h"
#include "RtspBufferStore.h"
#include "StreamRelay.h"
#include "XPCClientManagerDelegate.h"
#include "ZoltCMIOObject.h"

#include "cmio/CmioObjects.h"
#include "graphics/GraphicsImage.h"
#include "graphics/GraphicsTypes.h"
#include "graphics/PixelBuffer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CmioTimerSource;
class PixelBufferPool;

// The virtual camera's one output stream: the buffer queue the host reads,
// the clock that times it, the 30 Hz timer that keeps it fed, and the relay
// client's delegate that takes the frames and messages. Threads: the timer
// on its own, the relay handlers on the relay connection's thread, the
// extra camera's handlers on its capture queue, property calls on the
// host's threads. Deliveries are serialised by m_deliveryLock, which also
// guards sequenceNumber, firstFrameDeliveryTime and virtualBuffer;
// smartPoints has m_lock, rtspBuffers m_mapLock.
class ZoltStream : public ZoltCMIOObject,
                   public XPCClientManagerDelegate,
                   public std::enable_shared_from_this<ZoltStream>
{
public:
    struct Options
    {
        std::shared_ptr<StreamRelay> relay;   // the shared relay client when null
        QString errImagePath;                 // the plug-in's warn_nv12.yuv when empty
        bool startCpuListening = true;
    };
    static std::shared_ptr<ZoltStream> create();
    static std::shared_ptr<ZoltStream> create(const Options &options);
    ~ZoltStream() override;

    // Property protocol.
    bool hasPropertyWithAddress(const CMIOObjectPropertyAddress &address) override;
    bool isPropertySettableWithAddress(const CMIOObjectPropertyAddress &address) override;
    UInt32 getPropertyDataSizeWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                          const void *qualifierData) override;
    void getPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                    const void *qualifierData, UInt32 dataSize, UInt32 *dataUsed,
                                    void *data) override;
    void setPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32 qualifierDataSize,
                                    const void *qualifierData, UInt32 dataSize, const void *data) override;

    // Host side.
    void startServingFrames();
    void stopServingFrames();
    CMSimpleQueueRef queue();
    CmioStreamClock *clock();
    // Retained once for the caller.
    CMSimpleQueueRef copyBufferQueueWithAlteredProc(CMIODeviceStreamQueueAlteredProc proc, void *refCon);
    bool isServing() const;
    // For the host and tests: whether the queue or clock were made yet.
    bool hasQueue() const;
    bool hasClock() const;

    // Deliveries.
    void fillFrame(PixelBufferRef pixelBuffer);
    void fillFrameWithData(const uchar *data, int size, int width, int height, int lineSizeY, int lineSizeUV);
    void handleCMIOBufferCreateAndEnqueueWithBuffer(PixelBufferRef pixelBuffer);
    PixelBufferRef getPixelBufferFromData(const uchar *data, int size, int width, int height, int lineSizeY,
                                          int lineSizeUV);
    PixelBufferRef createBlackPixelBuffer() const;
    void fillFrameWithBlack();
    PixelBufferRef getErrImagePixelBuffer() const;
    void fillFrameWithDisconnect();
    // One timer tick.
    void tick();

    // Settings readers (the shared settings file, parsed again only when it
    // changed: the frame path asks on every frame).
    bool checkRTSPEnable();
    QVariantMap smartDirectorSettings() const;
    bool checkSmartDirectorEnable() const;
    bool checkSmartDirectorWithUVCEnable() const;
    QString uvcUniqueIdFromSmartDirector() const;
    int smartDirectorLayout() const;
    QStringList devicesSequenceOfTypes() const;
    static QString settingsPath();
    // How many times the settings file was parsed (tests).
    quint64 settingsParses() const;
    // The same readers on one read of "smart_director_setting" (null when missing).
    static int smartDirectorLayoutIn(const QVariant &smartDirector);
    QStringList devicesSequenceIn(const QVariant &smartDirector) const;

    // Relay delegate.
    void onReceiveMessage(const QString &message) override;
    void onReceiveCoordinates(const QVariantMap &coordinates) override;
    void onReceiveFrameData(const QByteArray &frame, int rowByte) override;
    void onReceiveNV12PlannarFrameData(const QByteArray &frame) override;
    void onReceiveNV12PlannarForMultiStream(const QByteArray &frame, const QString &device) override;
    void onReceiveYUVFrameData(const QByteArray &frame, int width, int height) override;
    void onReceiveServerDisconnect() override;
    void onReceiveRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                int lineSizeUV) override;
    void onReceiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY, int lineSizeUV,
                                     const QString &rtspUrl) override;
    void onReceiveSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                         int lineSizeUV) override;
    void onReceiveOpenUVCCamera() override;
    void onReceiveOpenUVCCameraByUniqueId(const QString &uniqueId) override;
    void onReceiveOpeningUVCCameraByClient(const QString &identifier) override;
    void onReceiveDefaultOutputObjectId(quint32 objectId) override;

    // Extra camera handlers (installed on the shared CameraCommunicator).
    void onY420vSampleBufferReceive(const SampleBufferRef &sample);
    void onSampleBufferReceive(const SampleBufferRef &sample);

    // Composition.
    // The largest side a multi-RTSP source may have.
    static constexpr int kMaxSourceSide = 8192;
    void handleMultiStreamOfWidth(int width, int height);
    // 1 / cap for a CPU figure: 30, 15 or 10 composites a second.
    static float compositeIntervalFor(float totalCPUInUse);
    // A source at the cap's rate delivers its frames a little under an
    // interval apart now and then (its own clock, the relay's hops): a frame
    // up to this share of the interval early still makes the composite.
    static constexpr double kCompositeCapTolerance = 0.25;
    struct CompositeClock
    {
        quint64 slotNs = 0; // the end of the last composite's interval
        quint64 lastNs = 0; // when the last composite was made
    };
    // Whether a frame at nowNs makes a composite, and the clock after it.
    // On average no more composites than the cap; never two closer than
    // the interval less the tolerance.
    static bool compositeIsDue(const CompositeClock &clock, quint64 nowNs, float interval, CompositeClock *next);

    // Tiling (no frame path uses it).
    void handleRtspBuffers(const QMap<QString, RtspBufferStore> &buffers, uchar *out, const QStringList &sequence);
    // Bytes of one source's halved luma: ceil(width / 2) x ceil(height / 2).
    static int halvedLumaSize(int width, int height);
    static void halveYUV(const uchar *yuv, int width, int height, uchar *halveY, uchar *halveU, uchar *halveV,
                         int indexY, int indexUV);
    static void fillAllRtspStreamOfY(const QByteArray &halveY, int width, int height, uchar *out);
    static void fillAllRtspStreamWithData(const QByteArray &halveU, const QByteArray &halveV, int width, int height,
                                          uchar *out);

    // Conversions.
    PixelBufferRef yuvBufferFromNSData(const QByteArray &data, int width, int height) const;
    static QByteArray nsdataFromYUVBuffer(PixelBuffer &buffer);
    PixelBufferRef yuvToARGB(const PixelBufferRef &buffer, const QVector<GRect> &smartPoints) const;
    static PixelBufferRef pixelBufferFromImage(const GraphicsImage &image);
    static GraphicsImage cropImage(const PixelBuffer &argb, const QVector<GRect> &rects, double viewWidth,
                                   double viewHeight);
    static GRect convert16x9Rect(const GRect &rect, const GSize &fullSize);
    // '420v' / '420f' to a new 32-bit buffer; other formats unchanged; null on failure.
    static PixelBufferRef toARGB(const PixelBufferRef &buffer, int *error = nullptr);

    // The host process is the application.
    static bool hostIsApplication();
    static QString hostProcessName();

    // State, for the host's tests.
    bool onCameraOpening() const { return m_onCameraOpening.load(); }
    bool onRTSPOpening() const { return m_onRTSPOpening.load(); }
    bool isMultiStream() const { return m_isMultiStream.load(); }
    qint64 smartDirectorMode() const { return m_smartDirectorMode.load(); }
    double wasteTime() const { return m_wasteTime.load(); }
    quint64 sequenceNumber() const;
    quint64 firstFrameDeliveryTime() const;
    QVector<GRect> smartPointsCopy() const;
    bool useBodyRect() const { return m_useBodyRect.load(); }
    QMap<QString, RtspBufferStore> rtspBuffersCopy() const;
    bool hasErrImage() const { return !m_errImageData.isEmpty(); }

private:
    explicit ZoltStream(const Options &options);
    void setUp();
    // Timing steps 1-5; false when the timing event failed.
    bool postTiming(SampleTiming *timing, OSStatus *status);
    // Steps 6-9 into a new sample buffer; null on failure (logged by caller).
    CmioSampleBuffer *makeSample(const PixelBufferRef &buffer, const SampleTiming &timing,
                                 CmioFormatDescription *format, OSStatus *status);
    void notifyAltered(const void *token);
    bool queueIsFull();
    void setVirtualBuffer(CmioSampleBuffer *sample);
    void keep(const QString &key, const QByteArray &bytes, int width, int height, int lineSizeY, int lineSizeUV,
              int size);
    double secondsSince(quint64 ns) const;
    QVariantMap settings(bool *exists = nullptr) const;

    std::shared_ptr<StreamRelay> m_relay;
    QString m_errImagePath;

    mutable std::mutex m_deliveryLock;
    mutable std::mutex m_lock;
    mutable std::mutex m_mapLock;
    mutable std::mutex m_objectsLock; // queue, clock, pool, altered proc

    CMSimpleQueueRef m_queue = nullptr;
    CmioStreamClock *m_clock = nullptr;
    std::shared_ptr<CmioTimerSource> m_frameDispatchSource;
    bool m_serving = false;
    quint64 m_firstFrameDeliveryTime = 0;
    int m_curWidth = 0;
    int m_curHeight = 0;
    QByteArray m_errImageData;
    std::atomic<bool> m_onCameraOpening {false};
    std::atomic<bool> m_onRTSPOpening {false};
    CmioSampleBuffer *m_virtualBuffer = nullptr;
    QVector<GRect> m_smartPoints;
    std::atomic<bool> m_useBodyRect {false};
    std::atomic<quint64> m_receiveFrameTime {0};
    std::atomic<quint64> m_multipStreamFrameTime {0};
    std::atomic<quint64> m_compositeSlot {0};
    std::atomic<bool> m_isMultiStream {false};
    std::atomic<double> m_wasteTime {0};
    std::atomic<qint64> m_smartDirectorMode {0};
    CMIODeviceStreamQueueAlteredProc m_alteredProc = nullptr;
    void *m_alteredRefCon = nullptr;
    quint64 m_sequenceNumber = 0;
    std::shared_ptr<PixelBufferPool> m_pixelBufferPool;
    QMap<QString, RtspBufferStore> m_rtspBuffers;
    std::vector<uchar> m_compositeBuffer; // under m_mapLock
    mutable CachedPlistFile m_settings;
};
