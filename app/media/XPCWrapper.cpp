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

bool XPCWrapper::registerSMAppService()
{
    QString message;
    const bool registered = DaemonRegistration::registerDaemon(serviceDaemon(), "registerSMAppService", &message);
    if (!message.isEmpty()) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_statusMessage = message;
    }
    return registered;
}

bool XPCWrapper::unregisterSMAppService()
{
    QString message;
    const bool done = DaemonRegistration::unregisterDaemon(serviceDaemon(), "unregisterSMAppService", &message);
    if (!message.isEmpty()) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_statusMessage = message;
    }
    return done;
}

QString XPCWrapper::getServiceCurrentStatusMessage() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_statusMessage;
}

void XPCWrapper::registerToXPC()
{
    qCDebug(lcMedia, "%s - the audio relay client is not part of this build", "registerToXPC");
}

void XPCWrapper::notifyMessage(const QString &message)
{
    qCDebug(lcMedia, "%s - say: %s", "notifyMessage", qPrintable(message));
}
