/*
 * Asks the device for its model, then handles each bracketed message on its own. Replies also set
 * up how later ones are read: the model decides where the channel number is taken from, the
 * coverage reply which gate keyword counts, and the mute reply whether gates are passed on at all.
 */
#include "ShureProtocol.h"

#include "LogCategories.h"
#include "MicrophoneWords.h"

#include <QStringList>

using ProtocolText::decimal;
using ProtocolText::fixedAt;

namespace {
const QString kExtSigGate = QStringLiteral("AUTOMIX_GATE_OUT_EXT_SIG");
const QString kCoverageGate = QStringLiteral("AUTOMIX_GATE_OUT_CA");
} // namespace

ShureProtocol::ShureProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model)
    : MicrophoneProtocol(sink, row, std::move(model)), m_gateKeyword(kExtSigGate)
{
}

void ShureProtocol::connected()
{
    MicrophoneProtocol::connected();
    m_sink.send("< GET MODEL >");
    m_sink.setConnected(true);
}

void ShureProtocol::handleRead(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('<'));
    // Piece 0 is whatever came before the first bracket, so it is skipped.
    for (int i = 1; i < pieces.size(); ++i)
        handlePiece(pieces.at(i));
}

void ShureProtocol::handlePiece(const QString &piece)
{
    if (piece.contains(QLatin1String("MODEL"))) {
        if (piece.contains(QLatin1String("MXA920"))) {
            m_sink.send("< GET AUTO_COVERAGE >");
            m_sink.send("< SET TALKER_POSITION_RATE 100 >");
            m_detectedModel = MicrophoneModels::shureMxa920Name();
        } else {
            m_detectedModel = MicrophoneModels::shureMxa310Name();
        }
        // Asked once the model is known, so a mute set before the connection is noticed too.
        m_sink.send("< GET DEVICE_AUDIO_MUTE >");
    }
    if (piece.contains(QLatin1String("AUTO_COVERAGE"))) {
        // Done before the keyword changes: an OFF under the old keyword would no longer match,
        // leaving its channel open.
        reportAllEnded();
        // In " REP AUTO_COVERAGE ON " the value starts at index 19.
        m_gateKeyword = fixedAt(piece, 19, 2) == QLatin1String("ON") ? kCoverageGate : kExtSigGate;
    }
    if (piece.contains(QLatin1String("AUTOMXR_GATE")) || piece.contains(m_gateKeyword)) {
        if (m_deviceMuted == 1)
            return;
        // Channel 1 stands while no model has been detected.
        int channel = 1;
        if (m_detectedModel == MicrophoneModels::shureMxa920Name())
            channel = decimal(fixedAt(piece, 5, 2));
        else if (m_detectedModel == MicrophoneModels::shureMxa310Name())
            channel = decimal(fixedAt(piece, 5, 1));
        QString status;
        if (piece.contains(QLatin1String("ON")))
            status = MicrophoneWords::soundStart();
        else if (piece.contains(QLatin1String("OFF")))
            status = MicrophoneWords::soundEnd();
        if (channel >= 1 && channel <= MicrophoneWords::kChannels)
            m_sink.reportPreset(channel, status);
    }
    if (piece.contains(QLatin1String("TALKER_POSITIONS"))) {
        const QStringList fields = piece.split(QLatin1Char(' '));
        // A piece starting with a space has an empty field 0; reading field 7 needs at least eight
        // fields.
        if (fields.size() >= 8) {
            qCDebug(lcLink).noquote()
                << QStringLiteral("TALKER_POSITIONS Coordinate : (%1,%2,%3)").arg(fields.at(5), fields.at(6), fields.at(7));
            m_sink.reportPosition(decimal(fields.at(5)), decimal(fields.at(6)), decimal(fields.at(7)),
                                  decimal(fields.at(4)), 1);
        }
    }
    if (piece.contains(QLatin1String("DEVICE_AUDIO_MUTE"))) {
        if (fixedAt(piece, 23, 2) == QLatin1String("ON")) {
            m_deviceMuted = 1;
            // Gates are ignored while muted, so open channels must be ended here.
            reportAllEnded();
        } else {
            m_deviceMuted = 0;
        }
    }
}
