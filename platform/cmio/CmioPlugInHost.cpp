/*
 * Loads a DAL plug-in from a shared library and plays its host: it hands out object ids, reads and
 * sets properties, runs streams and collects their samples. The order is load, initialize, then
 * startStream and copyBufferQueue. The plug-in's queue callback wakes a consumer thread, which
 * drains the queue and turns each sample buffer into a plain copy for the observer, the recent
 * list and the waiters. In on-demand mode the caller drains the queue instead. m_mutex guards the
 * state shared between these threads and is not held during calls through the plug-in's function
 * table or into the observer, as both may call back into the host.
 */
#include "CmioPlugInHost.h"

#include <QFile>

#include <cstring>
#include <map>
#include <set>

#include <dlfcn.h>

namespace {
std::mutex s_hostsMutex;
// The plug-in's calls for creating and publishing objects carry only its own reference, so this
// map leads from that to the host.
std::map<CMIOHardwarePlugInRef, CmioPlugInHost *> s_hosts;

constexpr CMIOObjectPropertySelector kName = Cmio::code('l', 'n', 'a', 'm');
constexpr CMIOObjectPropertySelector kManufacturer = Cmio::code('l', 'm', 'a', 'k');
constexpr CMIOObjectPropertySelector kDeviceUID = Cmio::code('u', 'i', 'd', ' ');
constexpr CMIOObjectPropertySelector kModelUID = Cmio::code('m', 'u', 'i', 'd');
constexpr CMIOObjectPropertySelector kStreams = Cmio::code('s', 't', 'm', '#');
// Each kept sample holds a full copy of its pixels, so this number bounds the memory used.
constexpr size_t kRecent = 64;
// Set while this thread calls a sample observer.
thread_local bool t_inObserver = false;
// Hosts not yet destroyed. A plug-in stays loaded after its host goes, and a
// timer tick or frame of its own may still call the queue callback it was given.
std::mutex s_liveMutex;
std::set<const CmioPlugInHost *> s_live;
} // namespace

OSStatus CMIOObjectCreate(CMIOHardwarePlugInRef owningPlugIn, CMIOObjectID owner, CMIOClassID classID,
                          CMIOObjectID *objectID)
{
    // The host is found only after load has registered it, so an object created while the factory
    // is still running gets the error.
    CmioPlugInHost *host = CmioPlugInHost::hostFor(owningPlugIn);
    return host ? host->objectCreate(owner, classID, objectID) : kCMIOHardwareUnspecifiedError;
}

OSStatus CMIOObjectsPublishedAndDied(CMIOHardwarePlugInRef owningPlugIn, CMIOObjectID owner,
                                     UInt32 numberPublishedCMIOObjects, const CMIOObjectID *publishedCMIOObjects,
                                     UInt32 numberDeadCMIOObjects, const CMIOObjectID *deadCMIOObjects)
{
    CmioPlugInHost *host = CmioPlugInHost::hostFor(owningPlugIn);
    return host ? host->objectsPublishedAndDied(owner, numberPublishedCMIOObjects, publishedCMIOObjects,
                                                numberDeadCMIOObjects, deadCMIOObjects)
                : kCMIOHardwareUnspecifiedError;
}

CmioPlugInHost::CmioPlugInHost()
{
    std::lock_guard<std::mutex> guard(s_liveMutex);
    s_live.insert(this);
}

