#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Values the system stand-ins hand to their callers.

// A service's registration state with the system's service management.
enum class ServiceStatus {
    NotRegistered = 0,
    Enabled = 1,
    RequiresApproval = 2,
    NotFound = 3,
};

// Camera and microphone access, as the system answers it.
enum class MediaAuthorization {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

enum class MediaType { Video, Audio };

// Reachability flags of the system's reachability service.
namespace ReachabilityFlags {
constexpr quint32 TransientConnection = 0x1;
constexpr quint32 Reachable = 0x2;
constexpr quint32 ConnectionRequired = 0x4;
constexpr quint32 ConnectionOnTraffic = 0x8;
constexpr quint32 InterventionRequired = 0x10;
constexpr quint32 ConnectionOnDemand = 0x20;
constexpr quint32 IsDirect = 0x20000;
} // namespace ReachabilityFlags

// The network framework's interface types.
enum class InterfaceType {
    Other = 0,
    WiFi = 1,
    Cellular = 2,
    Wired = 3,
    Loopback = 4,
};

struct NetworkInterfaceInfo
{
    QString name;
    InterfaceType type = InterfaceType::Other;
    QStringList ipv4Addresses; // dotted, in the system's order
};

// One look at the machine's network.
struct NetworkSnapshot
{
    bool readable = true;        // false: the state could not be read
    quint32 flags = 0;           // ReachabilityFlags for 0.0.0.0
    bool satisfied = false;      // a usable path exists
    QString defaultInterface;    // the interface of the default route, empty without one
    QList<NetworkInterfaceInfo> interfaces; // the path's interfaces: up, not loopback
    QStringList gateways;        // default-route gateways
    QMap<QString, QStringList> ipv4ByInterface; // every interface's IPv4 addresses

    // The interface's last IPv4 address; empty without one.
    QString ipv4AddressOf(const QString &interfaceName) const;
};

struct RunningApplication
{
    QString bundleIdentifier;
    QString localizedName;
};

struct ProcessEntry
{
    qint64 pid = 0;
    QString executablePath;
};

struct OsVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

Q_DECLARE_METATYPE(NetworkSnapshot)
