// The camera-information reply of the camera-list commands, the capability
// values it carries and the address reads behind its last two fields.

#include "LogCategories.h"
#include "UiCamera.h"

#include "IfPhone.h"

#include "CameraCapabilities.h"
#include "FirmwareModels.h"
#include "IfCamera.h"
#include "IfStream.h"
#include "ModelTraits.h"
#include "UVCZir.h"

#include <QComboBox>
#include <QDebug>
#include <QRegularExpression>

#include <cstring>

namespace {

// Retries after the first read, so readMacAddress asks up to six times.
constexpr int kMacRetries = 5;

bool allDigits(const QString &id)
{
    // The pattern must cover the whole string, but it also matches an empty one: a camera with no
    // serial number at all still passes the check in getCamsInfo.
    static const QRegularExpression digits(QStringLiteral("\\A\\d*\\z"));
    return digits.match(id).hasMatch();
}

// n of the update section code: the first two characters of the third
// "."-separated part of the version, 0 when they are not a number.
int sectionNumberOf(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return 0;
    // "1.2.34b" gives 34 and "1.2.3" gives 3, but "1.2.3b" gives 0, since its first two characters
    // are "3b".
    bool ok = false;
    const int n = parts.at(2).left(2).toInt(&ok);
    return ok ? n : 0;
}

} // namespace

int UiCamera::getVideoSupport(const QString &name, int deviceType) const
{
    return CameraCapabilities::videoSupport(name, deviceType);
}

int UiCamera::getAudioSupport(const QString &name)
{
    // The callback answers 3 only when the camera reports capability 1 and its audio setting can
    // be read too; a failure of either call gives 2.
    return CameraCapabilities::audioSupport(name, [this]() {
        int capability = 0;
        if (camera->getUsbAudioCapability(&capability) != 0 || capability != 1)
            return 2;
        int audio = 0;
        return camera->getUsbAudio(&audio) == 0 ? 3 : 2;
    });
}

int UiCamera::getNetworkSupport(const QString &name, int deviceType) const
{
    return CameraCapabilities::networkSupport(name, deviceType);
}

int UiCamera::getAISupport(const QString &name) const
{
    return CameraCapabilities::aiSupport(name);
}

int UiCamera::getPresetLevel(const QString &name) const
{
    return CameraCapabilities::presetLevel(name);
}

int UiCamera::getDiagImageSupport(const QString &name, int deviceType) const
{
    return CameraCapabilities::diagImageSupport(name, deviceType);
}

int UiCamera::getAILevel(const QString &name) const
{
    return CameraCapabilities::aiLevel(name);
}

// Picks the way to ask for the address: device type 1 comes before the model's own source, and
// models without a special source are asked through the net_ipv4 option. Returns the code of the
// call made, 0 on success. When the option read fails the buffer is left untouched, so the caller
// should pass it zeroed.
int UiCamera::readIpAddress(char buffer[32], const QString &name, int cameraIndex)
{
    const bool type1 = cameraIndex >= 0 && cameraIndex < deviceList.size()
                       && deviceList.at(cameraIndex).deviceType == 1;
    if (type1)
        return camera->getIpAddress(buffer, cameraIndex);
    const ModelTraits::IpSource source = ModelTraits::forName(name).ipSource;
    if (source == ModelTraits::IpSource::SpeakerphonePage) {
        // The speakerphones report their address in an audio-class report.
        return phoneObject()->getIpAddress(buffer, cameraIndex);
    }
    if (source == ModelTraits::IpSource::CameraCall)
        return camera->getIpAddress(buffer, cameraIndex);
    QString text;
    const int r = camera->getOptionStrCmd(QStringLiteral("net_ipv4"), &text, true, cameraIndex);
    if (r == 0) {
        // At most 31 characters are copied into the 32 zeroed bytes, which keeps the terminating
        // zero.
        const QByteArray latin = stripQuotesAndSpaces(text).toLatin1().left(31);
        std::memset(buffer, 0, 32);
        std::memcpy(buffer, latin.constData(), size_t(latin.size()));
    }
    return r;
}

// Returns an empty text when there is no camera object or the address can't be read. Type 1
// devices are asked once; the others go through the option command with retries.
QString UiCamera::readMacAddress(int cameraIndex)
{
    if (!camera)
        return QString();
    if (cameraIndex >= 0 && cameraIndex < deviceList.size() && deviceList.at(cameraIndex).deviceType == 1) {
        char block[64] = {};
        if (camera->getMacAddress(block, cameraIndex) != 0)
            return QString();
        // The length is bounded by the block, so an answer without a terminating zero is not read
        // past its end.
        return QString::fromLatin1(block, int(strnlen(block, sizeof block)));
    }
    QString mac;
    for (int attempt = 0; attempt <= kMacRetries; ++attempt) {
        if (attempt > 0)
            qCDebug(lcHub) << "getMac on while loop get mac count: " << attempt - 1;
        QString text;
        // An answer holding nothing but quotes and spaces becomes empty here and is asked for
        // again, just like a failed call.
        if (camera->getOptionStrCmd(QStringLiteral("net_mac"), &text, true, cameraIndex) == 0)
            mac = stripQuotesAndSpaces(text);
        else
            mac.clear();
        if (!mac.isEmpty())
            break;
    }
    return mac;
}

