/*
 * Watches the kernel's IPv4 network setup and reads it on demand, each over its own NETLINK_ROUTE
 * socket. The lasting socket opened by start() only tells that something changed: its messages are
 * drained without being parsed and folded into one changed(). snapshot() opens a short-lived
 * socket, dumps links, addresses and routes one after the other, and joins them by interface
 * index. It therefore works without start(), and notifications cannot mix with the dump answers.
 */
#include "NetlinkNetworkState.h"

#include <QDebug>
#include <QFileInfo>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One recv takes one netlink datagram and drops what does not fit, so a whole part of a dump must
// fit in here.
constexpr int kBufferSize = 64 * 1024;

struct Link
{
    QString name;
    unsigned flags = 0;
    unsigned short type = 0;
};

// The order of the tests matters: Wi-Fi devices usually report ARPHRD_ETHER too, so sysfs is asked
// first. "wlan0" with a phy80211 entry gives WiFi, and only what is left over with an Ethernet
// type counts as Wired.
InterfaceType typeOf(const Link &link)
{
    if (link.type == ARPHRD_LOOPBACK || (link.flags & IFF_LOOPBACK))
        return InterfaceType::Loopback;
    const QString sys = QStringLiteral("/sys/class/net/") + link.name;
    if (QFileInfo::exists(sys + QStringLiteral("/wireless")) || QFileInfo::exists(sys + QStringLiteral("/phy80211")))
        return InterfaceType::WiFi;
    if (link.name.startsWith(QLatin1String("wwan")))
        return InterfaceType::Cellular;
    if (link.type == ARPHRD_ETHER)
        return InterfaceType::Wired;
    return InterfaceType::Other;
}

// Sends one dump request and hands every answer message to the handler.
template <typename Handler>
bool dump(int fd, quint16 type, unsigned char family, quint32 sequence, Handler handle)
{
    struct
    {
        nlmsghdr header;
        rtgenmsg body;
    } request {};
    // The length covers the header and body without the padding at the end: 16 + 1 = 17 bytes,
    // while the struct itself takes 20.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = family;
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0)
        return false;
    QByteArray buffer(kBufferSize, Qt::Uninitialized);
    // A dump may arrive in several datagrams with several messages each, so only NLMSG_DONE ends
    // it well. A receive timeout shows up as n < 0 and ends it with false.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        int left = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // The dumps of a snapshot share one socket; the sequence number keeps answers to
            // another request away from this handler.
            if (h->nlmsg_seq != sequence)
                continue;
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            handle(h);
        }
    }
}

// The data must hold four address bytes in network order, as IPv4 attributes do.
QString ipv4Text(const void *data)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, data, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

NetlinkNetworkState::NetlinkNetworkState(QObject *parent)
    : NetworkState(parent)
{
}

NetlinkNetworkState::~NetlinkNetworkState()
{
    // The notifier goes first, so it no longer watches the descriptor when that is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NetlinkNetworkState::start()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    // Only IPv4 address and route groups are joined, in step with the AF_INET dumps in snapshot().
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        qDebug("[system] cannot join the routing socket's groups: %s", std::strerror(errno));
        ::close(fd);
        return false;
    }
    // Set only once the bind has succeeded, so a failed start() can be tried again.
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    return true;
}

// Reads until the socket is empty, because the notifier would fire again for anything left.
// Messages cut off by the small buffer do no harm, since their content is not used.
void NetlinkNetworkState::onReadable()
{
    char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            any = true;
            continue;
        }
        // A full socket buffer lost messages: still a change.
        if (n < 0 && errno == ENOBUFS) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!any || m_changePending)
        return;
    // One report for a burst of kernel messages.
    m_changePending = true;
    // The flag is cleared before the signal, so a change that arrives while the slots run can
    // schedule another report. With this object as context, the call is dropped if the object is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_changePending = false;
        emit changed();
    });
}

