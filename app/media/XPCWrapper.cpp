/*
 * Stands between the application and the shared client manager: requests are forwarded to the
 * manager, and events come back through the delegate methods. Of those events only audio buffers
 * are passed on, to one replaceable block guarded by m_blockMutex; the others are just logged.
 * Constructing the singleton already registers it as the delegate.
 */
#include "XPCWrapper.h"

#include "DaemonRegistration.h"
#include "IniSettings.h"
#include "LogCategories.h"
#include "PTH_XPCClientManager.h"
#include "PlistReader.h"
#include "system/Paths.h"

#include <QFileInfo>

namespace {
PTH_XPCClientManager *manager() { return PTH_XPCClientManager::shared(); }
} // namespace

// The static local is initialised once even when several threads arrive together. The constructor
// must not call sharedInstance, since that would re-enter the initialisation.
XPCWrapper *XPCWrapper::sharedInstance()
{
    // Lives to the end of the process: the relay's threads may call it until then.
    static XPCWrapper *wrapper = new XPCWrapper;
    return wrapper;
}

XPCWrapper::XPCWrapper()
{
    setDelegate();
    saveCount = 0;
    isVirtualAudioStreaming = false;
}

// The shared_ptr has an empty deleter: when the manager drops its last reference, nothing is
// deleted. With the default deleter that would destroy the singleton while others still hold its
// pointer.
void XPCWrapper::setDelegate()
{
    manager()->setBundleName(QStringLiteral("Orbicon"));
    // Not owned: the wrapper outlives the manager's use of it.
    manager()->setDelegate(std::shared_ptr<PTH_XPCClientManagerDelegate>(this, [](PTH_XPCClientManagerDelegate *) {}));
}

void XPCWrapper::registerToXPC() { manager()->registerClient(); }

// The stop notice goes out ahead of the disconnect notice; keep this order, so play-through is
// ended while the client is still announced as connected.
void XPCWrapper::unregisterToXPC()
{
    manager()->notifyStopPlayThrough();
    manager()->notifyDisconnect();
}

bool XPCWrapper::installHelperWithAuth(const AuthorizationRef &authorization)
{
    return manager()->installHelperWithAuth(authorization);
}

bool XPCWrapper::registerSMAppService() { return manager()->registerSMAppService(); }

bool XPCWrapper::unregisterSMAppService() { return manager()->unregisterSMAppService(); }

QString XPCWrapper::getServiceCurrentStatusMessage() const { return manager()->getServiceCurrentStatusMessage(); }

// Runs the completion on the calling thread before returning, and only on success. On either
// failure it is not called at all, so a caller must not wait for it. The completion must be
// callable, as it is not tested.
void XPCWrapper::createUserAuth(const AuthCompletion &completion)
{
    AuthorizationRef authorization;
    if (!DaemonRegistration::createInstallAuthorization(&authorization))
        return;
    QByteArray externalForm;
    const int status = HelperInstaller::shared()->externalForm(authorization, &externalForm);
    // The size is checked besides the status, so the completion only ever receives an external
    // form of exactly kExternalFormSize bytes.
    if (status != HelperInstaller::kSuccess || externalForm.size() != HelperInstaller::kExternalFormSize) {
        qCDebug(lcMedia, "Failed to create AuthorizationRef, return code %i", status);
        return;
    }
    completion(authorization, externalForm);
}

QString XPCWrapper::audioHelperPath() { return Paths::executableDir() + QStringLiteral("/ZoltAudioPlayThroughHelper"); }

QString XPCWrapper::cameraHelperPath() { return Paths::executableDir() + QStringLiteral("/ZoltXPCService"); }

// Tests only that the file exists beside the executable, not that the helper is registered or
// running.
bool XPCWrapper::isAudioHelperInstall() const { return QFileInfo::exists(audioHelperPath()); }

bool XPCWrapper::isCameraHelperInstall() const { return QFileInfo::exists(cameraHelperPath()); }

