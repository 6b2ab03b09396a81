/*
 * Gives callers a thin facade over the shared MacAppServiceOC: plain requests are passed straight
 * through. The starting calls also wire the service's signals to the given object and then hand
 * the service to a detector, which reports back through it. Because the service is shared, facades
 * connected to the same signal all hear the same report.
 */
#include "MacAppService.h"

#include "AppStateChangeDetection.h"
#include "MacAppServiceOC.h"
#include "MacReachability.h"
#include "RunningAppsDetection.h"

MacAppService::MacAppService(QObject *parent)
    : QObject(parent)
{
    MacAppServiceOC::shared();
}

void MacAppService::redirectLogToTxt(bool enable) { MacAppServiceOC::shared()->redirectLogToTxt(enable); }

void MacAppService::showApplication(bool show) { MacAppServiceOC::shared()->showApplication(show); }

bool MacAppService::isOptionKeyPressed() { return MacAppServiceOC::shared()->isOptionKeyPressed(); }

void MacAppService::disableAppNap() { MacAppServiceOC::shared()->disableAppNap(); }

void MacAppService::requestMediaPermissions() { MacAppServiceOC::shared()->requestMediaPermissions(); }

void MacAppService::showTestWindows() { MacAppServiceOC::shared()->showTestWindows(); }

void MacAppService::setLoginItem(bool add) { MacAppServiceOC::shared()->setLoginItem(add); }

float MacAppService::getCPULoading() { return MacAppServiceOC::shared()->getCPULoading(); }

QString MacAppService::defaultBrowserName(const QString &url) { return MacAppServiceOC::shared()->defaultBrowserName(url); }

bool MacAppService::isOSVersionAtLeast(int major, int minor, int patch)
{
    return MacAppServiceOC::shared()->isOSVersionAtLeast(major, minor, patch);
}

void MacAppService::startDetectingBlackApps(MacAppService *facade)
{
    MacAppServiceOC *service = MacAppServiceOC::shared();
    // Without a facade the detector still starts, but nothing new is connected. The unique
    // connection keeps a repeated start with the same facade from delivering each report twice.
    if (facade)
        connect(service, &MacAppServiceOC::updateBlackApps, facade, &MacAppService::updateBlackApps, Qt::UniqueConnection);
    RunningAppsDetection::sharedInstance()->detectBlackListApps(service);
}

void MacAppService::startDetectingSleepWake(MacAppService *facade)
{
    MacAppServiceOC *service = MacAppServiceOC::shared();
    if (facade)
        connect(service, &MacAppServiceOC::updateSleepWakeState, facade, &MacAppService::updateSleepWakeState,
                Qt::UniqueConnection);
    AppStateChangeDetection::sharedInstance()->detectAppStateChange(service);
}

// The receiver is a plain QObject, so its slot is looked up by name at run time; a class without
// onUpdateNetStateChanged() would still compile but not be connected.
void MacAppService::startListeningNetwork(QObject *receiver)
{
    MacAppServiceOC *service = MacAppServiceOC::shared();
    // Connected first, so the receiver also gets the report made at the start.
    if (receiver)
        QObject::connect(service, SIGNAL(updateNetStateChanged()), receiver, SLOT(onUpdateNetStateChanged()),
                         Qt::UniqueConnection);
    MacReachability::sharedInstance()->startListeningNetwork(service);
}

// Lets a facade itself be the receiver of startListeningNetwork(), passing the service's report on
// as its own signal.
void MacAppService::onUpdateNetStateChanged() { emit notifyNetStateChanged(); }
