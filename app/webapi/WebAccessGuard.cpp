#include "WebAccessGuard.h"

#include "WebAuthority.h"
#include "httpserver/HttpRequest.h"

#include <QNetworkInterface>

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
    const QByteArray site = request.getHeader("sec-fetch-site").trimmed().toLower();
    if (apiRequest && (site == "cross-site" || site == "same-site"))
        return QStringLiteral("request from another site (") + QString::fromLatin1(site) + QLatin1Char(')');
    return QString();
}
