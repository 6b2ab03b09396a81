/*
 * Answers the host's property calls from a table and feeds the host's queue with timed sample
 * buffers. A delivered picture is given a time, a format description and a sample buffer, then
 * enqueued, all under m_deliveryLock. The timer calls tick(), which announces the latest sample
 * while a source is live and substitutes black or the error image when none is or frames have
 * stopped. The queue and the clock are made on first use under m_objectsLock. That lock is taken
 * inside m_deliveryLock, so code holding it must not ask for m_deliveryLock.
 */
#include "ZoltStream.h"

#include "CameraCommunicator.h"
#include "PlugInLog.h"
#include "PlugInResources.h"
#include "PropertyData.h"
#include "SystemInfo.h"

#include "cmio/CmioDispatch.h"
#include "cmio/CmioPropertySelectors.h"
#include "cmio/CmioTypes.h"
#include "cmio/PixelBufferPool.h"
#include "graphics/BitmapContext.h"
#include "system/Paths.h"

#include <QFile>

#include <cstring>

Q_LOGGING_CATEGORY(lcDalPlugIn, "orbicon.dalplugin", QtInfoMsg)

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kQueueCapacity = 30;
constexpr qint32 kTimescale = 3000;
constexpr qint64 kFrameTicks = 100; // 1/30 s at the time scale
constexpr quint64 kTickNs = 33333333;
// A full luma plane plus chroma at half its size: 2,073,600 + 1,036,800 = 3,110,400 bytes.
constexpr int kErrImageSize = kW * kH * 3 / 2;

// Selects the branch that writes a property's value. Untouched marks rows that have a size to
// report but write nothing.
enum class Value { String, Double, Range, FormatDescription, FormatDescriptions, Clock, Direction, Untouched };

struct Row
{
    CMIOObjectPropertySelector selector;
    // What hasPropertyWithAddress answers. It does not gate the other calls: the direction row
    // says false here, yet its size and value can still be read.
    bool has;
    // Reported to the host as the data size and also the smallest buffer accepted when the value
    // is read.
    UInt32 size;
    Value value;
    // Read for Value::String rows alone; null elsewhere.
    const char *text;
};

const Row kRows[] = {
    {kCMIOObjectPropertyName, true, 8, Value::String, "ZoltVirtualZir Stream"},
    {kCMIOObjectPropertyElementName, true, 8, Value::String, "ZoltVirtualZir Stream Element"},
    {kCMIOStreamPropertyFrameRateRanges, true, 16, Value::Range, nullptr},
    {kCMIOStreamPropertyMinimumFrameRate, true, 8, Value::Double, nullptr},
    {kCMIOStreamPropertyFrameRates, true, 8, Value::Double, nullptr},
    {kCMIOStreamPropertyFrameRate, true, 8, Value::Double, nullptr},
    {kCMIOStreamPropertyFormatDescription, true, 8, Value::FormatDescription, nullptr},
    {kCMIOStreamPropertyFormatDescriptions, true, 8, Value::FormatDescriptions, nullptr},
    {kCMIOStreamPropertyClock, true, 8, Value::Clock, nullptr},
    {kCMIOStreamPropertyDirection, false, 4, Value::Direction, nullptr},
    {kCMIOObjectPropertyElementCategoryName, false, 8, Value::Untouched, nullptr},
    {kCMIOObjectPropertyElementNumberName, false, 8, Value::Untouched, nullptr},
    {kCMIOObjectPropertyManufacturer, false, 8, Value::Untouched, nullptr},
    {kCMIOStreamPropertyLatency, false, 4, Value::Untouched, nullptr},
    {kCMIOStreamPropertyStartingChannel, false, 4, Value::Untouched, nullptr},
    {kCMIOStreamPropertyTerminalType, false, 4, Value::Untouched, nullptr},
    {kCMIOStreamPropertyOutputBuffersNeededForThrottledPlayback, false, 4, Value::Untouched, nullptr},
    {kCMIOStreamPropertyInitialPresentationTimeStampForLinkedAndSyncedAudio, false, 24, Value::Untouched, nullptr},
};

// A linear search where the first match wins, so a selector should have one row. Null means the
// stream doesn't know the selector.
const Row *rowOf(CMIOObjectPropertySelector selector)
{
    for (const Row &r : kRows)
        if (r.selector == selector)
            return &r;
    return nullptr;
}

