#pragma once

#include "MicrophoneModels.h"
#include "MicrophoneSink.h"
#include "TailFramer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// One vendor protocol of a microphone connection: fed what arrives (TCP
// reads, WebSocket messages, USB coordinate texts, notices) and acting only
// through its sink, so it runs without sockets. Lives on the manager's thread.
class MicrophoneProtocol
{
public:
    MicrophoneProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model);
    virtual ~MicrophoneProtocol() = default;

    // The transport connected (TCP or WebSocket); a new stream starts.
    virtual void connected();
    // One TCP read: the bytes up to the first zero byte, joined with what an
    // earlier read left unfinished.
    void read(const QByteArray &bytes);
    virtual void message(const QString &text) { Q_UNUSED(text) }
    virtual void coordinates(const QString &text) { Q_UNUSED(text) }
    virtual void notice(const QString &text) { Q_UNUSED(text) }
    virtual void requestTick() {}
    // Ticks of the reconnect timer (Audio-Technica asks for its settings).
    virtual void reconnectTick() {}

    virtual QStringList channelInfo() const;
    // Bytes kept from an unfinished message.
    int pendingBytes() const { return m_framer ? m_framer->tailSize() : 0; }

    const QString &model() const { return m_model; }

    static std::unique_ptr<MicrophoneProtocol> create(MicrophoneSink &sink, const QString &model,
                                                      const QString &clearOneUser = QString(),
                                                      const QString &clearOnePassword = QString());

protected:
    // Complete text of one read (for framed protocols: whole messages only).
    virtual void handleRead(const QString &text) = 0;
    // The separator after which a message is complete; empty: each read
    // stands alone.
    virtual QByteArray separator() const { return QByteArray(); }

    void reportAllEnded();

    MicrophoneSink &m_sink;
    const MicrophoneModel &m_row;
    const QString m_model;

private:
    std::unique_ptr<TailFramer> m_framer;
};

// Protocol readers shared by the vendors.
namespace ProtocolText {
// `length` characters from `position`, or a null text when the piece is shorter.
QString fixedAt(const QString &piece, int position, int length);
// A decimal or hexadecimal number, 0 when the text is none (or beyond 32 bits).
int decimal(const QString &text);
int hexadecimal(const QString &text);
} // namespace ProtocolText