// Shuts down in a fixed order: queue callbacks are cut off, streams stopped, the consumer joined,
// and only then is the plug-in's map entry removed. Until that last step the plug-in can still
// report dead objects while its streams stop.
CmioPlugInHost::~CmioPlugInHost()
{
    {
        // Waits for a queue callback under way; later ones find this gone.
        std::lock_guard<std::mutex> guard(s_liveMutex);
        s_live.erase(this);
    }
    std::vector<std::pair<CMIOObjectID, CMIOObjectID>> started;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Works on a copy, because stopStream locks m_mutex itself and erases from m_started.
        started = m_started;
    }
    for (const auto &s : started)
        stopStream(s.first, s.second);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        m_cv.notify_all();
    }
    // Joined without m_mutex held, since the consumer needs that lock to see m_stopping.
    if (m_consumer.joinable())
        m_consumer.join();
    std::lock_guard<std::mutex> guard(s_hostsMutex);
    // Another host that loaded the same plug-in later may have taken over the entry, and it must
    // keep it.
    if (m_plugIn && s_hosts[m_plugIn] == this)
        s_hosts.erase(m_plugIn);
}

bool CmioPlugInHost::load(const QString &path, const QString &factoryName, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // RTLD_NOW makes an unresolved symbol fail here, with a message, and not at some later call.
    // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded afterwards.
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        return fail(QString::fromLocal8Bit(::dlerror()));
    m_factory = reinterpret_cast<CmioPlugInFactory>(::dlsym(m_handle, factoryName.toUtf8().constData()));
    if (!m_factory)
        return fail(QStringLiteral("no factory %1").arg(factoryName));
    m_plugIn = static_cast<CMIOHardwarePlugInRef>(m_factory(nullptr, kCMIOHardwarePlugInTypeID));
    if (!m_plugIn)
        return fail(QStringLiteral("the factory answered null"));
    std::lock_guard<std::mutex> guard(s_hostsMutex);
    // Must happen before initialize, during which the plug-in may already create and publish
    // objects.
    s_hosts[m_plugIn] = this;
    return true;
}

void *CmioPlugInHost::callFactory(const CmioUUIDBytes &type) const { return m_factory ? m_factory(nullptr, type) : nullptr; }

CmioPlugInHost *CmioPlugInHost::hostFor(CMIOHardwarePlugInRef plugIn)
{
    std::lock_guard<std::mutex> guard(s_hostsMutex);
    auto it = s_hosts.find(plugIn);
    return it == s_hosts.end() ? nullptr : it->second;
}

OSStatus CmioPlugInHost::initialize(CMIOObjectID plugInId)
{
    if (!m_plugIn)
        return kCMIOHardwareUnspecifiedError;
    void *iface = nullptr;
    const HRESULT q = table()->QueryInterface(m_plugIn, kCMIOHardwarePlugInInterfaceID, &iface);
    if (q != 0 || !iface)
        return OSStatus(q);
    // This status is only kept. It neither stops the start-up nor reaches the caller, who gets the
    // result of InitializeWithObjectID.
    m_initializeStatus = table()->Initialize(m_plugIn);
    m_plugInId = plugInId;
    return table()->InitializeWithObjectID(m_plugIn, plugInId);
}

OSStatus CmioPlugInHost::objectCreate(CMIOObjectID owner, CMIOClassID classId, CMIOObjectID *id)
{
    if (!id)
        return kCMIOHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard(m_mutex);
    *id = m_nextId++;
    // A new object starts unpublished, and devices() passes over it until the plug-in publishes it
    // under the same owner. Ids only count up, so a dead object's id is not handed out again.
    m_objects.push_back({*id, owner, classId, false});
    return 0;
}

OSStatus CmioPlugInHost::objectsPublishedAndDied(CMIOObjectID owner, UInt32 published, const CMIOObjectID *ids,
                                                 UInt32 dead, const CMIOObjectID *deadIds)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Stops at the first id that is unknown or has another owner. With ids 5, 9, 6 and 9 unknown,
    // 5 stays published, 6 is not reached and the dead list is not looked at.
    for (UInt32 i = 0; i < published; ++i) {
        bool found = false;
        for (CreatedObject &o : m_objects)
            if (o.id == ids[i] && o.owner == owner) {
                o.published = true;
                found = true;
            }
        if (!found)
            return kCMIOHardwareBadObjectError;
    }
    // Dead objects keep their entry and only lose the published mark. Unknown ids are passed over,
    // and the owner is not compared.
    for (UInt32 i = 0; i < dead; ++i)
        for (CreatedObject &o : m_objects)
            if (o.id == deadIds[i])
                o.published = false;
    return 0;
}