// The caller owns the returned reference and must release it or pass it on. Null on failure.
CmioFormatDescription *getFormatDescription()
{
    CmioFormatDescription *f = nullptr;
    const OSStatus s = CMVideoFormatDescriptionCreate(nullptr, Cmio::code('2', 'v', 'u', 'y'), kW, kH, nullptr, &f);
    if (s != 0) {
        ZVZ_LOG("ZoltVirtualZir: Error %d from CMVideoFormatDescriptionCreate", int(s));
        return nullptr;
    }
    return f;
}

} // namespace

std::shared_ptr<ZoltStream> ZoltStream::create() { return create(Options()); }

std::shared_ptr<ZoltStream> ZoltStream::create(const Options &options)
{
    // Construction takes two steps because setUp() calls shared_from_this(), which works only once
    // a shared_ptr owns the object. The private constructor also rules out make_shared here.
    std::shared_ptr<ZoltStream> stream(new ZoltStream(options));
    stream->setUp();
    return stream;
}

ZoltStream::ZoltStream(const Options &options)
    : m_relay(options.relay ? options.relay : XpcStreamRelay::shared()),
      m_errImagePath(options.errImagePath.isEmpty() ? PlugInResources::errImagePath() : options.errImagePath)
{
    if (options.startCpuListening)
        SystemInfo::shared()->startCpuListening();
}

void ZoltStream::setUp()
{
    m_wasteTime = 0;
    // The times start at now rather than zero; otherwise the first tick would measure the age of
    // the last frame from the clock's origin and take it for a long stall.
    m_receiveFrameTime = Cmio::hostTimeNs();
    m_multipStreamFrameTime = m_receiveFrameTime.load();
    m_compositeSlot = m_receiveFrameTime.load();
    m_relay->setBundleName(QStringLiteral("ZoltVirtualZir"));
    m_relay->setDelegate(shared_from_this());
    ZVZ_LOG("ZoltVirtualZir: %s Log self (%s)", "init", qPrintable(hostProcessName()));

    QFile image(m_errImagePath);
    // A file that can't be opened leaves the data empty, which getErrImagePixelBuffer later turns
    // into a null buffer.
    if (image.open(QIODevice::ReadOnly))
        m_errImageData = image.readAll();

    // The stream owns the timer and the shared camera object outlives any one stream, so a strong
    // pointer in these handlers would keep the stream from being destroyed. lock() holds it for
    // the length of one call and skips the call once it is gone.
    const std::weak_ptr<ZoltStream> weak = shared_from_this();
    m_frameDispatchSource = CmioTimerSource::create(kTickNs, [weak] {
        if (auto s = weak.lock())
            s->tick();
    });
    CameraCommunicator *camera = CameraCommunicator::sharedInstance();
    camera->setRelay(m_relay);
    camera->setY420vSampleBufferHandler([weak](const SampleBufferRef &sample) {
        if (auto s = weak.lock())
            s->onY420vSampleBufferReceive(sample);
    });
    camera->setupSampleBufferHandler([weak](const SampleBufferRef &sample) {
        if (auto s = weak.lock())
            s->onSampleBufferReceive(sample);
    });
}

ZoltStream::~ZoltStream()
{
    ZVZ_LOG("ZoltVirtualZir: Stream Dealloc");
    // The timer goes first, before the objects that its tick uses are released.
    if (m_frameDispatchSource)
        m_frameDispatchSource->cancel();
    if (m_clock) {
        // The clock was created with this stream's address and hosts may hold references to it, so
        // it is invalidated before the stream's own reference is dropped.
        CMIOStreamClockInvalidate(m_clock);
        CmioRelease(m_clock);
    }
    CmioRelease(m_queue);
    CmioRelease(m_virtualBuffer);
}

// ---- properties ----

bool ZoltStream::hasPropertyWithAddress(const CMIOObjectPropertyAddress &address)
{
    const Row *r = rowOf(address.mSelector);
    return r && r->has;
}

bool ZoltStream::isPropertySettableWithAddress(const CMIOObjectPropertyAddress &) { return false; }

