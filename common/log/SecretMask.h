#pragma once

#include <QString>

// Keeps passwords, access and pairing codes and keys out of logs and replies.
namespace SecretMask {

// The text that stands for a hidden secret.
QString hidden();

// A secret value as it may be shown: hidden() for any non-empty value.
QString mask(const QString &secret);

// The text with the value after every secret-named field replaced by
// hidden(): "password=abc", "pwd: abc", "\"accessCode\":\"123\"" and the like.
QString maskSecrets(const QString &text);

// The text with the user information of every RTSP address hidden
// ("rtsp://user:pass@host" becomes "rtsp://" + hidden() + "@host"), then
// masked as maskSecrets does.
QString maskAddressCredentials(const QString &text);

} // namespace SecretMask
