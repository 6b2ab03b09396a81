/*
 * Names the calls that a client makes to the relay and declares them as an interface.
 * PTH_XPCServerProxy sends them from the client, PTH_XPCServerInterface unpacks them on arrival,
 * and PTH_XPCServerBridge carries them out. Registration comes first: the bridge accepts the other
 * calls only from a connection that has registered a client, and where a call has an identifier,
 * it must be one which that connection registered.
 */
#pragma once

#include "xpc/XpcEndpoint.h"

#include <QByteArray>
#include <QString>

// Calls of a client to the audio relay, all one-way. The selectors are the
// wire names, letter for letter; both sides take them from here.
class PTH_XPCServerProtocol
{
public:
    // The colons count the arguments: three here, for endpoint, identifier and name.
    static constexpr const char *kRegister = "PTH_registerFromClient:withIdentifier:withName:";
    static constexpr const char *kDisconnectFromClient = "PTH_disconnectFromClient:";
    static constexpr const char *kDisconnectFromHelper = "PTH_disconnectFromHelper";
    static constexpr const char *kBroadcastMessage = "PTH_broadcastMessage:byIdentifier:";
    static constexpr const char *kStartPlayThrough = "PTH_startPlayThroughByIdentifier:";
    static constexpr const char *kStopPlayThrough = "PTH_stopPlayThroughByIdentifier:";
    // Spelled byIdentifier here, unlike the constant of the same name in PTH_XPCClientProtocol, so
    // the two are not interchangeable.
    static constexpr const char *kChangedZoltDevice = "PTH_broadcastChangedZoltDevice:byIdentifier:";
    static constexpr const char *kZoltDeviceRemoved = "PTH_broadcastZoltDeviceRemoved:byIdentifier:";
    static constexpr const char *kZoltDeviceAdded = "PTH_broadcastZoltDeviceAdded:byIdentifier:";
    static constexpr const char *kSetPlaySoundsDevice = "PTH_broadcastSetPlaySoundsDevice:byIdentifier:";
    static constexpr const char *kMicrophoneData = "PTH_broadcastMicrophoneData:byIdentifier:";
    static constexpr const char *kDefaultOutput = "PTH_broadcastDefaultOutput:byIdentifier:";
    static constexpr const char *kPlayThroughRegistered = "PTH_broadcastAudioPlayThroughRegisteredByIdentifier:";
    static constexpr const char *kAudioBuffer = "PTH_broadcastAudioBuffer:byIdentifier:";

    virtual ~PTH_XPCServerProtocol() = default;

    // The relay connects back to the endpoint to reach this client. The identifier stands for one
    // client, while several clients may share a name, by which the bridge picks the receivers of
    // many calls.
    virtual void PTH_registerFromClient(const XpcEndpoint &endpoint, const QString &identifier, const QString &name) = 0;
    virtual void PTH_disconnectFromClient(const QString &identifier) = 0;
    // Has no identifier to check, so the bridge asks instead whether the calling connection has
    // registered any client.
    virtual void PTH_disconnectFromHelper() = 0;
    virtual void PTH_broadcastMessage(const QString &message, const QString &identifier) = 0;
    virtual void PTH_startPlayThroughByIdentifier(const QString &identifier) = 0;
    virtual void PTH_stopPlayThroughByIdentifier(const QString &identifier) = 0;
    virtual void PTH_broadcastChangedZoltDevice(const QString &device, const QString &identifier) = 0;
    virtual void PTH_broadcastZoltDeviceRemoved(const QString &device, const QString &identifier) = 0;
    virtual void PTH_broadcastZoltDeviceAdded(const QString &device, const QString &identifier) = 0;
    virtual void PTH_broadcastSetPlaySoundsDevice(const QString &uid, const QString &identifier) = 0;
    virtual void PTH_broadcastMicrophoneData(const QByteArray &data, const QString &identifier) = 0;
    // The bridge uses the identifier to check the sender and does not pass it on to the receivers.
    virtual void PTH_broadcastDefaultOutput(quint32 objectId, const QString &identifier) = 0;
    virtual void PTH_broadcastAudioPlayThroughRegisteredByIdentifier(const QString &identifier) = 0;
    virtual void PTH_broadcastAudioBuffer(const QByteArray &buffer, const QString &identifier) = 0;
};
