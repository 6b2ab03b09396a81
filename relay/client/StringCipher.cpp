/*
 * Turns text into Base64 AES cipher text and back, and looks up the pass phrase for the stored
 * address. Both directions derive the key in the same way and share one OpenSSL routine.
 * Decryption checks each stage in turn (Base64, block length, padding, UTF-8) and reports the
 * first that fails.
 */
#include "StringCipher.h"

#include "system/Paths.h"

#include <QSettings>
#include <QTextCodec>

#include <openssl/evp.h>

#include <memory>

namespace {

// The default branch expects exactly 32 key bytes, because OpenSSL reads as many as the cipher
// needs without knowing the array's length.
const EVP_CIPHER *cipherFor(const QByteArray &key)
{
    switch (key.size()) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    default: return EVP_aes_256_cbc();
    }
}

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// One pass of AES-CBC with the zero vector; false when OpenSSL refuses
// (on decryption: the padding does not check out).
bool runCipher(bool encrypt, const QByteArray &key, const QByteArray &in, QByteArray *out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    const unsigned char iv[16] = {};
    if (EVP_CipherInit_ex(ctx.get(), cipherFor(key), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                          iv, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    // Padding adds 1 to 16 bytes, so 16 bytes of input become 32 of output; the spare room covers
    // that, and the final resize cuts the buffer to what was written.
    out->resize(in.size() + 32);
    int n1 = 0;
    int n2 = 0;
    auto *dst = reinterpret_cast<unsigned char *>(out->data());
    if (EVP_CipherUpdate(ctx.get(), dst, &n1, reinterpret_cast<const unsigned char *>(in.constData()), in.size()) != 1)
        return false;
    // Writes the last block behind the n1 bytes already there; when decrypting, this is where the
    // padding is checked.
    if (EVP_CipherFinal_ex(ctx.get(), dst + n1, &n2) != 1)
        return false;
    out->resize(n1 + n2);
    return true;
}

void setError(QString *error, const char *text)
{
    if (error)
        *error = QString::fromLatin1(text);
}

} // namespace

QByteArray StringCipher::keyForPassPhrase(const QString &passPhrase)
{
    QByteArray key = passPhrase.toUtf8();
    // The comparisons are strict: 8 bytes are padded to 16, exactly 16 are padded to 24, exactly
    // 24 to 32, and 40 are cut to 32. Changing these bounds would make existing cipher texts
    // unreadable.
    const int length = key.size() < 16 ? 16 : key.size() < 24 ? 24 : 32;
    key = key.left(length);
    key.append(QByteArray(length - key.size(), '\0'));
    return key;
}

QString StringCipher::encryptStringWithAES(const QString &plainText, const QString &passPhrase)
{
    QByteArray out;
    // A null result means the cipher failed; an empty plain text still yields one padded block, 24
    // Base64 characters.
    if (!runCipher(true, keyForPassPhrase(passPhrase), plainText.toUtf8(), &out))
        return QString();
    return QString::fromLatin1(out.toBase64());
}

QString StringCipher::decryptStringWithAES(const QString &cipherText, const QString &passPhrase, QString *error)
{
    const QByteArray text = cipherText.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Standard Base64 only: whole groups of four, nothing outside the alphabet.
    if (cipherText.isEmpty() || text.size() % 4 != 0 || !decoded || cipherText != QString::fromLatin1(text)) {
        setError(error, "cipher text is not valid Base64");
        return QString();
    }
    const QByteArray bytes = *decoded;
    if (bytes.isEmpty() || bytes.size() % 16 != 0) {
        setError(error, "cipher text is not a whole number of AES blocks");
        return QString();
    }
    QByteArray plain;
    if (!runCipher(false, keyForPassPhrase(passPhrase), bytes, &plain)) {
        setError(error, "cipher text does not decrypt with valid padding (damaged or another pass phrase)");
        return QString();
    }
    // The state reveals malformed bytes and a character cut off at the end, which toUnicode alone
    // would not report as a failure.
    QTextCodec::ConverterState state;
    const QString result = QTextCodec::codecForName("UTF-8")->toUnicode(plain.constData(), plain.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        setError(error, "decrypted bytes are not UTF-8");
        return QString();
    }
    if (error)
        error->clear();
    // Null is reserved for failure, so a decrypted empty text is returned as empty but not null.
    return result.isNull() ? QStringLiteral("") : result;
}

QString StringCipher::defaultPassPhrase()
{
    return QStringLiteral("QBot7240");
}

QString StringCipher::storedAddressPassPhrase()
{
    const QString path = Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/tevo_setting_info.ini");
    const QString value = QSettings(path, QSettings::IniFormat).value(QStringLiteral("SETTING/rtspUrlPassPhrase")).toString();
    return value.isEmpty() ? defaultPassPhrase() : value;
}
