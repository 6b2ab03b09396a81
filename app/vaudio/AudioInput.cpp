/*
 * Owns a WASSpkSrc and re-emits its two signals as signals of this object. The start/stop slot
 * only sets the source's stop flag and starts its thread, whose run() is empty; buffers arrive
 * through the connections made in the constructor.
 */
#include "AudioInput.h"

#include "VirtualAudioLog.h"

Q_LOGGING_CATEGORY(lcVirtualAudio, "orbicon.media.vaudio")

AudioInput::AudioInput(const QString &, QObject *parent) : QObject(parent), m_source(new WASSpkSrc)
{
    connect(m_source, &WASSpkSrc::dataRawReadyAry, this, &AudioInput::readyWASAPIReadAry);
    connect(m_source, &WASSpkSrc::dataRawReadyByte, this, &AudioInput::readyWASAPIReadByte);
}

AudioInput::~AudioInput()
{
    // The source was created without a QObject parent, so it has to be deleted here.
    delete m_source;
}

void AudioInput::onStartWASAPI(bool isNeedStartWASAPI)
{
    if (isNeedStartWASAPI) {
        qCDebug(lcVirtualAudio, "Start WASAPI ...");
        m_source->setStop(false);
        m_source->start(QThread::InheritPriority);
    } else {
        qCDebug(lcVirtualAudio, "Stop WASAPI ...");
        m_source->setStop(true);
    }
}

void AudioInput::readyWASAPIReadAry(QByteArray mystrAry, bool enableVspkDataStream)
{
    emit dataReady(mystrAry);
    emit dataReadyQBAry(mystrAry, enableVspkDataStream);
}

void AudioInput::readyWASAPIReadByte(BYTE *mystrChar)
{
    qCDebug(lcVirtualAudio, "<---2 slot dataRawReadyAry, emit dataReadyByte--->");
    emit dataReadyByte(mystrChar);
}
