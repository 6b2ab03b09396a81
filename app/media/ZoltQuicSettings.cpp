/*
 * Reads the trust anchor and the server credentials from one section of the settings file into
 * plain structures; text() does each look-up, with an optional default.
 */
#include "ZoltQuicSettings.h"

#include "IniKeys.h"
#include "IniSettings.h"

#include <QRegularExpression>

namespace ZoltQuicSettings {

namespace {

QString text(const IniSettings& settings, const QString& key, const QString& fallback = QString())
{
    return settings.value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, key, fallback).toString();
}

} // namespace

ZoltQuicTrust trust(const IniSettings& settings)
{
    ZoltQuicTrust out;
    out.caFile = text(settings, IniKeys::SettingInfo::QuicCaFile);
    // Trimmed because the pattern is anchored at both ends: one stray space would drop the pin.
    // Its 64 digits become the 32 bytes that RunClient requires before using it.
    const QString pin = text(settings, IniKeys::SettingInfo::QuicPinSha256).trimmed();
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (hex64.match(pin).hasMatch())
        out.pinSha256 = QByteArray::fromHex(pin.toLatin1());
    return out;
}

ZoltQuicServerSettings server(const IniSettings& settings)
{
    using namespace IniKeys::SettingInfo;
    ZoltQuicServerSettings out;
    // Certificate file, key file and password have defaults of their own; hash, folder and listen
    // address do not.
    out.certFile = text(settings, QuicServerCertFile, QuicServerCertFileDefault);
    out.keyFile = text(settings, QuicServerKeyFile, QuicServerKeyFileDefault);
    out.keyPassword = text(settings, QuicServerKeyPassword, QuicServerKeyPasswordDefault);
    out.certHash = text(settings, QuicServerCertHash);
    out.certFolder = text(settings, QuicServerCertFolder);
    out.listen = text(settings, QuicServerListen).trimmed();
    return out;
}

} // namespace ZoltQuicSettings
