#pragma once

#include "MicrophoneProtocol.h"

// Shure's bracketed command strings: asks the model, then passes on gate,
// mute and talker-position reports as the device pushes them.
class ShureProtocol : public MicrophoneProtocol
{
public:
    ShureProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model);

    void connected() override;

    QString detectedModel() const { return m_detectedModel; }
    QString gateKeyword() const { return m_gateKeyword; }
    int deviceMuted() const { return m_deviceMuted; }

protected:
    void handleRead(const QString &text) override;
    QByteArray separator() const override { return QByteArrayLiteral(">"); }

private:
    void handlePiece(const QString &piece);

    QString m_detectedModel;
    QString m_gateKeyword;
    int m_deviceMuted = 0;
};
