/*
 * Talks to an ATND1061 over its control connection and turns its multicast notices into start and
 * end reports per channel. Once connected it asks for the firmware version, that answer triggers
 * the network query, and the network answer names the group to listen to. From then on notices
 * arrive through notice(), and noticePiece keeps the one channel now active. All sending,
 * listening and reporting goes through m_sink.
 */
#include "AudioTechnicaProtocol.h"

#include "LogCategories.h"
#include "MicrophoneWords.h"

#include <QStringList>

namespace {
const QByteArray kNetworkQuery = QByteArrayLiteral("g_network O 0000 00 NC \r");
const QString kSeparator = QStringLiteral(" \r");
constexpr int kNetworkField = 4;
// Positions count from zero: the network values are the fifth word of the answer, and the group
// and port are the tenth and eleventh entries of its comma list.
constexpr int kGroupElement = 9;
constexpr int kPortElement = 10;
constexpr int kNoticeField = 5;
constexpr int kNoticeValues = 5;
constexpr int kMissesBeforeEnd = 2;
} // namespace

void AudioTechnicaProtocol::connected()
{
    MicrophoneProtocol::connected();
    m_sink.send("g_firmware_version O 0000 00 NC \r");
    m_sink.setConnected(true);
}

void AudioTechnicaProtocol::reconnectTick()
{
    // Asks for the network settings again only while nothing is listening, which restarts the path
    // to startNoticeListener.
    if (!m_sink.noticeListenerRunning())
        m_sink.send(kNetworkQuery);
}

void AudioTechnicaProtocol::handleRead(const QString &text)
{
    // "a \rb \rc" gives a, b and c; a and b are handled and c is left out. split() returns at
    // least one piece, so removeLast() is valid even for empty text.
    QStringList pieces = text.split(kSeparator);
    pieces.removeLast(); // the unfinished rest waits for the next read
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        qCDebug(lcLink).noquote() << QStringLiteral("ATND1061 Read:%1 %2").arg(i).arg(piece);
        if (piece.contains(QLatin1String("g_firmware_version")))
            m_sink.send(kNetworkQuery);
        else if (piece.contains(QLatin1String("g_network")))
            networkReply(piece);
    }
}

void AudioTechnicaProtocol::networkReply(const QString &piece)
{
    const QStringList fields = piece.split(QLatin1Char(' '));
    if (fields.size() <= kNetworkField)
        return;
    const QStringList list = fields.at(kNetworkField).split(QLatin1Char(','));
    if (list.size() <= kPortElement)
        return;
    m_multicastAddress = list.at(kGroupElement);
    m_multicastPort = ProtocolText::decimal(list.at(kPortElement));
    // A running listener is left alone with its channel state; only the stored address and port
    // are refreshed.
    if (m_sink.noticeListenerRunning())
        return;
    m_noticeChannel = 0;
    m_noticeMissCount = 0;
    qCDebug(lcLink).noquote()
        << QStringLiteral("ATND1061 connect to MultiCast: %1:%2").arg(m_multicastAddress).arg(m_multicastPort);
    m_sink.startNoticeListener(m_multicastAddress, m_multicastPort);
}

void AudioTechnicaProtocol::notice(const QString &text)
{
    for (const QString &piece : text.split(kSeparator)) {
        // Text ending in the separator leaves an empty last piece, which ends the loop.
        if (piece.isEmpty())
            return;
        noticePiece(piece);
    }
}

void AudioTechnicaProtocol::noticePiece(const QString &piece)
{
    if (!piece.contains(QLatin1String("MD camera_control_notice")))
        return;
    const QStringList fields = piece.split(QLatin1Char(' '));
    if (fields.size() <= kNoticeField)
        return;
    const QStringList values = fields.at(kNoticeField).split(QLatin1Char(','));
    if (values.size() != kNoticeValues)
        return;
    const int on = ProtocolText::decimal(values.at(0));
    const int zir = ProtocolText::decimal(values.at(4));
    qCDebug(lcLink).noquote() << QStringLiteral("receiveMulticastMessage on:%1, cn:%2, angel:%3, rotation:%4, zir:%5, P_zir:%6")
                                     .arg(on)
                                     .arg(ProtocolText::decimal(values.at(1)))
                                     .arg(ProtocolText::decimal(values.at(2)))
                                     .arg(ProtocolText::decimal(values.at(3)))
                                     .arg(zir)
                                     .arg(m_noticeChannel);
    if (on == 1 && zir >= 1 && zir <= MicrophoneWords::kChannels) {
        if (m_noticeChannel == 0) {
            m_sink.reportPreset(zir, MicrophoneWords::soundStart());
            m_noticeChannel = zir;
        } else if (zir != m_noticeChannel) {
            // The old channel is ended before the new one starts, so two channels are not open at
            // once.
            m_sink.reportPreset(m_noticeChannel, MicrophoneWords::soundEnd());
            m_sink.reportPreset(zir, MicrophoneWords::soundStart());
            m_noticeChannel = zir;
        }
        m_noticeMissCount = 0;
    } else if (m_noticeChannel != 0) {
        // Anything but a valid "on" notice counts as a miss. With channel 3 active, two misses in
        // a row are only counted and the third ends it; a valid notice in between sets the count
        // back to zero.
        if (m_noticeMissCount < kMissesBeforeEnd) {
            ++m_noticeMissCount;
        } else {
            m_sink.reportPreset(m_noticeChannel, MicrophoneWords::soundEnd());
            m_noticeChannel = 0;
            m_noticeMissCount = 0;
        }
    }
}
