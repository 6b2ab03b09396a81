#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>

// Names and values shared by the camera-extension service and its hosts.
namespace Cmio {

// The socket (in the runtime folder) the extension serves its devices on.
inline QString defaultServiceName() { return QStringLiteral("com.Zolt.Orbicon.CameraExtension"); }

// Property names as they travel.
inline QString propertyProviderManufacturer() { return QStringLiteral("provider.manufacturer"); }
inline QString propertyDeviceTransportType() { return QStringLiteral("device.transportType"); }
inline QString propertyDeviceModel() { return QStringLiteral("device.model"); }
inline QString propertyStreamActiveFormatIndex() { return QStringLiteral("stream.activeFormatIndex"); }
inline QString propertyStreamFrameDuration() { return QStringLiteral("stream.frameDuration"); }
inline QString propertyStreamSinkBufferQueueSize() { return QStringLiteral("stream.sinkBufferQueueSize"); }
inline QString propertyStreamSinkBuffersRequiredForStartup() { return QStringLiteral("stream.sinkBuffersRequiredForStartup"); }
inline QString propertyStreamSinkBufferUnderrunCount() { return QStringLiteral("stream.sinkBufferUnderrunCount"); }
inline QString propertyStreamSinkEndOfData() { return QStringLiteral("stream.sinkEndOfData"); }

// The virtual transport type code 'virt'.
constexpr quint32 kTransportTypeVirtual = 0x76697274;

enum class StreamDirection { Source = 0, Sink = 1 };
enum class StreamClockType { HostTime = 0 };

// A frame duration or other time as value / timescale.
struct Time
{
    qint64 value = 0;
    qint32 timescale = 0;
    QVariantMap toDictionary() const
    {
        return {{QStringLiteral("value"), value}, {QStringLiteral("timescale"), timescale}};
    }
};

struct StreamFormat
{
    quint32 pixelFormat = 0;
    int width = 0;
    int height = 0;
    Time minFrameDuration;
    Time maxFrameDuration;
};

// Status of a pool that would pass its allocation threshold.
constexpr int kReturnWouldExceedAllocationThreshold = -6689;
constexpr int kReturnAllocationFailed = -6662;

// Monotonic host clock in nanoseconds; a stepped clock while a test set
// one (CmioDispatch.h).
quint64 hostTimeNs();

} // namespace Cmio
