#pragma once

#include "IpDeviceInfo.h"
#include "LogRateLimit.h"
#include "system/NetworkConfigurationManager.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class MacAppService;
class QNetworkDatagram;
class QTimer;
class QUdpSocket;

// Finds the maker's network cameras and speakerphones: a fixed probe
// broadcast to their port, their replies on ours, the supported models
// reported every five seconds as deviceClear() and one deviceFound() each.
// Follows the system's network changes with new sockets and changeIPNotify().
// Made on the GUI thread, where all of its work runs.
//
// The listen-only object (the camera hub's) only follows the network: it
// opens no sockets, since a socket sharing the reply port would take the
// replies sent to the scanning object (a datagram to one address goes to
// one of the sockets sharing its port).
class IfIpDeviceScanner : public QObject
{
    Q_OBJECT
public:
    LogRateLimit &datagramLog() { return m_datagramLog; } // tests set its clock
    // The model name a scan reply carries (its bytes up to a zero, within
    // their field); null when the datagram is no reply.
    static QString modelOf(const QByteArray &datagram);
    struct Ports
    {
        quint16 listen = 6010; // the devices' replies
        quint16 probe = 8000;  // the devices listen here
        QHostAddress broadcast = QHostAddress(QHostAddress::Broadcast);
    };
    // The machine's addresses, in the system's order.
    using AddressList = std::function<QList<QHostAddress>()>;
    // What the application takes from the machine; tests give their own.
    struct Seams
    {
        Ports ports;
        AddressList localAddresses; // empty: the machine's interfaces
        QString settingsPath;       // empty: plugin/VZir/rmreg.ini beside the executable
        bool watchNetwork = true;   // false: changes come only through the slots
    };

    static constexpr int kSlots = 8;
    static constexpr int kTickMs = 1000;
    static constexpr int kProbeTicks = 5;  // a probe every 5 ticks ...
    static constexpr int kReportTick = 2;  // ... and a report 2 ticks after it
    static constexpr int kReachabilityNotifyMs = 2000;

    explicit IfIpDeviceScanner(bool listenOnly);
    IfIpDeviceScanner(bool listenOnly, const Seams &seams);
    ~IfIpDeviceScanner() override;

    void startScan();
    void stopScan();
    void rebindSockets(bool closeOld);

    // The probe as it goes on the wire: 240 characters of Base64 text.
    static QString probe();
    static QString defaultSettingsPath();

    bool isListenOnly() const { return m_listenOnly; }
    bool isScanning() const;
    int tickCount() const { return m_tickCount; }
    QList<IpDeviceInfo> foundDevices() const { return m_found; }
    QUdpSocket *socketAt(int slot) const { return slot >= 0 && slot < kSlots ? m_sockets[slot] : nullptr; }
    int socketCount() const;

signals:
    void deviceFound(IpDeviceInfo ipZirInfo);
    void deviceClear();
    void changeIPNotify();

public slots:
    void processPendingDatagrams();
    void onTimeout();
    void onUpdateSocket();
    void onNetworkConfChanged(NetworkConfiguration config);
    void onOnlineStateChanged(bool isOnline);
    void onWifiStateChanged();

private:
    // "VZir/Enable" and "VAudio/Enable" of the settings file.
    struct Reporting
    {
        bool cameras = true;
        bool speakerphones = true;
    };

    void construct();
    QList<QHostAddress> localAddresses() const;
    // Sends the probe through every socket; with checked, a failed send is
    // logged and the sockets are made anew.
    void sendProbe(bool checked);
    Reporting readReporting() const;
    void take(const QNetworkDatagram &datagram, const Reporting &reporting);

    const bool m_listenOnly;
    Seams m_seams;
    MacAppService *m_appService = nullptr;
    QUdpSocket *m_sockets[kSlots] = {};
    QString m_probe;
    QTimer *m_scanTimer = nullptr;
    int m_tickCount = 0;
    QList<IpDeviceInfo> m_found;
    // Any host may answer a scan: the answers' lines are budgeted.
    LogRateLimit m_datagramLog;
};