NetworkSnapshot NetlinkNetworkState::snapshot()
{
    NetworkSnapshot s;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        s.readable = false;
        return s;
    }
    // This socket blocks, so without a limit a missing answer would hang the caller. The two
    // seconds apply to each recv, not to the whole snapshot.
    timeval timeout {2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    QMap<int, Link> links;
    // The map sorts by index; this list keeps the order in which the kernel named the links.
    QList<int> linkOrder;
    QMap<int, QStringList> addresses;
    QList<QPair<QString, int>> defaults; // gateway, interface index
    bool ok = dump(fd, RTM_GETLINK, AF_UNSPEC, 1, [&](nlmsghdr *h) {
        if (h->nlmsg_type != RTM_NEWLINK)
            return;
        auto *info = static_cast<ifinfomsg *>(NLMSG_DATA(h));
        Link link;
        link.flags = info->ifi_flags;
        link.type = info->ifi_type;
        int len = int(IFLA_PAYLOAD(h));
        for (rtattr *a = IFLA_RTA(info); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (a->rta_type == IFLA_IFNAME)
                link.name = QString::fromUtf8(static_cast<const char *>(RTA_DATA(a)));
        }
        links.insert(info->ifi_index, link);
        linkOrder << info->ifi_index;
    });
    // After a failed dump the remaining ones are skipped, and what was gathered so far is not put
    // into the snapshot.
    ok = ok && dump(fd, RTM_GETADDR, AF_INET, 2, [&](nlmsghdr *h) {
        if (h->nlmsg_type != RTM_NEWADDR)
            return;
        auto *info = static_cast<ifaddrmsg *>(NLMSG_DATA(h));
        QString local, address;
        int len = int(IFA_PAYLOAD(h));
        for (rtattr *a = IFA_RTA(info); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (a->rta_type == IFA_LOCAL)
                local = ipv4Text(RTA_DATA(a));
            else if (a->rta_type == IFA_ADDRESS)
                address = ipv4Text(RTA_DATA(a));
        }
        // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so the
        // local one is preferred when present.
        addresses[int(info->ifa_index)] << (local.isEmpty() ? address : local);
    });
    ok = ok && dump(fd, RTM_GETROUTE, AF_INET, 3, [&](nlmsghdr *h) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            return;
        auto *route = static_cast<rtmsg *>(NLMSG_DATA(h));
        // A destination length of 0 marks a default route. Other tables and route types such as
        // "unreachable" are left out, as they would make the network look reachable.
        if (route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN || route->rtm_type != RTN_UNICAST)
            return;
        QString gateway;
        int oif = 0;
        int len = int(RTM_PAYLOAD(h));
        for (rtattr *a = RTM_RTA(route); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (a->rta_type == RTA_GATEWAY)
                gateway = ipv4Text(RTA_DATA(a));
            else if (a->rta_type == RTA_OIF)
                std::memcpy(&oif, RTA_DATA(a), sizeof oif);
        }
        defaults << qMakePair(gateway, oif);
    });
    ::close(fd);
    if (!ok) {
        s.readable = false;
        return s;
    }
    // Each link gets an entry in ipv4ByInterface, even when it is down or has no address; the
    // interfaces list takes only links that are up and not loopback.
    for (int index : qAsConst(linkOrder)) {
        const Link &link = links[index];
        s.ipv4ByInterface.insert(link.name, addresses.value(index));
        const InterfaceType type = typeOf(link);
        if ((link.flags & IFF_UP) && type != InterfaceType::Loopback)
            s.interfaces << NetworkInterfaceInfo {link.name, type, addresses.value(index)};
    }
    // The default interface comes from the first route whose index has a known link name. A route
    // without a gateway, as through a tunnel, adds no gateway but can still name the interface:
    // ("", tun0) before (gateway, eth0) yields tun0 and one gateway.
    for (const auto &route : qAsConst(defaults)) {
        if (!route.first.isEmpty())
            s.gateways << route.first;
        if (s.defaultInterface.isEmpty())
            s.defaultInterface = links.value(route.second).name;
    }
    if (!defaults.isEmpty()) {
        s.flags = ReachabilityFlags::Reachable;
        s.satisfied = true;
    }
    return s;
}
