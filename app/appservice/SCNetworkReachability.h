#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Reachability of one address (or host name) over the system's network
// state. didChange stands for the "SCNetworkReachabilityDidChange"
// notification: the posting wrapper and the new flags.
class SCNetworkReachability : public QObject
{
    Q_OBJECT
public:
    enum Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    // IPv4 address in host order.
    static std::unique_ptr<SCNetworkReachability> networkReachabilityForInternetAddress(quint32 address);
    static std::unique_ptr<SCNetworkReachability> networkReachabilityForInternet();  // 0.0.0.0
    static std::unique_ptr<SCNetworkReachability> networkReachabilityForLinkLocal(); // 169.254.0.0
    static std::unique_ptr<SCNetworkReachability> networkReachabilityForName(const QString &hostName);

    // False when the system's state cannot be read.
    bool getFlags(quint32 *flags) const;
    // Posts didChange on every change of the system's network; false when it cannot be watched.
    bool startNotifier();
    void stopNotifier();
    Status networkReachableForFlags(quint32 flags) const;
    static QString statusName(Status status);

    bool isLinkLocalInternetAddress() const { return m_linkLocal; }
    quint32 address() const { return m_address; }
    QString hostName() const { return m_hostName; }

signals:
    void didChange(SCNetworkReachability *reachability, quint32 flags);

private:
    SCNetworkReachability(quint32 address, const QString &hostName);

    quint32 m_address = 0;
    QString m_hostName;
    bool m_linkLocal = false;
    QMetaObject::Connection m_notifier;
};
