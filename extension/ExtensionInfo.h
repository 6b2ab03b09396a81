#pragma once

#include <QString>
#include <QUuid>

// The extension bundle's Info.plist keys: Resources/OrbiconExtension/
// Info.plist, or the file ORBICON_EXTENSION_INFO names (tests).
struct ExtensionInfo
{
    QString signingID; // ZoltOrbiconSigningID: the application's executable
    QUuid deviceUUID;
    QUuid sourceUUID;
    QUuid sinkUUID;

    static QString path();
    // Read once per process.
    static const ExtensionInfo &shared();
    static ExtensionInfo read(const QString &path);
};
