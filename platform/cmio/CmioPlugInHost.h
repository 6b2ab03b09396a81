#pragma once

#include "cmio/CMIOHardwarePlugIn.h"
#include "cmio/CmioObjects.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A video application's side of a DAL plug-in: loads the shared object,
// asks its factory for the plug-in, initializes it, answers its object
// creation and publication, reads and sets properties, starts and stops
// its streams and takes the frames from the buffer queue it hands out.
// Every call made of the plug-in and every sample taken is recorded.
//
// Samples are taken on a consumer thread of the host's own, woken by the
// plug-in's queue-altered callback, or, with takeSamplesOnDemand(), only
// when takeSamples() is called (tests with a stepped clock).
class CmioPlugInHost
{
public:
    struct CreatedObject
    {
        CMIOObjectID id = 0;
        CMIOObjectID owner = 0;
        CMIOClassID classId = 0;
        bool published = false;
    };
    struct Sample
    {
        quint64 sequence = 0;
        SampleTiming timing;
        quint32 pixelFormat = 0;
        quint32 formatCodec = 0;
        int width = 0;
        int height = 0;
        int bytesPerRow[2] = {0, 0};
        QByteArray planes[2];
    };
    struct AlteredCall
    {
        CMIOObjectID stream = 0;
        const void *token = nullptr; // only compared, never read
        void *refCon = nullptr;
    };
    struct Device
    {
        CMIOObjectID id = 0;
        QString uid;
        QString modelUid;
        QString name;
        QString manufacturer;
        std::vector<CMIOObjectID> streams;
    };

    CmioPlugInHost();
    // Stops the streams it started; the plug-in itself stays loaded.
    ~CmioPlugInHost();
    CmioPlugInHost(const CmioPlugInHost &) = delete;
    CmioPlugInHost &operator=(const CmioPlugInHost &) = delete;

    // Loads the object and calls its factory; false (with the reason) when
    // it cannot be loaded, lacks the factory or the factory answers null.
    bool load(const QString &path, const QString &factoryName = QStringLiteral("ZoltPlugInMain"),
              QString *error = nullptr);
    // The factory alone, with any requested type.
    void *callFactory(const CmioUUIDBytes &type) const;
    // QueryInterface for the plug-in interface, Initialize, then
    // InitializeWithObjectID with the id the host chose for the plug-in.
    OSStatus initialize(CMIOObjectID plugInId = 32);
    CMIOHardwarePlugInRef plugIn() const { return m_plugIn; }
    CMIOHardwarePlugInInterface *table() const { return m_plugIn ? *m_plugIn : nullptr; }
    CMIOObjectID plugInObjectId() const { return m_plugInId; }
    OSStatus initializeStatus() const { return m_initializeStatus; }

    // The objects the plug-in created, in order.
    std::vector<CreatedObject> objects() const;
    // The published devices with the properties a capture listing reads.
    std::vector<Device> devices();

    // Properties (scope global, element master unless given).
    bool hasProperty(CMIOObjectID object, CMIOObjectPropertySelector selector,
                     CMIOObjectPropertyScope scope = kCMIOObjectPropertyScopeGlobal);
    OSStatus isSettable(CMIOObjectID object, CMIOObjectPropertySelector selector, bool *settable);
    OSStatus dataSize(CMIOObjectID object, CMIOObjectPropertySelector selector, UInt32 *size);
    OSStatus getData(CMIOObjectID object, CMIOObjectPropertySelector selector, UInt32 bufferSize, UInt32 *used,
                     void *data, CMIOObjectPropertyScope scope = kCMIOObjectPropertyScopeGlobal);
    OSStatus setData(CMIOObjectID object, CMIOObjectPropertySelector selector, UInt32 size, const void *data);
    // A string property's text (the reference released); empty on failure.
    QString stringProperty(CMIOObjectID object, CMIOObjectPropertySelector selector);

    OSStatus startStream(CMIOObjectID device, CMIOObjectID stream);
    OSStatus stopStream(CMIOObjectID device, CMIOObjectID stream);
    // StreamCopyBufferQueue with the host's altered callback.
    OSStatus copyBufferQueue(CMIOObjectID stream);
    CMSimpleQueueRef queue() const { return m_queue; }

    void takeSamplesOnDemand();
    // Dequeues and records every sample in the queue; the number taken.
    int takeSamples();
    quint64 samplesTaken() const;
    // The last samples (up to 64), oldest first.
    std::vector<Sample> recentSamples() const;
    // Waits for the sample after the ones taken so far.
    bool waitForSample(Sample *sample, int timeoutMs);
    // Called on the taking thread for each sample, before those waiting
    // for it are woken. Once this returns the observer it replaced is not
    // called any more.
    void setSampleObserver(std::function<void(const Sample &)> observer);
    std::vector<AlteredCall> alteredCalls() const;
    int alteredCallCount() const;

    // Process-wide answer for the services the plug-in calls.
    static CmioPlugInHost *hostFor(CMIOHardwarePlugInRef plugIn);
    OSStatus objectCreate(CMIOObjectID owner, CMIOClassID classId, CMIOObjectID *id);
    OSStatus objectsPublishedAndDied(CMIOObjectID owner, UInt32 published, const CMIOObjectID *ids, UInt32 dead,
                                     const CMIOObjectID *deadIds);

private:
    static void queueAltered(CMIOObjectID stream, void *token, void *refCon);
    void consumerLoop();
    void record(const CmioSampleBuffer *sample);

    void *m_handle = nullptr;
    CmioPlugInFactory m_factory = nullptr;
    CMIOHardwarePlugInRef m_plugIn = nullptr;
    CMIOObjectID m_plugInId = 0;
    OSStatus m_initializeStatus = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<CreatedObject> m_objects;
    CMIOObjectID m_nextId = 100;
    CMSimpleQueueRef m_queue = nullptr;
    std::vector<std::pair<CMIOObjectID, CMIOObjectID>> m_started;
    bool m_onDemand = false;
    bool m_stopping = false;
    bool m_wake = false;
    std::thread m_consumer;
    quint64 m_taken = 0;
    std::deque<Sample> m_recent;
    std::vector<AlteredCall> m_altered;
    std::function<void(const Sample &)> m_observer;
    int m_observing = 0; // observer calls under way
    int m_alteredCount = 0;
};
