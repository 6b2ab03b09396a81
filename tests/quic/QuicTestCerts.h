#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Certificates for the loopback QUIC tests, made with openssl in a private
// folder: a CA, a server certificate for 127.0.0.1 and ::1 signed by it with
// a password-protected key, and a self-signed certificate nobody trusts.
class QuicTestCerts
{
public:
    static constexpr const char* KeyPassword = "9067";

    // False (with error()) when openssl is missing or fails.
    bool make();
    QString error() const { return m_error; }

    QString folder() const { return m_dir.path(); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString serverCert() const { return m_dir.filePath(QStringLiteral("server.crt")); }
    QString serverKey() const { return m_dir.filePath(QStringLiteral("server.key")); } // protected
    QString untrustedCert() const { return m_dir.filePath(QStringLiteral("untrusted.crt")); }
    QString untrustedKey() const { return m_dir.filePath(QStringLiteral("untrusted.key")); }
    // A folder holding the server certificate as "<name>.crt" with an
    // unprotected "<name>.key", for lookups by thumbprint.
    QString storeFolder() const { return m_dir.filePath(QStringLiteral("store")); }
    QByteArray serverSha256() const { return m_serverSha256; } // DER digest, 32 bytes
    QByteArray serverSha1Hex() const { return m_serverSha1Hex; } // 40 hex digits

private:
    bool openssl(const QStringList& args);

    QTemporaryDir m_dir;
    QString m_error;
    QByteArray m_serverSha256;
    QByteArray m_serverSha1Hex;
};