// The answer comes from the settings folder's plist and is independent of the helper files and of
// the streaming flag.
bool XPCWrapper::isUserEnableVirtualInstall() const
{
    return PlistReader::boolValue(IniSettings::folderPath() + QStringLiteral("/VirtualZirSettings.plist"),
                                  {QStringLiteral("virtual_installed")});
}

bool XPCWrapper::getVirtualAudioEnable() const { return isVirtualAudioStreaming; }

// Only stores the flag that getVirtualAudioEnable returns; it starts and stops nothing.
// Play-through is controlled by the two notify methods below.
void XPCWrapper::setVirtualAudioEnable(bool enable) { isVirtualAudioStreaming = enable; }

void XPCWrapper::notifyMessage(const QString &message) { manager()->notifyMessage(message); }

void XPCWrapper::notifyStartPlayThrough() { manager()->notifyStartPlayThrough(); }

void XPCWrapper::notifyStopPlayThrough() { manager()->notifyStopPlayThrough(); }

void XPCWrapper::notifyZoltDeviceChanged(const QString &device) { manager()->notifyChangedZoltDevice(device); }

void XPCWrapper::notifyZoltDeviceRemoved(const QString &device) { manager()->notifyRemovedZoltDevice(device); }

void XPCWrapper::notifyZoltDeviceAdded(const QString &device)
{
    qCDebug(lcMedia, "When receive device added");
    manager()->notifyAddedZoltDevice(device);
}

void XPCWrapper::notifySetPlaySoundsDevice(const QString &uid) { manager()->notifySetPlaySoundsDevice(uid); }

void XPCWrapper::notifyMicrophoneData(const QByteArray &data) { manager()->notifyGetMicrophoneData(data); }

// Replaces the single block; nullptr turns delivery off. A buffer already being delivered may
// still reach the old block after this returns, because onReceiveAudioBuffer calls its own copy
// outside the lock.
void XPCWrapper::setAudioBufferBlock(AudioBufferBlock block)
{
    std::lock_guard<std::mutex> g(m_blockMutex);
    audioBufferBlock = std::move(block);
}

void XPCWrapper::onReceiveDisconnectFromClient(const QString &identifier)
{
    qCDebug(lcMedia, "[Orbicon]: %s with: %s", "-[XPCWrapper onReceiveDisconnectFromClient:]", qPrintable(identifier));
}

void XPCWrapper::onReceiveDisconnectFromServer()
{
    qCDebug(lcMedia, "[Orbicon]: %s", "-[XPCWrapper onReceiveDisconnectFromServer]");
}

// The sender's identifier is ignored and the message is only logged, so no reply or action follows
// from it here.
void XPCWrapper::onReceiveMessage(const QString &message, const QString &)
{
    qCDebug(lcMedia, "[Orbicon]: %s with: %s", "-[XPCWrapper onReceiveMessage:byIdentifier:]", qPrintable(message));
}

void XPCWrapper::onReceiveDefaultOutputId(quint32 objectId)
{
    qCDebug(lcMedia, "[Orbicon]: %s with: %d", "-[XPCWrapper onReceiveDefaultOutputId:]", int(objectId));
}

void XPCWrapper::onReceiveAudioPlayThroughRegistered()
{
    qCDebug(lcMedia, "[Orbicon]: %s", "-[XPCWrapper onReceiveAudioPlayThroughRegistered]");
}

void XPCWrapper::onReceiveAudioBuffer(const QByteArray &buffer)
{
    // Copying the block keeps its captures alive during the call even if it is replaced meanwhile,
    // and lets the block call setAudioBufferBlock without deadlock.
    AudioBufferBlock block;
    {
        std::lock_guard<std::mutex> g(m_blockMutex);
        block = audioBufferBlock;
    }
    // The pointer refers to the bytes of buffer, so a block that needs the audio after it returns
    // must copy it. Without a block the audio is dropped.
    if (block)
        block(buffer.constData(), buffer.size());
}
