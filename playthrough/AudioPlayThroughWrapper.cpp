/*
 * Switches play-through on and off as a whole. Activation ties the driver's volume and mute to the
 * device the user listens on, makes the driver the default output, then builds an engine that
 * passes the driver's sound on; deactivation gives the default output back and stops the rest.
 * Everything works on one State, which must be installed before any other call here. Its
 * activating flag stays set for as long as play-through is on. Storing a new origin or maker
 * output does not touch a running engine.
 */
#include "AudioPlayThroughWrapper.h"

#include "PlayThroughLog.h"
#include "audio/PcmBackend.h"
#include "system/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

using namespace AudioCodes;

const QString AudioPlayThroughWrapper::RTSPAudioStreamName = QStringLiteral("Zolt RTSPAudioStream");
const QString AudioPlayThroughWrapper::DefaultMakerName = QStringLiteral("Zolt TX12");

namespace {
AudioPlayThroughWrapper::State *s_state = nullptr;
constexpr int kSecondSearchWaitMs = 1000;

PcmDeviceInfo firstWhere(QAudio::Mode mode, const std::function<bool(const PcmDeviceInfo &)> &test)
{
    for (const PcmDeviceInfo &d : PcmBackend::shared()->availableDevices(mode))
        if (test(d))
            return d;
    return PcmDeviceInfo();
}
} // namespace

void AudioPlayThroughWrapper::install(State *state) { s_state = state; }

AudioPlayThroughWrapper::State *AudioPlayThroughWrapper::state() { return s_state; }

QString AudioPlayThroughWrapper::GetCurrentSystemOutputName()
{
    return s_state->origin.GetObjectID() == UnknownObject ? QString() : s_state->origin.CopyName();
}

QString AudioPlayThroughWrapper::GetCurrentSystemOutputUID()
{
    return s_state->origin.GetObjectID() == UnknownObject ? QString() : s_state->origin.CopyDeviceUID();
}

// The form needs four %s, filled in this order: function, default output, origin, maker output.
void AudioPlayThroughWrapper::logDevices(const char *form, const char *function)
{
    qCDebug(lcPlayThrough, form, function,
            qPrintable(ZoltAudioDevice::GetDefaultOutputDevice().CopyName()), qPrintable(GetCurrentSystemOutputName()),
            qPrintable(s_state->makerOutputName));
}

void AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer(const AudioPlayThrough::BufferHandler &handler)
{
    qCDebug(lcPlayThrough, "[%s] isActivate: %d", "ActivateOnReceivingAudioBuffer", int(s_state->activating));
    logDevices("AudioPlayThroughWrapper -0 %s: \ncurrentDefault: %s, \noriginDevice: %s, \nzoltOutput: %s, ", "ActivateOnReceivingAudioBuffer");
    if (s_state->activating)
        return;
    logDevices("AudioPlayThroughWrapper - %s: \ncurrentDefault: %s, \noriginDevice: %s, \nzoltOutput: %s, ", "ActivateOnReceivingAudioBuffer");
    // Set before the steps, because Deactivate does nothing while it is clear and a failed step
    // relies on Deactivate to undo the work.
    s_state->activating = true;
    if (!ProcessAudioControlSync()) {
        Deactivate();
        return;
    }
    ProcessAudioPlayThrough(handler);
}

