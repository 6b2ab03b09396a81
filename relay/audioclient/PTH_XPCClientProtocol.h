/*
 * Names the calls that the relay sends to its clients and gives the interface used at both ends.
 * PTH_XPCClientProxy turns a call into a message carrying one of these selectors, and
 * PTH_XPCClientReceiver implements the same methods on the client's side by handing the arguments
 * to handlers. The relay's bridge holds its clients through this interface, so its routing code
 * does not deal with connections.
 */
#pragma once

#include <QByteArray>
#include <QString>

// Calls of the audio relay back to a client, all one-way. The selectors are
// the wire names, letter for letter ("byIdentifer:" of the changed device
// included); both sides take them from here.
class PTH_XPCClientProtocol
{
public:
    // Each colon stands for one argument: kMessage has two and takes a message and an identifier,
    // kDisconnectFromServer has none and takes nothing.
    static constexpr const char *kDisconnectFromClient = "PTH_receiveDisconnectFromClient:";
    static constexpr const char *kDisconnectFromServer = "PTH_receiveDisconnectFromServer";
    static constexpr const char *kMessage = "PTH_receiveMessage:byIdentifier:";
    static constexpr const char *kDefaultOutputId = "PTH_receiveDefaultOutputId:";
    static constexpr const char *kPlayThroughRegistered = "PTH_receivePlayThroughRegistered";
    static constexpr const char *kAudioBuffer = "PTH_receiveAudioBuffer:";
    static constexpr const char *kStartPlayThrough = "PTH_receiveStartPlayThrough:";
    static constexpr const char *kStopPlayThrough = "PTH_receiveStopPlayThrough:";
    static constexpr const char *kChangedZoltDevice = "PTH_receiveChangedZoltDevice:byIdentifer:";
    static constexpr const char *kZoltDeviceRemoved = "PTH_receiveZoltDeviceRemoved:byIdentifier:";
    static constexpr const char *kZoltDeviceAdded = "PTH_receiveZoltDeviceAdded:byIdentifier:";
    static constexpr const char *kSetPlaySoundsDevice = "PTH_receiveSetPlaySoundsDevice:byIdentifier:";
    static constexpr const char *kMicrophoneData = "PTH_receiveMicrophoneData:byIdentifier:";

    virtual ~PTH_XPCClientProtocol() = default;

    virtual void PTH_receiveDisconnectFromClient(const QString &identifier) = 0;
    virtual void PTH_receiveDisconnectFromServer() = 0;
    virtual void PTH_receiveMessage(const QString &message, const QString &identifier) = 0;
    // Carries no identifier, so the receiver cannot tell from the call which client reported the
    // output.
    virtual void PTH_receiveDefaultOutputId(quint32 objectId) = 0;
    virtual void PTH_receivePlayThroughRegistered() = 0;
    virtual void PTH_receiveAudioBuffer(const QByteArray &buffer) = 0;
    virtual void PTH_receiveStartPlayThrough(const QString &identifier) = 0;
    virtual void PTH_receiveStopPlayThrough(const QString &identifier) = 0;
    virtual void PTH_receiveChangedZoltDevice(const QString &device, const QString &identifier) = 0;
    virtual void PTH_receiveZoltDeviceRemoved(const QString &device, const QString &identifier) = 0;
    virtual void PTH_receiveZoltDeviceAdded(const QString &device, const QString &identifier) = 0;
    // Both arguments are strings, so swapping them still compiles and gives the same kinds on the
    // wire; the identifier comes last.
    virtual void PTH_receiveSetPlaySoundsDevice(const QString &uid, const QString &identifier) = 0;
    virtual void PTH_receiveMicrophoneData(const QByteArray &data, const QString &identifier) = 0;
};
