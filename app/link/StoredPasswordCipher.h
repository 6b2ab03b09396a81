#pragma once

#include <QByteArray>
#include <QString>

// Keeps the passwords inside stored command parameters out of the settings
// files in clear. A protected value is "enc1:" and Base64 of a random nonce,
// the AES-256-GCM cipher text and its tag, under a per-user random key kept in
// the product's private settings folder (owner-only). Values without the
// prefix are taken as they stand, so texts stored in clear are still read.
class StoredPasswordCipher
{
public:
    // Empty stays empty.
    static QString protect(const QString &value);
    // The clear value; a protected value that cannot be opened (lost key,
    // damaged text) reads as the empty text.
    static QString reveal(const QString &value);
    static bool isProtected(const QString &value);

    static QString keyPath();

private:
    static QByteArray key(bool create);
};
