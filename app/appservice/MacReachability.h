#pragma once

#include "SCNetworkReachability.h"

#include <QObject>
#include <QString>

#include <memory>

class MacAppServiceOC;
class QTimer;

// Reports changes of Internet reachability, and of the watched interface's
// IPv4 address (polled every 8 s), to the services object. Lives on the GUI
// thread.
class MacReachability : public QObject
{
    Q_OBJECT
public:
    static MacReachability *sharedInstance();
    static constexpr int kPollMs = 8000;

    void startListeningNetwork(MacAppServiceOC *receiver);
    // The watched interface's IPv4 address (the last one), "error" without one.
    // The interface is the "networkInterface" setting, else the default route's.
    QString getIPAddress();
    void internetReachabilityDidChange(SCNetworkReachability *reachability, quint32 flags);

    SCNetworkReachability *internetReachability() const { return m_internet.get(); }
    void setInternetReachability(std::unique_ptr<SCNetworkReachability> reachability);
    QTimer *pollTimer() const { return m_timer; }

public slots:
    // One tick of the polling timer.
    void onPollTimer();

private:
    MacReachability() = default;

    MacAppServiceOC *m_receiver = nullptr;
    QTimer *m_timer = nullptr;
    QString m_lastAddress;
    std::unique_ptr<SCNetworkReachability> m_internet;
};
