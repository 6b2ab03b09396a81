/*
 * Passes media permission states to a handler and keeps the RTSP assistant's launch agent in line
 * with the shared settings. A permission request ends in updateAuthorizationStatus, which reads
 * both states afresh. Separately, a timer runs checkRTSPAssistant, which unloads the agent when
 * neither setting needs it and otherwise looks for the assistant's process, reloading the agent if
 * it is not found.
 */
#include "AuthorizationObserver.h"

#include "AppBundle.h"
#include "LogCategories.h"
#include "PlistReader.h"
#include "TestStorageBridge.h"
#include "system/ProcessServices.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {
constexpr int kWatchdogMessageType = 3;
} // namespace

AuthorizationObserver::AuthorizationObserver(QObject *parent)
    : QObject(parent)
{
}

AuthorizationObserver *AuthorizationObserver::sharedInstance()
{
    static AuthorizationObserver *observer = new AuthorizationObserver;
    return observer;
}

void AuthorizationObserver::startObserving()
{
    checkAndRequestAccessForMediaType(MediaType::Video);
    checkAndRequestAccessForMediaType(MediaType::Audio);
}

void AuthorizationObserver::checkAndRequestAccessForMediaType(MediaType type)
{
    // The answer may come after the observer is gone, so the guard is tested both on arrival and
    // when the queued call runs. Queuing moves the update to the observer's own thread. The
    // granted flag is ignored because the update asks for the states itself.
    QPointer<AuthorizationObserver> self(this);
    ProcessServices::shared()->requestMediaAccess(type, [self](bool) {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self] { if (self) self->updateAuthorizationStatus(); },
                                      Qt::QueuedConnection);
    });
}

void AuthorizationObserver::updateAuthorizationStatus()
{
    if (!m_handler)
        return;
    ProcessServices *services = ProcessServices::shared();
    m_handler(int(services->mediaAuthorization(MediaType::Video)), int(services->mediaAuthorization(MediaType::Audio)));
}

LaunchAgentJob AuthorizationObserver::rtspAssistantJob()
{
    return LaunchAgents::jobForLabel(LaunchAgents::rtspAssistantLabel());
}

void AuthorizationObserver::loadRTSPAssistant()
{
    qCDebug(lcShell, "launchctl load %s", qPrintable(rtspAssistantJob().plistPath));
    LaunchAgents::shared()->load(rtspAssistantJob());
}

void AuthorizationObserver::unloadRTSPAssistant()
{
    qCDebug(lcShell, "launchctl unload %s", qPrintable(rtspAssistantJob().plistPath));
    LaunchAgents::shared()->unload(rtspAssistantJob());
}

void AuthorizationObserver::startListeningRTSPAssistantState()
{
    // The timer doubles as the started flag, so a second call changes nothing. The first check
    // comes one interval after the start, not at once.
    if (m_processCheckTimer)
        return;
    m_processCheckTimer = new QTimer(this);
    m_processCheckTimer->setInterval(kCheckMs);
    connect(m_processCheckTimer, &QTimer::timeout, this, &AuthorizationObserver::checkRTSPAssistant);
    m_processCheckTimer->start();
}

void AuthorizationObserver::checkRTSPAssistant()
{
    // The single RTSP source needs the assistant as much as the smart director does.
    if (!isSmartDirectorEnable() && !isRtspEnable()) {
        // Repeated on each pass while both settings are off, so an agent loaded in the meantime is
        // unloaded again.
        unloadRTSPAssistant();
        return;
    }
    // The executable's full path: another build's assistant does not count.
    const QString program = rtspAssistantJob().program;
    // canonicalFilePath resolves symbolic links but returns an empty string for a file that does
    // not exist; the unresolved path is used then.
    const QString resolved = QFileInfo(program).canonicalFilePath();
    if (isProcessRunningWithName(resolved.isEmpty() ? program : resolved))
        return;
    TestStorageBridge::instance().addMessage(kWatchdogMessageType, QStringLiteral("RTSP checker"),
                                             QStringLiteral("RTSP is not running"));
    // The unload goes first and the load follows after the delay, 2000 ms by default, which ends
    // well before the next pass at 10000 ms. Passing this as the context drops the pending load if
    // the observer is destroyed.
    unloadRTSPAssistant();
    QTimer::singleShot(m_reloadDelayMs, this, [] { loadRTSPAssistant(); });
}

bool AuthorizationObserver::isProcessRunningWithName(const QString &name)
{
    const QList<ProcessEntry> processes = ProcessServices::shared()->processes();
    // A substring match, so callers pass a full path to tell programs with similar names apart.
    for (int i = processes.size() - 1; i >= 0; --i) {
        if (processes.at(i).executablePath.contains(name))
            return true;
    }
    return false;
}

QString AuthorizationObserver::getProcessNameForPID(qint64 pid)
{
    for (const ProcessEntry &entry : ProcessServices::shared()->processes()) {
        if (entry.pid == pid)
            return entry.executablePath;
    }
    return QString();
}

bool AuthorizationObserver::isSmartDirectorEnable()
{
    return PlistReader::boolValue(AppBundle::sharedSettingsPath(),
                                  {QStringLiteral("smart_director_setting"), QStringLiteral("smart_director_enable")});
}

bool AuthorizationObserver::isRtspEnable()
{
    return PlistReader::boolValue(AppBundle::sharedSettingsPath(), {QStringLiteral("rtsp_enable")});
}
