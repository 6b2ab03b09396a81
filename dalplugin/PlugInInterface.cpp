// The plug-in's entry points: the factory, the function table and the
// calls that forward to the objects of the store.
#include "PlugInInterface.h"

#include "PlugInLog.h"
#include "StreamRelay.h"
#include "ZoltDevice.h"
#include "ZoltObjectStore.h"
#include "ZoltPlugIn.h"
#include "ZoltStream.h"

#include <QByteArray>
#include <QUuid>

#include <atomic>

namespace {

// Counts references only for the values AddRef and Release return and log; the function table has
// static storage, so nothing is freed when it reaches 0.
std::atomic<SInt32> sRefCount {0};

// Turns the 16 raw bytes into upper-case text in braces. Both sides of each UUID comparison go
// through it, so only the bytes decide, and the same text serves the log.
QString uuidText(const CmioUUIDBytes &b)
{
    // The explicit length of 16 is needed because a UUID may contain zero bytes, which would
    // otherwise end the array early.
    return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(b.byte), 16)).toString().toUpper();
}

// Looks an ID up in the shared store and logs a miss under the entry point's name. The returned
// shared pointer keeps the object alive for the whole call, even if its store entry is replaced
// meanwhile.
std::shared_ptr<ZoltCMIOObject> objectOrLog(CMIOObjectID id, const char *entry)
{
    std::shared_ptr<ZoltCMIOObject> o = ZoltObjectStore::GetObjectWithId(id);
    if (!o)
        ZVZ_LOG("ZoltVirtualZir: %s ERR nil object", entry);
    return o;
}

// Gives null in two cases: an unknown ID, which objectOrLog logs, and the ID of a plug-in or
// device, which the cast turns to null without a log line. Callers answer both with
// kCMIOHardwareBadObjectError.
std::shared_ptr<ZoltStream> streamOrLog(CMIOObjectID id, const char *entry)
{
    std::shared_ptr<ZoltStream> s = std::dynamic_pointer_cast<ZoltStream>(objectOrLog(id, entry));
    return s;
}

// Checks the out pointer first, then clears it before comparing UUIDs, so a refused query leaves
// the caller with null and not a stale pointer.
HRESULT HardwarePlugIn_QueryInterface(void *self, CmioUUIDBytes uuid, void **interface)
{
    ZVZ_LOG("ZoltVirtualZir: %s ", "HardwarePlugIn_QueryInterface");
    if (!interface) {
        ZVZ_LOG("ZoltVirtualZir: %s Received an empty interface", "HardwarePlugIn_QueryInterface");
        return E_POINTER;
    }
    *interface = nullptr;
    if (uuidText(uuid) == uuidText(kCMIOHardwarePlugInInterfaceID)) {
        // A successful query hands out a reference, so it counts like an AddRef and is to be
        // balanced by a Release.
        ++sRefCount;
        *interface = ZoltPlugInRef();
        return 0;
    }
    Q_UNUSED(self);
    ZVZ_LOG("ZoltVirtualZir: %s ERR Queried for some weird UUID %s", "HardwarePlugIn_QueryInterface",
            qPrintable(uuidText(uuid)));
    return E_NOINTERFACE;
}

ULONG HardwarePlugIn_AddRef(void *)
{
    // The result of the increment itself is kept. Reading the counter again could pick up another
    // thread's change, and the log and return value would then disagree.
    const SInt32 n = ++sRefCount;
    ZVZ_LOG("ZoltVirtualZir: %s sRefCount now = %d", "HardwarePlugIn_AddRef", int(n));
    return ULONG(n);
}

// Reaching 0 has no side effect: the interface pointer stays valid and can be queried again.
ULONG HardwarePlugIn_Release(void *)
{
    const SInt32 n = --sRefCount;
    ZVZ_LOG("ZoltVirtualZir: %s sRefCount now = %d", "HardwarePlugIn_Release", int(n));
    return ULONG(n);
}

// Always refuses. Setup has to store the plug-in object under its object ID, and only
// HardwarePlugIn_InitializeWithObjectID receives one.
OSStatus HardwarePlugIn_Initialize(CMIOHardwarePlugInRef self)
{
    ZVZ_LOG("ZoltVirtualZir: %s ERR self=%p", "HardwarePlugIn_Initialize", static_cast<void *>(self));
    return kCMIOHardwareUnspecifiedError;
}

