/*
 * Answers authorization and install requests with results set beforehand. Each call is logged
 * before its outcome is decided, so refused calls appear as well. The status, the bless script and
 * the grant counter share one mutex.
 */
#include "SimHelperInstaller.h"

int SimHelperInstaller::createAuthorization(const QStringList &rights, quint32 flags, AuthorizationRef *out)
{
    log.add(QStringLiteral("authorize %1 flags %2").arg(rights.join(QLatin1Char(',')), QString::number(flags)));
    std::lock_guard<std::mutex> g(m_mutex);
    // A refusal leaves *out untouched and uses up no grant number.
    if (m_status != kSuccess)
        return m_status;
    QByteArray token(kExternalFormSize, '\0');
    const quint32 n = ++m_granted;
    // Each grant shifts the pattern by 31: the first token starts with bytes 31, 32, 33, the
    // second with 62, 63, 64.
    for (int i = 0; i < kExternalFormSize; ++i)
        token[i] = char((n * 31 + quint32(i)) & 0xff);
    *out = AuthorizationRef {rights, flags, token};
    return kSuccess;
}

int SimHelperInstaller::externalForm(const AuthorizationRef &authorization, QByteArray *out)
{
    log.add(QStringLiteral("externalForm"));
    if (!authorization.isGranted())
        return kDenied;
    *out = authorization.token;
    return kSuccess;
}

bool SimHelperInstaller::bless(const ServiceDaemon &daemon, const AuthorizationRef &, int *errorCode, QString *error)
{
    log.add(QStringLiteral("bless %1 %2").arg(daemon.plistName, daemon.program));
    int code = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // An empty script means success. With {5, 0} the first call fails with 5, and the 0 then
        // stays for all later calls.
        if (!m_bless.isEmpty())
            code = m_bless.size() > 1 ? m_bless.takeFirst() : m_bless.first();
    }
    // Success writes neither output; a failure writes both, so the caller must pass valid
    // pointers.
    if (code == 0)
        return true;
    *errorCode = code;
    *error = QStringLiteral("scripted bless error %1").arg(code);
    return false;
}

void SimHelperInstaller::setAuthorizationStatus(int status)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_status = status;
}

void SimHelperInstaller::scriptBless(const QList<int> &errorCodes)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_bless = errorCodes;
}
