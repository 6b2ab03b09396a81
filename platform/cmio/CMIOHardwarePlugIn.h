#pragma once

// The DAL side of the camera framework: the function table a hardware
// plug-in hands its host, the object ids, property addresses and status
// codes they exchange, and the host services a plug-in calls (object
// creation and publication). The host here is CmioPlugInHost.

#include <cstdint>

using OSStatus = std::int32_t;
using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using Boolean = std::uint8_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using Float64 = double;
using CMIOObjectID = std::uint32_t;
using CMIOClassID = std::uint32_t;
using CMIOObjectPropertySelector = std::uint32_t;
using CMIOObjectPropertyScope = std::uint32_t;
using CMIOObjectPropertyElement = std::uint32_t;

namespace Cmio {
constexpr std::uint32_t code(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}
} // namespace Cmio

struct CMIOObjectPropertyAddress
{
    CMIOObjectPropertySelector mSelector;
    CMIOObjectPropertyScope mScope;
    CMIOObjectPropertyElement mElement;
};

// Sixteen bytes of a UUID, passed by value.
struct CmioUUIDBytes
{
    std::uint8_t byte[16];
};

// Status codes.
constexpr OSStatus kCMIOHardwareNoError = 0;
constexpr OSStatus kCMIOHardwareUnspecifiedError = OSStatus(Cmio::code('w', 'h', 'a', 't'));
constexpr OSStatus kCMIOHardwareBadObjectError = OSStatus(Cmio::code('!', 'o', 'b', 'j'));
constexpr OSStatus kCMIOHardwareIllegalOperationError = OSStatus(Cmio::code('n', 'o', 'p', 'e'));
constexpr OSStatus kCMIOHardwareBadPropertySizeError = OSStatus(Cmio::code('!', 's', 'i', 'z'));
constexpr HRESULT E_POINTER = HRESULT(0x80000005u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);

// Objects and classes.
constexpr CMIOObjectID kCMIOObjectUnknown = 0;
constexpr CMIOObjectID kCMIOObjectSystemObject = 1;
constexpr CMIOClassID kCMIOPlugInClassID = Cmio::code('a', 'p', 'l', 'g');
constexpr CMIOClassID kCMIODeviceClassID = Cmio::code('a', 'd', 'e', 'v');
constexpr CMIOClassID kCMIOStreamClassID = Cmio::code('a', 's', 't', 'r');

constexpr CMIOObjectPropertyScope kCMIOObjectPropertyScopeGlobal = Cmio::code('g', 'l', 'o', 'b');
constexpr CMIOObjectPropertyElement kCMIOObjectPropertyElementMaster = 0;

// The plug-in type and interface a host asks a factory and the plug-in
// for, and the base interface every interface extends.
constexpr CmioUUIDBytes kCMIOHardwarePlugInTypeID {{0x5c, 0x1e, 0x0f, 0x6a, 0x93, 0x27, 0x4b, 0x08,
                                                      0xa1, 0x3d, 0x7e, 0x52, 0xc4, 0x90, 0x11, 0xb6}};
constexpr CmioUUIDBytes kCMIOHardwarePlugInInterfaceID {{0xd2, 0x84, 0x3b, 0x17, 0x6e, 0xf0, 0x42, 0x9a,
                                                           0x8c, 0x55, 0x01, 0xbe, 0x3a, 0x7d, 0x29, 0xe4}};