UInt32 ZoltStream::getPropertyDataSizeWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *)
{
    const Row *r = rowOf(address.mSelector);
    return r ? r->size : 0;
}

void ZoltStream::getPropertyDataWithAddress(const CMIOObjectPropertyAddress &address, UInt32, const void *,
                                            UInt32 dataSize, UInt32 *dataUsed, void *data)
{
    const Row *r = rowOf(address.mSelector);
    // An unknown selector is reported as zero bytes used, matching its reported size of 0.
    if (!r) {
        if (dataUsed)
            *dataUsed = 0;
        return;
    }
    // Refuses a buffer that is too small before any branch writes to it; the range branch copies
    // 16 bytes without a check of its own. Untouched rows skip this test and leave both data and
    // dataUsed as they were.
    if (r->value != Value::Untouched && dataSize < r->size) {
        if (dataUsed)
            *dataUsed = 0;
        return;
    }
    switch (r->value) {
    case Value::String:
        PropertyData::putString(r->text, dataSize, dataUsed, data);
        break;
    case Value::Double:
        PropertyData::put(30.0, dataSize, dataUsed, data);
        break;
    case Value::Range: {
        // Minimum and maximum are both 30, a single fixed rate expressed as a range.
        const double range[2] = {30.0, 30.0};
        std::memcpy(data, range, sizeof range);
        if (dataUsed)
            *dataUsed = sizeof range;
        break;
    }
    case Value::FormatDescription: {
        // Held as the base type so that the object properties here all write the same kind of
        // pointer. The reference made by getFormatDescription goes to the host and is not released
        // here.
        const CmioTypeRef *f = getFormatDescription();
        PropertyData::put(f, dataSize, dataUsed, data);
        break;
    }
    case Value::FormatDescriptions: {
        CmioFormatDescription *f = getFormatDescription();
        // A failed description gives an empty array rather than one holding null.
        std::vector<CmioTypeRef *> elements;
        if (f)
            elements.push_back(f);
        const CmioTypeRef *array = new CmioArray(elements);
        // Drops the local reference now that the array is built; the array's own first reference
        // passes to the host.
        CmioRelease(f);
        PropertyData::put(array, dataSize, dataUsed, data);
        break;
    }
    case Value::Clock: {
        const CmioTypeRef *c = clock();
        // The host gets a reference of its own, while m_clock keeps the stream's.
        CmioRetain(c);
        PropertyData::put(c, dataSize, dataUsed, data);
        break;
    }
    case Value::Direction:
        PropertyData::put(UInt32(1), dataSize, dataUsed, data);
        break;
    case Value::Untouched:
        break;
    }
}

void ZoltStream::setPropertyDataWithAddress(const CMIOObjectPropertyAddress &, UInt32, const void *, UInt32,
                                            const void *)
{
}

// ---- host side ----

void ZoltStream::startServingFrames()
{
    {
        // The lock covers just the flag and is released before the calls out to the timer and
        // relay.
        std::lock_guard<std::mutex> guard(m_objectsLock);
        m_serving = true;
    }
    m_frameDispatchSource->resume();
    m_relay->registerClient();
}

void ZoltStream::stopServingFrames()
{
    {
        std::lock_guard<std::mutex> guard(m_objectsLock);
        m_serving = false;
    }
    m_frameDispatchSource->suspend();
    {
        std::lock_guard<std::mutex> guard(m_deliveryLock);
        // Zero means no frame has been timed yet, so the next postTiming takes a fresh time base.
        // The locks in this method are taken one after another, never nested.
        m_firstFrameDeliveryTime = 0;
    }
    m_relay->broadcastClientWillDisconnect();
    CameraCommunicator::sharedInstance()->stopSession();
    std::lock_guard<std::mutex> guard(m_mapLock);
    m_rtspBuffers.clear();
}

bool ZoltStream::isServing() const
{
    std::lock_guard<std::mutex> guard(m_objectsLock);
    return m_serving;
}

CMSimpleQueueRef ZoltStream::queue()
{
    std::lock_guard<std::mutex> guard(m_objectsLock);
    // Created on first demand with room for 30 samples. A failure leaves m_queue null, so the next
    // call tries again. The pointer returned is not retained for the caller.
    if (!m_queue) {
        const OSStatus s = CMSimpleQueueCreate(nullptr, kQueueCapacity, &m_queue);
        if (s != 0) {
            ZVZ_LOG("ZoltVirtualZir: Err %d in CMSimpleQueueCreate", int(s));
            m_queue = nullptr;
        }
    }
    return m_queue;
}

