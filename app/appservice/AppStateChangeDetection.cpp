/*
 * Forwards the sleep and wake signals of PowerEvents to a single receiver. The first
 * detectAppStateChange connects the signals and starts the events; later calls only swap the
 * receiver, and a null one silences both slots.
 */
#include "AppStateChangeDetection.h"

#include "MacAppServiceOC.h"
#include "system/PowerEvents.h"

AppStateChangeDetection *AppStateChangeDetection::sharedInstance()
{
    static AppStateChangeDetection *detector = new AppStateChangeDetection;
    return detector;
}

void AppStateChangeDetection::detectAppStateChange(MacAppServiceOC *receiver)
{
    // Not owned: the receiver must stay alive until another one, or null, replaces it.
    m_receiver = receiver;
    if (m_observing)
        return;
    m_observing = true;
    PowerEvents *events = PowerEvents::shared();
    connect(events, &PowerEvents::willSleep, this, &AppStateChangeDetection::receiveSleepNote);
    connect(events, &PowerEvents::didWake, this, &AppStateChangeDetection::receiveWakeNote);
    events->start();
}

void AppStateChangeDetection::receiveSleepNote()
{
    if (m_receiver)
        m_receiver->reportSleepWakeState(false);
}

void AppStateChangeDetection::receiveWakeNote()
{
    if (m_receiver)
        m_receiver->reportSleepWakeState(true);
}
