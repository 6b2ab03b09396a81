/*
 * Runs the processor's text dialogue as a chain in which each recognised reply triggers the next
 * command. Until the sink counts as connected, the text is matched against the login prompts only;
 * after that it is cut at the "=> " prompts and each piece is matched on its own. The chain ends
 * with the beam subscription and the request timer, and requestTick sends the same subscription
 * again.
 */
#include "ClearOneProtocol.h"

#include "MicrophoneWords.h"

#include <QStringList>

namespace {
constexpr int kLabelQueries = 10;
constexpr int kReportFields = 9;
constexpr int kBeamField = 6;
constexpr int kBeamFieldLength = 12;
constexpr int kMinReportLength = 36;
const QByteArray kSubscribe = QByteArrayLiteral("BEAM * 30 1\r\n");
} // namespace

ClearOneProtocol::ClearOneProtocol(MicrophoneSink &sink, const MicrophoneModel &row, QString model, QString user,
                                   QString password)
    : MicrophoneProtocol(sink, row, std::move(model)), m_user(std::move(user)), m_password(std::move(password))
{
}

QString ClearOneProtocol::processorModel() { return QStringLiteral("PRO 2 128V"); }
QString ClearOneProtocol::defaultUser() { return QStringLiteral("clearone"); }
QString ClearOneProtocol::defaultPassword() { return QStringLiteral("tamarind"); }

void ClearOneProtocol::requestTick() { m_sink.send(kSubscribe); }

void ClearOneProtocol::handleRead(const QString &text)
{
    if (!m_sink.isConnected()) {
        if (text.contains(QLatin1String("Username:"))) {
            m_sink.send(m_user.toUtf8() + "\r\n");
        } else if (text.contains(QLatin1String("Password:"))) {
            m_sink.send(m_password.toUtf8() + "\r\n");
        } else if (text.contains(QLatin1String("=> ")) && !text.contains(QLatin1String("=> B"))) {
            // A bare prompt means the login is through. The model query sent here starts the
            // chain, and its answer is handled by handlePiece.
            m_sink.send("BOX * UNIT MODEL \r\n");
            m_sink.setConnected(true);
        }
        return;
    }
    // Line breaks go first, so a reply wrapped over two lines still matches as one piece.
    QString joined = text;
    joined.remove(QStringLiteral("\r\n"));
    for (const QString &piece : joined.split(QStringLiteral("=> ")))
        handlePiece(piece);
}

void ClearOneProtocol::handlePiece(const QString &piece)
{
    if (piece.contains(QStringLiteral("BOX 128V_1 UNIT MODEL ") + processorModel())) {
        // Asks for labels 101 to 110; the answer for 110, the last one asked, moves the chain on
        // to the mute query.
        for (int i = 1; i <= kLabelQueries; ++i)
            m_sink.send(QStringLiteral("EP BMA360 1%1 LEVEL LABEL\r\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8());
    } else if (piece.contains(QLatin1String("EP BMA360 110 LEVEL LABEL"))) {
        m_sink.send("EP BMA_360_128V_1_01 LEVEL MUTE\r\n");
    } else if (piece.contains(QLatin1String("EP BMA_360_128V_1_01 LEVEL MUTE 0"))) {
        m_sink.send(kSubscribe);
        m_sink.startRequestTimer(30000);
    } else if (piece.contains(QLatin1String("BEAMREPORT ")) && piece.size() >= kMinReportLength) {
        const QStringList fields = piece.split(QLatin1Char(' '));
        if (fields.size() != kReportFields || fields.at(kBeamField).size() < kBeamFieldLength)
            return;
        // Flags are counted back from the twelfth character: channel 1 is at index 11, channel 2
        // at index 10. The length check above covers index 11, the highest one used.
        const QString &beams = fields.at(kBeamField);
        for (int c = 1; c <= MicrophoneWords::kChannels; ++c)
            m_sink.reportPreset(c, beams.at(kBeamFieldLength - c) == QLatin1Char('1') ? MicrophoneWords::soundStart()
                                                                                      : MicrophoneWords::soundEnd());
    }
}