CmioStreamClock *ZoltStream::clock()
{
    std::lock_guard<std::mutex> guard(m_objectsLock);
    // Made on first demand like the queue, and retried after a failure. The stream's address
    // serves as the clock's source identifier, which ties the clock to this object's lifetime.
    if (!m_clock) {
        const OSStatus s = CMIOStreamClockCreate(nullptr, QStringLiteral("ZoltVirtualCamera::Stream::clock"), this,
                                                 MediaTime {1, 10}, 100, 10, &m_clock);
        if (s != 0) {
            ZVZ_LOG("ZoltVirtualZir: Error %d from ZoltVirtualZir", int(s));
            m_clock = nullptr;
        }
    }
    return m_clock;
}

bool ZoltStream::hasQueue() const
{
    std::lock_guard<std::mutex> guard(m_objectsLock);
    return m_queue != nullptr;
}

bool ZoltStream::hasClock() const
{
    std::lock_guard<std::mutex> guard(m_objectsLock);
    return m_clock != nullptr;
}

CMSimpleQueueRef ZoltStream::copyBufferQueueWithAlteredProc(CMIODeviceStreamQueueAlteredProc proc, void *refCon)
{
    {
        std::lock_guard<std::mutex> guard(m_objectsLock);
        // The procedure and its context change together under the lock, so notifyAltered can't
        // pair one with the other's predecessor.
        m_alteredProc = proc;
        m_alteredRefCon = refCon;
    }
    // Called after the block above has closed, because queue() takes m_objectsLock itself and a
    // std::mutex locked twice by one thread would deadlock.
    CMSimpleQueueRef q = queue();
    CmioRetain(q);
    return q;
}

// ---- deliveries ----

bool ZoltStream::queueIsFull()
{
    CMSimpleQueueRef q = queue();
    const SInt32 capacity = CMSimpleQueueGetCapacity(q);
    // Full at 30 of 30; 29 of 30 gives about 0.97 and still has room. The test for zero capacity
    // comes first to avoid the division and counts as not full.
    return capacity != 0 && float(CMSimpleQueueGetCount(q)) / float(capacity) >= 1.0f;
}

// Works out the frame's times and posts them to the clock. The caller must hold m_deliveryLock,
// which guards the first delivery time and the sequence number used here.
bool ZoltStream::postTiming(SampleTiming *timing, OSStatus *status)
{
    const quint64 now = Cmio::hostTimeNs();
    if (m_firstFrameDeliveryTime == 0)
        m_firstFrameDeliveryTime = now;
    // Converts the first delivery time to ticks. With a first delivery at 2,000,000,000 ns the
    // base is 6000; sequence number 3 then gives 6300 ticks, or 2.1 s. Going through double avoids
    // multiplying nanoseconds by 3000 in 64 bits, which would overflow after about 71 days of host
    // time.
    const qint64 base = qint64(double(m_firstFrameDeliveryTime) / 1000000000.0 * double(kTimescale));
    timing->duration = {kFrameTicks, kTimescale};
    // Times follow the sequence number, not the moment of arrival, so successive numbers are
    // exactly 100 ticks apart however unevenly the frames come in. A frame dropped before
    // makeSample leaves the number, and so the time, to the next one.
    timing->presentationTime = {base + qint64(m_sequenceNumber) * kFrameTicks, kTimescale};
    timing->decodeTime = timing->presentationTime;
    *status = CMIOStreamClockPostTimingEvent(timing->presentationTime, Cmio::hostTimeNs(), true, clock());
    return *status == 0;
}

// Consumes the caller's format reference whether or not the sample is created, so callers must not
// release it again. The number advances before the attempt, so a failed creation uses one up.
// Needs m_deliveryLock.
CmioSampleBuffer *ZoltStream::makeSample(const PixelBufferRef &buffer, const SampleTiming &timing,
                                         CmioFormatDescription *format, OSStatus *status)
{
    ++m_sequenceNumber; // wraps at the top of 64 bits
    CmioSampleBuffer *sample = nullptr;
    *status = CMIOSampleBufferCreateForImageBuffer(nullptr, buffer, format, &timing, m_sequenceNumber, 0, &sample);
    CmioRelease(format);
    return *status == 0 ? sample : nullptr;
}

