/*
 * Makes, counts and drops the reference-counted media objects that a plug-in and its host
 * exchange. The framework-shaped calls check their arguments, some then ask the injection table
 * for a forced failure, and the rest of the work is building an object or forwarding to its
 * method. A newly made object carries one reference that belongs to the caller, while arrays and
 * sample buffers add their own on what they hold. The simple queue stores bare pointers and counts
 * nothing, so a reference has to travel with the pointer from producer to consumer.
 */
#include "CmioObjects.h"

#include <QHash>

#include <map>
#include <string>

// The pointer is read back as a CmioTypeRef without a check, so it must come from one of these
// classes. The const is cast away because counting changes the object even for holders that may
// only read it.
void CmioRetain(const void *object)
{
    if (object)
        const_cast<CmioTypeRef *>(static_cast<const CmioTypeRef *>(object))->retain();
}

void CmioRelease(const void *object)
{
    if (object)
        const_cast<CmioTypeRef *>(static_cast<const CmioTypeRef *>(object))->release();
}

const CmioString *CmioConstantString(const char *utf8)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<CmioString>> strings;
    std::lock_guard<std::mutex> guard(mutex);
    // Indexing inserts an empty pointer for a new text, which is filled just below. Equal texts
    // share one object, and its address stays fixed as more texts are added.
    std::unique_ptr<CmioString> &s = strings[utf8];
    if (!s)
        s = std::make_unique<CmioString>(utf8);
    return s.get();
}

CmioArray::CmioArray(const std::vector<CmioTypeRef *> &elements) : m_elements(elements)
{
    for (CmioTypeRef *e : m_elements)
        CmioRetain(e);
}

CmioArray::~CmioArray()
{
    for (CmioTypeRef *e : m_elements)
        CmioRelease(e);
}

QString CmioFormatDescription::description() const
{
    // Splits the code into its four bytes, highest first: 0x61626364 prints as 'abcd'. The
    // trailing 0 ends the string for fromLatin1.
    const char c[5] = {char(m_codec >> 24), char(m_codec >> 16), char(m_codec >> 8), char(m_codec), 0};
    return QStringLiteral("<video '%1' %2 x %3>").arg(QString::fromLatin1(c)).arg(m_w).arg(m_h);
}

bool CmioStreamClock::isValid() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_valid;
}

void CmioStreamClock::invalidate()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_valid = false;
}

OSStatus CmioStreamClock::post(const Event &event)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Tested under the same lock that invalidate takes, so no event is added once invalidate has
    // returned.
    if (!m_valid)
        return kCMIOStreamClockError_Invalidated;
    // A test host reads the recent events; keep the list bounded.
    if (m_events.size() >= 1000)
        m_events.erase(m_events.begin(), m_events.begin() + 500);
    // The 1001st event finds 1000 kept, the oldest 500 go, and it becomes number 501.
    m_events.push_back(event);
    return 0;
}

std::vector<CmioStreamClock::Event> CmioStreamClock::events() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
}

CmioSampleBuffer::CmioSampleBuffer(SampleBufferRef sample, CmioFormatDescription *format, quint64 sequenceNumber,
                                   quint32 discontinuity)
    : m_sample(std::move(sample)), m_format(format), m_sequence(sequenceNumber), m_discontinuity(discontinuity)
{
    CmioRetain(m_format);
}

CmioSampleBuffer::~CmioSampleBuffer() { CmioRelease(m_format); }

int CmioSimpleQueue::count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_items.size());
}

OSStatus CmioSimpleQueue::enqueue(const void *element)
{
    if (!element)
        return kCMSimpleQueueError_RequiredParameterMissing;
    std::lock_guard<std::mutex> guard(m_mutex);
    // A failed enqueue leaves the queue as it was, and the caller still has to release the
    // element.
    if (int(m_items.size()) >= m_capacity)
        return kCMSimpleQueueError_QueueIsFull;
    m_items.push_back(element);
    return 0;
}

// Null can only mean an empty queue, since enqueue refuses null elements. The caller takes over
// the element and whatever reference came with it.
const void *CmioSimpleQueue::dequeue()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_items.empty())
        return nullptr;
    const void *e = m_items.front();
    m_items.pop_front();
    return e;
}

// Only looks: the element stays queued, so the consumer may still dequeue and release it.
const void *CmioSimpleQueue::head() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_items.empty() ? nullptr : m_items.front();
}

OSStatus CMSimpleQueueCreate(void *, SInt32 capacity, CMSimpleQueueRef *queueOut)
{
    if (!queueOut)
        return kCMSimpleQueueError_RequiredParameterMissing;
    *queueOut = nullptr;
    // A capacity of 0 is accepted and gives a queue that reports full on every enqueue.
    if (capacity < 0)
        return kCMSimpleQueueError_ParameterOutOfRange;
    // The output is already null here, so a forced failure leaves the caller nothing to release.
    if (const OSStatus injected = Cmio::injectedFailure("CMSimpleQueueCreate"))
        return injected;
    *queueOut = new CmioSimpleQueue(capacity);
    return 0;
}

