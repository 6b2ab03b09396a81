#include "WebAccessGuard.h"

#include "WebAuthority.h"
#include "httpserver/HttpRequest.h"

#include <QNetworkInterface>

namespace {

// "http://host:port" of a URL: up to the first '/', '?' or '#' after the
// scheme; the whole text when there is none.
QString originOf(const QByteArray &url)
{
    const QString text = QString::fromLatin1(url.trimmed());
    const int scheme = text.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return text;
    int end = text.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = text.indexOf(stop, scheme + 3);
        if (at >= 0 && at < end)
            end = at;
    }
    return text.left(end);
}

} // namespace

WebAccessGuard::WebAccessGuard()
    : ownAddresses([] { return QNetworkInterface::allAddresses(); })
{
}

QString WebAccessGuard::refusal(const HttpRequest &request, bool apiRequest) const
{
    const QByteArray hostHeader = request.getHeader("host");
    const WebAuthority host = WebAuthority::fromHost(QString::fromLatin1(hostHeader));
    if (!hostHeader.isEmpty()
        && !host.namesThisServer(request.getLocalPort(),
                                 remoteLogin ? ownAddresses : std::function<QList<QHostAddress>()>()))
        return QStringLiteral("Host ") + QString::fromLatin1(hostHeader) + QStringLiteral(" is not this server");
    // The page's own requests carry the Host they were sent to as their
    // Origin; a request without a Host has no page to come from.
    const QByteArray origin = request.getHeader("origin");
    if (!origin.isEmpty() && !WebAuthority::fromOrigin(QString::fromLatin1(origin)).sameAs(host))
        return QStringLiteral("Origin ") + QString::fromLatin1(origin) + QStringLiteral(" is another site");
    // A link or picture of another page names that page as its Referer;
    // the page's own requests name one of its files here.
    const QByteArray referer = request.getHeader("referer");
    if (apiRequest && !referer.isEmpty() && !WebAuthority::fromOrigin(originOf(referer)).sameAs(host))
        return QStringLiteral("Referer of another site");
    const QByteArray site = request.getHeader("sec-fetch-site").trimmed().toLower();
    if (apiRequest && (site == "cross-site" || site == "same-site"))
        return QStringLiteral("request from another site (") + QString::fromLatin1(site) + QLatin1Char(')');
    return QString();
}
