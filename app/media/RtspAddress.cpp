/*
 * Builds and takes apart camera addresses by plain text splitting. Encoding on the way in and
 * decoding on the way out are a pair: the separators are searched for while the fields are still
 * encoded.
 */
#include "RtspAddress.h"

#include <QStringList>
#include <QUrl>

namespace {
QString encoded(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }
QString decoded(const QString &text) { return QUrl::fromPercentEncoding(text.toLatin1()); }
} // namespace

QString RtspAddress::compose(const QString &ip, const QString &account, const QString &password)
{
    // Joined, not filled in one placeholder after another: a "%1" in a
    // field must stay text.
    if (!account.isEmpty())
        return QStringLiteral("rtsp://") + encoded(account) + QLatin1Char(':') + encoded(password) + QLatin1Char('@') +
               ip + QStringLiteral("/live_st1");
    return QStringLiteral("rtsp://") + ip + QStringLiteral("/live_st1");
}

QString RtspAddress::composeWithCredentials(const QString &ip, const QString &account, const QString &password)
{
    return QStringLiteral("rtsp://") + encoded(account) + QLatin1Char(':') + encoded(password) + QLatin1Char('@') + ip +
           QStringLiteral("/live_st1");
}

bool RtspAddress::isPlainHost(const QString &ip)
{
    if (ip.isEmpty())
        return false;
    for (const QChar c : ip) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('?') ||
            c == QLatin1Char('#'))
            return false;
    }
    return true;
}

RtspAddress::Fields RtspAddress::fields(const QString &address)
{
    Fields out;
    const QStringList parts = address.split(QLatin1Char('/'));
    if (parts.size() <= 2)
        return out;
    const QString host = parts.at(2);
    if (address.contains(QLatin1Char('@')) && parts.size() > 3) {
        // The "@" may sit in the path instead; then at is -1, mid(0) takes the whole host and qMax
        // leaves the account text empty.
        const int at = host.indexOf(QLatin1Char('@'));
        out.ip = host.mid(at + 1);
        const QStringList pieces = host.left(qMax(at, 0)).split(QLatin1Char(':'));
        // Decoded only after the split at ":", so "a%3Ab" comes back as the one password "a:b".
        out.account = decoded(pieces.value(0));
        if (pieces.size() > 1)
            out.password = decoded(pieces.at(1));
        return out;
    }
    out.ip = host;
    return out;
}

bool RtspAddress::hasPassword(const QString &address) { return !fields(address).password.isEmpty(); }
