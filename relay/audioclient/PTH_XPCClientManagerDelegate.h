#pragma once

#include <QByteArray>
#include <QString>

// What a user of the audio relay client implements. The first three are
// required; the others default to ignoring the event. Every callback runs
// on the call-back connection's reader thread, never the main thread.
class PTH_XPCClientManagerDelegate
{
public:
    virtual ~PTH_XPCClientManagerDelegate() = default;

    virtual void onReceiveDisconnectFromServer() = 0;
    virtual void onReceiveDisconnectFromClient(const QString &identifier) = 0;
    virtual void onReceiveMessage(const QString &message, const QString &identifier) = 0;
    virtual void onReceiveDefaultOutputId(quint32) {}
    virtual void onReceiveAudioPlayThroughRegistered() {}
    virtual void onReceiveAudioBuffer(const QByteArray &) {}
    virtual void onReceiveStartPlayThrough(const QString &) {}
    virtual void onReceiveStopPlayThrough(const QString &) {}
    virtual void onReceiveChangedZoltDevice(const QString &, const QString &) {}
    virtual void onReceiveRemovedZoltDevice(const QString &, const QString &) {}
    virtual void onReceiveAddedZoltDevice(const QString &, const QString &) {}
    virtual void onReceiveSetPlaySoundsDevice(const QString &, const QString &) {}
    virtual void onReceiveMicrophoneData(const QByteArray &, const QString &) {}
};