bool AudioPlayThroughWrapper::ProcessAudioControlSync()
{
    State &s = *s_state;
    // Once known, the origin is kept across activations. It must be read before the driver becomes
    // the default output, or the driver itself would be taken as the origin.
    if (s.origin.GetObjectID() == UnknownObject) {
        qCDebug(lcPlayThrough, "%s: originDevice is kAudioObjectUnknown", "ProcessAudioControlSync");
        s.origin = ZoltAudioDevice::GetDefaultOutputDevice();
    }
    // If the driver's speaker was already the default, the built-in output stands in for it;
    // otherwise the engine would play its input back into the device it records from.
    if (s.origin.CopyName() == QLatin1String("Zolt VSpk Device"))
        s.origin = ZoltAudioDevice::getDeviceByName(ZoltAudioDevice::BuiltInOutputName);
    ZoltAudioDevice driver = ZoltAudioDevice::GetHALDriverDevice();
    qCDebug(lcPlayThrough, "Get halDriver: (%d)%s, defaultOutput: (%d)%s", int(driver.GetObjectID()),
            qPrintable(driver.CopyName()), int(s.origin.GetObjectID()), qPrintable(s.origin.CopyName()));
    // SetDevices comes first because Activate needs both ids. Syncing before the switch lets the
    // driver take over with the origin's volume and mute.
    s.controlSync.SetDevices(driver.GetObjectID(), s.origin.GetObjectID());
    s.controlSync.Activate();
    const OSStatus status = driver.SetAsDefaultAudioOutput();
    if (status != NoError) {
        // Without the driver as default output nothing reaches the engine: stay off.
        qCDebug(lcPlayThrough, "%s: cannot make the driver (%d) the default output: '%s'", "ProcessAudioControlSync",
                int(driver.GetObjectID()), qPrintable(codeText(quint32(status))));
        return false;
    }
    return true;
}

void AudioPlayThroughWrapper::ProcessAudioPlayThrough(const AudioPlayThrough::BufferHandler &handler)
{
    State &s = *s_state;
    qCDebug(lcPlayThrough, "[%s] isOnRTSPAudio: %d", "ProcessAudioPlayThrough", int(s.rtsp));
    // The engine of an earlier activation is replaced, and its destructor stops its streams.
    // Looking up the maker's output below can block this thread for a second.
    s.engine = std::make_unique<AudioPlayThrough>();
    const PcmDeviceInfo input = GetDriverInputInfo();
    const PcmDeviceInfo vmic = GetDriverVMicOutputInfo();
    const PcmDeviceInfo defaultOutput = GetDefaultOutputInfo();
    const PcmDeviceInfo maker = GetZoltDeviceInfo();
    // RTSP mode needs no maker output, but both modes need the default one. Giving up goes through
    // Deactivate, which returns the default output to the origin.
    if ((maker.isNull() && !s.rtsp) || defaultOutput.isNull()) {
        qCDebug(lcPlayThrough,
                "AudioPlayThroughQtWrapper::%s The zolt output info is null, stop the playthrough, zolt.isNull: %d, "
                "isRtsp: %d, default.isNull: %d",
                "ProcessAudioPlayThrough", int(maker.isNull()), int(s.rtsp), int(defaultOutput.isNull()));
        Deactivate();
        return;
    }
    s.engine->SetAudioBufferHandler(handler);
    s.engine->SetForRTSPAudio(s.rtsp);
    s.engine->SetDefaultOutput(defaultOutput);
    s.engine->SetDevices(input, maker, vmic);
    s.engine->Start();
}

void AudioPlayThroughWrapper::deactivateSteps()
{
    State &s = *s_state;
    logDevices("AudioPlayThroughWrapper - %s: \ncurrentDefault: %s, \noriginDevice: %s, \nzoltOutput: %s, ", "Deactivate");
    // The origin takes over as default output before the engine stops. The stopped engine stays in
    // State until the next activation replaces it, and drops microphone bytes sent to it
    // meanwhile.
    ZoltAudioDevice::GetHALDriverDevice().UnsetAsDefaultAudioOutput(s.origin.GetObjectID());
    s.controlSync.Deactivate();
    if (s.engine)
        s.engine->Stop();
    s.activating = false;
}

void AudioPlayThroughWrapper::Deactivate()
{
    qCDebug(lcPlayThrough, "[%s]", "Deactivate");
    if (s_state->activating)
        deactivateSteps();
}

void AudioPlayThroughWrapper::DeactivateCompletionHandler(const std::function<void()> &completion)
{
    if (s_state->activating)
        deactivateSteps();
    if (completion)
        completion();
}

bool AudioPlayThroughWrapper::SetZoltOutputDevice(const QString &name)
{
    qCDebug(lcPlayThrough, "[%s]: %s", "SetZoltOutputDevice", qPrintable(name));
    s_state->makerOutputName = name;
    // Only the exact stream name turns RTSP mode on; any other name turns it off again.
    s_state->rtsp = name == RTSPAudioStreamName;
    return s_state->rtsp;
}