std::vector<CmioPlugInHost::CreatedObject> CmioPlugInHost::objects() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_objects;
}

std::vector<CmioPlugInHost::Device> CmioPlugInHost::devices()
{
    std::vector<Device> out;
    // Walks the copy that objects() returns, because each property read below enters the plug-in,
    // which may create objects and so need m_mutex.
    for (const CreatedObject &o : objects()) {
        if (o.classId != kCMIODeviceClassID || !o.published || o.owner != kCMIOObjectSystemObject)
            continue;
        Device d;
        d.id = o.id;
        d.uid = stringProperty(o.id, kDeviceUID);
        d.modelUid = stringProperty(o.id, kModelUID);
        d.name = stringProperty(o.id, kName);
        d.manufacturer = stringProperty(o.id, kManufacturer);
        CMIOObjectID stream = 0;
        UInt32 used = 0;
        // There is room for a single id, so at most one stream is listed. On an error, a short
        // answer or a zero id the device is still listed, without streams.
        if (getData(o.id, kStreams, sizeof stream, &used, &stream) == 0 && used == sizeof stream && stream)
            d.streams.push_back(stream);
        out.push_back(d);
    }
    return out;
}

bool CmioPlugInHost::hasProperty(CMIOObjectID object, CMIOObjectPropertySelector selector,
                                 CMIOObjectPropertyScope scope)
{
    const CMIOObjectPropertyAddress a {selector, scope, kCMIOObjectPropertyElementMaster};
    // Answers false when there is no function table. The property calls that follow use the table
    // directly, so they need a loaded plug-in.
    return table() && table()->ObjectHasProperty(m_plugIn, object, &a);
}

OSStatus CmioPlugInHost::isSettable(CMIOObjectID object, CMIOObjectPropertySelector selector, bool *settable)
{
    const CMIOObjectPropertyAddress a {selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMaster};
    // Starts at 0, so a plug-in that fails without writing an answer reads as not settable.
    Boolean b = 0;
    const OSStatus s = table()->ObjectIsPropertySettable(m_plugIn, object, &a, &b);
    if (settable)
        *settable = b != 0;
    return s;
}

OSStatus CmioPlugInHost::dataSize(CMIOObjectID object, CMIOObjectPropertySelector selector, UInt32 *size)
{
    const CMIOObjectPropertyAddress a {selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMaster};
    return table()->ObjectGetPropertyDataSize(m_plugIn, object, &a, 0, nullptr, size);
}

// bufferSize is the room at data, and used receives the size the plug-in reports. Callers compare
// the two before they trust the value.
OSStatus CmioPlugInHost::getData(CMIOObjectID object, CMIOObjectPropertySelector selector, UInt32 bufferSize,
                                 UInt32 *used, void *data, CMIOObjectPropertyScope scope)
{
    const CMIOObjectPropertyAddress a {selector, scope, kCMIOObjectPropertyElementMaster};
    return table()->ObjectGetPropertyData(m_plugIn, object, &a, 0, nullptr, bufferSize, used, data);
}

OSStatus CmioPlugInHost::setData(CMIOObjectID object, CMIOObjectPropertySelector selector, UInt32 size,
                                 const void *data)
{
    const CMIOObjectPropertyAddress a {selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMaster};
    return table()->ObjectSetPropertyData(m_plugIn, object, &a, 0, nullptr, size, data);
}

