// The hub's audio road: speaker volume and mute and microphone mute by UVC
// id, the audio test, the microphone level, the speaker source of the
// play-through, the networked speakerphone's virtual speaker, and the link
// settings that cameras and the HALO80 keep in the device.

#include "LogCategories.h"
#include "UiCamera.h"

#include "AudioRoadModels.h"
#include "IfCamera.h"
#include "IfPhone.h"
#include "IfSpeakerPhone.h"
#include "IniKeys.h"
#include "MicrophoneModels.h"
#include "UVCZir.h"
#include "zoltQUIC.h"

#include "audio/CAHALAudioDevice.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFileInfo>

#include <arpa/inet.h>

#include <cstring>

namespace {

// Stands in for a device index in two places: the IfPhone constructor, and getUVCZirInstance,
// whose result the recording and speaker-source code uses as its master instance.
constexpr int kDefaultCamera = 255;
// An edge-device model number that means no device on that set.
constexpr int kNoEdgeDevice = 100;

// Edge-device model numbers of the camera options and their texts.
const char *const kEdgeModels[] = {"Shure (MXA310/710/910)", "Sennheiser (TCC2)", "Yamaha RM-CG",
                                   "Yamaha RM-TT",           "Yamaha RM-CR",      "Yamaha RM-W Series",
                                   "nureva HDL300",          "BMA360",            "ATND1061"};

// Numbers outside the table give a null string, and that covers kNoEdgeDevice: 6 gives "nureva
// HDL300", while 9 and 100 give no text. The order of kEdgeModels is therefore part of the device
// protocol; new models go at the end.
QString edgeModelText(int number)
{
    const int n = int(sizeof(kEdgeModels) / sizeof(kEdgeModels[0]));
    return number >= 0 && number < n ? QLatin1String(kEdgeModels[number]) : QString();
}

// The bits of preset_link_set: type ("IP" when set) and enable, per link.
struct LinkBits
{
    int typeBit;
    int enableBit;
};
constexpr LinkBits kLink1Bits{2, 3};
constexpr LinkBits kLink2Bits{0, 1};

// Both links are packed in one option value. For 13 (binary 1101), link 1 reads bits 2 and 3 and
// becomes "IP" and enabled; link 2 reads bits 0 and 1 and becomes "IP" and disabled.
void applyLinkBits(Link &link, int set, LinkBits bits)
{
    // A negative value counts as 0, which gives "USB" and disabled for either link. Bits above the
    // lowest four are dropped.
    const int s = set > 0 ? (set & 0xF) : 0;
    link.LinkType = (s >> bits.typeBit) & 1 ? QStringLiteral("IP") : QStringLiteral("USB");
    link.LinkEnable = (s >> bits.enableBit) & 1;
}

// ado_tracking_interval to seconds.
int trackingIntervalSeconds(int value)
{
    // The option counts from 1, so 3 means 40 seconds. A 0, which is also what linkNumberOption
    // gives for an unread option, falls outside the range and stays 0.
    static const int seconds[] = {15, 30, 40, 50, 60};
    return value >= 1 && value <= 5 ? seconds[value - 1] : 0;
}

// A number option of the link settings, 0 when unread. Read at the device's
// index without selecting it: a reload runs on every device-list update and
// must not move the hub's current camera (each selection also refreshes the
// device pages).
int linkNumberOption(IfCamera *camera, int index, const QString &channel, const QString &option)
{
    int value = 0;
    // An index of -1, as findCameraIndex gives for an unknown id, ends here before the camera is
    // asked. A failed read returns a plain 0 as well, so callers cannot tell it from a stored 0.
    if (index < 0 || !camera || camera->getUsbCommand(channel, option, &value, index) != 0)
        return 0;
    return value;
}

// Both link readers start from this. Fields not set here keep the defaults of Link until the
// reader fills them, so an early return still hands out a usable object.
Link defaultLink(const QString &id, const QString &uvcId)
{
    const IniSettings ini;
    using namespace IniKeys::SettingInfo;
    Link link;
    link.ID = id;
    link.CameraID = uvcId;
    link.CameraIP = ini.value(File, Setting, LinkCameraAddress, LinkCameraAddressDefault).toString();
    link.CameraAccount = QStringLiteral("admin");
    link.CameraPassword = ini.value(File, Setting, LinkCameraPassword, QString()).toString();
    return link;
}

bool validIpv4(const QString &text)
{
    in_addr a{};
    // inet_pton returns 1 only when the whole text is an address; 0 and -1 both count as invalid
    // here. A host name, or an address with a port behind it, is therefore refused.
    return inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1;
}

bool validIpv6(const QString &text)
{
    in6_addr a{};
    return inet_pton(AF_INET6, text.toLatin1().constData(), &a) == 1;
}

} // namespace

