/*
 * Checks wanted audio formats against the value lists a device carries and adjusts those that do
 * not fit. isFormatSupported() asks for a match in six lists; nearestFormat() returns a passing
 * format untouched and otherwise replaces the misfitting fields one by one; preferredFormat()
 * sends a 48 kHz mono request through it.
 */
#include "PcmDeviceInfo.h"

#include <cstdlib>

PcmDeviceInfo::PcmDeviceInfo(const QString &id, const QString &deviceName, QAudio::Mode mode, const Formats &formats)
    : m_id(id), m_name(deviceName), m_mode(mode), m_formats(formats)
{
}

bool PcmDeviceInfo::isFormatSupported(const QAudioFormat &f) const
{
    return !isNull() && m_formats.codecs.contains(f.codec()) && m_formats.sampleRates.contains(f.sampleRate())
        && m_formats.channelCounts.contains(f.channelCount()) && m_formats.sampleSizes.contains(f.sampleSize())
        && m_formats.sampleTypes.contains(f.sampleType()) && m_formats.byteOrders.contains(f.byteOrder());
}

namespace {
// Ties go to the earlier value, as a strictly smaller distance is needed to replace best: 22050
// among 8000, 16000, 44100 and 48000 gives 16000. An empty list returns wanted unchanged.
int closest(const QList<int> &values, int wanted)
{
    int best = values.isEmpty() ? wanted : values.first();
    for (int v : values) {
        if (std::abs(v - wanted) < std::abs(best - wanted))
            best = v;
    }
    return best;
}
} // namespace

QAudioFormat PcmDeviceInfo::nearestFormat(const QAudioFormat &format) const
{
    if (isNull())
        return QAudioFormat();
    if (isFormatSupported(format))
        return format;
    QAudioFormat f = format;
    // Codecs have no distance between them, so the first listed one is taken; an empty list leaves
    // the field as asked.
    if (!m_formats.codecs.contains(f.codec()) && !m_formats.codecs.isEmpty())
        f.setCodec(m_formats.codecs.first());
    f.setSampleRate(closest(m_formats.sampleRates, f.sampleRate()));
    f.setChannelCount(closest(m_formats.channelCounts, f.channelCount()));
    f.setSampleSize(closest(m_formats.sampleSizes, f.sampleSize()));
    if (!m_formats.sampleTypes.contains(f.sampleType()) && !m_formats.sampleTypes.isEmpty())
        f.setSampleType(m_formats.sampleTypes.first());
    if (!m_formats.byteOrders.contains(f.byteOrder()) && !m_formats.byteOrders.isEmpty())
        f.setByteOrder(m_formats.byteOrders.first());
    return f;
}

QAudioFormat PcmDeviceInfo::preferredFormat() const
{
    QAudioFormat f;
    if (isNull())
        return f;
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setSampleRate(48000);
    f.setChannelCount(1);
    f.setSampleSize(16);
    f.setSampleType(QAudioFormat::SignedInt);
    f.setByteOrder(QAudioFormat::LittleEndian);
    return nearestFormat(f);
}
