/*
 * Relays audio events to the shared XPCWrapper as device-added and device-removed notices. The
 * wrapper's virtual-audio flag is the only state the functions share: startAudioPlayThrough sets
 * it and stopAudioPlayThrough clears it. While it is set, an arriving device is not announced and
 * a departing one brings the RTSP stream's name back. Which camera counts as the play-through
 * camera comes from the ModelTraits table, and device names are matched by containing its model
 * name.
 */
#include "AudioPlayThroughRoutes.h"

#include "LogCategories.h"
#include "ModelTraits.h"
#include "XPCWrapper.h"
#include "audio/AudioObjectSystem.h"

#include <QDebug>

namespace {

// The camera whose own audio the play-through follows.
const ModelTraits &playThroughModel()
{
    // The first row with the trait wins, so the table's order matters if several rows carry it.
    for (const ModelTraits *row = ModelTraits::begin(); row != ModelTraits::end(); ++row)
        if (row->has(ModelTraits::PlayThroughAudio))
            return *row;
    return ModelTraits::unknownModel();
}

// An invalid QVariant stands for both a missing property and a failed read. Callers convert it
// without a check: it becomes an empty list, 0 or an empty string.
QVariant property(AudioObjectID object, quint32 selector, quint32 scope = AudioCodes::ScopeGlobal)
{
    QVariant value;
    AudioObjectSystem *system = AudioObjectSystem::shared();
    const AudioPropertyAddress address {selector, scope, AudioCodes::ElementMain};
    if (!system->hasProperty(object, address) || system->getPropertyData(object, address, &value) != AudioCodes::NoError)
        return QVariant();
    return value;
}

} // namespace

namespace AudioPlayThroughRoutes {

const QString &rtspAudioStream()
{
    static const QString name = QStringLiteral("Zolt RTSPAudioStream");
    return name;
}

void startAudioPlayThrough()
{
    qCDebug(lcMedia, "%s", "startAudioPlayThrough");
    XPCWrapper *wrapper = XPCWrapper::sharedInstance();
    wrapper->notifyZoltDeviceAdded(rtspAudioStream());
    wrapper->setVirtualAudioEnable(true);
}

void stopAudioPlayThrough(const QStringList &deviceNames)
{
    qCDebug(lcMedia, "%s", "stopAudioPlayThrough");
    XPCWrapper *wrapper = XPCWrapper::sharedInstance();
    // Cleared before the notices below, so a device that connects from here on is announced again.
    wrapper->setVirtualAudioEnable(false);
    const ModelTraits &model = playThroughModel();
    bool present = false;
    for (const QString &name : deviceNames)
        present = present || name.contains(model.modelName());
    // Sent even when the camera is not in deviceNames. The removal carries the model name, the
    // addition below the capture name.
    wrapper->notifyZoltDeviceRemoved(model.modelName());
    if (present) {
        qCDebug(lcMedia, "%s on halo80 virtual stream stop, will back to opt53", "stopAudioPlayThrough");
        wrapper->notifyZoltDeviceAdded(model.captureName());
    }
}

void setPlaySoundsDevice(const QString &uid) { XPCWrapper::sharedInstance()->notifySetPlaySoundsDevice(uid); }

void playThroughDeviceConnected(const QString &name, const std::function<void(std::function<void()>)> &runLater)
{
    XPCWrapper *wrapper = XPCWrapper::sharedInstance();
    if (wrapper->getVirtualAudioEnable()) {
        qCDebug(lcMedia, "onNotifyPlayThroguhDeviceConnected: onHalo80 virtual streaming, just skipped.");
        return;
    }
    // Holds its own copy of name, because runLater may run it after the caller's string is gone.
    auto announce = [name] {
        qCDebug(lcMedia, "onNotifyPlayThroguhDeviceConnected %s", qPrintable(name));
        XPCWrapper::sharedInstance()->notifyZoltDeviceAdded(name);
    };
    // The camera's audio device shows up a moment after its HID interface.
    if (name.contains(playThroughModel().modelName()))
        runLater(announce);
    else
        announce();
}

void playThroughDeviceDisconnected(const QString &name)
{
    XPCWrapper *wrapper = XPCWrapper::sharedInstance();
    wrapper->notifyZoltDeviceRemoved(name);
    if (wrapper->getVirtualAudioEnable())
        wrapper->notifyZoltDeviceAdded(rtspAudioStream());
}

void announceOpt53AudioDevices()
{
    const QString model = playThroughModel().modelName();
    const QVariantList devices = property(AudioCodes::SystemObject, AudioCodes::Devices).toList();
    for (const QVariant &entry : devices) {
        const AudioObjectID id = entry.toUInt();
        const QString name = property(id, AudioCodes::ObjectName).toString();
        const bool hasVolume = property(id, AudioCodes::VirtualMainVolume, AudioCodes::ScopeOutput).isValid();
        qCDebug(lcMedia, "Audio device: %s, id: %u, UID: %s, output volume control: %d", qPrintable(name), id,
                qPrintable(property(id, AudioCodes::DeviceUID).toString()), int(hasVolume));
        // The model name is announced, not the device's full name, and once for each matching
        // device.
        if (name.contains(model))
            XPCWrapper::sharedInstance()->notifyZoltDeviceAdded(model);
    }
}

} // namespace AudioPlayThroughRoutes