// Builds the tree from the top down: plug-in, device, stream, then publishes it. Each child needs
// its parent's ID at creation, so the order is fixed. A failing step logs and returns its status
// at once, and the later steps do not run.
OSStatus HardwarePlugIn_InitializeWithObjectID(CMIOHardwarePlugInRef self, CMIOObjectID objectID)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", "HardwarePlugIn_InitializeWithObjectID", static_cast<void *>(self));
    ZoltObjectStore *store = ZoltObjectStore::SharedObjectStore();
    std::shared_ptr<ZoltPlugIn> plugIn = ZoltPlugIn::SharedPlugIn();
    // The plug-in's ID is given by the caller, while the IDs of the device and the stream come
    // from CMIOObjectCreate below.
    plugIn->objectId = objectID;
    store->setObject(plugIn, objectID);

    auto device = std::make_shared<ZoltDevice>();
    CMIOObjectID deviceId = 0;
    OSStatus s = CMIOObjectCreate(ZoltPlugInRef(), kCMIOObjectSystemObject, kCMIODeviceClassID, &deviceId);
    if (s != 0) {
        ZVZ_LOG("ZoltVirtualZir: CMIOObjectCreate Error %d", int(s));
        return s;
    }
    // The new ID is used only after the status check. The device also keeps the plug-in's ID,
    // which it returns for kCMIODevicePropertyPlugIn.
    device->objectId = deviceId;
    device->pluginId = objectID;
    store->setObject(device, deviceId);

    std::shared_ptr<ZoltStream> stream = ZoltStream::create();
    CMIOObjectID streamId = 0;
    s = CMIOObjectCreate(ZoltPlugInRef(), deviceId, kCMIOStreamClassID, &streamId);
    if (s != 0) {
        ZVZ_LOG("ZoltVirtualZir: CMIOObjectCreate Error %d", int(s));
        return s;
    }
    stream->objectId = streamId;
    store->setObject(stream, streamId);
    // Must be set before the device is published: ZoltDevice answers kCMIODevicePropertyStreams
    // from this field, and until now it would have answered 0.
    device->streamId = streamId;

    // Publishing comes after both objects are in the store, because property calls that follow
    // find them there by ID. The counts mean one object published and none died; the device goes
    // out before the stream it owns.
    s = CMIOObjectsPublishedAndDied(ZoltPlugInRef(), kCMIOObjectSystemObject, 1, &deviceId, 0, nullptr);
    if (s != 0) {
        ZVZ_LOG("ZoltVirtualZir: CMIOObjectsPublishedAndDied plugin/device Error %d", int(s));
        return s;
    }
    s = CMIOObjectsPublishedAndDied(ZoltPlugInRef(), deviceId, 1, &streamId, 0, nullptr);
    if (s != 0)
        ZVZ_LOG("ZoltVirtualZir: CMIOObjectsPublishedAndDied device/stream Error %d", int(s));
    return s;
}

// The plug-in object's own teardown returns before the relay announces that this client is
// leaving. The store keeps its entries.
OSStatus HardwarePlugIn_Teardown(CMIOHardwarePlugInRef self)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", "HardwarePlugIn_Teardown", static_cast<void *>(self));
    ZoltPlugIn::SharedPlugIn()->teardown();
    XpcStreamRelay::shared()->broadcastClientWillDisconnect();
    return 0;
}

void HardwarePlugIn_ObjectShow(CMIOHardwarePlugInRef self, CMIOObjectID)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", "HardwarePlugIn_ObjectShow", static_cast<void *>(self));
}

// Returns a plain Boolean, so an unknown object and a null address both read as "no such property"
// and not as an error.
Boolean HardwarePlugIn_ObjectHasProperty(CMIOHardwarePlugInRef, CMIOObjectID objectID,
                                         const CMIOObjectPropertyAddress *address)
{
    auto o = objectOrLog(objectID, "HardwarePlugIn_ObjectHasProperty");
    return o && address && o->hasPropertyWithAddress(*address);
}

// The status tells only whether the object exists; the answer itself goes to isSettable, which is
// written only when both pointers are given.
OSStatus HardwarePlugIn_ObjectIsPropertySettable(CMIOHardwarePlugInRef, CMIOObjectID objectID,
                                                 const CMIOObjectPropertyAddress *address, Boolean *isSettable)
{
    auto o = objectOrLog(objectID, "HardwarePlugIn_ObjectIsPropertySettable");
    if (!o)
        return kCMIOHardwareBadObjectError;
    if (address && isSettable)
        *isSettable = o->isPropertySettableWithAddress(*address);
    return 0;
}

// The size may be 0 with status 0: ZoltDevice gives that for a selector it has no row for.
OSStatus HardwarePlugIn_ObjectGetPropertyDataSize(CMIOHardwarePlugInRef, CMIOObjectID objectID,
                                                  const CMIOObjectPropertyAddress *address, UInt32 qualifierDataSize,
                                                  const void *qualifierData, UInt32 *dataSize)
{
    auto o = objectOrLog(objectID, "HardwarePlugIn_ObjectGetPropertyDataSize");
    if (!o)
        return kCMIOHardwareBadObjectError;
    if (address && dataSize)
        *dataSize = o->getPropertyDataSizeWithAddress(*address, qualifierDataSize, qualifierData);
    return 0;
}

