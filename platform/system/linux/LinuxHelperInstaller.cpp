/*
 * Issues authorizations filled with random token bytes, exports the token of a granted one, and
 * hands daemon registration on to the shared service registry.
 */
#include "LinuxHelperInstaller.h"

#include <QRandomGenerator>

int LinuxHelperInstaller::createAuthorization(const QStringList &rights, quint32 flags, AuthorizationRef *out)
{
    QByteArray token(kExternalFormSize, '\0');
    // fillRange counts 32-bit words, not bytes, hence the division by 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(token.data()), kExternalFormSize / 4);
    *out = AuthorizationRef {rights, flags, token};
    return kSuccess;
}

int LinuxHelperInstaller::externalForm(const AuthorizationRef &authorization, QByteArray *out)
{
    // A refusal leaves the caller's buffer untouched.
    if (!authorization.isGranted())
        return kDenied;
    *out = authorization.token;
    return kSuccess;
}

bool LinuxHelperInstaller::bless(const ServiceDaemon &daemon, const AuthorizationRef &, int *errorCode, QString *error)
{
    return ServiceRegistry::shared()->registerService(daemon, errorCode, error);
}
