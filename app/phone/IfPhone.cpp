/*
 * Wraps a speakerphone's HID reports and volume controls in calls that look the device object up
 * anew by index and keep no reference to it. Settings, auto-tune and status use cameraIndex,
 * speaker and microphone levels use index 255, and getIpAddress and setFactoryDefault use the
 * index they are given. The count methods store their index in cameraIndex, which redirects later
 * settings calls, and read the status report into statusWord. getMicStatus and phoneBit take their
 * bits from that stored word, so a count has to run first, and again for fresh values.
 */
#include "IfPhone.h"

#include "PhoneModels.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include "LogCategories.h"

#include <QtEndian>

#include <cstring>

namespace {
constexpr int kDefaultCamera = 255;
constexpr int kStatusLength = 4;
// The unsigned form of -1, which statusWord holds after a failed read.
constexpr quint32 kNoStatus = 0xFFFFFFFFu;
constexpr int kUnitsValidBit = 14;
constexpr int kSpeakerphoneUnitsBit = 15;

int bit(quint32 word, int n)
{
    return int((word >> n) & 1u);
}
} // namespace

IfPhone::IfPhone(QObject *parent, int index)
    : QObject(parent), cameraIndex(index)
{
}

int IfPhone::getSetting(int report, int *value)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return -1;
    unsigned char byte = 0;
    if (zir->getUACHidProperty(report, &byte, 1) != 0)
        return -1;
    // A null value is allowed and makes this a plain test of whether the report can be read; on
    // failure *value stays as it was.
    if (value)
        *value = byte;
    return 0;
}

int IfPhone::setSetting(int report, int value)
{
    // Values above 255 are not refused but cut by writeByte: 300 goes out as 44.
    if (value < 0)
        return -1;
    return writeByte(report, value);
}

int IfPhone::writeByte(int report, int value)
{
    const unsigned char byte = quint8(value & 0xFF);
    return writeReport(report, &byte, 1);
}

int IfPhone::writeReport(int report, const void *data, int length)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return -1;
    return zir->setUACHidProperty(report, data, length) == 0 ? 0 : -1;
}

void IfPhone::reOpenHid(int type)
{
    if (UVCZirPtr zir = getUVCZirInstance(cameraIndex))
        zir->reOpenHid(type);
}

int IfPhone::startAutoTune()
{
    // The report takes four bytes, lowest first, whatever the host's byte order: 1 goes out as 01
    // 00 00 00.
    const qint32 v = qToLittleEndian<qint32>(1);
    return writeReport(AutoTune, &v, 4);
}

int IfPhone::stopAutoTune()
{
    const qint32 v = 0;
    return writeReport(AutoTune, &v, 4);
}

int IfPhone::getAutoTuneProgress(int *progress)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return -1;
    unsigned char b[4] = {};
    if (zir->getUACHidProperty(AutoTuneProgress, b, 4) != 0)
        return -1;
    // The bytes 2A 00 00 00 give 42.
    if (progress)
        *progress = qFromLittleEndian<qint32>(b);
    return 0;
}

int IfPhone::getAutoTuneResult(int *result)
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return -1;
    unsigned char b[4] = {};
    if (zir->getUACHidProperty(AutoTuneResult, b, 4) != 0)
        return -1;
    if (result)
        *result = qFromLittleEndian<qint32>(b);
    return 0;
}

int IfPhone::setCameraBinding(int value)
{
    // Doesn't pass through setSetting's check, so a negative value is written too: -1 goes out as
    // 255.
    return writeByte(CameraBinding, value);
}

int IfPhone::getIpAddress(char *text, int index)
{
    UVCZirPtr zir = getUVCZirInstance(index);
    if (!zir || !text)
        return -1;
    char block[kIpAddressLength] = {};
    if (zir->getUACHidProperty(IpAddress, block, kIpAddressLength) != 0)
        return -1;
    // text must have room for kIpAddressLength bytes. The copy follows a successful read, so a
    // failure leaves the caller's buffer as it was; no terminating zero is added.
    std::memcpy(text, block, kIpAddressLength);
    return 0;
}

int IfPhone::resetPassword()
{
    return writeByte(ResetPassword, kResetPasswordValue);
}

int IfPhone::setFactoryDefault(int index)
{
    UVCZirPtr zir = getUVCZirInstance(index);
    if (!zir)
        return -1;
    const QString name = zir->getDeviceInfo().name;
    // Reports success without sending anything.
    if (PhoneModels::resetsElsewhere(name))
        return 0;
    if (PhoneModels::takesFirstFactoryReport(name)) {
        const unsigned char one = 1;
        // A refused first report is no failure yet: control falls through to the later report,
        // which carries 0 instead of 1.
        if (zir->setUACHidProperty(FactoryDefault, &one, 1) == 0)
            return 0;
    }
    const unsigned char zero = 0;
    return zir->setUACHidProperty(FactoryDefaultLater, &zero, 1) == 0 ? 0 : -1;
}

bool IfPhone::switchToAudioHid()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return false;
    zir->reOpenHid(1);
    if (UVCZirPtr master = getUVCZirInstance(kDefaultCamera))
        master->reOpenHid(1);
    // Tells that an object exists for cameraIndex; the outcome of reOpenHid is not part of the
    // result.
    return true;
}