// The 15 fields of one camera, joined by ",".
QString UiCamera::cameraText(int i, const QString &id, const char *firmwareVersion, const char *address)
{
    // The index must be valid in deviceList. Readers find the fields by position, so their order
    // and number are part of the reply's format.
    const UVCZirDeviceInfo &entry = deviceList.at(i);
    const QString version = QString::fromLatin1(firmwareVersion, int(strnlen(firmwareVersion, 32)));
    const bool kespa = firmwareFacts->isKespaDevice(entry.productId);
    const int network = getNetworkSupport(entry.name, entry.deviceType);
    QStringList fields;
    fields << id << entry.name
           << (kespa ? firmwareFacts->firmwareType(entry.productId)
                     : firmwareFacts->sectionCode(sectionNumberOf(version)))
           << FirmwareModels::firmwareFamily(kespa) << version
           << getAppUpdateState()
           << QString::number(getVideoSupport(entry.name, entry.deviceType))
           << QString::number(getAudioSupport(entry.name)) << QString::number(network)
           << QString::number(getAISupport(entry.name)) << QString::number(getPresetLevel(entry.name))
           << QString::number(getDiagImageSupport(entry.name, entry.deviceType))
           << QString::number(getAILevel(entry.name));
    if (network >= 1)
        fields << QString::fromLatin1(address, int(strnlen(address, 32))) << readMacAddress(i);
    else
        fields << QString() << QString();
    return fields.join(QLatin1Char(','));
}

// With an empty uvcId it lists the cameras and refreshes the cached texts; with a serial number it
// makes that camera current and returns only its record, or an empty text if none matches. The
// call number is taken on entry, before any device traffic, so that overlapping calls can be put
// in order at the end.
QString UiCamera::getCamsInfo(const QString &uvcId, bool fwUpdating)
{
    const int n = ++camsInfoCallCount;
    const QString selectedUniqueId = comboDevice->currentData().toString();

    const QList<UVCZirDeviceInfo> list = defaultStream ? defaultStream->getDeviceList() : QList<UVCZirDeviceInfo>();
    for (const UVCZirDeviceInfo &entry : list)
        printf("\n%s", qPrintable(entry.name));
    // The helpers below index into deviceList, so it is replaced before they run. Without a
    // default stream it becomes empty, and so does the reply.
    deviceList = list;
    printf("\n[ %s ] zir: (%s) count: %d\n", "getCamsInfo", qPrintable(uvcId), n);

    QString reply;
    if (!deviceList.isEmpty()) {
        if (fwUpdating) {
            // No device traffic while firmware is written: the cached texts
            // answer, the selected camera marked as updating.
            QString selectedSerial;
            for (const UVCZirDeviceInfo &entry : qAsConst(deviceList)) {
                if (!selectedUniqueId.isEmpty() && entry.uniqueId == selectedUniqueId)
                    selectedSerial = entry.serialNumber;
            }
            // Each text is a copy: UPDATING goes into the reply only, and the cache keeps READY
            // for later calls.
            for (QString text : qAsConst(lastZirInfo)) {
                if (!selectedSerial.isEmpty() && text.contains(selectedSerial))
                    text.replace(QLatin1String("READY"), QLatin1String("UPDATING"));
                reply += text;
            }
            qCDebug(lcHub) << "ispFWing info" << reply << " lastZirInfo" << lastZirInfo;
        } else {
            // A query for one camera leaves the cache of the last full listing as it is.
            if (uvcId.isEmpty())
                lastZirInfo.clear();
            bool first = true;
            for (int i = 0; i < deviceList.size(); ++i) {
                const UVCZirDeviceInfo entry = deviceList.at(i);
                // Zeroed beforehand, so a read that writes nothing gives an empty version field.
                char version[32] = {};
                firmwareFacts->firmwareVersion(version, i);
                version[31] = 0;
                char address[32] = {};
                if (getNetworkSupport(entry.name, entry.deviceType) != 0) {
                    readIpAddress(address, entry.name, i);
                    address[31] = 0;
                }
                if (!uvcId.isEmpty()) {
                    if (entry.serialNumber == uvcId) {
                        setCurrentCamera(i);
                        reply = cameraText(i, uvcId, version, address);
                        break;
                    }
                    continue;
                }
                QString id = entry.serialNumber;
                // When the list has no serial number, the camera object at the same position is
                // asked for it.
                if (id.isEmpty()) {
                    if (UVCZirPtr zir = getUVCZirInstance(i))
                        id = zir->getSerialNumber();
                }
                if (!allDigits(id)) {
                    qCDebug(lcHub) << "sn error!" << id;
                    continue;
                }
                QString text = cameraText(i, id, version, address);
                // Records are joined by the same comma as the fields, so two cameras make one run
                // of 30 fields. The comma is stored with the cached text too, which is why the
                // updating branch can simply append the texts.
                if (!first)
                    text.prepend(QLatin1Char(','));
                first = false;
                reply += text;
                lastZirInfo << text;
            }
        }

        if (uvcId.isEmpty()) {
            // A call that finishes after a later one returns the later one's text. If call 5
            // completes while call 4 is still reading, maxIndex is 5, and call 4 drops its own
            // reply for the stored one.
            if (n < maxIndex) {
                printf("\n[ %s ] old info \n(%s) \nmust update to new info \n(%s)\n", "getCamsInfo",
                       qPrintable(reply), qPrintable(lastCamsInfoText));
                reply = lastCamsInfoText;
            } else {
                printf("\n[ %s ] update maxIndex from: %d --> %d", "getCamsInfo", maxIndex, n);
                maxIndex = n;
                lastCamsInfoText = reply;
            }
        }
    }
    printf("\n [ %s ]: %s, %d", "getCamsInfo", qPrintable(reply), n);
    // The last line printed has no newline, so it could otherwise stay in the output buffer.
    fflush(stdout);
    return reply;
}

QString UiCamera::getAppUpdateState()
{
    // The state is shared by the whole application, so each record built during an update says
    // UPDATING. getCamsInfo searches the cached texts for the word READY, so the two must stay in
    // step.
    return UVCZirRegistry::instance()->firmwareUpdating ? QStringLiteral("UPDATING") : QStringLiteral("READY");
}