// The phone object is made on first use and then kept, so the volume, mute and microphone level
// calls share one instance. Get it through this method, since the field is null until then.
IfPhone *UiCamera::phoneObject()
{
    if (!phone)
        phone = new IfPhone(nullptr, kDefaultCamera);
    return phone;
}

// ------------------------------------------------ volume and mute by UVC id

QString UiCamera::getSpeakerValue(const QString &uvcId)
{
    // The selection has to come first, because the phone call below takes no device id. An id that
    // cannot be selected gives a null string, otherwise the answer has the form "id,volume".
    if (cycleSelectorTo(uvcId) < 0)
        return QString();
    return QStringLiteral("%1,%2").arg(uvcId).arg(phoneObject()->getSpeakerVolume());
}

void UiCamera::setSpeakerValue(const QString &uvcId, int volume)
{
    if (cycleSelectorTo(uvcId) < 0)
        return;
    phoneObject()->setSpeakerVolume(volume);
}

QString UiCamera::getSpeakerMute(const QString &uvcId)
{
    if (cycleSelectorTo(uvcId) < 0)
        return QString();
    // The first argument of speakerMute picks the direction: 0 reads into the pointer, 1 writes
    // from it. Starting at 0 gives a defined answer even if the call leaves the variable alone.
    int mute = 0;
    phoneObject()->speakerMute(0, &mute);
    return QStringLiteral("%1,%2").arg(uvcId).arg(mute);
}

void UiCamera::setSpeakerMute(const QString &uvcId, int mute)
{
    if (cycleSelectorTo(uvcId) < 0)
        return;
    int value = mute;
    phoneObject()->speakerMute(1, &value);
}

QString UiCamera::getMicMuteState(const QString &uvcId)
{
    if (cycleSelectorTo(uvcId) < 0)
        return QString();
    QString state;
    // The answer comes back through a pointer to a local variable, so the receiver must run before
    // emit returns. A queued connection would write to a dead variable. Without a receiver the
    // result is the id and a comma with nothing after it.
    emit getMicMute(&state);
    return QStringLiteral("%1,%2").arg(uvcId, state);
}

void UiCamera::setMicMuteState(const QString &uvcId, int mute)
{
    if (cycleSelectorTo(uvcId) < 0)
        return;
    emit setMicMute(mute);
}

// ------------------------------------------------------------- audio test

int UiCamera::recordAudio(const QString &uvcId, bool start)
{
    // Stopping ignores the id and keeps the test object, so playAudio can go on using the same
    // device. It returns 0 even when nothing was being recorded.
    if (!start) {
        if (audioTestObject)
            audioTestObject->stopRecording();
        return 0;
    }
    const int i = findCameraIndex(uvcId);
    if (i < 0)
        return -1;
    // The old test object is destroyed before the master instance switches device and reopens its
    // HID. Leaving this to the assignment below would build the new object while the old one still
    // exists.
    audioTestObject.reset();
    const UVCZirDeviceInfo entry = deviceList.at(i);
    if (UVCZirPtr master = getUVCZirInstance(kDefaultCamera)) {
        master->setDevice(entry.uniqueId);
        master->reOpenHid(1);
    }
    audioTestObject = std::make_unique<IfSpeakerPhone>(entry.name, entry.uniqueId, i);
    QApplication::beep();
    // A device without a speakerphone must not stay behind as the test object, or the next
    // playAudio would reuse it.
    if (audioTestObject->getSpeakerphoneCount(i) < 1) {
        audioTestObject.reset();
        return -1;
    }
    return audioTestObject->startRecording(0, IfSpeakerPhone::recordingPath());
}

