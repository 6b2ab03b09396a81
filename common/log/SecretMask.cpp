#include "SecretMask.h"

#include <QRegularExpression>

namespace SecretMask {

QString hidden() { return QStringLiteral("****"); }

QString mask(const QString &secret) { return secret.isEmpty() ? secret : hidden(); }

QString maskSecrets(const QString &text)
{
    // A field name that names a secret, an optional closing quote, ":" or "=",
    // then the value up to the next separator.
    static const QRegularExpression field(
        QStringLiteral(R"((\b[A-Za-z0-9_]*(?:password|passwd|pwd|passphrase|passcode|secret|token|)"
                       R"(accesscode|access_code|paircode|pair_code|pairingcode|pairing_code|pair4code|)"
                       R"(apikey|api_key|privatekey|private_key|authkey|auth_key|vntid|pcid)[A-Za-z0-9_]*)"
                       R"(["']?\s*[:=]\s*["']?))"
                       R"(([^\s"',&;|}]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // The server's connect-by-pair answer carries its access code after the
    // first "!".
    static const QRegularExpression pairCode(QStringLiteral("(OrbiconConnectToVNTByPair!)[^!\\s\"]*"));
    const bool hasField = text.contains(field);
    const bool hasPairCode = text.contains(QLatin1String("OrbiconConnectToVNTByPair!"));
    if (!hasField && !hasPairCode)
        return text;
    QString out = text;
    if (hasField)
        out.replace(field, QStringLiteral("\\1") + hidden());
    if (hasPairCode)
        out.replace(pairCode, QStringLiteral("\\1") + hidden());
    return out;
}

QString maskAddressCredentials(const QString &text)
{
    static const QRegularExpression credentials(QStringLiteral("(rtsps?://)[^/@\\s]*@"));
    QString out = text;
    out.replace(credentials, QStringLiteral("\\1") + hidden() + QLatin1Char('@'));
    return maskSecrets(out);
}

} // namespace SecretMask
