#pragma once

#include "MicrophoneProtocol.h"

// ClearOne's plain-text processor connection: logs in, checks the processor,
// reads the beam labels and the mute state, then subscribes to beam reports.
class ClearOneProtocol : public MicrophoneProtocol
{
public:
    ClearOneProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model, QString user,
                     QString password);

    void requestTick() override;

    // The model name the processor reports behind "BOX 128V_1 UNIT MODEL ".
    static QString processorModel();
    static QString defaultUser();
    static QString defaultPassword();

protected:
    void handleRead(const QString &text) override;

private:
    void handlePiece(const QString &piece);

    const QString m_user;
    const QString m_password; // never logged
};
