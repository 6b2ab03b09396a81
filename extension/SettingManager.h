#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Readers of the virtual-camera settings dictionary the application sends.
class SettingManager
{
public:
    // The dictionary of a settings message (path ".plist=" Base64 of the
    // XML property list); empty (and logged) when it does not decode.
    static QVariantMap convertToDictionaryWith(const QString &message, bool *ok = nullptr);
    // The stored RTSP address deciphered; "empty" for empty settings.
    static QString rtspURLOf(const QVariantMap &settings);
    static bool rtspEnableOf(const QVariantMap &settings);
    static bool keystoneCorrectionEnableOf(const QVariantMap &settings);
    static QVariantMap multiEquipmentSettingsOf(const QVariantMap &settings);
    static bool multiEquipmentEnableOf(const QVariantMap &settings);
    // -1 without smart-director settings.
    static long multiEquipmentLayoutOf(const QVariantMap &settings);
    // Drawing order; layouts 7 and 9 put the last entry first.
    static QStringList devicesSequenceOf(const QVariantMap &settings);

    // What a log line may show of the settings: their keys and the source
    // keys, with the user information of every address hidden.
    static QString describeForLog(const QVariantMap &settings);
};
