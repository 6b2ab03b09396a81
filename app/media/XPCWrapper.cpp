#include "XPCWrapper.h"

#include "IniSettings.h"
#include "LogCategories.h"
#include "PlistReader.h"
#include "system/Paths.h"

namespace {
const QString kAudioService = QStringLiteral("com.zolt.Audio.PlayThroughHelper");
} // namespace

XPCWrapper *XPCWrapper::sharedInstance()
{
    static XPCWrapper *wrapper = new XPCWrapper;
    return wrapper;
}

ServiceDaemon XPCWrapper::serviceDaemon()
{
    return ServiceDaemon {kAudioService + QStringLiteral(".plist"),
                          Paths::executableDir() + QStringLiteral("/ZoltAudioPlayThroughHelper"),
                          Paths::serviceSocketPath(kAudioService)};
}

bool XPCWrapper::isUserEnableVirtualInstall() const
{
    return PlistReader::boolValue(IniSettings::folderPath() + QStringLiteral("/VirtualZirSettings.plist"),
                                  {QStringLiteral("virtual_installed")});
}

bool XPCWrapper::registerSMAppService() { return m_registrar.registerSMAppService(); }

bool XPCWrapper::unregisterSMAppService() { return m_registrar.unregisterSMAppService(); }

QString XPCWrapper::getServiceCurrentStatusMessage() const { return m_registrar.statusMessage(); }

void XPCWrapper::registerToXPC()
{
    qCDebug(lcMedia, "%s - the audio relay client is not part of this build", "registerToXPC");
}

void XPCWrapper::unregisterToXPC()
{
    qCDebug(lcMedia, "%s - the audio relay client is not part of this build", "unregisterToXPC");
}

void XPCWrapper::notifyMessage(const QString &message)
{
    qCDebug(lcMedia, "%s - say: %s", "notifyMessage", qPrintable(message));
}
