/*
 * Turns events from the relay into calls on the static play-through operations. An emitted signal
 * runs its slot in this object's thread, and a change of device follows one pattern there:
 * deactivate, store the new choice, then activate if play-through is still wanted. Stopping first
 * matters because activation does nothing while play-through is already on. The device and
 * microphone slots share a recursive lock, while _Activate and _Deactivate take none themselves.
 */
#include "AudioPlayThroughQtWrapper.h"

#include "AudioPlayThroughWrapper.h"
#include "PlayThroughLog.h"

#include <QCoreApplication>

AudioPlayThroughQtWrapper::AudioPlayThroughQtWrapper(QObject *parent) : QObject(parent)
{
    connect(this, &AudioPlayThroughQtWrapper::Activate, this, &AudioPlayThroughQtWrapper::_Activate);
    connect(this, &AudioPlayThroughQtWrapper::Deactivate, this, &AudioPlayThroughQtWrapper::_Deactivate);
    connect(this, &AudioPlayThroughQtWrapper::SetNewOutputDevice, this, &AudioPlayThroughQtWrapper::_SetNewOutputDevice);
    connect(this, &AudioPlayThroughQtWrapper::SetPlaySoundsDevice, this, &AudioPlayThroughQtWrapper::_SetPlaySoundsDevice);
    connect(this, &AudioPlayThroughQtWrapper::ReceiveDeviceRemoved, this, &AudioPlayThroughQtWrapper::_ReceiveDeviceRemoved);
    connect(this, &AudioPlayThroughQtWrapper::ReceiveMicrophoneData, this,
            &AudioPlayThroughQtWrapper::_ReceiveMicrophoneData);
}

void AudioPlayThroughQtWrapper::_Activate()
{
    qCDebug(lcPlayThrough, "%s", "_Activate");
    // The engine keeps this callback, so this object must outlive it. The handler is looked up for
    // each chunk, and chunks are dropped while none is set.
    AudioPlayThroughWrapper::ActivateOnReceivingAudioBuffer([this](QByteArray chunk) {
        if (m_chunkHandler)
            m_chunkHandler(std::move(chunk));
    });
}

void AudioPlayThroughQtWrapper::_Deactivate(bool isExit)
{
    qCDebug(lcPlayThrough, "%s: isExit %d", "_Deactivate", int(isExit));
    if (!isExit) {
        AudioPlayThroughWrapper::Deactivate();
        return;
    }
    // The completion runs before this call returns, even if play-through was already off, so an
    // exit request is not lost.
    AudioPlayThroughWrapper::DeactivateCompletionHandler([] {
        qCDebug(lcPlayThrough, "DeactivateCompletionHandler");
        QCoreApplication::exit(0);
    });
}

void AudioPlayThroughQtWrapper::_SetNewOutputDevice(const QString &deviceName)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    qCDebug(lcPlayThrough, "%s: isExit %d", "_Deactivate", 0);
    AudioPlayThroughWrapper::Deactivate();
    const bool rtsp = AudioPlayThroughWrapper::SetZoltOutputDevice(deviceName);
    // Any value but 0 lets play-through start, so the -1 of an absent settings file counts as on.
    // RTSP mode ignores the setting.
    const int speakerSource = AudioPlayThroughWrapper::speakerSourceSetting();
    const QString origin = AudioPlayThroughWrapper::GetCurrentSystemOutputName();
    // A name that contains the origin's, such as "Desk TX" against "Desk", leaves play-through
    // off: the user already hears the computer there. The empty test is needed because every
    // string contains the empty one.
    if (!origin.isEmpty() && deviceName.contains(origin))
        return;
    if (rtsp) {
        qCDebug(lcPlayThrough, "%s - isForRTSPAudio", "_SetNewOutputDevice");
    } else if (speakerSource != 0) {
        qCDebug(lcPlayThrough, "%s - speakerIsEnable", "_SetNewOutputDevice");
    } else {
        return;
    }
    _Activate();
}

void AudioPlayThroughQtWrapper::_SetPlaySoundsDevice(const QString &deviceUID)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (AudioPlayThroughWrapper::GetCurrentSystemOutputUID() == deviceUID) {
        qCDebug(lcPlayThrough, "Received same UID of current playing device.");
        return;
    }
    qCDebug(lcPlayThrough, "%s: isExit %d", "_Deactivate", 0);
    // The old origin must still be in place here, since deactivating hands the default output back
    // to it.
    AudioPlayThroughWrapper::Deactivate();
    AudioPlayThroughWrapper::SetPlaySoundsDevice(deviceUID);
    _Activate();
}

void AudioPlayThroughQtWrapper::_ReceiveDeviceRemoved(const QString &deviceName)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    qCDebug(lcPlayThrough, "%s: %s", "_ReceiveDeviceRemoved", qPrintable(deviceName));
    if (deviceName.contains(QLatin1String("OPT53"))) {
        qCDebug(lcPlayThrough, "%s: isExit %d", "_Deactivate", 0);
        AudioPlayThroughWrapper::Deactivate();
        return;
    }
    // An origin not known yet has an empty name, which every name holds.
    if (!deviceName.contains(AudioPlayThroughWrapper::GetCurrentSystemOutputName()))
        return;
    qCDebug(lcPlayThrough, "%s: isExit %d", "_Deactivate", 0);
    AudioPlayThroughWrapper::Deactivate();
    AudioPlayThroughWrapper::SetPlaySoundsDevice(QStringLiteral("unspecified"));
    _Activate();
}

void AudioPlayThroughQtWrapper::_ReceiveMicrophoneData(const QByteArray &audioData)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    AudioPlayThroughWrapper::ReceiveMicrophoneData(audioData);
}
