#pragma once

#include "ChannelStateTracker.h"
#include "MicrophoneProtocol.h"

// Sennheiser's one-line JSON meter queries: the beam azimuth picks one of
// eight sectors, the input peak says whether someone talks there.
class SennheiserProtocol : public MicrophoneProtocol
{
public:
    using MicrophoneProtocol::MicrophoneProtocol;

    void connected() override;
    void requestTick() override;

    int azimuth() const { return m_azimuth; }
    int channel() const { return m_channel; }

    static constexpr int kNoAzimuth = 315;

protected:
    void handleRead(const QString &text) override;
    QByteArray separator() const override { return QByteArrayLiteral("\r\n"); }

private:
    int m_azimuth = kNoAzimuth;
    int m_channel = 0;
    QString m_soundStatus;
    ChannelStateTracker m_tracker;
};

namespace MeterText {
// The channel of an angle in whole degrees: eight sectors of 45 degrees with
// channel 1 around 0; 0 for an angle outside 0 to 359.
int sectorOf(int angle);
// The text after `prefix` characters with every occurrence of its last
// `suffix` characters removed.
QString between(const QString &line, int prefix, int suffix);
constexpr int kTalkThreshold = -49;
QString statusOf(int level);
} // namespace MeterText