int UiCamera::playAudio(bool start)
{
    // Normally the object left by recordAudio is used; without one, the current camera takes its
    // place. The results are 0 for no device, 1 for stopped and -1 for no recording, and otherwise
    // whatever startPlaying returns.
    if (!audioTestObject) {
        const int i = findCameraIndex(currentCamera.serialNumber);
        if (i >= 0)
            audioTestObject = std::make_unique<IfSpeakerPhone>(currentCamera.name, currentCamera.uniqueId, i);
        if (!audioTestObject)
            return 0;
    }
    if (!start) {
        audioTestObject->stopPlaying();
        return 1;
    }
    // Nothing recorded yet: the caller tells the user there is no file.
    const QString recording = IfSpeakerPhone::recordingPath();
    if (!QFileInfo(recording).isFile())
        return -1;
    return audioTestObject->startPlaying(recording);
}

QString UiCamera::getMicLevel(const QString &uvcId)
{
    const int i = findCameraIndex(uvcId);
    if (i < 0)
        return QString();
    IfPhone *p = phoneObject();
    // The count itself is not used. This call is the one that carries the device index to the
    // shared phone object; getMicLevel takes none, so the order matters.
    p->getSpeakerphoneCount(i);
    return QStringLiteral("%1").arg(p->getMicLevel());
}

void UiCamera::setMicLevel(const QString &uvcId, int level)
{
    const int i = findCameraIndex(uvcId);
    if (i < 0)
        return;
    IfPhone *p = phoneObject();
    p->getSpeakerphoneCount(i);
    p->setMicLevel(level);
}

// --------------------------------------------------------- virtual speaker

QString UiCamera::parseSpeakerphoneAddress(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char('/'));
    if (parts.first().isEmpty()) {
        qCDebug(lcHub) << "vdevice : get no rtspUrl.";
        return QString();
    }
    if (parts.size() < 3)
        return QString();
    // Without an "@" lastIndexOf gives -1, and the added 1 makes the cut start at 0, keeping the
    // whole text. Searching from the end lets a password contain "@".
    QString host = parts.at(2);
    // "user:password@host": the credentials are no part of the host.
    host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
    if (validIpv4(host)) {
        qCDebug(lcHub) << "zoltQuic : Valid IPv4 address.";
        return host;
    }
    // URLs put IPv6 addresses in square brackets, which inet_pton does not accept. The caller gets
    // the address without them.
    const QString bare = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')) ? host.mid(1, host.size() - 2)
                                                                                              : host;
    if (validIpv6(bare)) {
        qCDebug(lcHub) << "zoltQuic : Valid IPv6 addr.";
        return bare;
    }
    qCDebug(lcHub) << "zoltQuic : Unknown or invalid addr.";
    return QString();
}

// True is returned on both paths, so it does not tell whether a speaker was started; an unusable
// address shows only in the log and in the cleared target.
bool UiCamera::onstartVirtualSpeaker()
{
    // A failed parse must not leave the client on the previous speakerphone.
    if (quicClient)
        quicClient->setTargetAddress(QString());
    qCDebug(lcHub) << "zoltQuic : WebUI : parser IP address.";
    const QString host = parseSpeakerphoneAddress(speakerphoneAddress);
    if (host.isEmpty()) {
        qCDebug(lcHub) << "zoltQuic : WebUI : error IP address.";
        return true;
    }
    startQuicVirtualSpeaker(host);
    return true;
}

