/*
 * Seals and opens stored passwords with OpenSSL. protect and reveal share one layout, nonce then
 * cipher text then tag, and one key file, which only protect may create. A failure at any step
 * yields a null string, not partial text.
 */
#include "StoredPasswordCipher.h"

#include "system/Paths.h"

#include <QFile>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

const QString kPrefix = QStringLiteral("enc1:");
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

QString StoredPasswordCipher::keyPath()
{
    return Paths::sharedPreferencesDir() + QStringLiteral("/agent_params.key");
}

// Returns the stored key if it has exactly 32 bytes. Otherwise, with create set, a new key
// replaces the file, and values sealed under the old one can no longer be opened.
QByteArray StoredPasswordCipher::key(bool create)
{
    QFile file(keyPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray existing = file.readAll();
        if (existing.size() == kKeySize)
            return existing;
        // Windows cannot replace a file that is still open.
        file.close();
    }
    if (!create)
        return QByteArray();
    QByteArray fresh(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), kKeySize) != 1)
        return QByteArray();
    // The key goes to a temporary file and takes its place on commit, so a failed write leaves no
    // half key behind; commit also reports earlier write errors.
    QSaveFile out(keyPath());
    if (!out.open(QIODevice::WriteOnly))
        return QByteArray();
    // Set before the key bytes are written, so they do not sit in a file with wider permissions.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(fresh);
    if (!out.commit())
        return QByteArray();
    QFile::setPermissions(keyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return fresh;
}

bool StoredPasswordCipher::isProtected(const QString &value)
{
    return value.startsWith(kPrefix);
}

QString StoredPasswordCipher::protect(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QByteArray k = key(true);
    if (k.isEmpty())
        return QString(); // better lose the password than store it in clear
    const QByteArray plain = value.toUtf8();
    // GCM must not see the same nonce twice under one key, so each call draws a new one; equal
    // passwords therefore give different texts.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize) != 1)
        return QString();

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // GCM adds no padding: 8 bytes of password give 8 + 16 = 24 here, 36 with the nonce, and 48
    // Base64 characters after the prefix.
    QByteArray sealed(plain.size() + kTagSize, '\0');
    int length = 0;
    int finalLength = 0;
    // The order matters: the tag exists only after the final step, and its place depends on both
    // lengths.
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(k.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) != 1
        || EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(sealed.data()), &length,
                             reinterpret_cast<const unsigned char *>(plain.constData()), plain.size()) != 1
        || EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(sealed.data()) + length,
                               &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                               sealed.data() + length + finalLength) != 1)
        return QString();
    sealed.resize(length + finalLength + kTagSize);
    return kPrefix + QString::fromLatin1((nonce + sealed).toBase64());
}

QString StoredPasswordCipher::reveal(const QString &value)
{
    if (!isProtected(value))
        return value;
    const QByteArray raw = QByteArray::fromBase64(value.mid(kPrefix.size()).toLatin1());
    // Below 28 bytes there is no room for nonce and tag; exactly 28 means empty cipher text.
    if (raw.size() < kNonceSize + kTagSize)
        return QString();
    // A newly made key could not open an existing value, so none is created.
    const QByteArray k = key(false);
    if (k.isEmpty())
        return QString();
    const QByteArray nonce = raw.left(kNonceSize);
    const QByteArray cipher = raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize);
    QByteArray tag = raw.right(kTagSize);

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray plain(cipher.size() + 16, '\0');
    int length = 0;
    int finalLength = 0;
    // The final step checks the tag, which must be set before it; decrypted bytes count only once
    // that succeeds.
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(k.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                             reinterpret_cast<const unsigned char *>(cipher.constData()), cipher.size()) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + length,
                               &finalLength) != 1)
        return QString();
    plain.resize(length + finalLength);
    return QString::fromUtf8(plain);
}
