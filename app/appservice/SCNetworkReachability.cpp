/*
 * Turns the shared network state's flags into a reachability status for one address or host name.
 * The factories fix the target, startNotifier forwards each readable change as didChange, and
 * networkReachableForFlags judges the flags.
 */
#include "SCNetworkReachability.h"

#include "system/NetworkState.h"

namespace {
constexpr quint32 kLinkLocal = 0xA9FE0000; // 169.254.0.0
} // namespace

SCNetworkReachability::SCNetworkReachability(quint32 address, const QString &hostName)
    : m_address(address)
    , m_hostName(hostName)
    , m_linkLocal(hostName.isEmpty() && address == kLinkLocal)
{
}

std::unique_ptr<SCNetworkReachability> SCNetworkReachability::networkReachabilityForInternetAddress(quint32 address)
{
    return std::unique_ptr<SCNetworkReachability>(new SCNetworkReachability(address, QString()));
}

std::unique_ptr<SCNetworkReachability> SCNetworkReachability::networkReachabilityForInternet()
{
    return networkReachabilityForInternetAddress(0);
}

std::unique_ptr<SCNetworkReachability> SCNetworkReachability::networkReachabilityForLinkLocal()
{
    return networkReachabilityForInternetAddress(kLinkLocal);
}

std::unique_ptr<SCNetworkReachability> SCNetworkReachability::networkReachabilityForName(const QString &hostName)
{
    // An empty name yields no object, so callers must test the result.
    if (hostName.isEmpty())
        return nullptr;
    return std::unique_ptr<SCNetworkReachability>(new SCNetworkReachability(0, hostName));
}

bool SCNetworkReachability::getFlags(quint32 *flags) const
{
    const NetworkSnapshot snapshot = NetworkState::shared()->snapshot();
    // On failure the caller's value is left untouched.
    if (!snapshot.readable)
        return false;
    *flags = snapshot.flags;
    return true;
}

bool SCNetworkReachability::startNotifier()
{
    NetworkState *state = NetworkState::shared();
    if (!state->start())
        return false;
    // A repeated start keeps the existing connection, so each change is posted once.
    if (!m_notifier) {
        m_notifier = connect(state, &NetworkState::changed, this, [this] {
            quint32 flags = 0;
            // A change whose state cannot be read is dropped without a signal.
            if (getFlags(&flags))
                emit didChange(this, flags);
        });
    }
    return true;
}

void SCNetworkReachability::stopNotifier()
{
    disconnect(m_notifier);
    // The emptied connection tests false, which lets a later startNotifier connect again. The
    // shared network state itself is not stopped.
    m_notifier = {};
}

SCNetworkReachability::Status SCNetworkReachability::networkReachableForFlags(quint32 flags) const
{
    using namespace ReachabilityFlags;
    // Link-local needs a direct route as well as Reachable; the connection flags play no part.
    if (m_linkLocal)
        return (flags & Reachable) && (flags & IsDirect) ? ReachableViaWiFi : NotReachable;
    if (!(flags & Reachable))
        return NotReachable;
    if (!(flags & ConnectionRequired))
        return ReachableViaWiFi;
    // A connection that must first be made still counts if it comes up by itself. Reachable,
    // ConnectionRequired and ConnectionOnDemand together give Wi-Fi; add InterventionRequired and
    // the result is NotReachable.
    if ((flags & (ConnectionOnTraffic | ConnectionOnDemand)) && !(flags & InterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}

QString SCNetworkReachability::statusName(Status status)
{
    switch (status) {
    case NotReachable: return QStringLiteral("Not Reachable");
    case ReachableViaWiFi: return QStringLiteral("Reachable Via Wi-Fi");
    case ReachableViaWWAN: return QStringLiteral("Reachable Via WWAN");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}
