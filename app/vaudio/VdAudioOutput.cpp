/*
 * Looks up the virtual microphone's output device once, in the constructor, and afterwards writes
 * the PCM of received packets to it. A block shorter than a packet is gathered in m_assembly,
 * while a longer one is walked packet by packet; both paths check a header before writePcm.
 * m_lastGood holds a packet to replay when fragments do not line up. m_lock guards this state and
 * the latest length against the two getters.
 */
#include "VdAudioOutput.h"

#include "QuicAudioLog.h"
#include "QuicAudioPacket.h"
#include "audio/PcmBackend.h"
#include "audio/PcmOutput.h"

#include <QMutexLocker>

const QString VdAudioOutput::VMicDeviceName = QStringLiteral("Auxiliary kit (Zolt VMic Device)");

namespace {

QAudioFormat pcmFormat(int channels)
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(channels);
    f.setSampleSize(16);
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setByteOrder(QAudioFormat::LittleEndian);
    // The packets carry signed 16-bit samples; playing them as unsigned
    // would turn silence into full-scale noise.
    f.setSampleType(QAudioFormat::SignedInt);
    return f;
}

} // namespace

// The replay packet starts as zero bytes, which are silence in signed samples, so a replay before
// the first good packet plays no noise.
VdAudioOutput::VdAudioOutput(QObject *parent)
    : QObject(parent), m_lastGood(QuicAudioPacket::PacketBytes, '\0')
{
    PcmBackend *pcm = PcmBackend::shared();
    // This stereo output is never started. It stays as m_output when the virtual microphone is not
    // found, while m_device remains null and nothing is written.
    m_output = pcm->createOutput(pcm->defaultOutputDevice(), pcmFormat(2), this);
    const QAudioFormat format = pcmFormat(1);

    for (int pass = 0; pass < 2; ++pass)
        for (const PcmDeviceInfo &d : pcm->availableDevices(QAudio::AudioInput))
            qCDebug(lcQuicAudio) << " Devices: " << d.deviceName();

    qCDebug(lcQuicAudio, "List All Speaker Device .....");
    const QList<PcmDeviceInfo> outputs = pcm->availableDevices(QAudio::AudioOutput);
    int index = -1;
    for (int i = 0; i < outputs.size(); ++i) {
        qCWarning(lcQuicAudio) << outputs.at(i).deviceName();
        // The whole name must match, ignoring case, and the first match is kept.
        if (index < 0 && outputs.at(i).deviceName().compare(VMicDeviceName, Qt::CaseInsensitive) == 0) {
            index = i;
            for (int k = 0; k < 3; ++k)
                qCDebug(lcQuicAudio, "VMic : Get deivce index is %d", index);
        }
    }
    for (int k = 0; k < 3; ++k)
        qCDebug(lcQuicAudio, "\r\n indexVMic = %d", index);
    if (index < 0) {
        for (int k = 0; k < 5; ++k)
            qCWarning(lcQuicAudio, "\r\n WARNING : Get No VMic Device, Return !!!!");
        return;
    }

    // A fresh list: the device may have moved since the search.
    const QList<PcmDeviceInfo> fresh = pcm->availableDevices(QAudio::AudioOutput);
    // The index comes from the older list, so both range and name are checked again. If the device
    // has moved, the constructor gives up and does not search a second time.
    if (index >= fresh.size() || fresh.at(index).deviceName().compare(VMicDeviceName, Qt::CaseInsensitive) != 0) {
        qCWarning(lcQuicAudio, "\r\n WARNING : Get No VMic Device, Return !!!!");
        return;
    }
    const PcmDeviceInfo vmic = fresh.at(index);
    qCDebug(lcQuicAudio, "List All Microphone Device .....");
    for (const PcmDeviceInfo &d : fresh)
        qCWarning(lcQuicAudio) << d.deviceName();
    qCDebug(lcQuicAudio) << "Device Name :" << vmic.deviceName();
    for (const QString &codec : vmic.supportedCodecs())
        qCDebug(lcQuicAudio, "%s", qPrintable(codec));

    PcmOutput *out = pcm->createOutput(vmic, format, this);
    out->setBufferSize(PushBufferBytes);
    QIODevice *device = out->start();
    if (!device) {
        qCWarning(lcQuicAudio) << "VMic output did not start, error" << out->error();
        delete out;
        return;
    }
    // The default output is dropped only after the new one has started; the failure path above
    // leaves m_output as it was.
    delete m_output;
    m_output = out;
    m_device = device;
    m_deviceFound = true;
}

VdAudioOutput::~VdAudioOutput()
{
    if (m_output)
        m_output->stop();
}

int VdAudioOutput::latestInputLength() const
{
    QMutexLocker guard(&m_lock);
    return m_latestLength;
}

int VdAudioOutput::pendingFragmentBytes() const
{
    QMutexLocker guard(&m_lock);
    return m_assembly.size();
}

// The packet must be whole: the header is skipped and PcmBytes are read with no length check here.
void VdAudioOutput::writePcm(const char *packet)
{
    if (m_deviceFound && m_device)
        m_device->write(packet + QuicAudioPacket::HeaderBytes, QuicAudioPacket::PcmBytes);
}

void VdAudioOutput::onupdateVMicRawData(QByteArray data)
{
    using namespace QuicAudioPacket;
    const int n = data.size();
    if (n > StagingBytes) {
        qCWarning(lcQuicAudio, "VMic Warnning : pkg size error = %d", n);
        return;
    }
    // Held to the end, device writes included, so the getters wait until a block is finished. An
    // oversized block has returned earlier and leaves the length and any waiting fragment
    // untouched.
    QMutexLocker guard(&m_lock);
    m_latestLength = n;

    // With packet size P, blocks of P/2 and P/2 complete a packet, which is played if its header
    // is valid. Blocks of P-1 and 2 overshoot by one byte, and a valid header then leads to the
    // replay.
    if (n < PacketBytes) {
        m_assembly.append(data);
        const int fill = m_assembly.size();
        if (fill < PacketBytes)
            return;
        if (fill == PacketBytes) {
            if (headerValid(m_assembly.constData(), fill))
                writePcm(m_assembly.constData());
        } else if (headerValid(m_assembly.constData(), fill)) {
            // The fragments did not line up: repeat the last good packet
            // rather than play a misaligned one.
            writePcm(m_lastGood.constData());
        }
        // Cleared whether or not anything was played, so leftover bytes cannot shift the next
        // packet.
        m_assembly.clear();
        return;
    }

    m_assembly.clear(); // a waiting fragment is discarded
    const int count = n / PacketBytes;
    if (n >= MicWarnBytes)
        qCDebug(lcQuicAudio, "VMic Warning : Get %d Vmic at the same time", count);
    for (int i = 0; i < count; ++i) {
        const char *packet = data.constData() + i * PacketBytes;
        // Packets are found only by fixed steps from the start, so one bad header ends the block:
        // earlier packets are already written, later ones are skipped.
        if (!headerValid(packet, PacketBytes)) {
            qCWarning(lcQuicAudio, "VMic (Error) : Abnormal VMic data header2 ");
            return;
        }
        writePcm(packet);
        m_lastGood = data.left(PacketBytes);
    }
}