// Status 0 does not mean that data was written; the caller has to look at dataUsed. Asking the
// device for its name with dataSize 4 copies nothing and sets dataUsed to 0, while dataSize 8
// copies the string reference and sets it to 8. Both calls return 0.
OSStatus HardwarePlugIn_ObjectGetPropertyData(CMIOHardwarePlugInRef, CMIOObjectID objectID,
                                              const CMIOObjectPropertyAddress *address, UInt32 qualifierDataSize,
                                              const void *qualifierData, UInt32 dataSize, UInt32 *dataUsed,
                                              void *data)
{
    auto o = objectOrLog(objectID, "HardwarePlugIn_ObjectGetPropertyData");
    if (!o)
        return kCMIOHardwareBadObjectError;
    if (address)
        o->getPropertyDataWithAddress(*address, qualifierDataSize, qualifierData, dataSize, dataUsed, data);
    return 0;
}

// Status 0 means the object was found, not that a value changed: ZoltDevice ignores data that is
// too short and selectors it does not let the host set.
OSStatus HardwarePlugIn_ObjectSetPropertyData(CMIOHardwarePlugInRef, CMIOObjectID objectID,
                                              const CMIOObjectPropertyAddress *address, UInt32 qualifierDataSize,
                                              const void *qualifierData, UInt32 dataSize, const void *data)
{
    auto o = objectOrLog(objectID, "HardwarePlugIn_ObjectSetPropertyData");
    if (!o)
        return kCMIOHardwareBadObjectError;
    if (address)
        o->setPropertyDataWithAddress(*address, qualifierDataSize, qualifierData, dataSize, data);
    return 0;
}

// Suspend and resume are accepted but change no state, so streams keep serving as they were.
OSStatus HardwarePlugIn_DeviceSuspend(CMIOHardwarePlugInRef self, CMIOObjectID)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", "HardwarePlugIn_DeviceSuspend", static_cast<void *>(self));
    return 0;
}

OSStatus HardwarePlugIn_DeviceResume(CMIOHardwarePlugInRef self, CMIOObjectID)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", "HardwarePlugIn_DeviceResume", static_cast<void *>(self));
    return 0;
}

// The stream is found by its own ID alone. The device ID goes to the log and is not checked
// against the stream's owner.
OSStatus HardwarePlugIn_DeviceStartStream(CMIOHardwarePlugInRef self, CMIOObjectID device, CMIOObjectID stream)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p device=%d stream=%d", "HardwarePlugIn_DeviceStartStream",
            static_cast<void *>(self), int(device), int(stream));
    auto s = streamOrLog(stream, "HardwarePlugIn_DeviceStartStream");
    if (!s)
        return kCMIOHardwareBadObjectError;
    s->startServingFrames();
    return 0;
}

// Uses the same lookup as the start call, so both act on the same ZoltStream for a given ID.
OSStatus HardwarePlugIn_DeviceStopStream(CMIOHardwarePlugInRef self, CMIOObjectID device, CMIOObjectID stream)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p device=%d stream=%d", "HardwarePlugIn_DeviceStopStream",
            static_cast<void *>(self), int(device), int(stream));
    auto s = streamOrLog(stream, "HardwarePlugIn_DeviceStopStream");
    if (!s)
        return kCMIOHardwareBadObjectError;
    s->stopServingFrames();
    return 0;
}

// Leaves the command untouched. ZoltDevice answers 0 for kCMIODevicePropertyCanProcessAVCCommand,
// and likewise for the RS422 command below.
OSStatus HardwarePlugIn_DeviceProcessAVCCommand(CMIOHardwarePlugInRef self, CMIOObjectID, CMIODeviceAVCCommand *)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", "HardwarePlugIn_DeviceProcessAVCCommand", static_cast<void *>(self));
    return 0;
}

OSStatus HardwarePlugIn_DeviceProcessRS422Command(CMIOHardwarePlugInRef self, CMIOObjectID, CMIODeviceRS422Command *)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", "HardwarePlugIn_DeviceProcessRS422Command", static_cast<void *>(self));
    return 0;
}

