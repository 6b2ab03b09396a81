#pragma once

#include <QString>

// The cipher of the stored RTSP address: AES in CBC mode with an all-zero
// initialisation vector and PKCS#7 padding, keyed with the pass phrase's
// UTF-8 bytes zero-padded to 16 or 24 bytes (or padded or cut to 32),
// written as standard Base64 without line breaks.
class StringCipher
{
public:
    // Base64 cipher text of the plain text's UTF-8 bytes.
    static QString encryptStringWithAES(const QString &plainText, const QString &passPhrase);
    // The plain text, or a null QString when the cipher text is not valid
    // Base64, does not decrypt with valid padding, or is not UTF-8; error
    // (when given) then says which.
    static QString decryptStringWithAES(const QString &cipherText, const QString &passPhrase,
                                        QString *error = nullptr);

    // The pass phrase of the stored address: key "rtspUrlPassPhrase" in
    // group "SETTING" of <Documents>/Zolt/Zolt_Tevo/tevo_setting_info.ini,
    // "QBot7240" when missing or empty. The application, the assistant and
    // the extension all read it from there.
    static QString storedAddressPassPhrase();
    static QString defaultPassPhrase();

    // The AES key made from a pass phrase (16, 24 or 32 bytes).
    static QByteArray keyForPassPhrase(const QString &passPhrase);
};
