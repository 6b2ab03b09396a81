#pragma once

#include "PTH_XPCClientManagerDelegate.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The play-through's link to the audio relay, as client "AudioPlayThrough".
// Relay callbacks arrive on the client library's reader thread and only run
// the handlers main set; a handler not set is skipped.
class XPCDelegater : public PTH_XPCClientManagerDelegate
{
public:
    static const QString ClientName; // "AudioPlayThrough"

    // Set by main before registerToXPC; they run on the reader thread.
    struct Handlers
    {
        std::function<void()> onReceiveStartPlayThrough;
        std::function<void()> onReceiveStopPlayThrough;
        std::function<void(const QString &)> onReceiveRemovedZoltDevcie;
        std::function<void(const QString &)> onReceiveAddedZoltDevice;
        std::function<void(const QString &)> onReceiveSetPlaySoundsDevice;
        std::function<void(const QByteArray &)> onReceiveMicrophoneData;
    };

    // Made once; names itself to the client library as its delegate.
    static XPCDelegater *sharedInstance();

    Handlers handlers;

    void registerToXPC();
    void unregisterToXPC();
    void broadcastAudioBuffer(const QByteArray &buffer);

    void onReceiveDisconnectFromServer() override;
    void onReceiveDisconnectFromClient(const QString &identifier) override;
    void onReceiveMessage(const QString &message, const QString &identifier) override;
    void onReceiveStartPlayThrough(const QString &identifier) override;
    void onReceiveStopPlayThrough(const QString &identifier) override;
    void onReceiveChangedZoltDevice(const QString &device, const QString &identifier) override;
    void onReceiveRemovedZoltDevice(const QString &device, const QString &identifier) override;
    void onReceiveAddedZoltDevice(const QString &device, const QString &identifier) override;
    void onReceiveSetPlaySoundsDevice(const QString &uid, const QString &identifier) override;
    void onReceiveMicrophoneData(const QByteArray &data, const QString &identifier) override;
};