// Hands the stream's buffer queue to the caller together with one reference, which the caller then
// owns.
OSStatus HardwarePlugIn_StreamCopyBufferQueue(CMIOHardwarePlugInRef self, CMIOObjectID stream,
                                              CMIODeviceStreamQueueAlteredProc proc, void *refCon,
                                              CMSimpleQueueRef *queue)
{
    auto s = streamOrLog(stream, "HardwarePlugIn_StreamCopyBufferQueue");
    if (!s)
        return kCMIOHardwareBadObjectError;
    // Called even when queue is null, so that proc and refCon still reach the stream.
    CMSimpleQueueRef q = s->copyBufferQueueWithAlteredProc(proc, refCon);
    // Without a place to store the reference nobody could release it later, so it is given back
    // here to avoid a leak.
    if (queue)
        *queue = q;
    else
        CmioRelease(q);
    // The queue may already have been released above, so q is only printed as an address and not
    // dereferenced.
    ZVZ_LOG("ZoltVirtualZir: %s ZoltStream (id=%d) self=%p queue=%p", "HardwarePlugIn_StreamCopyBufferQueue",
            int(stream), static_cast<void *>(self), static_cast<void *>(q));
    return 0;
}

// The common answer of the four deck entries: log the call and refuse it. Their object IDs and
// arguments are ignored, so an unknown stream gets the same error as a known one.
OSStatus deck(CMIOHardwarePlugInRef self, const char *entry)
{
    ZVZ_LOG("ZoltVirtualZir: %s self=%p", entry, static_cast<void *>(self));
    return kCMIOHardwareIllegalOperationError;
}

OSStatus HardwarePlugIn_StreamDeckPlay(CMIOHardwarePlugInRef self, CMIOObjectID)
{
    return deck(self, "HardwarePlugIn_StreamDeckPlay");
}

OSStatus HardwarePlugIn_StreamDeckStop(CMIOHardwarePlugInRef self, CMIOObjectID)
{
    return deck(self, "HardwarePlugIn_StreamDeckStop");
}

OSStatus HardwarePlugIn_StreamDeckJog(CMIOHardwarePlugInRef self, CMIOObjectID, SInt32)
{
    return deck(self, "HardwarePlugIn_StreamDeckJog");
}

OSStatus HardwarePlugIn_StreamDeckCueTo(CMIOHardwarePlugInRef self, CMIOObjectID, Float64, Boolean)
{
    return deck(self, "HardwarePlugIn_StreamDeckCueTo");
}

// The initialisers are positional and must follow the member order of CMIOHardwarePlugInInterface
// exactly. Several neighbours share a signature, such as AddRef and Release or DeviceStartStream
// and DeviceStopStream, so swapping them would still compile and call the wrong function.
CMIOHardwarePlugInInterface sInterface = {
    nullptr,
    HardwarePlugIn_QueryInterface,
    HardwarePlugIn_AddRef,
    HardwarePlugIn_Release,
    HardwarePlugIn_Initialize,
    HardwarePlugIn_InitializeWithObjectID,
    HardwarePlugIn_Teardown,
    HardwarePlugIn_ObjectShow,
    HardwarePlugIn_ObjectHasProperty,
    HardwarePlugIn_ObjectIsPropertySettable,
    HardwarePlugIn_ObjectGetPropertyDataSize,
    HardwarePlugIn_ObjectGetPropertyData,
    HardwarePlugIn_ObjectSetPropertyData,
    HardwarePlugIn_DeviceSuspend,
    HardwarePlugIn_DeviceResume,
    HardwarePlugIn_DeviceStartStream,
    HardwarePlugIn_DeviceStopStream,
    HardwarePlugIn_DeviceProcessAVCCommand,
    HardwarePlugIn_DeviceProcessRS422Command,
    HardwarePlugIn_StreamCopyBufferQueue,
    HardwarePlugIn_StreamDeckPlay,
    HardwarePlugIn_StreamDeckStop,
    HardwarePlugIn_StreamDeckJog,
    HardwarePlugIn_StreamDeckCueTo,
};

// A plug-in reference is a pointer to this pointer, so callers dereference twice to reach a
// function. It has static storage because its address is handed out and must stay valid.
CMIOHardwarePlugInInterface *sInterfacePtr = &sInterface;

} // namespace

CMIOHardwarePlugInRef ZoltPlugInRef() { return &sInterfacePtr; }

// C linkage and default visibility keep the name unmangled and exported, so a host can look it up
// in the loaded library. A request for another plug-in type gets null.
extern "C" __attribute__((visibility("default"))) void *ZoltPlugInMain(void *allocator, CmioUUIDBytes requestedTypeUUID)
{
    Q_UNUSED(allocator);
    ZVZ_LOG("ZoltVirtualZir: %s ", "ZoltPlugInMain");
    if (uuidText(requestedTypeUUID) != uuidText(kCMIOHardwarePlugInTypeID))
        return nullptr;
    return ZoltPlugInRef();
}
