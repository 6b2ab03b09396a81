#pragma once

// Application packages as the download host serves them: an installation
// tree (bin/ and Resources/), packed with `tar -cjf`, signed with an Ed25519
// key the test makes, and a description of a tree to compare trees by.

#include "TestFiles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <unistd.h>

namespace AppPackages {

// One Ed25519 key pair; signs like the maker's build does.
class SigningKey
{
public:
    SigningKey()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
            EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    bool isValid() const { return key != nullptr; }

    // The public key as a PEM "PUBLIC KEY" block.
    QByteArray publicPem() const
    {
        BIO *bio = BIO_new(BIO_s_mem());
        QByteArray pem;
        if (bio && PEM_write_bio_PUBKEY(bio, key) == 1) {
            char *data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            pem = QByteArray(data, int(n));
        }
        BIO_free(bio);
        return pem;
    }

    // The 64 signature bytes over the message.
    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(64, '\0');
        size_t size = size_t(signature.size());
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1
                        && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &size,
                                          reinterpret_cast<const unsigned char *>(message.constData()),
                                          size_t(message.size()))
                               == 1;
        EVP_MD_CTX_free(ctx);
        return ok ? signature.left(int(size)) : QByteArray();
    }

    bool installInto(const QString &prefix) const
    {
        QDir().mkpath(prefix + QStringLiteral("/Resources/etc"));
        QFile f(prefix + QStringLiteral("/Resources/etc/update-signing.pub"));
        return f.open(QIODevice::WriteOnly) && f.write(publicPem()) > 0;
    }

private:
    EVP_PKEY *key = nullptr;
};

using TestFiles::readFile;
using TestFiles::writeFile;

// A small installation of the version: a program, a library beside it, a
// link between them and the resources with the version file.
inline bool makeTree(const QString &root, const QString &version)
{
    const QByteArray program = "#!/bin/sh\necho Orbicon " + version.toLatin1() + "\n";
    return writeFile(root + QStringLiteral("/bin/Orbicon"), program, true)
           && writeFile(root + QStringLiteral("/bin/liborbicon_x.so.1"), QByteArray(4000, char(version.size())) + version.toLatin1())
           && QFile::link(QStringLiteral("liborbicon_x.so.1"), root + QStringLiteral("/bin/liborbicon_x.so"))
           && writeFile(root + QStringLiteral("/Resources/Version.ini"),
                        "[VERSION]\nUI_TAG_STRING=" + version.toLatin1() + "\n")
           && writeFile(root + QStringLiteral("/Resources/etc/docroot/index.html"), "<html>" + version.toLatin1() + "</html>\n");
}

// Runs tar with the arguments in dir; the archive's bytes, empty when it failed.
inline QByteArray tarIn(const QString &dir, const QStringList &arguments, const QString &archive)
{
    QProcess tar;
    tar.setWorkingDirectory(dir);
    tar.start(QStringLiteral("/usr/bin/tar"), arguments);
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return QByteArray();
    return readFile(QDir(dir).filePath(archive));
}

// `tar -cjf` of the tree's bin/ and Resources/ (and any further members).
inline QByteArray pack(const QString &root, const QStringList &extra = {})
{
    return tarIn(root, QStringList{QStringLiteral("-cjf"), QStringLiteral("../package.tar.bz2"), QStringLiteral("bin"),
                                   QStringLiteral("Resources")}
                           + extra,
                 QStringLiteral("../package.tar.bz2"));
}

// One line per entry below root, sorted: kind, path, mode and content (or
// link target), so two trees with the same lines hold the same bytes.
inline QStringList describe(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = path.mid(root.size() + 1);
        if (info.isSymLink())
        {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            lines << QStringLiteral("l %1 -> %2").arg(rel, QString::fromLocal8Bit(target, n < 0 ? 0 : int(n)));
        }
        else if (info.isDir())
            lines << QStringLiteral("d ") + rel;
        else
            lines << QStringLiteral("f %1 %2 %3")
                         .arg(rel)
                         .arg(int(info.permissions()), 0, 16)
                         .arg(QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex()));
    }
    lines.sort();
    return lines;
}

} // namespace AppPackages
