/*
 * Polls a camera's remote keys on a timer and passes accepted ones on through the object of index
 * 255. A forwarded key switches to the fast interval and refills countdown; empty polls count it
 * down until the idle interval returns. setCameraIndex redirects the polling without touching the
 * timer.
 */
#include "IfBridgeRemoteKey.h"

#include "IfCamera.h"
#include "LogCategories.h"
#include "RemoteModels.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QDebug>

namespace {

constexpr int kDefaultCamera = 255;

// Whether a camera object's device is of the PTZ family.
bool isPolledFamily(const UVCZirPtr &zir)
{
    return RemoteModels::bridgePollsCamera(zir->getDeviceInfo().name);
}

} // namespace

IfBridgeRemoteKey::IfBridgeRemoteKey(int id, QObject *parent)
    : QObject(parent)
    , deviceId(id)
    , camera(new IfCamera(nullptr))
{
    connect(&timer, &QTimer::timeout, this, &IfBridgeRemoteKey::onCheckRemoteTimerTick);
    timer.start(kIdleMs);
}

IfBridgeRemoteKey::~IfBridgeRemoteKey()
{
    timer.stop();
    // Created without a QObject parent, so it has to be deleted by hand.
    delete camera;
}

void IfBridgeRemoteKey::start() {}

void IfBridgeRemoteKey::setCameraIndex(int index)
{
    UVCZirPtr zir = getUVCZirInstance(index);
    // Otherwise the former index stays in use.
    if (zir && isPolledFamily(zir))
        cameraIndex = index;
}

void IfBridgeRemoteKey::sendKey(int longKey, int key)
{
    // Both values are cut to 16 bits; without an object the key is dropped.
    if (UVCZirPtr zir = getUVCZirInstance(kDefaultCamera))
        zir->sendHidCommand(longKey & 0xFFFF, key & 0xFFFF);
}

bool IfBridgeRemoteKey::isForwarded(int key)
{
    switch (key) {
    case 0:
    case 91:
    case 93:
    case 109:
    case 111:
    case 120:
        return true;
    default:
        return false;
    }
}

void IfBridgeRemoteKey::onCheckRemoteTimerTick()
{
    if (!camera)
        return;
    // A camera of another family is not read at all; without an object the
    // read below fails like an empty poll.
    if (UVCZirPtr zir = getUVCZirInstance(cameraIndex)) {
        if (!isPolledFamily(zir))
            return;
    }
    int longKey = 0;
    int key = 0;
    if (camera->getRemoteKey(&longKey, &key, cameraIndex) != 0) {
        // Ten empty polls at 200 ms bring back the idle rate about two seconds after the last
        // forwarded key.
        if (countdown > 0 && --countdown == 0) {
            timer.start(kIdleMs);
            qCDebug(lcDevices) << "reset";
        }
        return;
    }
    if (!isForwarded(key))
        return;
    qCDebug(lcDevices) << "long key" << longKey << "key" << key;
    sendKey(longKey, key);
    // With a nonzero countdown the fast interval already runs, and refilling the count is enough.
    if (countdown == 0)
        timer.start(kFastMs);
    countdown = kFastPolls;
}
