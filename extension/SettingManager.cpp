/*
 * Decodes a settings message into a dictionary and reads single settings out of it.
 * convertToDictionaryWith() produces the map, and the other methods take it as an argument and
 * keep no state. The smart-director values sit one level deeper, so their readers go through
 * multiEquipmentSettingsOf().
 */
#include "SettingManager.h"

#include "LogCategories.h"
#include "PlistFile.h"
#include "SecretMask.h"
#include "StreamUtilities.h"
#include "StringCipher.h"

namespace {
const QString kRtspEnable = QStringLiteral("rtsp_enable");
const QString kRtspUrl = QStringLiteral("rtsp_url");
const QString kKeystone = QStringLiteral("keystone_correction_enable");
const QString kSmartDirector = QStringLiteral("smart_director_setting");
// These last three keys are looked up inside the smart_director_setting dictionary, not at the top
// level.
const QString kSmartEnable = QStringLiteral("smart_director_enable");
const QString kSmartLayout = QStringLiteral("smart_director_layout");
const QString kSmartSequence = QStringLiteral("smart_director_type_sequence");
} // namespace

QVariantMap SettingManager::convertToDictionaryWith(const QString &message, bool *ok)
{
    const QStringList pieces = message.split(QStringLiteral(".plist="));
    // Takes what follows the last marker: "a.plist=QUJD" gives "QUJD", which decodes to "ABC".
    // Without a marker the split returns the whole message, which is then decoded as it stands.
    const QByteArray xml = QByteArray::fromBase64(pieces.last().toLatin1());
    bool parsed = false;
    const QVariantMap settings = PlistFile::fromData(xml, &parsed);
    if (ok)
        *ok = parsed;
    if (!parsed) {
        qCWarning(lcExtension, "%s Error converting NSData to NSDictionary: %s", "convertToDictionaryWith",
                  "not a property list");
        return {};
    }
    qCInfo(lcExtension, "%s converted settings: %s", "convertToDictionaryWith", qPrintable(describeForLog(settings)));
    return settings;
}

QString SettingManager::rtspURLOf(const QVariantMap &settings)
{
    // Returns the literal word "empty", not an empty string, so callers must tell it from an
    // address.
    if (settings.isEmpty())
        return QStringLiteral("empty");
    return StringCipher::decryptStringWithAES(settings.value(kRtspUrl).toString(), StringCipher::storedAddressPassPhrase());
}

bool SettingManager::rtspEnableOf(const QVariantMap &settings) { return settings.value(kRtspEnable).toBool(); }

bool SettingManager::keystoneCorrectionEnableOf(const QVariantMap &settings) { return settings.value(kKeystone).toBool(); }

QVariantMap SettingManager::multiEquipmentSettingsOf(const QVariantMap &settings)
{
    // A missing key or a value of another type gives an empty map, so the enable flag reads as
    // false and the sequence as empty.
    return settings.value(kSmartDirector).toMap();
}

bool SettingManager::multiEquipmentEnableOf(const QVariantMap &settings)
{
    return multiEquipmentSettingsOf(settings).value(kSmartEnable).toBool();
}

long SettingManager::multiEquipmentLayoutOf(const QVariantMap &settings)
{
    // A smart-director dictionary without a layout means layout 0, as the plug-in reads it.
    const QVariant smart = settings.value(kSmartDirector);
    // -1 means there is no smart-director dictionary at all: a layout of 2 gives 2, an empty
    // dictionary 0, a missing one -1.
    if (smart.type() != QVariant::Map)
        return -1;
    return long(smart.toMap().value(kSmartLayout).toLongLong());
}

QStringList SettingManager::devicesSequenceOf(const QVariantMap &settings)
{
    const QStringList sequence = multiEquipmentSettingsOf(settings).value(kSmartSequence).toStringList();
    // The layout goes along with the stored list, -1 included, so the result may differ from what
    // the settings hold.
    return StreamUtilities::sequenceForLayout(sequence, multiEquipmentLayoutOf(settings));
}

QString SettingManager::describeForLog(const QVariantMap &settings)
{
    // Top-level settings are logged by key name only, which keeps the stored stream address out of
    // the log. The source list is the one value written, after passing through SecretMask.
    QStringList keys = settings.keys();
    const QStringList sequence = multiEquipmentSettingsOf(settings).value(kSmartSequence).toStringList();
    QString text = QStringLiteral("keys [%1]").arg(keys.join(QStringLiteral(", ")));
    if (!sequence.isEmpty())
        text += QStringLiteral(", sources [%1]").arg(SecretMask::maskAddressCredentials(sequence.join(QStringLiteral(", "))));
    return text;
}