// A set virtualSpeakerStarter replaces the built-in start completely and receives the bare host
// address.
void UiCamera::startQuicVirtualSpeaker(const QString &host)
{
    qCDebug(lcHub).noquote() << "zoltQuic : WebUI : set ip address success : " + host;
    qCDebug(lcHub) << "zoltQuic : WebUI : start virtual speaker !";
    if (virtualSpeakerStarter)
        virtualSpeakerStarter(host);
    else
        runQuicVirtualSpeaker(host);
}

// ----------------------------------------------------------- link readers

QList<Link> UiCamera::readPtzLinkSettings(const QString &uvcId)
{
    Link link = defaultLink(QStringLiteral("LinkListSet1"), uvcId);
    QString channel = QStringLiteral("HIDO");
    const QString videoChannel = QStringLiteral("HIDVO");
    QString ip1, name1, ip2, name2;
    const int index = findCameraIndex(uvcId);
    if (index >= 0) {
        if (camera) {
            const auto text = [&](const char *option, QString *out) {
                QString answer;
                const int rc = camera->getOptionStrCmd(QLatin1String(option), &answer, true, index);
                *out = rc == 0 ? stripQuotesAndSpaces(answer) : QString();
                return rc == 0;
            };
            // The first address doubles as a probe: if it cannot be read, or the device answers
            // "ERROR", the result is an empty list and no further option is asked. The three reads
            // after it may fail, which just leaves their text empty.
            if (!text("edge_set1_ip", &ip1) || ip1 == QLatin1String("ERROR"))
                return {};
            text("edge_set1_name", &name1);
            text("edge_set2_ip", &ip2);
            text("edge_set2_name", &name2);
        }
        // Only the channel of the model, time and link-set options depends on the device; the
        // presets below are read on the video channel for all devices.
        if (AudioRoadModels::readsLinkOptionsOnVideoHid(deviceList.at(index).name))
            channel = videoChannel;
    }
    const auto number = [&](const QString &on, const QString &option) {
        return linkNumberOption(camera, index, on, option);
    };
    const auto presets = [&](const char *pattern) {
        std::array<int, Link::kChannels> out{};
        // Option names count channels from 1 and the array from 0, so "preset_bind1_ch3" lands in
        // slot 2.
        for (int c = 1; c <= Link::kChannels; ++c)
            out[size_t(c - 1)] = number(videoChannel, QString::fromLatin1(pattern).arg(c));
        return out;
    };

    QList<Link> links;
    link.MicrophoneIP = ip1;
    link.LinkName = name1;
    const int model1 = number(channel, QStringLiteral("edge_set1_model"));
    link.MicrophoneModel = edgeModelText(model1);
    link.PresetTriggerTime = number(channel, QStringLiteral("preset_trigger_time"));
    link.ReturnToPreset0Time = number(channel, QStringLiteral("return_preset_time"));
    link.Presets = presets("preset_bind1_ch%1");
    // Read once and used for both links, each taking its own two bits.
    const int set = number(channel, QStringLiteral("preset_link_set"));
    applyLinkBits(link, set, kLink1Bits);
    if (model1 != kNoEdgeDevice)
        links.append(link);

    // The same object is refilled for the second link, which is fine because append stored a copy.
    // Camera data and the two times carry over from above, so a field that differs per link must
    // be set again here.
    link.ID = QStringLiteral("LinkListSet2");
    link.MicrophoneIP = ip2;
    link.LinkName = name2;
    const int model2 = number(channel, QStringLiteral("edge_set2_model"));
    link.MicrophoneModel = edgeModelText(model2);
    link.Presets = presets("preset_bind2_ch%1");
    applyLinkBits(link, set, kLink2Bits);
    if (model2 != kNoEdgeDevice)
        links.append(link);
    return links;
}

