// The master back end's part in the two relays: installing and registering
// them at construction, starting the play-through application and telling
// the audio relay when the play-through device comes and goes.
#include "MacUVCZirOC.h"

#include "AudioPlayThroughRoutes.h"
#include "IniSettings.h"
#include "LogCategories.h"
#include "PlistFile.h"
#include "XPCClientManager.h"
#include "XPCWrapper.h"
#include "system/Paths.h"
#include "system/ProcessServices.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>

namespace {

// From this version on the relays are daemons the application shell registers.
constexpr int kDaemonRegistryMajor = 13;
constexpr int kPlayThroughCameraDelayMs = 3000;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void registerVideoRelay()
{
    XPCClientManager::sharedInstance()->setBundleName(QStringLiteral("Orbicon"));
    XPCClientManager::sharedInstance()->registerClient();
}

// Reads the whole plist, sets one key and writes the map back, so the other settings in the file
// survive. The file is written readable and writable by its owner alone. A failed write is just
// logged, and the caller registers the relay either way.
void markVirtualCameraEnabled()
{
    const QString file = IniSettings::folderPath() + QStringLiteral("/VirtualZirSettings.plist");
    QVariantMap settings = PlistFile::read(file);
    QString shown;
    QDebug(&shown).noquote() << settings;
    qCDebug(lcCamera, "Get infoplist: %s", qPrintable(shown));
    settings.insert(QStringLiteral("virtual_enable"), true);
    QString error;
    const bool written = PlistFile::write(file, settings, kOwnerOnly, &error);
    qCDebug(lcCamera, "Write vcam setting success: %d", int(written));
}

} // namespace

void MacUVCZirOC::installRelayHelpers()
{
    XPCWrapper *wrapper = XPCWrapper::sharedInstance();
    // Leaves everything alone without the user's choice of the virtual camera, or from major
    // version 13 on: 12 goes on, 13 returns here.
    if (!wrapper->isUserEnableVirtualInstall() || ProcessServices::shared()->systemVersion().major >= kDaemonRegistryMajor)
        return;
    // Both helpers must be there to skip the authorization. With one of them missing, the path
    // below asks for it and installs both.
    if (wrapper->isAudioHelperInstall() && wrapper->isCameraHelperInstall()) {
        qCDebug(lcCamera, "Helpers already installed, register to helper.");
        registerVideoRelay();
        startPlayThroughApp();
        return;
    }
    // The two installs are judged apart: a failed video relay does not keep the play-through
    // application from starting, and a failed audio relay does not undo the video registration.
    wrapper->createUserAuth([wrapper](const AuthorizationRef &authorization, const QByteArray &) {
        const bool video = XPCClientManager::sharedInstance()->installHelperWithAuth(authorization);
        const bool audio = wrapper->installHelperWithAuth(authorization);
        if (video) {
            markVirtualCameraEnabled();
            registerVideoRelay();
        }
        if (audio)
            startPlayThroughApp();
    });
}

void MacUVCZirOC::startPlayThroughApp()
{
    // Registers before the program is looked for, so the registration is made even when the
    // executable is absent.
    XPCWrapper::sharedInstance()->registerToXPC();
    const QString program = Paths::executableDir() + QStringLiteral("/ZoltAudioSyncPlayThrough");
    if (!QFileInfo::exists(program)) {
        qCDebug(lcCamera, "File path not found: %s", qPrintable(program));
        return;
    }
    ProcessServices::shared()->startDetached(program, {QStringLiteral("/bin/bash")});
}

void MacUVCZirOC::installPlayThroughHandlers()
{
    hidDeviceManager->setOnNotifyPlayThroughDeviceDisconnected(
        [](const QString &name) { AudioPlayThroughRoutes::playThroughDeviceDisconnected(name); });
    // The routes get a scheduler instead of a timer of their own. Work they hand to it runs 3000
    // ms later on the application object's thread, and is dropped if that object is destroyed
    // first.
    hidDeviceManager->setOnNotifyPlayThroguhDeviceConnected([](const QString &name) {
        AudioPlayThroughRoutes::playThroughDeviceConnected(name, [](std::function<void()> work) {
            QTimer::singleShot(kPlayThroughCameraDelayMs, QCoreApplication::instance(), std::move(work));
        });
    });
}