QString CmioPlugInHost::stringProperty(CMIOObjectID object, CMIOObjectPropertySelector selector)
{
    // The property's value is a pointer to a string object, not characters, so the expected size
    // is that of a pointer.
    const CmioTypeRef *ref = nullptr;
    UInt32 used = 0;
    if (getData(object, selector, sizeof ref, &used, &ref) != 0 || used != sizeof ref || !ref)
        return {};
    const auto *s = dynamic_cast<const CmioString *>(ref);
    const QString text = s ? s->text() : QString();
    // The read hands over a reference, which is dropped once the text is copied. An object that is
    // no CmioString gives an empty text but is released all the same.
    CmioRelease(ref);
    return text;
}

OSStatus CmioPlugInHost::startStream(CMIOObjectID device, CMIOObjectID stream)
{
    const OSStatus s = table()->DeviceStartStream(m_plugIn, device, stream);
    if (s == 0) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Only a start that succeeded is noted, once per start, so a stream started twice is also
        // stopped twice by the destructor.
        m_started.emplace_back(device, stream);
        // One consumer thread serves all streams. The first successful start creates it and later
        // ones find it running.
        if (!m_onDemand && !m_consumer.joinable())
            m_consumer = std::thread([this] { consumerLoop(); });
    }
    return s;
}

OSStatus CmioPlugInHost::stopStream(CMIOObjectID device, CMIOObjectID stream)
{
    const OSStatus s = table()->DeviceStopStream(m_plugIn, device, stream);
    // One entry goes whatever the plug-in answered, so the destructor does not repeat a stop that
    // failed.
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto it = m_started.begin(); it != m_started.end(); ++it)
        if (it->first == device && it->second == stream) {
            m_started.erase(it);
            break;
        }
    return s;
}

OSStatus CmioPlugInHost::copyBufferQueue(CMIOObjectID stream)
{
    CMSimpleQueueRef q = nullptr;
    // this travels as the callback's refCon, which queueAltered looks up among the live hosts
    // before using it.
    const OSStatus s = table()->StreamCopyBufferQueue(m_plugIn, stream, &CmioPlugInHost::queueAltered, this, &q);
    if (s == 0) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The host owns a reference on the queue it was given. Only one queue is kept, so a call
        // for another stream drops the earlier one.
        if (m_queue)
            CmioRelease(m_queue);
        m_queue = q;
    }
    return s;
}

void CmioPlugInHost::queueAltered(CMIOObjectID stream, void *token, void *refCon)
{
    auto *host = static_cast<CmioPlugInHost *>(refCon);
    // Held for the whole callback, so the host cannot be destroyed halfway through. The order is
    // s_liveMutex first, then m_mutex; taking them the other way round elsewhere could deadlock.
    std::lock_guard<std::mutex> live(s_liveMutex);
    if (!s_live.count(host))
        return;
    std::lock_guard<std::mutex> guard(host->m_mutex);
    ++host->m_alteredCount;
    if (host->m_altered.size() >= 256)
        host->m_altered.erase(host->m_altered.begin(), host->m_altered.begin() + 128);
    host->m_altered.push_back({stream, token, refCon});
    // The flag remembers a callback that comes while the consumer is busy draining and not
    // waiting, when the notification alone would be lost.
    host->m_wake = true;
    host->m_cv.notify_all();
}

// Call this before the first startStream: it keeps the consumer thread from being created but does
// not stop one already running.
void CmioPlugInHost::takeSamplesOnDemand()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_onDemand = true;
}

int CmioPlugInHost::takeSamples()
{
    CMSimpleQueueRef q;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The lock covers only the read of the pointer, since record locks m_mutex again for every
        // sample.
        q = m_queue;
    }
    int n = 0;
    while (q) {
        const void *e = CMSimpleQueueDequeue(q);
        if (!e)
            break;
        const auto *sample = static_cast<const CmioSampleBuffer *>(e);
        record(sample);
        // Drops the reference that came through the queue; record has copied everything it keeps.
        CmioRelease(sample);
        ++n;
    }
    return n;
}

