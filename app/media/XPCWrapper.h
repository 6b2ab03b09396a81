#pragma once

#include "DaemonRegistration.h"

#include <QString>


// The application's wrapper over the audio relay: the installation choice,
// the audio relay daemon's registration and its status text. The audio
// relay's own client calls (registerToXPC, notifyMessage) are logged until
// that client is part of the application.
class XPCWrapper
{
public:
    static XPCWrapper *sharedInstance();

    // The audio relay as a daemon: its service list, the program beside
    // this one and its socket.
    static ServiceDaemon serviceDaemon();

    // "virtual_installed" of <Documents>/Zolt/Zolt_Tevo/VirtualZirSettings.plist.
    bool isUserEnableVirtualInstall() const;

    bool registerSMAppService();
    bool unregisterSMAppService();
    QString getServiceCurrentStatusMessage() const;

    void registerToXPC();
    void unregisterToXPC();
    void notifyMessage(const QString &message);

private:
    XPCWrapper() = default;

    DaemonRegistrar m_registrar {&XPCWrapper::serviceDaemon};
};
