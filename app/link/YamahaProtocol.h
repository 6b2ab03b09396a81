#pragma once

#include "ChannelStateTracker.h"
#include "MicrophoneProtocol.h"

#include <QStringList>

// Yamaha's remote-control text protocol: checks the device's run mode and
// name, reads its peripheral addresses, then polls its meters. The model's
// row says where the channel comes from.
class YamahaProtocol : public MicrophoneProtocol
{
public:
    YamahaProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model);

    void connected() override;
    void requestTick() override;
    QStringList channelInfo() const override { return m_channelInfo; }

    int channel() const { return m_channel; }
    QStringList channelStatus() const { return m_channelStatus; }

protected:
    void handleRead(const QString &text) override;
    QByteArray separator() const override { return QByteArrayLiteral("\n"); }

private:
    enum class Line { Next, StopRead };
    Line handleLine(const QString &line);
    Line levelLine(const QString &line);
    void reportLevels(const QVector<int> &levels);

    int m_channel = 0;
    QString m_soundStatus;
    ChannelStateTracker m_tracker;
    QStringList m_channelStatus;
    QStringList m_lastChannelStatus;
    QStringList m_channelInfo;
};
