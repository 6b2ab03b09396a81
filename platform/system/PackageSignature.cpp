/*
 * Verifies a detached Ed25519 signature over a whole package with OpenSSL. The key is loaded
 * first, then the signature, then the package is mapped and checked in one call. Each failure
 * passes its reason through fail(), which returns false; success clears the error text. The small
 * deleters let unique_ptr release the OpenSSL objects on every return path.
 */
#include "PackageSignature.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, KeyFree> readPublicKey(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("no signing key at ") + path);
        return nullptr;
    }
    const QByteArray pem = file.read(64 * 1024);
    // The BIO reads the array's bytes in place, so pem must outlive it; being declared first, it
    // is destroyed last.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    std::unique_ptr<EVP_PKEY, KeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The PEM reader also accepts other key types, such as RSA, so the type is checked separately.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        fail(error, QStringLiteral("the signing key is no Ed25519 public key: ") + path);
        return nullptr;
    }
    return key;
}

} // namespace

QString PackageSignature::signaturePathFor(const QString &packagePath)
{
    return packagePath + QStringLiteral(".sig");
}

bool PackageSignature::verify(const QString &packagePath, const QString &signaturePath, const QString &publicKeyPath,
                              QString *error)
{
    const std::unique_ptr<EVP_PKEY, KeyFree> key = readPublicKey(publicKeyPath, error);
    if (!key)
        return false;

    QFile signatureFile(signaturePath);
    if (!signatureFile.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("no signature at ") + signaturePath);
    // Asking for one byte more exposes a file that is too long: 65 bytes or more read as 65 and
    // fail, 63 read as 63 and fail, and just 64 pass.
    const QByteArray signature = signatureFile.read(kSignatureBytes + 1);
    if (signature.size() != kSignatureBytes)
        return fail(error, QStringLiteral("the signature is not %1 bytes: ").arg(kSignatureBytes) + signaturePath);

    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read the package ") + packagePath);
    // Ed25519 signs the message in one pass: the file is mapped, not copied.
    const qint64 size = package.size();
    const uchar *bytes = nullptr;
    static const uchar kEmpty = 0;
    if (size > 0) {
        bytes = package.map(0, size);
        if (!bytes)
            return fail(error, QStringLiteral("cannot map the package ") + packagePath);
    } else {
        // A zero-length file cannot be mapped, so an empty package is checked as a valid pointer
        // with length 0.
        bytes = &kEmpty;
    }

    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so the digest argument must be null. The verify call gives 1
    // for a match, 0 or a negative value otherwise; comparing with 1 keeps an error from counting
    // as true.
    const bool valid = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
                       && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                           size_t(signature.size()), bytes, size_t(size))
                              == 1;
    if (!valid)
        return fail(error, QStringLiteral("the signature does not match the package ") + packagePath);
    if (error)
        error->clear();
    return true;
}
