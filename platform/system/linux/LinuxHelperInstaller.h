#pragma once

#include "system/HelperInstaller.h"

// The relays run as this user, so the authority grants without asking; its
// token is random. Blessing registers the daemon, whose program is the one
// beside the application, with the service registry, which starts it.
class LinuxHelperInstaller : public HelperInstaller
{
public:
    int createAuthorization(const QStringList &rights, quint32 flags, AuthorizationRef *out) override;
    int externalForm(const AuthorizationRef &authorization, QByteArray *out) override;
    bool bless(const ServiceDaemon &daemon, const AuthorizationRef &authorization, int *errorCode,
               QString *error) override;
};
