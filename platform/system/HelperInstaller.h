#pragma once

#include "ServiceRegistry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// An authorization for installing a privileged helper: the rights asked for,
// the flags they were asked with and the authority's token (empty until
// granted).
struct AuthorizationRef
{
    QStringList rights;
    quint32 flags = 0;
    QByteArray token;

    bool isGranted() const { return !token.isEmpty(); }
};

// The authority that grants the right to install the relays, and the
// installation ("bless") of a relay daemon. Calls block and may come from
// any thread.
class HelperInstaller
{
public:
    using Factory = HelperInstaller *(*)();
    virtual ~HelperInstaller();

    static HelperInstaller *shared();
    static void install(Factory factory);
    static void setOverride(HelperInstaller *backend);

    // The authority's answers.
    static constexpr int kSuccess = 0;
    static constexpr int kDenied = -60005;
    static constexpr int kCanceled = -60006;
    // Interaction allowed, extend rights, pre-authorize.
    static constexpr quint32 kInstallFlags = 19;
    static constexpr int kExternalFormSize = 32;
    static const QString &blessRight(); // "com.apple.ServiceManagement.blesshelper"

    // kSuccess with out granted, or the authority's refusal (out untouched).
    virtual int createAuthorization(const QStringList &rights, quint32 flags, AuthorizationRef *out) = 0;
    // The authorization's 32-byte external form; kSuccess, or a refusal for
    // an authorization that was never granted.
    virtual int externalForm(const AuthorizationRef &authorization, QByteArray *out) = 0;
    // Installs the daemon whose program ships beside the application and
    // starts it; false with the service management's error code and text.
    virtual bool bless(const ServiceDaemon &daemon, const AuthorizationRef &authorization, int *errorCode,
                       QString *error) = 0;
};
