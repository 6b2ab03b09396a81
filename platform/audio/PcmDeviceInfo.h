#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QList>
#include <QString>
#include <QStringList>

// The formats a PCM device takes.
struct PcmFormats
{
    QList<int> sampleRates{8000, 16000, 44100, 48000};
    QList<int> channelCounts{1, 2};
    QList<int> sampleSizes{16};
    QList<QAudioFormat::SampleType> sampleTypes{QAudioFormat::SignedInt, QAudioFormat::UnSignedInt};
    QList<QAudioFormat::Endian> byteOrders{QAudioFormat::LittleEndian};
    QStringList codecs{QStringLiteral("audio/pcm")};
};

// A device that PCM streams open on, as Qt Multimedia's QAudioDeviceInfo
// describes one: a name as the stream lists show it, a mode (input or
// output) and the formats it takes. A default-made info is null.
// id() is the audio object's UID, so a stream can be matched to its device.
class PcmDeviceInfo
{
public:
    using Formats = PcmFormats;

    PcmDeviceInfo() = default;
    PcmDeviceInfo(const QString &id, const QString &deviceName, QAudio::Mode mode, const Formats &formats = Formats());

    bool isNull() const { return m_id.isEmpty(); }
    QString id() const { return m_id; }
    QString deviceName() const { return m_name; }
    QAudio::Mode mode() const { return m_mode; }

    bool isFormatSupported(const QAudioFormat &format) const;
    // Each field of the format moved to the closest value the device takes;
    // an invalid format on a null device.
    QAudioFormat nearestFormat(const QAudioFormat &format) const;
    QAudioFormat preferredFormat() const;
    QStringList supportedCodecs() const { return m_formats.codecs; }
    QList<int> supportedSampleRates() const { return m_formats.sampleRates; }
    QList<int> supportedChannelCounts() const { return m_formats.channelCounts; }

    bool operator==(const PcmDeviceInfo &o) const { return m_id == o.m_id && m_mode == o.m_mode && m_name == o.m_name; }
    bool operator!=(const PcmDeviceInfo &o) const { return !(*this == o); }

private:
    QString m_id;
    QString m_name;
    QAudio::Mode m_mode = QAudio::AudioOutput;
    Formats m_formats;
};
