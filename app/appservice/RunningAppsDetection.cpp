/*
 * Matches the running applications against a list of bundle identifiers and tells one receiver the
 * outcome. The list is read from the settings once, at construction, and detectBlackListApps sets
 * the receiver and starts the observation.
 */
#include "RunningAppsDetection.h"

#include "IniKeys.h"
#include "IniSettings.h"
#include "MacAppServiceOC.h"
#include "system/RunningApplications.h"

RunningAppsDetection *RunningAppsDetection::sharedInstance()
{
    static RunningAppsDetection *detector = new RunningAppsDetection;
    return detector;
}

RunningAppsDetection::RunningAppsDetection()
{
    const QString setting = IniSettings()
                                .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                       IniKeys::SettingInfo::BlackApps, IniKeys::SettingInfo::BlackAppsDefault)
                                .toString();
    // "a, b,,c" gives "a", "b" and "c": empty parts are dropped and blanks trimmed, as the later
    // match is exact.
    for (const QString &id : setting.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_blackApps << id.trimmed();
}

void RunningAppsDetection::detectBlackListApps(MacAppServiceOC *receiver)
{
    m_receiver = receiver;
    RunningApplications *apps = RunningApplications::shared();
    // Connects once only; a second connection would report each change twice. Later calls just
    // replace the receiver.
    if (!m_observing) {
        m_observing = true;
        apps->start();
        connect(apps, &RunningApplications::applicationsChanged, this, &RunningAppsDetection::runningApplicationsChanged);
    }
    // Gives the receiver the present state without waiting for a change.
    runningApplicationsChanged();
}

void RunningAppsDetection::runningApplicationsChanged()
{
    bool running = false;
    QStringList names;
    for (const RunningApplication &app : RunningApplications::shared()->applications()) {
        if (m_blackApps.contains(app.bundleIdentifier)) {
            running = true;
            names << app.localizedName;
        }
    }
    // With no match the receiver still gets a report, false with an empty name list, so it can
    // clear an earlier one.
    if (m_receiver)
        m_receiver->reportBlackApps(running, names.join(QStringLiteral(", ")));
}
