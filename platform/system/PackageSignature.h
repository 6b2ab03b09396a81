#pragma once

#include <QString>

// Checks that a downloaded package is the maker's: an Ed25519 signature over
// the whole file, kept beside it as "<package>.sig" (the 64 signature bytes),
// against a public key in a PEM file ("PUBLIC KEY"). Stands in for the
// desktop's code-signing check of a downloaded application. Any thread.
class PackageSignature
{
public:
    static constexpr int kSignatureBytes = 64;

    // "<package>.sig".
    static QString signaturePathFor(const QString &packagePath);

    // True only when the key file holds an Ed25519 public key and the
    // signature file holds a valid signature of the package by it. A missing
    // or unreadable file is a failure; *error says why.
    static bool verify(const QString &packagePath, const QString &signaturePath, const QString &publicKeyPath,
                       QString *error = nullptr);
};