// Takes over the caller's reference and releases the previous sample. Called with m_deliveryLock
// held, since tick() reads the same pointer.
void ZoltStream::setVirtualBuffer(CmioSampleBuffer *sample)
{
    CmioRelease(m_virtualBuffer);
    m_virtualBuffer = sample;
}

void ZoltStream::notifyAltered(const void *token)
{
    // The pair is copied under the lock and called outside it, so a host that calls back into
    // queue() or copyBufferQueueWithAlteredProc from its procedure doesn't deadlock.
    CMIODeviceStreamQueueAlteredProc proc;
    void *refCon;
    {
        std::lock_guard<std::mutex> guard(m_objectsLock);
        proc = m_alteredProc;
        refCon = m_alteredRefCon;
    }
    if (proc)
        proc(objectId, const_cast<void *>(token), refCon);
}

// Delivers one picture and tells the host at once. Unlike the other two delivery methods it
// carries on after a timing error and leaves m_virtualBuffer alone, so black and error pictures
// don't replace the last source frame.
void ZoltStream::fillFrame(PixelBufferRef pixelBuffer)
{
    const void *token = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_deliveryLock);
        if (queueIsFull()) {
            ZVZ_LOG("ZoltVirtualZir: Queue is full, bailing out");
            return;
        }
        SampleTiming timing;
        OSStatus s = 0;
        if (!postTiming(&timing, &s))
            ZVZ_LOG("ZoltVirtualZir: CMIOStreamClockPostTimingEvent err %d", int(s));
        CmioFormatDescription *format = nullptr;
        s = CMVideoFormatDescriptionCreateForImageBuffer(nullptr, pixelBuffer, &format);
        CmioSampleBuffer *sample = s == 0 ? makeSample(pixelBuffer, timing, format, &s) : nullptr;
        if (!sample)
            ZVZ_LOG("ZoltVirtualZir: CMIOSampleBufferCreateForImageBuffer err %d", int(s));
        if (CMSimpleQueueEnqueue(queue(), sample) != 0)
            CmioRelease(sample);
        token = sample;
    }
    // Runs after m_deliveryLock is released, because the host's procedure may call into the
    // stream.
    notifyAltered(token);
}

// Copies planar data into a pooled buffer, then queues it without notifying the host: while the
// source is live, tick() announces the sample through m_virtualBuffer. Failure at a step before
// the enqueue drops the frame.
void ZoltStream::fillFrameWithData(const uchar *data, int size, int width, int height, int lineSizeY, int lineSizeUV)
{
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    if (queueIsFull()) {
        ZVZ_LOG("ZoltVirtualZir: %s Queue is full, bailing out", "fillFrameWithData");
        return;
    }
    PixelBufferRef buffer = getPixelBufferFromData(data, size, width, height, lineSizeY, lineSizeUV);
    if (!buffer)
        return;
    SampleTiming timing;
    OSStatus s = 0;
    if (!postTiming(&timing, &s)) {
        ZVZ_LOG("ZoltVirtualZir: %s CMIOStreamClockPostTimingEvent err %d", "fillFrameWithData", int(s));
        return;
    }
    CmioFormatDescription *format = nullptr;
    s = CMVideoFormatDescriptionCreateForImageBuffer(nullptr, buffer, &format);
    CmioSampleBuffer *sample = s == 0 ? makeSample(buffer, timing, format, &s) : nullptr;
    if (!sample) {
        ZVZ_LOG("ZoltVirtualZir: %s CMIOSampleBufferCreateForImageBuffer err %d", "fillFrameWithData", int(s));
        return;
    }
    // The creation reference moves to m_virtualBuffer, so the queue needs the second one taken
    // next. If the enqueue is refused, that second one alone is given back and the sample stays
    // available to tick().
    setVirtualBuffer(sample);
    CmioRetain(sample); // the queue's reference
    if (CMSimpleQueueEnqueue(queue(), sample) != 0)
        CmioRelease(sample);
}

