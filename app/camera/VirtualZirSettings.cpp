/*
 * Keeps the virtual-camera settings dictionary in one property-list file and announces changes to
 * it. A change is logged with its address enciphered, merged over what read() finds on disk,
 * written back, and then sent whole through XPCClientManager. The getters go through read() on
 * each call and keep no copy here, so they see the file as it stands at that moment.
 */
#include "VirtualZirSettings.h"
#include "LogCategories.h"

#include "MacCameraCapture.h"
#include "PlistFile.h"
#include "SecretMask.h"
#include "StringCipher.h"
#include "TestStorage.h"
#include "XPCClientManager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kRtspUrl = QStringLiteral("rtsp_url");
const QString kSmartDirector = QStringLiteral("smart_director_setting");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A dictionary as it may be shown: "rtsp_url" only enciphered, and no
// address's user information anywhere.
QString shown(const QVariantMap &settings, bool encipherUrl)
{
    QVariantMap copy = settings;
    // Without the contains() test, insert() would add an enciphered empty address to a dictionary
    // that has none.
    if (encipherUrl && copy.contains(kRtspUrl))
        copy.insert(kRtspUrl, StringCipher::encryptStringWithAES(copy.value(kRtspUrl).toString(),
                                                                StringCipher::storedAddressPassPhrase()));
    QString text;
    QDebug(&text).noquote() << copy;
    return SecretMask::maskAddressCredentials(text);
}

} // namespace

namespace VirtualZirSettings {

QString path() { return MacCameraCapture::sharedSettingsPath(); }

QVariantMap read() { return PlistFile::read(path()); }

bool smartDirectorFlag(const QString &key)
{
    const QVariant v = read().value(kSmartDirector).toMap().value(key);
    // The type test makes this strict: a number 1 or a string "true" reads as false, although
    // toBool() alone would accept both.
    return v.type() == QVariant::Bool && v.toBool();
}

QStringList smartDirectorSequence()
{
    return read().value(kSmartDirector).toMap().value(QStringLiteral("smart_director_type_sequence")).toStringList();
}

QString broadcastText(const QVariantMap &settings)
{
    const QByteArray xml = PlistFile::toXml(settings);
    // An empty result is how modifyPlistOfVirtualSetting() learns that the dictionary could not be
    // turned into XML; a bare "path=" would look like a message.
    if (xml.isEmpty())
        return QString();
    return QStringLiteral("%1=%2").arg(path(), QString::fromLatin1(xml.toBase64()));
}

bool modifyPlistOfVirtualSetting(const QVariantMap &changes)
{
    const QString file = path();
    const QString folder = QFileInfo(file).path();
    // The incoming changes hold the address in plain form, hence true here. The merged dictionary
    // logged further down is already enciphered and passes false.
    const QString changesShown = shown(changes, true);
    TestStorage::shared().addMessageForType(
        TestStorage::ServiceMessages,
        MessageObject::initWithSender(QStringLiteral("modifyPlistOfVirtualSetting"), QDateTime::currentDateTime(), changesShown));
    qCDebug(lcCamera, "%s: documents: %s, file: %s, \nset keyValues: %s", "modifyPlistOfVirtualSetting", qPrintable(folder),
            qPrintable(file), qPrintable(changesShown));

    // Permissions are set only on a folder made here; one that already exists keeps its own.
    if (!QFileInfo(folder).isDir()) {
        // Owner only: the file below it holds passwords.
        if (!QDir().mkpath(folder)
            || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            qCDebug(lcCamera, "%s created failed!", qPrintable(folder));
            return false;
        }
    }

    QVariantMap working = PlistFile::merged(read(), changes);
    // The merge has just put the plain address into working, so it is replaced before the
    // dictionary is logged, written or sent. When the changes carry no address, the one from the
    // file is already enciphered and must not be enciphered again.
    if (changes.contains(kRtspUrl))
        working.insert(kRtspUrl, StringCipher::encryptStringWithAES(changes.value(kRtspUrl).toString(),
                                                                   StringCipher::storedAddressPassPhrase()));
    qCDebug(lcCamera, "New virtualCamera settings: %s", qPrintable(shown(working, false)));

    QString error;
    // After a second failure control still goes on to the broadcast, so the result reflects the
    // folder and the XML, not the file write.
    if (!PlistFile::write(file, working, kOwnerOnly, &error)) {
        qCDebug(lcCamera, "%s write failed: %s, once more", "modifyPlistOfVirtualSetting", qPrintable(error));
        if (!PlistFile::write(file, working, kOwnerOnly, &error))
            qCDebug(lcCamera, "%s write failed: %s", "modifyPlistOfVirtualSetting", qPrintable(error));
    }

    const QString text = broadcastText(working);
    if (text.isEmpty()) {
        qCDebug(lcCamera, "%s Error converting NSDictionary to NSData: %s", "modifyPlistOfVirtualSetting",
                "a value has no property-list form");
        return false;
    }
    XPCClientManager::sharedInstance()->broadcastMessage(text);
    qCDebug(lcCamera, "Encrypt url: %s", qPrintable(working.value(kRtspUrl).toString()));
    return true;
}

} // namespace VirtualZirSettings
