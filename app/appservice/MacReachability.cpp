/*
 * Watches the network in two ways and turns both into one report. The notifier of
 * SCNetworkReachability signals flag changes, while the poll timer notices a new IPv4 address;
 * both end in internetReachabilityDidChange(), which tells the receiver and logs the status.
 * startListeningNetwork() has to run first, as it sets the receiver, the reachability object and
 * the timer.
 */
#include "MacReachability.h"

#include "IniKeys.h"
#include "IniSettings.h"
#include "LogCategories.h"
#include "MacAppServiceOC.h"
#include "system/NetworkState.h"

#include <QTimer>

MacReachability *MacReachability::sharedInstance()
{
    static MacReachability *detector = new MacReachability;
    return detector;
}

void MacReachability::setInternetReachability(std::unique_ptr<SCNetworkReachability> reachability)
{
    if (m_internet)
        m_internet->stopNotifier();
    // Assigning destroys the previous object and with it its connection, so only the new one can
    // deliver changes.
    m_internet = std::move(reachability);
    if (m_internet)
        connect(m_internet.get(), &SCNetworkReachability::didChange, this, &MacReachability::internetReachabilityDidChange);
}

void MacReachability::startListeningNetwork(MacAppServiceOC *receiver)
{
    m_receiver = receiver;
    setInternetReachability(SCNetworkReachability::networkReachabilityForInternet());
    quint32 flags = 0;
    // Reports the current state once at the start, without waiting for a change.
    if (m_internet->getFlags(&flags))
        internetReachabilityDidChange(m_internet.get(), flags);
    m_internet->startNotifier();
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kPollMs);
        connect(m_timer, &QTimer::timeout, this, &MacReachability::onPollTimer);
        m_timer->start();
    }
}

void MacReachability::onPollTimer()
{
    const QString address = getIPAddress();
    if (address == m_lastAddress)
        return;
    m_lastAddress = address;
    quint32 flags = 0;
    if (m_internet && m_internet->getFlags(&flags))
        internetReachabilityDidChange(m_internet.get(), flags);
}

QString MacReachability::getIPAddress()
{
    const NetworkSnapshot snapshot = NetworkState::shared()->snapshot();
    if (!snapshot.readable)
        return QStringLiteral("error");
    QString name = IniSettings().value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting,
                                       IniKeys::SettingInfo::NetworkInterface).toString();
    if (name.isEmpty())
        name = snapshot.defaultInterface;
    const QString address = snapshot.ipv4AddressOf(name);
    return address.isEmpty() ? QStringLiteral("error") : address;
}

void MacReachability::internetReachabilityDidChange(SCNetworkReachability *reachability, quint32 flags)
{
    const SCNetworkReachability::Status status = reachability->networkReachableForFlags(flags);
    if (m_receiver)
        m_receiver->reportNetStateChanged();
    qCDebug(lcShell, "SCNetwork receive internet changed: %s", qPrintable(SCNetworkReachability::statusName(status)));
}