void CmioPlugInHost::record(const CmioSampleBuffer *sample)
{
    Sample s;
    s.sequence = sample->sequenceNumber();
    s.timing = sample->sample()->timing();
    s.formatCodec = sample->formatDescription() ? sample->formatDescription()->codecType() : 0;
    if (const PixelBufferRef &b = sample->imageBuffer()) {
        s.pixelFormat = b->pixelFormat();
        s.width = b->width();
        s.height = b->height();
        // Keeps the first two planes, whole rows with any padding included. An NV12 picture of 640
        // x 480 with 640 bytes per row gives 307200 and 153600 bytes.
        for (int p = 0; p < b->planeCount() && p < 2; ++p) {
            s.bytesPerRow[p] = b->bytesPerRow(p);
            s.planes[p] = QByteArray(reinterpret_cast<const char *>(b->baseAddress(p)),
                                     b->bytesPerRow(p) * b->planeHeight(p));
        }
    }
    std::function<void(const Sample &)> observer;
    {
        // The observer is copied and counted in one step, then called unlocked so that it may use
        // the host. A setSampleObserver on another thread sees the count and waits for the call to
        // end.
        std::lock_guard<std::mutex> guard(m_mutex);
        observer = m_observer;
        if (observer)
            ++m_observing;
    }
    // Before the waiters wake: one that then asks what the observer counted
    // finds this sample counted.
    if (observer) {
        // A setSampleObserver made from inside the observer would otherwise wait for this very
        // call to finish and never return.
        t_inObserver = true;
        observer(s);
        t_inObserver = false;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    if (observer)
        --m_observing;
    ++m_taken;
    m_recent.push_back(s);
    // The 65th sample pushes out the first, while m_taken goes on counting.
    while (m_recent.size() > kRecent)
        m_recent.pop_front();
    m_cv.notify_all();
}

void CmioPlugInHost::setSampleObserver(std::function<void(const Sample &)> observer)
{
    std::function<void(const Sample &)> old;
    std::unique_lock<std::mutex> lock(m_mutex);
    old.swap(m_observer);
    m_observer = std::move(observer);
    // A call of the old observer under way ends first, so what it holds may
    // go once this returns; from inside an observer there is none to wait for.
    if (!t_inObserver)
        m_cv.wait(lock, [this] { return m_observing == 0; });
    // Unlocked before old is destroyed on return, so whatever the old observer captured is torn
    // down without m_mutex held.
    lock.unlock();
}

void CmioPlugInHost::consumerLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The callback wakes us; the time-out also drains a queue
            // whose producer does not call back.
            m_cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stopping || m_wake; });
            // Stopping wins over a pending wake-up, so samples still queued at that moment are not
            // taken.
            if (m_stopping)
                return;
            // Cleared before the drain, so a callback that arrives during it sets the flag again
            // and causes another pass. Clearing it afterwards could lose that wake-up.
            m_wake = false;
        }
        takeSamples();
    }
}

quint64 CmioPlugInHost::samplesTaken() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_taken;
}

std::vector<CmioPlugInHost::Sample> CmioPlugInHost::recentSamples() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return {m_recent.begin(), m_recent.end()};
}

bool CmioPlugInHost::waitForSample(Sample *sample, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Samples taken before the call do not count: with 10 taken, the wait is for number 11. In
    // on-demand mode another thread has to call takeSamples meanwhile.
    const quint64 want = m_taken + 1;
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_taken >= want; }))
        return false;
    // This is the newest sample, which is not number 11 if more arrived before this thread woke.
    // The list cannot be empty here, as record adds the sample and counts it under one lock.
    if (sample)
        *sample = m_recent.back();
    return true;
}

std::vector<CmioPlugInHost::AlteredCall> CmioPlugInHost::alteredCalls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_altered;
}

// Counts every callback accepted, unlike the trimmed list: after 300 of them this gives 300, while
// alteredCalls holds the latest 172.
int CmioPlugInHost::alteredCallCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_alteredCount;
}
