#pragma once

#include "MicrophoneProtocol.h"

class QJsonObject;

// The HALO80 speakerphone's talker reports, over USB or its remote-control
// WebSocket: the loudest of its four units gives the position passed on.
class Halo80Protocol : public MicrophoneProtocol
{
public:
    using MicrophoneProtocol::MicrophoneProtocol;

    void connected() override;
    void message(const QString &text) override;
    void coordinates(const QString &text) override;

    static constexpr int kUnits = 4;
    static constexpr int kSilentLevel = -200;

protected:
    void handleRead(const QString &) override {}

private:
    // The speech end or the loudest unit of an outer report (both paths).
    void report(const QString &text, const QJsonObject &outer);
    void reportLoudest(const QJsonObject &inner);
};
