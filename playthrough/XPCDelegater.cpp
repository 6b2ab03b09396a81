/*
 * Joins the process to the audio relay and turns relay events into calls of the functions stored
 * in handlers. Outgoing traffic passes straight to the shared client manager: registration, audio
 * buffers, then a disconnect notice. Incoming events arrive as virtual calls; some are only
 * logged, others run their handler if it is set. Handlers are read without a lock, so they must be
 * filled in before registerToXPC.
 */
#include "XPCDelegater.h"

#include "PTH_XPCClientManager.h"
#include "PlayThroughLog.h"

#include <memory>

const QString XPCDelegater::ClientName = QStringLiteral("AudioPlayThrough");

// The static initialiser runs once even when several threads call. Name and delegate reach the
// manager before a caller gets the pointer, so registerToXPC can't go out without them. The static
// shared_ptr keeps the object alive; callers don't own what they get.
XPCDelegater *XPCDelegater::sharedInstance()
{
    static const std::shared_ptr<XPCDelegater> instance = [] {
        auto delegater = std::make_shared<XPCDelegater>();
        PTH_XPCClientManager::shared()->setBundleName(ClientName);
        PTH_XPCClientManager::shared()->setDelegate(delegater);
        return delegater;
    }();
    return instance.get();
}

// Registers first: the announcement needs the connection, and without one it would send nothing.
void XPCDelegater::registerToXPC()
{
    PTH_XPCClientManager::shared()->registerClient();
    PTH_XPCClientManager::shared()->notifyAudioPlayThroughRegistered();
}

void XPCDelegater::unregisterToXPC()
{
    PTH_XPCClientManager::shared()->notifyDisconnect();
}

void XPCDelegater::broadcastAudioBuffer(const QByteArray &buffer)
{
    PTH_XPCClientManager::shared()->broadcastAudioBuffer(buffer);
}

void XPCDelegater::onReceiveDisconnectFromServer()
{
    qCDebug(lcPlayThrough, "[AudioPlayThrough]: %s", "onReceiveDisconnectFromServer");
}

void XPCDelegater::onReceiveDisconnectFromClient(const QString &identifier)
{
    qCDebug(lcPlayThrough, "[AudioPlayThrough]: %s with: %s", "onReceiveDisconnectFromClient:", qPrintable(identifier));
}

void XPCDelegater::onReceiveMessage(const QString &message, const QString &)
{
    qCDebug(lcPlayThrough, "[AudioPlayThrough]: %s with: %s", "onReceiveMessage:byIdentifier:", qPrintable(message));
}

void XPCDelegater::onReceiveStartPlayThrough(const QString &)
{
    qCDebug(lcPlayThrough, "%s", "onReceiveStartPlayThrough:");
    if (handlers.onReceiveStartPlayThrough)
        handlers.onReceiveStartPlayThrough();
}

// The handler runs first, then the relay gets the disconnect notice, whether or not a handler is
// set. The handler from main only queues a signal, so the notice can go out before playback has
// stopped.
void XPCDelegater::onReceiveStopPlayThrough(const QString &)
{
    qCDebug(lcPlayThrough, "%s", "onReceiveStopPlayThrough:");
    if (handlers.onReceiveStopPlayThrough)
        handlers.onReceiveStopPlayThrough();
    unregisterToXPC();
}

void XPCDelegater::onReceiveChangedZoltDevice(const QString &device, const QString &)
{
    qCDebug(lcPlayThrough, "[AudioPlayThrough]: %s with: %s", "onReceiveChangedZoltDevice:byIdentifer:", qPrintable(device));
}

void XPCDelegater::onReceiveRemovedZoltDevice(const QString &device, const QString &)
{
    qCDebug(lcPlayThrough, "[AudioPlayThrough]: %s with: %s", "onReceiveRemovedZoltDevice:byIdentifier:", qPrintable(device));
    if (handlers.onReceiveRemovedZoltDevcie)
        handlers.onReceiveRemovedZoltDevcie(device);
}

void XPCDelegater::onReceiveAddedZoltDevice(const QString &device, const QString &)
{
    qCDebug(lcPlayThrough, "[AudioPlayThrough]: %s with: %s", "onReceiveAddedZoltDevice:byIdentifier:", qPrintable(device));
    if (handlers.onReceiveAddedZoltDevice)
        handlers.onReceiveAddedZoltDevice(device);
}

void XPCDelegater::onReceiveSetPlaySoundsDevice(const QString &uid, const QString &)
{
    qCDebug(lcPlayThrough, "[AudioPlayThrough]: %s with: %s", "onReceiveSetPlaySoundsDevice:byIdentifier:", qPrintable(uid));
    if (handlers.onReceiveSetPlaySoundsDevice)
        handlers.onReceiveSetPlaySoundsDevice(uid);
}

void XPCDelegater::onReceiveMicrophoneData(const QByteArray &data, const QString &)
{
    if (handlers.onReceiveMicrophoneData)
        handlers.onReceiveMicrophoneData(data);
}