void AudioPlayThroughWrapper::SetPlaySoundsDevice(const QString &uid)
{
    qCDebug(lcPlayThrough, "%s: deviceUID: %s", "SetPlaySoundsDevice", qPrintable(uid));
    // A UID that finds no device leaves the origin as it was. A new origin gets the sound from the
    // next activation on.
    const ZoltAudioDevice found = ZoltAudioDevice::GetDeviceByUID(uid);
    if (found.GetObjectID() == UnknownObject)
        return;
    qCDebug(lcPlayThrough, "FoundDevice != kAudioObjectUnknown SetPlaySoundsDevice from %s to ---> %s",
            qPrintable(GetCurrentSystemOutputName()), qPrintable(found.CopyName()));
    s_state->origin = found;
}

void AudioPlayThroughWrapper::ReceiveMicrophoneData(const QByteArray &bytes)
{
    if (s_state->engine)
        s_state->engine->WriteMicrophoneData(bytes);
}

PcmDeviceInfo AudioPlayThroughWrapper::GetDriverInputInfo()
{
    const PcmDeviceInfo d = firstWhere(QAudio::AudioInput, [](const PcmDeviceInfo &i) {
        return i.deviceName().contains(QLatin1String("Zolt VSpk Device"));
    });
    return d.isNull() ? PcmBackend::shared()->defaultInputDevice() : d;
}

PcmDeviceInfo AudioPlayThroughWrapper::GetDriverVMicOutputInfo()
{
    const PcmDeviceInfo d = firstWhere(QAudio::AudioOutput, [](const PcmDeviceInfo &i) {
        return i.deviceName().contains(QLatin1String("Zolt VMic Device"));
    });
    return d.isNull() ? PcmBackend::shared()->defaultOutputDevice() : d;
}

PcmDeviceInfo AudioPlayThroughWrapper::GetDefaultOutputInfo()
{
    // Needs a known origin, which ProcessAudioControlSync sets earlier in an activation: an empty
    // name would match the first output listed. Unlike the two driver lookups this one has no
    // fallback, so finding nothing ends the activation.
    const QString origin = GetCurrentSystemOutputName();
    return firstWhere(QAudio::AudioOutput, [&](const PcmDeviceInfo &i) { return i.deviceName().contains(origin); });
}

PcmDeviceInfo AudioPlayThroughWrapper::GetZoltDeviceInfo()
{
    const QString target = s_state->makerOutputName.isEmpty() ? DefaultMakerName : s_state->makerOutputName;
    qCDebug(lcPlayThrough, "Current zoltDevice name: %s", qPrintable(target));
    PcmDeviceInfo found = firstWhere(QAudio::AudioOutput, [&](const PcmDeviceInfo &i) {
        qCDebug(lcPlayThrough, "Qt availables output: %s", qPrintable(i.deviceName()));
        // The driver's own devices are skipped even if the target matches them, since sound sent
        // there would come back as speaker input or microphone sound.
        if (i.deviceName().contains(QLatin1String("VSpk")) || i.deviceName().contains(QLatin1String("VMic")))
            return false;
        return i.deviceName().contains(target);
    });
    if (!found.isNull())
        return found;
    // A device that just arrived may not be listed yet.
    QThread::msleep(kSecondSearchWaitMs);
    // The test is turned round this time, as the target may be longer than the listed name: a
    // target "Desk TX USB" finds "Desk TX", which the first search misses.
    return firstWhere(QAudio::AudioOutput, [&](const PcmDeviceInfo &i) {
        qCDebug(lcPlayThrough, "Qt availables output: %s", qPrintable(i.deviceName()));
        return target.contains(i.deviceName());
    });
}

int AudioPlayThroughWrapper::speakerSourceSetting()
{
    const QString path = QDir(Paths::documentsDir()).filePath(QStringLiteral("Zolt/Zolt_Tevo/tevo_setting_info.ini"));
    // QSettings reads an absent file as an empty one, which would give 0, so this check is what
    // sets -1 apart. Text that is not a number also gives 0.
    if (!QFileInfo::exists(path))
        return -1;
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(QStringLiteral("SETTING/enableSpeakerSource"), 0).toInt();
}