// Reads report 1 into statusWord: the word, or -1 after a failed read.
int IfPhone::readStatus()
{
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    unsigned char b[kStatusLength] = {};
    if (!zir || zir->getUACHidProperty(StatusReport, b, kStatusLength) != 0) {
        statusWord = -1;
        return -1;
    }
    statusWord = qFromLittleEndian<qint32>(b);
    return 0;
}

int IfPhone::getSpeakerphoneCount(int index)
{
    cameraIndex = index;
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return 0;
    const QString name = zir->getDeviceInfo().name;
    if (PhoneModels::countsExpansionUnits(name)) {
        int kind = 0;
        return getExpansionCount(&kind, index);
    }
    switchToAudioHid();
    // Four FF bytes read successfully also give -1, so the word is checked besides the return
    // code.
    if (readStatus() != 0 || statusWord == -1)
        return -1;
    int count = 0;
    // Bits 0 to 3 count one unit each: a word of 5 gives 2, or 3 where the main unit counts too.
    for (int b = 0; b < 4; ++b)
        count += bit(quint32(statusWord), b);
    if (PhoneModels::countsMainUnit(name))
        ++count;
    return count;
}

int IfPhone::getExpansionCount(int *unitKind, int index)
{
    cameraIndex = index;
    if (!getUVCZirInstance(cameraIndex))
        return 0;
    switchToAudioHid();
    if (readStatus() != 0)
        return -1;
    const quint32 w = quint32(statusWord);
    // With bit 14 clear the unit bits are not evaluated, and the result is -1 as after a failed
    // read.
    if (w == kNoStatus || !bit(w, kUnitsValidBit))
        return -1;
    int kind = 1;
    int count;
    // Bit 15 is tested first and limits the count to bits 0 and 1: 0xC001 gives kind 1, count 2.
    // With bit 15 clear, bit 0 selects the kind: 0x4003 gives kind 0, count 2 + 1 = 3, and 0x4006
    // gives kind 1, count 1 + 1 + 1 = 3.
    if (bit(w, kSpeakerphoneUnitsBit)) {
        count = 1 + bit(w, 0) + bit(w, 1);
    } else if (bit(w, 0)) {
        kind = 0;
        count = 2 + bit(w, 1) + bit(w, 2) + bit(w, 3);
    } else {
        count = 1 + bit(w, 1) + bit(w, 2) + bit(w, 3);
    }
    if (unitKind)
        *unitKind = kind;
    return count;
}

int IfPhone::getMicStatus()
{
    return micBitStatus(8);
}

int IfPhone::micBitStatus(int n)
{
    // A missing object gives 0, the same as a set bit; -1 means that the stored word holds no
    // status.
    if (!switchToAudioHid())
        return 0;
    if (statusWord == -1)
        return -1;
    // Inverted against phoneBit: a set bit gives 0, a clear one 1.
    return bit(quint32(statusWord), n) ? 0 : 1;
}

int IfPhone::phoneBit(int n)
{
    if (!switchToAudioHid())
        return 0;
    // Unlike in micBitStatus, a missing status gives 0, which callers can't tell from a clear bit.
    if (statusWord == -1)
        return 0;
    return bit(quint32(statusWord), n);
}

int IfPhone::getSpeakerVolume()
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return 0;
    const int vol = zir->getSpeakerVolume();
    qCDebug(lcCamera, "vol = %d", vol);
    return vol;
}

int IfPhone::setSpeakerVolume(int volume)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    return zir ? zir->setSpeakerVolume(volume) : 0;
}

int IfPhone::getOutputVolume(const QString &serial)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return 0;
    const int vol = zir->getOutputVolumeBySerial(serial);
    qCDebug(lcCamera, "vol = %d", vol);
    return vol;
}

int IfPhone::speakerMute(int set, int *mute)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return 0;
    // set chooses the direction: 0 reads the state into *mute, another value writes it.
    if (set == 0) {
        if (mute)
            *mute = zir->getSpeakerMuteState();
        return 0;
    }
    // Muting sets the volume to 0; a null mute is taken as a request to unmute.
    if (mute && *mute)
        return zir->setSpeakerVolume(0);
    // Unmuting writes the current level back, which lifts the mute.
    const int vol = zir->getSpeakerVolume();
    qCDebug(lcCamera, "vol = %d", vol);
    return zir->setSpeakerVolume(vol);
}

int IfPhone::getMicLevel()
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return 0;
    const int vol = zir->getMicVolume();
    qCDebug(lcCamera, "vol = %d", vol);
    return vol;
}

// The back end sets no input volume: the level is read back unchanged.
int IfPhone::setMicLevel(int level)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    // Without an object the requested level is handed back, so the result alone doesn't show that
    // a device answered.
    if (!zir)
        return level;
    const int vol = zir->getMicVolume();
    qCDebug(lcCamera, "vol = %d", vol);
    return vol;
}

int IfPhone::getMicMute()
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    // 0 is also the answer when there is no object.
    return zir ? zir->getMicMuteState() : 0;
}

int IfPhone::setMicMute(int mute)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    return zir ? zir->setMicMute(mute) : 0;
}