OSStatus CMSimpleQueueEnqueue(CMSimpleQueueRef queue, const void *element)
{
    return queue ? queue->enqueue(element) : kCMSimpleQueueError_RequiredParameterMissing;
}

const void *CMSimpleQueueDequeue(CMSimpleQueueRef queue) { return queue ? queue->dequeue() : nullptr; }
SInt32 CMSimpleQueueGetCount(CMSimpleQueueRef queue) { return queue ? queue->count() : 0; }
SInt32 CMSimpleQueueGetCapacity(CMSimpleQueueRef queue) { return queue ? queue->capacity() : 0; }

OSStatus CMIOStreamClockCreate(void *, const QString &name, const void *sourceIdentifier, MediaTime, UInt32, UInt32,
                               CmioStreamClock **clock)
{
    if (!clock)
        return kCMSampleBufferError_RequiredParameterMissing;
    *clock = new CmioStreamClock(name, sourceIdentifier);
    return 0;
}

OSStatus CMIOStreamClockPostTimingEvent(MediaTime eventTime, quint64 hostTime, bool resynchronize,
                                        CmioStreamClock *clock)
{
    if (!clock)
        return kCMSampleBufferError_RequiredParameterMissing;
    // Comes after the null check, so a call refused for its arguments does not use up an injected
    // failure.
    if (const OSStatus injected = Cmio::injectedFailure("CMIOStreamClockPostTimingEvent"))
        return injected;
    return clock->post({eventTime, hostTime, resynchronize});
}

OSStatus CMIOStreamClockInvalidate(CmioStreamClock *clock)
{
    if (!clock)
        return kCMSampleBufferError_RequiredParameterMissing;
    clock->invalidate();
    return 0;
}

OSStatus CMVideoFormatDescriptionCreate(void *, quint32 codecType, SInt32 width, SInt32 height, const void *,
                                        CmioFormatDescription **out)
{
    // A refusal here leaves *out untouched, whereas the image buffer variant clears it once its
    // arguments pass.
    if (!out || width <= 0 || height <= 0)
        return kCMFormatDescriptionError_InvalidParameter;
    *out = new CmioFormatDescription(codecType, width, height);
    return 0;
}

OSStatus CMVideoFormatDescriptionCreateForImageBuffer(void *, const PixelBufferRef &imageBuffer,
                                                      CmioFormatDescription **out)
{
    if (!out || !imageBuffer)
        return kCMFormatDescriptionError_InvalidParameter;
    *out = nullptr;
    if (const OSStatus injected = Cmio::injectedFailure("CMVideoFormatDescriptionCreateForImageBuffer"))
        return injected;
    *out = new CmioFormatDescription(imageBuffer->pixelFormat(), imageBuffer->width(), imageBuffer->height());
    return 0;
}

OSStatus CMIOSampleBufferCreateForImageBuffer(void *, const PixelBufferRef &imageBuffer, CmioFormatDescription *format,
                                              const SampleTiming *timing, quint64 sequenceNumber,
                                              UInt32 discontinuityFlags, CmioSampleBuffer **out)
{
    if (!out)
        return kCMSampleBufferError_RequiredParameterMissing;
    *out = nullptr;
    if (!imageBuffer || !format || !timing)
        return kCMSampleBufferError_RequiredParameterMissing;
    if (const OSStatus injected = Cmio::injectedFailure("CMIOSampleBufferCreateForImageBuffer"))
        return injected;
    *out = new CmioSampleBuffer(SampleBuffer::create(imageBuffer, *timing), format, sequenceNumber,
                                discontinuityFlags);
    return 0;
}

namespace {
struct Injection
{
    int count = 0;
    OSStatus status = 0;
};
std::mutex s_injectMutex;
QHash<QByteArray, Injection> s_injections;
} // namespace

void Cmio::failNextCalls(const char *call, int count, OSStatus status)
{
    std::lock_guard<std::mutex> guard(s_injectMutex);
    // Replaces an earlier setting for the same call instead of adding to it; a count of 0 switches
    // the failure off.
    s_injections[QByteArray(call)] = {count, status};
}

OSStatus Cmio::injectedFailure(const char *call)
{
    std::lock_guard<std::mutex> guard(s_injectMutex);
    if (s_injections.isEmpty())
        return 0;
    // fromRawData borrows the caller's characters for the lookup without copying them. The stored
    // keys are real copies, made in failNextCalls.
    auto it = s_injections.find(QByteArray::fromRawData(call, int(qstrlen(call))));
    if (it == s_injections.end() || it->count <= 0)
        return 0;
    // With a count of 2, two calls get the status and the third finds 0 left and goes through.
    --it->count;
    return it->status;
}