// Queues a ready-made buffer without a fullness test beforehand; when the enqueue is refused the
// picture still becomes the one tick() announces.
void ZoltStream::handleCMIOBufferCreateAndEnqueueWithBuffer(PixelBufferRef pixelBuffer)
{
    if (!pixelBuffer)
        return;
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    SampleTiming timing;
    OSStatus s = 0;
    if (!postTiming(&timing, &s)) {
        ZVZ_LOG("ZoltVirtualZir: %s CMIOStreamClockPostTimingEvent err %d", "handleCMIOBufferCreateAndEnqueueWithBuffer",
                int(s));
        return;
    }
    CmioFormatDescription *format = nullptr;
    s = CMVideoFormatDescriptionCreateForImageBuffer(nullptr, pixelBuffer, &format);
    if (s != 0) {
        ZVZ_LOG("ZoltVirtualZir: %s CMVideoFormatDescriptionCreateForImageBuffer err %d",
                "handleCMIOBufferCreateAndEnqueueWithBuffer", int(s));
        return;
    }
    CmioSampleBuffer *sample = makeSample(pixelBuffer, timing, format, &s);
    if (!sample) {
        ZVZ_LOG("ZoltVirtualZir: %s CMIOSampleBufferCreateForImageBuffer err %d",
                "handleCMIOBufferCreateAndEnqueueWithBuffer", int(s));
        return;
    }
    setVirtualBuffer(sample);
    CmioRetain(sample);
    if (CMSimpleQueueEnqueue(queue(), sample) != 0)
        CmioRelease(sample);
    // Makes tick() treat the camera as live. The flag is set only once a sample exists, and tick()
    // clears it after more than five seconds without frames.
    m_onCameraOpening = true;
}

// Planar 4:2:0 in rows of the given line sizes: luma, then U in (h+1)/2
// rows, then V; each row copied on its own so padded lines keep their
// colours whatever the two line sizes are.
PixelBufferRef ZoltStream::getPixelBufferFromData(const uchar *data, int size, int width, int height, int lineSizeY,
                                                  int lineSizeUV)
{
    if (!data || size < 1 || width < 1 || height < 1 || lineSizeY < 1 || lineSizeUV < 1)
        return nullptr;
    const int chromaWidth = (width + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    // Offsets are computed in 64 bits, since a product of two large int arguments could overflow
    // before the size check.
    const qint64 uOffset = qint64(lineSizeY) * height;
    const qint64 vOffset = uOffset + qint64(lineSizeUV) * chromaRows;
    // The last V row needs its pixels but no padding. For 5 x 3 with line sizes 8 and 4, chroma is
    // 3 x 2, U starts at 24, V at 32, and 32 + 4 + 3 = 39 bytes are enough.
    const qint64 need = vOffset + qint64(lineSizeUV) * (chromaRows - 1) + chromaWidth;
    if (lineSizeY < width || lineSizeUV < chromaWidth || qint64(size) < need)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(m_objectsLock);
        // The pool is rebuilt when the picture size changes. A new line size alone doesn't need
        // it, because the copy below steps by the buffer's own row length. After a failed creation
        // the pool is null, so the next call tries again.
        if (!m_pixelBufferPool || width != m_curWidth || height != m_curHeight) {
            m_pixelBufferPool.reset();
            ZVZ_LOG("ZoltVirtualZir: %s getPixelBufferFromData size:%d, width:%d, height:%d, lineSizeY:%d, lineSizeUV:%d",
                    "getPixelBufferFromData", size, width, height, lineSizeY, lineSizeUV);
            m_pixelBufferPool = PixelBufferPool::create(width, height, Graphics::kPixelFormat420v, lineSizeY);
            if (!m_pixelBufferPool) {
                ZVZ_LOG("ZoltVirtualZir: %s CVPixelBufferPoolCreate Failed", "getPixelBufferFromData");
                return nullptr;
            }
            m_curWidth = width;
            m_curHeight = height;
        }
    }
    PixelBufferRef buffer = m_pixelBufferPool->createPixelBuffer();
    if (!buffer) {
        ZVZ_LOG("ZoltVirtualZir: %s CVPixelBufferPoolCreatePixelBuffer Failed", "getPixelBufferFromData");
        return nullptr;
    }
    buffer->lockBaseAddress(false);
    const int l0 = buffer->bytesPerRow(0);
    const int l1 = buffer->bytesPerRow(1);
    uchar *y = buffer->baseAddress(0);
    uchar *c = buffer->baseAddress(1);
    for (int r = 0; r < height; ++r)
        std::memcpy(y + qint64(r) * l0, data + qint64(r) * lineSizeY, size_t(width));
    // Interleaves the two chroma planes into the single one that 420v expects: U0 V0 U1 V1 and so
    // on, giving 2 * chromaWidth bytes in each row.
    for (int j = 0; j < buffer->planeHeight(1); ++j) {
        const uchar *u = data + uOffset + qint64(j) * lineSizeUV;
        const uchar *v = data + vOffset + qint64(j) * lineSizeUV;
        uchar *row = c + qint64(j) * l1;
        for (int i = 0; i < chromaWidth; ++i) {
            row[2 * i] = u[i];
            row[2 * i + 1] = v[i];
        }
    }
    buffer->unlockBaseAddress();
    return buffer;
}

