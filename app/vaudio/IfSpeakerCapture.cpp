/*
 * Plays incoming PCM buffers on an output device picked by name and opened lazily. The first
 * buffer after a name is set brings the sample rate, and openStream then searches for the device
 * and starts it. m_ready marks an open stream and m_searched an attempt already made. closeStream
 * leaves m_searched alone, so only a changed name allows another search.
 */
#include "IfSpeakerCapture.h"

#include "VirtualAudioLog.h"
#include "audio/PcmBackend.h"
#include "audio/PcmOutput.h"

#include <QCoreApplication>
#include <QEventLoop>

IfSpeakerCapture::IfSpeakerCapture(const QString &first, const QString &second, bool quick, QObject *parent)
    : IfBase(parent), m_first(first), m_second(second)
{
    m_checkTimer.setSingleShot(true);
    m_checkTimer.setInterval(5000);
    connect(&m_checkTimer, &QTimer::timeout, this, &IfSpeakerCapture::onCheckZoltSpeaker);
    if (m_first.isEmpty())
        return;
    const int checks = quick ? 1 : 6;
    // Each round holds the constructor for one second in a nested event loop, so other events of
    // this thread run before construction is finished.
    for (int i = 0; i < checks && m_speakerName.isEmpty(); ++i) {
        QCoreApplication::processEvents();
        if (!m_speakerName.isEmpty())
            break;
        qCDebug(lcVirtualAudio, "Speaker is not ready");
        QEventLoop wait;
        QTimer::singleShot(1000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (m_speakerName.isEmpty())
        m_checkTimer.start();
    qCDebug(lcVirtualAudio) << "zoltSpeakerName" << m_speakerName;
}

IfSpeakerCapture::~IfSpeakerCapture()
{
    closeStream();
}

void IfSpeakerCapture::setSpeakerName(const QString &name)
{
    if (name == m_speakerName)
        return;
    // Clears m_ready as well; otherwise the next buffer would skip opening and still go to the
    // previous device.
    closeStream();
    m_speakerName = name;
    m_searched = false;
}

void IfSpeakerCapture::closeStream()
{
    if (m_output) {
        m_output->stop();
        delete m_output;
    }
    // Reset so that a second call finds nothing to stop: openStream calls this after a failed
    // start and the destructor calls it again.
    m_output = nullptr;
    m_device = nullptr;
    m_ready = false;
}

bool IfSpeakerCapture::openStream(int sampleRate)
{
    qCDebug(lcVirtualAudio) << "zoltAudio_out zoltSpeakerName" << m_speakerName;
    QAudioFormat format;
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleRate(sampleRate);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);

    PcmBackend *pcm = PcmBackend::shared();
    PcmDeviceInfo speaker;
    for (const PcmDeviceInfo &d : pcm->availableDevices(QAudio::AudioOutput)) {
        qCDebug(lcVirtualAudio) << "AudioOutput" << d.deviceName();
        // The match is case-sensitive, and isNull() keeps the first hit. An empty name would match
        // every device, but the buffer slot returns before opening in that case.
        if (speaker.isNull() && d.deviceName().contains(m_speakerName))
            speaker = d;
    }
    if (speaker.isNull()) {
        qCWarning(lcVirtualAudio) << "No output device named like" << m_speakerName;
        return false;
    }
    if (!speaker.isFormatSupported(format)) {
        qCWarning(lcVirtualAudio, "raw audio format not supported , cannot play audio.");
        format = speaker.nearestFormat(format);
    }
    m_output = pcm->createOutput(speaker, format, this);
    m_device = m_output->start();
    if (!m_device) {
        qCWarning(lcVirtualAudio) << "Speaker output did not start, error" << m_output->error();
        closeStream();
        return false;
    }
    qCDebug(lcVirtualAudio, "zoltAudio_out start");
    return true;
}

void IfSpeakerCapture::readyWASAPIReadAry(QByteArray dataAry, bool, int sampleRate)
{
    if (m_speakerName.isEmpty())
        return;
    if (!m_ready) {
        // One search per name: a missing device is not looked for again at
        // every 20 ms buffer.
        if (m_searched)
            return;
        // Set before the attempt, so a failed open counts as the one search too.
        m_searched = true;
        if (!openStream(sampleRate))
            return;
        m_ready = true;
    }
    m_device->write(dataAry);
}

void IfSpeakerCapture::onCheckZoltSpeaker()
{
    qCDebug(lcVirtualAudio) << "<TEST>onCheckZoltSpeaker" << m_speakerName << (m_ready ? "true" : "false");
}
