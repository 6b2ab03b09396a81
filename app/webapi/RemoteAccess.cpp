/*
 * Holds the network access switch and the login key in memory and mirrors them in an ini file. The
 * constructor loads both and makes a new key when the stored one is unusable. Later changes go to
 * the file first and to memory only if that worked, under one mutex. Signals are emitted after it
 * is released, because a directly connected receiver that calls a getter would otherwise deadlock.
 */
#include "RemoteAccess.h"
#include "LogCategories.h"

#include "system/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSettings>

#include <openssl/rand.h>

#include <cstring>

namespace {

const QString kFileName = QStringLiteral("WebAccess.ini");
const QString kEnabledKey = QStringLiteral("network/access");
const QString kLoginKey = QStringLiteral("network/loginKey");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool isWellFormed(const QString &key)
{
    if (key.size() != RemoteAccess::kKeyLength)
        return false;
    // Zero is excluded because strchr() would find the string's terminator. Values above 0x7f
    // would be cut by the cast: U+0141 would pass as "A".
    for (const QChar c : key)
        if (c.unicode() == 0 || c.unicode() > 0x7f || !std::strchr(RemoteAccess::kKeyAlphabet, char(c.unicode())))
            return false;
    return true;
}

} // namespace

const char RemoteAccess::kKeyAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

RemoteAccess::RemoteAccess(const QString &file, QObject *parent)
    : QObject(parent)
    , file(file)
{
    QMutexLocker lock(&mutex);
    {
        // The block closes the settings object before store() may replace the file.
        const QSettings stored(file, QSettings::IniFormat);
        enabled = stored.value(kEnabledKey, false).toBool();
        key = stored.value(kLoginKey).toString();
    }
    if (QFile::exists(file))
        QFile::setPermissions(file, kOwnerOnly); // an older copy may have been readable
    // Also true for a missing file, whose key reads as empty. The access choice is kept as it was
    // read.
    if (!isWellFormed(key)) {
        key = makeKey();
        if (!store(enabled, key))
            qCWarning(lcWebApi, "RemoteAccess: cannot store the login key in %s", qPrintable(file));
    }
}

QString RemoteAccess::defaultFile()
{
    return Paths::sharedPreferencesDir() + QLatin1Char('/') + kFileName;
}

bool RemoteAccess::isEnabled() const
{
    QMutexLocker lock(&mutex);
    return enabled;
}

QString RemoteAccess::loginKey() const
{
    QMutexLocker lock(&mutex);
    return key;
}

bool RemoteAccess::setEnabled(bool on)
{
    {
        QMutexLocker lock(&mutex);
        if (on == enabled)
            return true;
        // If this fails, memory keeps the old value and no signal is sent.
        if (!store(on, key))
            return false;
        enabled = on;
    }
    qCInfo(lcWebApi, "RemoteAccess: access from the network %s", on ? "on" : "off");
    emit enabledChanged(on);
    return true;
}

QString RemoteAccess::renewKey()
{
    const QString fresh = makeKey();
    {
        QMutexLocker lock(&mutex);
        // An empty key means the random source failed; the working key stays.
        if (fresh.isEmpty() || !store(enabled, fresh))
            return QString();
        key = fresh;
    }
    qCInfo(lcWebApi, "RemoteAccess: new login key %s", qPrintable(masked(fresh)));
    emit keyChanged(fresh);
    return fresh;
}

// The stars do not reveal the length, only that a key is set.
QString RemoteAccess::masked(const QString &key)
{
    return key.isEmpty() ? QString() : QStringLiteral("****");
}

QString RemoteAccess::makeKey()
{
    // Without the terminator there are 57 characters, so the limit is 256 - 28 = 228. Byte 200
    // gives index 29, the letter "f"; byte 230 is skipped.
    constexpr int kAlphabetSize = int(sizeof kKeyAlphabet) - 1;
    // Bytes at or above the last whole multiple are drawn again, so that
    // every character is equally likely.
    constexpr int kLimit = 256 - 256 % kAlphabetSize;
    QString made;
    while (made.size() < kKeyLength) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
            return QString();
        for (const unsigned char b : bytes)
            if (b < kLimit && made.size() < kKeyLength)
                made += QLatin1Char(kKeyAlphabet[b % kAlphabetSize]);
    }
    return made;
}

// The caller holds the mutex. The section and names written here must match the keys the
// constructor reads.
bool RemoteAccess::store(bool on, const QString &newKey)
{
    if (!Paths::ensurePrivateDir(QFileInfo(file).absolutePath()))
        return false;
    // Written in full to a private file that replaces the old one: the key
    // is never in a file anybody else may read, not even for a moment.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly))
        return false;
    QString text = QStringLiteral("; Access to the web page from other computers. Only its owner may read this file.\n"
                                  "[network]\naccess=%1\nloginKey=%2\n")
                       .arg(on ? QStringLiteral("true") : QStringLiteral("false"), newKey);
    // A failed write is not checked here because commit() then returns false and leaves the old
    // file in place.
    out.write(text.toUtf8());
    return out.commit() && QFile::setPermissions(file, kOwnerOnly);
}