PixelBufferRef ZoltStream::createBlackPixelBuffer() const
{
    PixelBufferRef buffer = PixelBuffer::create(kW, kH, Graphics::kPixelFormatARGB);
    if (!buffer)
        return nullptr;
    buffer->lockBaseAddress(false);
    auto context = BitmapContext::create(buffer->baseAddress(), kW, kH, Graphics::kBitsPerComponent,
                                         buffer->bytesPerRow(), Graphics::ColorSpace::DeviceRGB,
                                         Graphics::kBitmapInfoARGB);
    // Alpha comes first: 255 makes the black opaque.
    if (context)
        context->fill({0, 0, double(kW), double(kH)}, Graphics::Argb {255, 0, 0, 0});
    buffer->unlockBaseAddress();
    return buffer;
}

void ZoltStream::fillFrameWithBlack() { fillFrame(createBlackPixelBuffer()); }

PixelBufferRef ZoltStream::getErrImagePixelBuffer() const
{
    // A missing or short file gives null, which keeps the copies below within the data. A longer
    // file is accepted and its tail ignored.
    if (m_errImageData.size() < kErrImageSize) {
        ZVZ_LOG("ZoltVirtualZir: %s Err image data found NULL", "getErrImagePixelBuffer");
        return nullptr;
    }
    PixelBufferRef buffer = PixelBuffer::create(kW, kH, Graphics::kPixelFormat420v);
    if (!buffer)
        return nullptr;
    buffer->lockBaseAddress(false);
    // Each plane is copied as one block, which relies on buffer rows of exactly kW bytes. The file
    // holds chroma already interleaved, so it needs no rearranging.
    std::memcpy(buffer->baseAddress(0), m_errImageData.constData(), size_t(kW) * kH);
    std::memcpy(buffer->baseAddress(1), m_errImageData.constData() + kW * kH, size_t(kW) * kH / 2);
    buffer->unlockBaseAddress();
    return buffer;
}

void ZoltStream::fillFrameWithDisconnect()
{
    // Without a usable image nothing is delivered on this tick.
    if (PixelBufferRef b = getErrImagePixelBuffer())
        fillFrame(b);
}

double ZoltStream::secondsSince(quint64 ns) const
{
    const quint64 now = Cmio::hostTimeNs();
    // A time at or after now counts as zero; the unsigned difference would otherwise wrap to a
    // huge age.
    return now > ns ? double(now - ns) / 1e9 : 0.0;
}

void ZoltStream::tick()
{
    const double elapsed = secondsSince(m_receiveFrameTime.load());
    // Sources are tried in order: RTSP, camera, then smart director. The settings are consulted
    // for RTSP only while its flag is set, and for the smart director only when the first two are
    // not live.
    bool live = m_onRTSPOpening.load() && checkRTSPEnable();
    if (!live)
        live = m_onCameraOpening.load();
    if (!live)
        live = checkSmartDirectorEnable();
    if (!live) {
        if (hostIsApplication())
            fillFrameWithBlack();
        else
            fillFrameWithDisconnect();
        return;
    }
    // A live source that has gone quiet shows black. At 3 s the camera flag survives, so a resumed
    // source carries on; at 6 s it is cleared, and the next tick falls to the branch above unless
    // RTSP or the smart director is enabled.
    if (elapsed > 2.0) {
        fillFrameWithBlack();
        if (elapsed > 5.0)
            m_onCameraOpening = false;
        return;
    }
    // With fresh frames the delivery methods have already queued the sample, so this just
    // announces the latest one. The token is null if none was kept yet.
    const void *token;
    {
        std::lock_guard<std::mutex> guard(m_deliveryLock);
        token = m_virtualBuffer;
    }
    notifyAltered(token);
}

