/*
 * Passes each relay call straight to the one shared XPCClientManager. The relay object holds no
 * state, so every instance would act on the same client.
 */
#include "StreamRelay.h"

#include "XPCClientManager.h"

// Made on the first call and shared from then on. The static keeps one reference, so the relay
// outlives callers that drop theirs.
std::shared_ptr<StreamRelay> XpcStreamRelay::shared()
{
    static std::shared_ptr<StreamRelay> relay = std::make_shared<XpcStreamRelay>();
    return relay;
}

void XpcStreamRelay::setBundleName(const QString &name) { XPCClientManager::sharedInstance()->setBundleName(name); }

// The delegate arrives by value and is moved on, which saves a second change of the reference
// count.
void XpcStreamRelay::setDelegate(std::shared_ptr<XPCClientManagerDelegate> delegate)
{
    XPCClientManager::sharedInstance()->setDelegate(std::move(delegate));
}

void XpcStreamRelay::registerClient() { XPCClientManager::sharedInstance()->registerClient(); }

void XpcStreamRelay::broadcastClientWillDisconnect()
{
    XPCClientManager::sharedInstance()->broadcastClientWillDisconnect();
}

void XpcStreamRelay::broadcastFrameData(const QByteArray &frame, int rowByte)
{
    XPCClientManager::sharedInstance()->broadcastFrameData(frame, rowByte);
}

void XpcStreamRelay::broadcastSmartDirectorFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                     int lineSizeUV)
{
    XPCClientManager::sharedInstance()->broadcastSmartDirectorFrameData(frame, width, height, lineSizeY, lineSizeUV);
}

void XpcStreamRelay::notifyServerCameraOpen() { XPCClientManager::sharedInstance()->notifyServerCameraOpen(); }
