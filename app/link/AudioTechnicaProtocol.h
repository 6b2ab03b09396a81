#pragma once

#include "MicrophoneProtocol.h"

// Audio-Technica's control connection (firmware and network settings, which
// name the notice group) and its camera-control notices, whose camera number
// becomes the talker's channel.
class AudioTechnicaProtocol : public MicrophoneProtocol
{
public:
    using MicrophoneProtocol::MicrophoneProtocol;

    void connected() override;
    void reconnectTick() override;
    void notice(const QString &text) override;

    QString multicastAddress() const { return m_multicastAddress; }
    int multicastPort() const { return m_multicastPort; }
    int noticeChannel() const { return m_noticeChannel; }
    int noticeMissCount() const { return m_noticeMissCount; }

protected:
    void handleRead(const QString &text) override;
    QByteArray separator() const override { return QByteArrayLiteral(" \r"); }

private:
    void networkReply(const QString &piece);
    void noticePiece(const QString &piece);

    QString m_multicastAddress;
    int m_multicastPort = 0;
    int m_noticeChannel = 0;
    int m_noticeMissCount = 0;
};