constexpr CmioUUIDBytes IUnknownUUID {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct CMIOHardwarePlugInInterface;
using CMIOHardwarePlugInRef = CMIOHardwarePlugInInterface **;

// Called by the plug-in after it changed the queue it handed out.
using CMIODeviceStreamQueueAlteredProc = void (*)(CMIOObjectID streamID, void *token, void *refCon);

struct CMIODeviceAVCCommand
{
    std::uint8_t *mCommand;
    UInt32 mCommandLength;
    std::uint8_t *mResponse;
    UInt32 mResponseLength;
    UInt32 mResponseUsed;
};

struct CMIODeviceRS422Command
{
    std::uint8_t *mCommand;
    UInt32 mCommandLength;
    std::uint8_t *mResponse;
    UInt32 mResponseLength;
    UInt32 mResponseUsed;
};

class CmioSimpleQueue;
using CMSimpleQueueRef = CmioSimpleQueue *;

// The table, in slot order: one reserved slot, then the three base calls,
// then the hardware calls. 24 slots.
struct CMIOHardwarePlugInInterface
{
    void *_reserved;
    HRESULT (*QueryInterface)(void *self, CmioUUIDBytes uuid, void **interface);
    ULONG (*AddRef)(void *self);
    ULONG (*Release)(void *self);
    OSStatus (*Initialize)(CMIOHardwarePlugInRef self);
    OSStatus (*InitializeWithObjectID)(CMIOHardwarePlugInRef self, CMIOObjectID objectID);
    OSStatus (*Teardown)(CMIOHardwarePlugInRef self);
    void (*ObjectShow)(CMIOHardwarePlugInRef self, CMIOObjectID objectID);
    Boolean (*ObjectHasProperty)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                 const CMIOObjectPropertyAddress *address);
    OSStatus (*ObjectIsPropertySettable)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                         const CMIOObjectPropertyAddress *address, Boolean *isSettable);
    OSStatus (*ObjectGetPropertyDataSize)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                          const CMIOObjectPropertyAddress *address, UInt32 qualifierDataSize,
                                          const void *qualifierData, UInt32 *dataSize);
    OSStatus (*ObjectGetPropertyData)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                      const CMIOObjectPropertyAddress *address, UInt32 qualifierDataSize,
                                      const void *qualifierData, UInt32 dataSize, UInt32 *dataUsed, void *data);
    OSStatus (*ObjectSetPropertyData)(CMIOHardwarePlugInRef self, CMIOObjectID objectID,
                                      const CMIOObjectPropertyAddress *address, UInt32 qualifierDataSize,
                                      const void *qualifierData, UInt32 dataSize, const void *data);
    OSStatus (*DeviceSuspend)(CMIOHardwarePlugInRef self, CMIOObjectID device);
    OSStatus (*DeviceResume)(CMIOHardwarePlugInRef self, CMIOObjectID device);
    OSStatus (*DeviceStartStream)(CMIOHardwarePlugInRef self, CMIOObjectID device, CMIOObjectID stream);
    OSStatus (*DeviceStopStream)(CMIOHardwarePlugInRef self, CMIOObjectID device, CMIOObjectID stream);
    OSStatus (*DeviceProcessAVCCommand)(CMIOHardwarePlugInRef self, CMIOObjectID device,
                                        CMIODeviceAVCCommand *command);
    OSStatus (*DeviceProcessRS422Command)(CMIOHardwarePlugInRef self, CMIOObjectID device,
                                          CMIODeviceRS422Command *command);
    OSStatus (*StreamCopyBufferQueue)(CMIOHardwarePlugInRef self, CMIOObjectID stream,
                                      CMIODeviceStreamQueueAlteredProc queueAlteredProc, void *queueAlteredRefCon,
                                      CMSimpleQueueRef *queue);
    OSStatus (*StreamDeckPlay)(CMIOHardwarePlugInRef self, CMIOObjectID stream);
    OSStatus (*StreamDeckStop)(CMIOHardwarePlugInRef self, CMIOObjectID stream);
    OSStatus (*StreamDeckJog)(CMIOHardwarePlugInRef self, CMIOObjectID stream, SInt32 speed);
    OSStatus (*StreamDeckCueTo)(CMIOHardwarePlugInRef self, CMIOObjectID stream, Float64 frameNumber,
                                Boolean playOnCue);
};

// The factory a plug-in exports: allocator (unused here) and the requested type.
using CmioPlugInFactory = void *(*)(void *allocator, CmioUUIDBytes requestedTypeUUID);

// Host services. They answer for the host that loaded the plug-in whose
// reference is given; without one, kCMIOHardwareUnspecifiedError.
OSStatus CMIOObjectCreate(CMIOHardwarePlugInRef owningPlugIn, CMIOObjectID owner, CMIOClassID classID,
                          CMIOObjectID *objectID);
OSStatus CMIOObjectsPublishedAndDied(CMIOHardwarePlugInRef owningPlugIn, CMIOObjectID owner,
                                     UInt32 numberPublishedCMIOObjects, const CMIOObjectID *publishedCMIOObjects,
                                     UInt32 numberDeadCMIOObjects, const CMIOObjectID *deadCMIOObjects);
