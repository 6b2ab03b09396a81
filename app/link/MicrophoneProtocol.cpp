/*
 * Chooses the protocol object for a model and prepares raw TCP reads for it: bytes are cut at the
 * first zero byte, joined into whole messages where the protocol has a separator, and decoded as
 * UTF-8 for handleRead(). Results leave through the sink passed at creation, which must outlive
 * the protocol. Small text readers at the end turn malformed fields into null strings or 0.
 */
#include "MicrophoneProtocol.h"

#include "AudioTechnicaProtocol.h"
#include "ClearOneProtocol.h"
#include "Halo80Protocol.h"
#include "MicrophoneWords.h"
#include "NurevaProtocol.h"
#include "SennheiserProtocol.h"
#include "ShureProtocol.h"
#include "YamahaProtocol.h"

namespace {

// Names outside the table: connected on connect, nothing sent or parsed.
class SilentProtocol : public MicrophoneProtocol
{
public:
    using MicrophoneProtocol::MicrophoneProtocol;
    void connected() override { m_sink.setConnected(true); }

protected:
    void handleRead(const QString &) override {}
};

} // namespace

MicrophoneProtocol::MicrophoneProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model)
    : m_sink(sink), m_row(row), m_model(std::move(model))
{
}

void MicrophoneProtocol::connected()
{
    // Drops what the previous stream left unfinished, so it can't be joined to the first bytes of
    // the new one.
    if (m_framer)
        m_framer->reset();
}

void MicrophoneProtocol::read(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    const QByteArray text = zero < 0 ? bytes : bytes.left(zero);
    if (!m_framer) {
        const QByteArray sep = separator();
        if (sep.isEmpty()) {
            handleRead(QString::fromUtf8(text));
            return;
        }
        // Created on the first read because separator() is virtual and a call from the base
        // constructor wouldn't reach the vendor's override.
        m_framer = std::make_unique<TailFramer>(sep);
    }
    const QByteArray complete = m_framer->take(text);
    // Empty means that this read completed no message; the rest waits for the next one.
    if (!complete.isEmpty())
        handleRead(QString::fromUtf8(complete));
}

QStringList MicrophoneProtocol::channelInfo() const
{
    QStringList info;
    for (int i = 0; i < MicrophoneWords::kChannelSlots; ++i)
        info << QString();
    return info;
}

void MicrophoneProtocol::reportAllEnded()
{
    for (int c = 1; c <= MicrophoneWords::kChannels; ++c)
        m_sink.reportPreset(c, MicrophoneWords::soundEnd());
}

std::unique_ptr<MicrophoneProtocol> MicrophoneProtocol::create(MicrophoneSink &sink, const QString &model,
                                                               const QString &clearOneUser,
                                                               const QString &clearOnePassword)
{
    using P = MicrophoneModel::Protocol;
    const MicrophoneModel &row = MicrophoneModels::find(model);
    switch (row.protocol) {
    case P::Shure:
        return std::make_unique<ShureProtocol>(sink, row, model);
    case P::Sennheiser:
        return std::make_unique<SennheiserProtocol>(sink, row, model);
    // The four Yamaha variants share one class, which gets the row and with it the variant.
    case P::YamahaBeam:
    case P::YamahaSingle:
    case P::YamahaInputs:
    case P::YamahaOutputs:
        return std::make_unique<YamahaProtocol>(sink, row, model);
    case P::ClearOne:
        return std::make_unique<ClearOneProtocol>(sink, row, model, clearOneUser, clearOnePassword);
    case P::AudioTechnica:
        return std::make_unique<AudioTechnicaProtocol>(sink, row, model);
    case P::Nureva:
        return std::make_unique<NurevaProtocol>(sink, row, model);
    case P::Halo80:
        return std::make_unique<Halo80Protocol>(sink, row, model);
    case P::None:
        break;
    }
    return std::make_unique<SilentProtocol>(sink, row, model);
}

namespace ProtocolText {

QString fixedAt(const QString &piece, int position, int length)
{
    // The whole range must fit: in a piece of 5 characters, position 3 with length 2 gives the
    // last two, while position 4 with length 2 needs 6 and gives a null string.
    if (position < 0 || length < 0 || piece.size() < position + length)
        return QString();
    return piece.mid(position, length);
}

// The whole text must be a number: "12" gives 12 and "12x" gives 0, so callers can't tell a real
// zero from a failure.
int decimal(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// The range is that of a signed int: "1F" gives 31, but "FFFFFFFF" doesn't fit and gives 0.
int hexadecimal(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 16);
    return ok ? v : 0;
}

} // namespace ProtocolText
