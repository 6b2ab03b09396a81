#include "FuzzRegistry.h"

#include "CommandText.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "RtspAddress.h"
#include "StoredPasswordCipher.h"
#include "StreamPathSetting.h"
#include "StringCipher.h"
#include "WebDebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

// The settings texts: a settings file as another program (or a person) may
// have left it, read by its readers, and the values the page and the files
// hand over: stored addresses and their ciphers, command parameter fields.
// The first byte chooses: even, the bytes are tevo_setting_info.ini; odd,
// they are one value.

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_settingtexts";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    // A home of its own: the readers find their files below it.
    static QTemporaryDir home(FuzzHarness::scratchTemplate());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    static QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*=false"));
}

void addressRules(const QString &address)
{
    const RtspAddress::Fields f = RtspAddress::fields(address);
    RtspAddress::hasPassword(address);
    // What compose() writes, fields() reads back (for an address that has
    // a host of one piece).
    if (f.ip.isEmpty() || f.ip.contains(QLatin1Char('/')) || f.ip.contains(QLatin1Char('@')))
        return;
    RtspAddress::Fields expected = f;
    if (expected.account.isEmpty())
        expected.password.clear();
    if (!(RtspAddress::fields(RtspAddress::compose(f)) == expected))
        FuzzHarness::onViolation()(QStringLiteral("an address's fields do not read back"));
}

void settingsFile(const QByteArray &bytes)
{
    QDir().mkpath(IniSettings::folderPath());
    {
        QFile f(IniSettings::filePath(IniKeys::SettingInfo::File));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(bytes);
    }
    const IniSettings ini;
    using namespace IniKeys::SettingInfo;
    ini.value(File, Setting, NumericKeyControl, 0).toInt();
    ini.value(File, Setting, EnableSpeakerSource, 0).toInt();
    CommandText::split(ini.value(File, Setting, BlackApps, BlackAppsDefault).toString());
    WebDebugLog::enabledInSettings();
    const QString phrase = StringCipher::storedAddressPassPhrase();
    if (phrase.isEmpty())
        FuzzHarness::onViolation()(QStringLiteral("an empty pass phrase"));
    addressRules(StreamPathSetting::read());
}

void value(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    addressRules(text);
    StoredPasswordCipher::reveal(text);
    StoredPasswordCipher::reveal(QStringLiteral("enc1:") + text);
    StringCipher::decryptStringWithAES(text, StringCipher::defaultPassPhrase());
    StringCipher::decryptStringWithAES(QString::fromLatin1(bytes.toBase64()), text);
    if (!text.isEmpty() && StoredPasswordCipher::reveal(StoredPasswordCipher::protect(text)) != text)
        FuzzHarness::onViolation()(QStringLiteral("a protected value does not open"));
    if (StringCipher::decryptStringWithAES(StringCipher::encryptStringWithAES(text, text), text) != text)
        FuzzHarness::onViolation()(QStringLiteral("a stored address does not decrypt"));
    const QStringList fields = CommandText::split(text);
    QString joined;
    if (CommandText::join(fields, &joined) && joined != text)
        FuzzHarness::onViolation()(QStringLiteral("command fields do not join back"));
    for (const QString &field : fields)
        CommandText::toNumber(field);
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_settingtexts)
{
    ensureApplication();
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(qMin<size_t>(size - 1, 1 << 16)));
    if (data[0] & 1)
        value(bytes);
    else
        settingsFile(bytes);
    return 0;
}
