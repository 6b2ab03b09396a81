#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// One network configuration: an interface with the kind of link it is on.
struct NetworkConfiguration
{
    enum BearerType { BearerUnknown = 0, BearerEthernet = 1, BearerWLAN = 2, BearerCellular = 3 };
    enum StateFlag { Undefined = 0x0, Defined = 0x2, Discovered = 0x6, Active = 0xe };
    enum Type { InternetAccessPoint = 0 };
    enum Purpose { UnknownPurpose = 0 };

    QString name;
    BearerType bearerType = BearerUnknown;
    int state = Undefined;
    int type = InternetAccessPoint;
    int purpose = UnknownPurpose;

    QString bearerTypeName() const;
};

Q_DECLARE_METATYPE(NetworkConfiguration)

// The system's network configurations and whether it is online. The
// signals come on the GUI thread, after the change.
class NetworkConfigurationManager : public QObject
{
    Q_OBJECT
public:
    using Factory = NetworkConfigurationManager *(*)();
    explicit NetworkConfigurationManager(QObject *parent = nullptr);
    ~NetworkConfigurationManager() override;

    static NetworkConfigurationManager *shared();
    static void install(Factory factory);
    static void setOverride(NetworkConfigurationManager *backend);

signals:
    void configurationAdded(NetworkConfiguration config);
    void configurationChanged(NetworkConfiguration config);
    void configurationRemoved(NetworkConfiguration config);
    void onlineStateChanged(bool isOnline);
};
