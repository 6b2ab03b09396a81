/*
 * Delivers the relay's calls to functions that a client installs. The setters store a handler for
 * each event, and the matching PTH_receive override passes its arguments unchanged to that handler
 * through fire. Both set and fire are reached through the private base XPCReceiverHandlers, so
 * users of this class get at the handlers only through the setters and the protocol calls. A call
 * that finds no handler is not kept for later, so handlers belong in place before the client
 * registers with the relay.
 */
#pragma once

#include "PTH_XPCClientProtocol.h"
#include "XPCReceiverHandlers.h"

#include <functional>

// The object a client exports to the audio relay: each relay call goes to
// its handler when one is set and is dropped otherwise. Handlers run on the
// call-back connection's reader thread.
class PTH_XPCClientReceiver : public PTH_XPCClientProtocol, private XPCReceiverHandlers
{
public:
    using Handler = std::function<void()>;
    using TextHandler = std::function<void(const QString &)>;
    using TwoTextHandler = std::function<void(const QString &, const QString &)>;
    using IdHandler = std::function<void(quint32)>;
    using BytesHandler = std::function<void(const QByteArray &)>;
    using BytesTextHandler = std::function<void(const QByteArray &, const QString &)>;

    // The bridge announces this when it is destroyed, and also when a registered client calls
    // PTH_disconnectFromHelper.
    void setOnReceiveDisconnectFromServer(Handler h) { set(onReceiveDisconnectFromServer, std::move(h)); }
    void setOnReceiveDisconnectFromClient(TextHandler h) { set(onReceiveDisconnectFromClient, std::move(h)); }
    // TwoTextHandler serves five events, so the compiler does not notice a handler installed for
    // the wrong one. In each of them the second text is the identifier of the client that made the
    // call.
    void setOnReceiveMessage(TwoTextHandler h) { set(onReceiveMessage, std::move(h)); }
    void setOnReceiveDefaultOutputId(IdHandler h) { set(onReceiveDefaultOutputId, std::move(h)); }
    // Belongs to PTH_receivePlayThroughRegistered; the name here has an additional Audio in it.
    void setOnReceiveAudioPlayThroughRegistered(Handler h) { set(onReceiveAudioPlayThroughRegistered, std::move(h)); }
    void setOnReceiveAudioBuffer(BytesHandler h) { set(onReceiveAudioBuffer, std::move(h)); }
    void setOnReceiveStartPlayThrough(TextHandler h) { set(onReceiveStartPlayThrough, std::move(h)); }
    void setOnReceiveStopPlayThrough(TextHandler h) { set(onReceiveStopPlayThrough, std::move(h)); }
    void setOnReceiveChangedZoltDevice(TwoTextHandler h) { set(onReceiveChangedZoltDevice, std::move(h)); }
    // Belongs to PTH_receiveZoltDeviceRemoved; the words stand in another order here, as they do
    // for the added device below.
    void setOnReceiveRemovedZoltDevice(TwoTextHandler h) { set(onReceiveRemovedZoltDevice, std::move(h)); }
    void setOnReceiveAddedZoltDevice(TwoTextHandler h) { set(onReceiveAddedZoltDevice, std::move(h)); }
    void setOnReceiveSetPlaySoundsDevice(TwoTextHandler h) { set(onReceiveSetPlaySoundsDevice, std::move(h)); }
    void setOnReceiveMicrophonedata(BytesTextHandler h) { set(onReceiveMicrophonedata, std::move(h)); }

    // The identifier is that of the client that left, not of the one receiving the call.
    void PTH_receiveDisconnectFromClient(const QString &identifier) override { fire(onReceiveDisconnectFromClient, identifier); }
    void PTH_receiveDisconnectFromServer() override { fire(onReceiveDisconnectFromServer); }
    void PTH_receiveMessage(const QString &message, const QString &identifier) override
    {
        fire(onReceiveMessage, message, identifier);
    }
    void PTH_receiveDefaultOutputId(quint32 objectId) override { fire(onReceiveDefaultOutputId, objectId); }
    void PTH_receivePlayThroughRegistered() override { fire(onReceiveAudioPlayThroughRegistered); }
    void PTH_receiveAudioBuffer(const QByteArray &buffer) override { fire(onReceiveAudioBuffer, buffer); }
    // The identifier is that of the client that asked for play-through. The bridge sends this
    // call, like the stop and device calls, to clients registered under its playThroughName().
    void PTH_receiveStartPlayThrough(const QString &identifier) override { fire(onReceiveStartPlayThrough, identifier); }
    void PTH_receiveStopPlayThrough(const QString &identifier) override { fire(onReceiveStopPlayThrough, identifier); }
    void PTH_receiveChangedZoltDevice(const QString &device, const QString &identifier) override
    {
        fire(onReceiveChangedZoltDevice, device, identifier);
    }
    void PTH_receiveZoltDeviceRemoved(const QString &device, const QString &identifier) override
    {
        fire(onReceiveRemovedZoltDevice, device, identifier);
    }
    void PTH_receiveZoltDeviceAdded(const QString &device, const QString &identifier) override
    {
        fire(onReceiveAddedZoltDevice, device, identifier);
    }
    void PTH_receiveSetPlaySoundsDevice(const QString &uid, const QString &identifier) override
    {
        fire(onReceiveSetPlaySoundsDevice, uid, identifier);
    }
    void PTH_receiveMicrophoneData(const QByteArray &data, const QString &identifier) override
    {
        fire(onReceiveMicrophonedata, data, identifier);
    }

private:
    // A std::function starts out empty, so a new receiver ignores calls until the setters have
    // run.
    Handler onReceiveDisconnectFromServer;
    TextHandler onReceiveDisconnectFromClient;
    TwoTextHandler onReceiveMessage;
    IdHandler onReceiveDefaultOutputId;
    Handler onReceiveAudioPlayThroughRegistered;
    BytesHandler onReceiveAudioBuffer;
    TextHandler onReceiveStartPlayThrough;
    TextHandler onReceiveStopPlayThrough;
    TwoTextHandler onReceiveChangedZoltDevice;
    TwoTextHandler onReceiveRemovedZoltDevice;
    TwoTextHandler onReceiveAddedZoltDevice;
    TwoTextHandler onReceiveSetPlaySoundsDevice;
    BytesTextHandler onReceiveMicrophonedata;
};