quint64 ZoltStream::sequenceNumber() const
{
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    return m_sequenceNumber;
}

quint64 ZoltStream::firstFrameDeliveryTime() const
{
    std::lock_guard<std::mutex> guard(m_deliveryLock);
    return m_firstFrameDeliveryTime;
}

// ---- host process ----

QString ZoltStream::hostProcessName()
{
    // Read each time: the kernel's name of the process, which a host may set.
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    // The kernel ends the name with a newline, which trimmed() removes. An unreadable file gives
    // an empty name, so hostIsApplication() answers false.
    return QString::fromUtf8(comm.readAll()).trimmed();
}

bool ZoltStream::hostIsApplication() { return hostProcessName().contains(QLatin1String("Orbicon")); }

// ---- settings ----

QString ZoltStream::settingsPath() { return Paths::sharedPreferencesDir() + QStringLiteral("/VirtualZirSettings.plist"); }

QVariantMap ZoltStream::settings(bool *exists) const { return m_settings.read(settingsPath(), exists); }

quint64 ZoltStream::settingsParses() const { return m_settings.parses(); }

bool ZoltStream::checkRTSPEnable()
{
    bool exists = false;
    const QVariantMap root = settings(&exists);
    // A missing file returns before m_onRTSPOpening is written, so the flag keeps its value. When
    // the file exists the flag follows the key, and an absent key reads as false.
    if (!exists)
        return false;
    const bool on = root.value(QStringLiteral("rtsp_enable")).toBool();
    m_onRTSPOpening = on;
    return on;
}

QVariantMap ZoltStream::smartDirectorSettings() const
{
    const QVariant v = settings().value(QStringLiteral("smart_director_setting"));
    // A value of another type is treated as an empty map, so the readers below fall back to false
    // or an empty string.
    return v.type() == QVariant::Map ? v.toMap() : QVariantMap();
}

bool ZoltStream::checkSmartDirectorEnable() const
{
    return smartDirectorSettings().value(QStringLiteral("smart_director_enable")).toBool();
}

bool ZoltStream::checkSmartDirectorWithUVCEnable() const
{
    return smartDirectorSettings().value(QStringLiteral("smart_director_uvc_enable")).toBool();
}

QString ZoltStream::uvcUniqueIdFromSmartDirector() const
{
    return smartDirectorSettings().value(QStringLiteral("smart_director_uvc_uniqueid")).toString();
}

int ZoltStream::smartDirectorLayout() const
{
    return smartDirectorLayoutIn(settings().value(QStringLiteral("smart_director_setting")));
}

int ZoltStream::smartDirectorLayoutIn(const QVariant &smartDirector)
{
    // -1 says there is no smart director map; a map without a usable layout number gives 0 through
    // toInt().
    if (smartDirector.type() != QVariant::Map)
        return -1;
    return smartDirector.toMap().value(QStringLiteral("smart_director_layout")).toInt();
}

QStringList ZoltStream::devicesSequenceOfTypes() const
{
    return devicesSequenceIn(settings().value(QStringLiteral("smart_director_setting")));
}

QStringList ZoltStream::devicesSequenceIn(const QVariant &smartDirector) const
{
    const QVariantMap settings = smartDirector.type() == QVariant::Map ? smartDirector.toMap() : QVariantMap();
    QStringList sequence = settings.value(QStringLiteral("smart_director_type_sequence")).toStringList();
    const qint64 mode = m_smartDirectorMode.load();
    // In these two modes the last entry moves to the front: a, b, c becomes c, a, b. The size test
    // avoids taking from an empty list, and a single entry has nothing to rotate.
    if ((mode == 7 || mode == 9) && sequence.size() > 1)
        sequence.prepend(sequence.takeLast());
    return sequence;
}
