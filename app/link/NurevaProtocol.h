#pragma once

#include "ChannelStateTracker.h"
#include "MicrophoneProtocol.h"

#include <QJsonValue>
#include <QtGlobal>

#include <functional>

// Nureva's WebSocket JSON requests: polls the sound's direction and power
// once a second and maps the direction to one of eight channels.
class NurevaProtocol : public MicrophoneProtocol
{
public:
    using Clock = std::function<qint64()>; // milliseconds since 1970

    NurevaProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model);

    void connected() override;
    void requestTick() override;
    void message(const QString &text) override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    int channel() const { return m_channel; }

    // The channel of an azimuth in whole degrees; 0 for none.
    static int channelOf(int azimuth);

protected:
    void handleRead(const QString &) override {}

private:
    void sendRequest(const QString &request);

    Clock m_clock;
    int m_channel = 0;
    QString m_soundStatus;
    ChannelStateTracker m_tracker;
};

namespace JsonRead {
// A JSON number as a whole number: 0 when missing, not integral or beyond 32 bits.
int wholeNumber(const QJsonValue &value);
} // namespace JsonRead