Link UiCamera::readMicLinkSettings(const QString &uvcId)
{
    const QString halo80 = MicrophoneModels::halo80Name();
    Link link = defaultLink(halo80, uvcId);
    const int index = findCameraIndex(uvcId);
    // An unknown id yields the default link, with the microphone's name as ID but no model, name
    // or address.
    if (index < 0)
        return link;
    const QString channel = QStringLiteral("HIDO");
    link.DeviceIndex = index;
    link.MicrophoneModel = halo80;
    link.LinkName = halo80;
    char address[32];
    std::memset(address, 0, sizeof(address));
    readIpAddress(address, halo80, index);
    // The zeroed buffer makes the address empty if nothing is written, and strnlen stops at 32
    // bytes even if no terminator is found.
    link.MicrophoneIP = QString::fromLatin1(address, int(strnlen(address, sizeof(address))));
    link.LinkType = QStringLiteral("USB");

    const auto number = [&](const QString &id, const QString &option) {
        // The index found above is reused for the own id. Other ids are looked up because the 3-D
        // tracking loop asks other devices too.
        return linkNumberOption(camera, id == uvcId ? index : findCameraIndex(id), channel, option);
    };
    const auto text = [&](const char *option) {
        QString answer;
        if (!camera || camera->getOptionStrCmd(QLatin1String(option), &answer, true, index) != 0)
            return QString();
        return answer.remove(QLatin1Char('"'));
    };
    link.PresetTriggerTime = number(uvcId, QStringLiteral("ado_tracking_speed"));
    link.ReturnToPreset0Time = trackingIntervalSeconds(number(uvcId, QStringLiteral("ado_tracking_interval")));
    link.Presets.fill(0);

    // 3-D tracking needs a camera with a free edge set.
    for (const UVCZirDeviceInfo &device : QList<UVCZirDeviceInfo>(deviceList)) {
        if (!AudioRoadModels::hostsThreeDTracking(device.name))
            continue;
        // A set is free only if the device really answers 100; a failed read gives 0 and counts as
        // taken. The first host with a free set ends the search, and if none has one, LinkEnable
        // keeps its default.
        if (number(device.serialNumber, QStringLiteral("edge_set1_model")) == kNoEdgeDevice
            || number(device.serialNumber, QStringLiteral("edge_set2_model")) == kNoEdgeDevice) {
            link.LinkEnable = number(uvcId, QStringLiteral("ado_3d_tracking_en")) == 1 ? 1 : 0;
            break;
        }
    }

    MicPoint *positions[] = {&link.MicPosition1, &link.MicPosition2, &link.MicPosition3, &link.MicPosition4};
    for (int unit = 1; unit <= 4; ++unit) {
        // The byte array behind constData lives until the end of this statement, which covers the
        // call. An answer of "120|45|80" becomes the point 120, 45, 80; an empty or short one
        // leaves that position at its default.
        const QString answer = text(QStringLiteral("sys_pos_mic%1").arg(unit).toLatin1().constData());
        if (answer.isEmpty())
            continue;
        const QStringList xyz = answer.split(QLatin1Char('|'));
        if (xyz.size() < 3)
            continue;
        *positions[unit - 1] = MicPoint{xyz.at(0).toInt(), xyz.at(1).toInt(), xyz.at(2).toInt()};
    }
    link.MicDirection = number(uvcId, QStringLiteral("sys_mic_direction"));
    link.PanAlign = text("sys_pan_align").toInt();
    link.SelectedCamera = text("sys_selected_camera");
    link.MainRefMic = number(uvcId, QStringLiteral("sys_main_ref_mic"));
    link.CameraSetting = number(uvcId, QStringLiteral("sys_camera_setting"));
    link.GroupView = number(uvcId, QStringLiteral("sys_group_view"));
    return link;
}

// ---------------------------------------------------------- speaker source

