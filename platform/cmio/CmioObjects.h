#pragma once

// The counted objects a DAL plug-in and its host pass each other: constant
// strings, arrays, video format descriptions, the stream clock, the simple
// queue of sample buffers and the sample buffers, with the calls that make
// and use them. Every object is a CmioTypeRef: one reference for its
// maker, CmioRetain / CmioRelease for the others.

#include "cmio/CMIOHardwarePlugIn.h"
#include "graphics/PixelBuffer.h"
#include "graphics/SampleBuffer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

class CmioTypeRef
{
public:
    virtual ~CmioTypeRef() = default;
    virtual void retain() { m_refs.fetch_add(1); }
    virtual void release()
    {
        if (m_refs.fetch_sub(1) == 1)
            delete this;
    }
    virtual int retainCount() const { return m_refs.load(); }

protected:
    CmioTypeRef() = default;

private:
    std::atomic<int> m_refs {1};
};

// Null is allowed and ignored.
void CmioRetain(const void *object);
void CmioRelease(const void *object);

// A string that lives as long as the process: releasing it does nothing.
class CmioString : public CmioTypeRef
{
public:
    explicit CmioString(const char *utf8) : m_text(QString::fromUtf8(utf8)) {}
    void retain() override {}
    void release() override {}
    int retainCount() const override { return 1; }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// A constant string object for a literal, made once per text.
const CmioString *CmioConstantString(const char *utf8);

class CmioArray : public CmioTypeRef
{
public:
    // Takes a reference on each element.
    explicit CmioArray(const std::vector<CmioTypeRef *> &elements);
    ~CmioArray() override;
    int count() const { return int(m_elements.size()); }
    CmioTypeRef *at(int i) const { return m_elements.at(size_t(i)); }

private:
    std::vector<CmioTypeRef *> m_elements;
};

class CmioFormatDescription : public CmioTypeRef
{
public:
    CmioFormatDescription(quint32 codecType, int width, int height) : m_codec(codecType), m_w(width), m_h(height) {}
    quint32 codecType() const { return m_codec; }
    int width() const { return m_w; }
    int height() const { return m_h; }
    QString description() const;

private:
    quint32 m_codec;
    int m_w;
    int m_h;
};

// The stream clock: keeps the timing events posted to it.
class CmioStreamClock : public CmioTypeRef
{
public:
    struct Event
    {
        MediaTime eventTime;
        quint64 hostTime = 0;
        bool resynchronize = false;
    };
    CmioStreamClock(const QString &name, const void *sourceIdentifier) : m_name(name), m_source(sourceIdentifier) {}
    QString name() const { return m_name; }
    const void *sourceIdentifier() const { return m_source; }
    bool isValid() const;
    void invalidate();
    OSStatus post(const Event &event);
    std::vector<Event> events() const;

private:
    QString m_name;
    const void *m_source;
    mutable std::mutex m_mutex;
    bool m_valid = true;
    std::vector<Event> m_events;
};

class CmioSampleBuffer : public CmioTypeRef
{
public:
    CmioSampleBuffer(SampleBufferRef sample, CmioFormatDescription *format, quint64 sequenceNumber,
                     quint32 discontinuity);
    ~CmioSampleBuffer() override;
    const SampleBufferRef &sample() const { return m_sample; }
    const PixelBufferRef &imageBuffer() const { return m_sample->imageBuffer(); }
    const CmioFormatDescription *formatDescription() const { return m_format; }
    quint64 sequenceNumber() const { return m_sequence; }
    quint32 discontinuityFlags() const { return m_discontinuity; }

private:
    SampleBufferRef m_sample;
    CmioFormatDescription *m_format;
    quint64 m_sequence;
    quint32 m_discontinuity;
};

// A bounded queue of object pointers for one producer and one consumer.
class CmioSimpleQueue : public CmioTypeRef
{
public:
    explicit CmioSimpleQueue(int capacity) : m_capacity(capacity) {}
    int capacity() const { return m_capacity; }
    int count() const;
    OSStatus enqueue(const void *element);
    const void *dequeue();
    const void *head() const;

private:
    const int m_capacity;
    mutable std::mutex m_mutex;
    std::deque<const void *> m_items;
};

constexpr OSStatus kCMSimpleQueueError_AllocationFailed = -12770;
constexpr OSStatus kCMSimpleQueueError_RequiredParameterMissing = -12771;
constexpr OSStatus kCMSimpleQueueError_ParameterOutOfRange = -12772;
constexpr OSStatus kCMSimpleQueueError_QueueIsFull = -12773;
constexpr OSStatus kCMFormatDescriptionError_InvalidParameter = -12710;
constexpr OSStatus kCMSampleBufferError_RequiredParameterMissing = -12731;
constexpr OSStatus kCMIOStreamClockError_Invalidated = -12760;

// The calls, shaped after the framework's.
OSStatus CMSimpleQueueCreate(void *allocator, SInt32 capacity, CMSimpleQueueRef *queueOut);
// Refuses a null element and a full queue; the element stays the caller's then.
OSStatus CMSimpleQueueEnqueue(CMSimpleQueueRef queue, const void *element);
const void *CMSimpleQueueDequeue(CMSimpleQueueRef queue);
SInt32 CMSimpleQueueGetCount(CMSimpleQueueRef queue);
SInt32 CMSimpleQueueGetCapacity(CMSimpleQueueRef queue);

OSStatus CMIOStreamClockCreate(void *allocator, const QString &name, const void *sourceIdentifier,
                               MediaTime getTimeCallMinimumInterval, UInt32 numberOfEventsForRateSmoothing,
                               UInt32 numberOfAveragesForRateSmoothing, CmioStreamClock **clock);
OSStatus CMIOStreamClockPostTimingEvent(MediaTime eventTime, quint64 hostTime, bool resynchronize,
                                        CmioStreamClock *clock);
OSStatus CMIOStreamClockInvalidate(CmioStreamClock *clock);

OSStatus CMVideoFormatDescriptionCreate(void *allocator, quint32 codecType, SInt32 width, SInt32 height,
                                        const void *extensions, CmioFormatDescription **out);
OSStatus CMVideoFormatDescriptionCreateForImageBuffer(void *allocator, const PixelBufferRef &imageBuffer,
                                                      CmioFormatDescription **out);
// The sample takes its own reference on the format description.
OSStatus CMIOSampleBufferCreateForImageBuffer(void *allocator, const PixelBufferRef &imageBuffer,
                                              CmioFormatDescription *format, const SampleTiming *timing,
                                              quint64 sequenceNumber, UInt32 discontinuityFlags,
                                              CmioSampleBuffer **out);

// Failure injection for tests: the next count calls of that name fail
// with the status ("CMIOStreamClockPostTimingEvent", "CMIOSampleBufferCreateForImageBuffer",
// "CMVideoFormatDescriptionCreateForImageBuffer", "CMSimpleQueueCreate", "PixelBufferPoolCreatePixelBuffer").
namespace Cmio {
void failNextCalls(const char *call, int count, OSStatus status);
// The injected status for this call, or 0 (and one fewer left).
OSStatus injectedFailure(const char *call);
} // namespace Cmio
