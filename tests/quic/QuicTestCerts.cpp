/*
 * Runs the openssl program step by step in a temporary folder to produce the keys and
 * certificates, then hashes the server certificate and copies it with its plain key into the store
 * folder. Each step reads files an earlier one wrote, so the first failure ends make(). The path
 * getters only name files, which exist once make() has succeeded and vanish with the object.
 */
#include "QuicTestCerts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

bool QuicTestCerts::openssl(const QStringList& args)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("openssl not found");
        return false;
    }
    QProcess p;
    // The steps name their files without a path, so they must run inside the temporary folder.
    p.setWorkingDirectory(m_dir.path());
    p.start(program, args);
    // A program that fails to start also lands here, because waitForFinished() then returns false.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

bool QuicTestCerts::make()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Signing the request takes the subject alternative names from this file, so it has to be on
    // disk before the openssl steps.
    QFile ext(m_dir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1,IP:::1\n") < 0)
        return false;
    ext.close();
    const QString pass = QStringLiteral("pass:") + QLatin1String(KeyPassword);
    const QStringList ec {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1")};
    // plain.key and server.key hold the same key, the second encrypted with the password, so
    // server.crt matches both. The untrusted certificate repeats the server's subject and
    // addresses, which leaves its signer as the reason to reject it.
    if (!openssl(QStringList {"req", "-x509"} + ec
                 + QStringList {"-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Test CA",
                                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign"})
        || !openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "plain.key"})
        || !openssl({"pkcs8", "-topk8", "-in", "plain.key", "-out", "server.key", "-v2", "aes-256-cbc", "-passout", pass})
        || !openssl({"req", "-new", "-key", "plain.key", "-subj", "/CN=HALO80", "-out", "server.csr"})
        || !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                     "-days", "2", "-extfile", "server.ext", "-out", "server.crt"})
        || !openssl({"x509", "-in", "server.crt", "-outform", "DER", "-out", "server.der"})
        || !openssl(QStringList {"req", "-x509"} + ec
                    + QStringList {"-nodes", "-keyout", "untrusted.key", "-out", "untrusted.crt", "-days", "2",
                                   "-subj", "/CN=HALO80", "-addext", "subjectAltName=IP:127.0.0.1,IP:::1"}))
        return false;
    QFile der(m_dir.filePath(QStringLiteral("server.der")));
    if (!der.open(QIODevice::ReadOnly))
        return false;
    // Thumbprints are taken over the DER form; hashing the PEM text of server.crt would give other
    // values.
    const QByteArray derBytes = der.readAll();
    m_serverSha256 = QCryptographicHash::hash(derBytes, QCryptographicHash::Sha256);
    m_serverSha1Hex = QCryptographicHash::hash(derBytes, QCryptographicHash::Sha1).toHex();
    QDir().mkpath(storeFolder());
    // QFile::copy() never overwrites, so a second make() on the same object returns false here.
    return QFile::copy(serverCert(), storeFolder() + QStringLiteral("/halo80.crt"))
           && QFile::copy(m_dir.filePath(QStringLiteral("plain.key")), storeFolder() + QStringLiteral("/halo80.key"));
}