QString UiCamera::getSpeakerSources()
{
    using namespace IniKeys::SettingInfo;
    // The result is the choice followed by ",name" for each listed device, as in "B,A,B". Without
    // a choice it begins with a comma, so the first field is empty.
    QString choice;
    QString list;
    QString stored;
    int enable = 0;
    if (ini.fileExists(File)) {
        stored = ini.value(File, Setting, SpeakerSource, QString()).toString();
        enable = ini.value(File, Setting, EnableSpeakerSource, 0).toInt();
    }
    // Names and UIDs come from one audio system, so a listed name is a
    // device that setSpeakerSource can find.
    const CAHALAudioSystemObject system;
    for (AudioObjectID id : system.GetAudioDevices()) {
        const CAHALAudioDevice device(id);
        // The argument false asks for output channels, which leaves out devices that can only
        // record.
        if (device.GetTotalNumberChannels(false) == 0)
            continue;
        const QString name = device.CopyName();
        if (!AudioRoadModels::hiddenAsSpeakerSource(name))
            list += QLatin1Char(',') + name;
        // The stored text may be just part of a device name, and it is returned as stored. A
        // device hidden from the list can still match here.
        if (enable != 0 && !stored.isEmpty() && name.contains(stored, Qt::CaseInsensitive)) {
            choice = stored;
            qCDebug(lcHub).noquote() << "capture speaker" << stored;
        }
    }
    return choice + list;
}

bool UiCamera::setSpeakerSource(const QString &name, bool enable)
{
    using namespace IniKeys::SettingInfo;
    // The switch is saved before anything else. Turning the source off leaves the stored name in
    // place and does not touch the playing device.
    ini.setValue(File, Setting, EnableSpeakerSource, QString::number(enable ? 1 : 0));
    if (!enable)
        return true;
    bool handedOver = false;
    if (!name.isEmpty()) {
        const CAHALAudioSystemObject system;
        for (AudioObjectID id : system.GetAudioDevices()) {
            const CAHALAudioDevice device(id);
            const QString deviceName = device.CopyName().left(255);
            // Part of a name is enough, so "USB" also matches "USB Audio".
            if (!deviceName.contains(name))
                continue;
            const QString uid = device.CopyDeviceUID().left(255);
            UVCZirPtr master = getUVCZirInstance(kDefaultCamera);
            if (device.HasVolumeControl(AudioCodes::ScopeOutput, AudioCodes::ElementMain)) {
                if (master)
                    master->setPlaySoundsDevice(uid);
                handedOver = true;
                qCDebug(lcHub).noquote() << "Will set UID (" + uid + ") of playSounds Device to mac playThrough.";
                break;
            }
            const quint32 channels = device.GetTotalNumberChannels(false);
            if (channels <= 1)
                continue;
            // Some devices have no main volume control, only one per channel. Channel elements
            // count from 1, and one channel with a control is enough to accept the device.
            for (quint32 c = 1; c <= channels; ++c) {
                if (!device.HasVolumeControl(AudioCodes::ScopeOutput, c))
                    continue;
                if (master)
                    master->setPlaySoundsDevice(uid);
                handedOver = true;
                qCDebug(lcHub).noquote() << "Will set UID (" + uid + ") of playSounds Device to mac playThrough: ";
                break;
            }
        }
    } else {
        qCDebug(lcHub).noquote() << "speaker source get fail" << name;
    }
    // This runs for an empty name too, which clears the stored choice and returns false.
    ini.setValue(File, Setting, SpeakerSource, name);
    // A choice that no device takes is kept for when it is plugged in again,
    // but the caller learns that nothing plays through it now.
    return handedOver;
}

void UiCamera::onSetSpkSource()
{
    const QString sources = getSpeakerSources();
    qCDebug(lcHub).noquote() << "<TEST>onSetSpkSource source" << sources;
    // The field before the first comma is filled only if the source is enabled and its device is
    // present. Otherwise it is empty and nothing is changed.
    const QString choice = sources.section(QLatin1Char(','), 0, 0);
    if (!choice.isEmpty())
        setSpeakerSource(choice, true);
}
