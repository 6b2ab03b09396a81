#pragma once

#include "PTH_XPCClientManagerDelegate.h"
#include "system/HelperInstaller.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// The application's one object for the audio relay: registers as
// "Orbicon", forwards the application's notifications, answers the relay's
// calls and hands relay audio buffers to the Qt side. Also the installation
// tests and the authorization for installing both relays.
//
// Relay callbacks, and so the audio buffer block, run on the relay's
// call-back thread, never the main thread.
class XPCWrapper : public PTH_XPCClientManagerDelegate
{
public:
    using AudioBufferBlock = std::function<void(const char *bytes, int length)>;
    using AuthCompletion = std::function<void(const AuthorizationRef &authorization, const QByteArray &externalForm)>;

    static XPCWrapper *sharedInstance();

    // The library's bundle name "Orbicon" and its delegate, this wrapper.
    void setDelegate();
    void registerToXPC();
    // Stops the play-through, then leaves the relay.
    void unregisterToXPC();

    bool installHelperWithAuth(const AuthorizationRef &authorization);
    bool registerSMAppService();
    bool unregisterSMAppService();
    QString getServiceCurrentStatusMessage() const;
    // A granted authorization and its 32-byte external form go to the
    // completion; a refusal is logged and the completion is not called.
    void createUserAuth(const AuthCompletion &completion);

    // The relays as installed: their programs beside Orbicon.
    static QString audioHelperPath();
    static QString cameraHelperPath();
    bool isAudioHelperInstall() const;
    bool isCameraHelperInstall() const;
    // "virtual_installed" of <Documents>/Zolt/Zolt_Tevo/VirtualZirSettings.plist.
    bool isUserEnableVirtualInstall() const;

    bool getVirtualAudioEnable() const;
    void setVirtualAudioEnable(bool enable);

    void notifyMessage(const QString &message);
    void notifyStartPlayThrough();
    void notifyStopPlayThrough();
    void notifyZoltDeviceChanged(const QString &device);
    void notifyZoltDeviceRemoved(const QString &device);
    void notifyZoltDeviceAdded(const QString &device);
    void notifySetPlaySoundsDevice(const QString &uid);
    void notifyMicrophoneData(const QByteArray &data);

    void setAudioBufferBlock(AudioBufferBlock block);

    void onReceiveDisconnectFromClient(const QString &identifier) override;
    void onReceiveDisconnectFromServer() override;
    void onReceiveMessage(const QString &message, const QString &identifier) override;
    void onReceiveDefaultOutputId(quint32 objectId) override;
    void onReceiveAudioPlayThroughRegistered() override;
    // Calls the audio buffer block with the bytes; without one the buffer is dropped.
    void onReceiveAudioBuffer(const QByteArray &buffer) override;

private:
    XPCWrapper();

    int saveCount = 0;
    std::atomic<bool> isVirtualAudioStreaming {false};
    mutable std::mutex m_blockMutex;
    AudioBufferBlock audioBufferBlock;
};
