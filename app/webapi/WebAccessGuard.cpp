#include "WebAccessGuard.h"

#include "httpserver/HttpRequest.h"

#include <QNetworkInterface>
#include <QUrl>

WebAccessGuard::WebAccessGuard()
    : ownAddresses([] { return QNetworkInterface::allAddresses(); })
{
}

bool WebAccessGuard::splitHost(const QString &text, QString *host, int *port)
{
    *port = 80;
    QString name = text.trimmed();
    if (name.isEmpty())
        return false;
    QString portText;
    if (name.startsWith(QLatin1Char('['))) {
        const int close = name.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = name.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            portText = rest.mid(1);
        }
        name = name.left(close + 1);
    } else {
        const int colon = name.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            portText = name.mid(colon + 1);
            name = name.left(colon);
        }
    }
    if (!portText.isNull()) {
        bool ok = false;
        *port = portText.toInt(&ok);
        if (!ok || *port <= 0 || *port > 65535)
            return false;
    }
    *host = name.toLower();
    return !host->isEmpty();
}

bool WebAccessGuard::isThisServer(const QString &host, int port, quint16 localPort) const
{
    if (port != localPort)
        return false;
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("[::1]"))
        return true;
    if (!remoteLogin)
        return false;
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QHostAddress address(literal);
    if (address.isNull())
        return false;
    for (const QHostAddress &own : ownAddresses())
        if (own.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

QString WebAccessGuard::refusal(const HttpRequest &request, bool apiRequest) const
{
    const QByteArray hostHeader = request.getHeader("host");
    if (!hostHeader.isEmpty()) {
        QString host;
        int port = 0;
        if (!splitHost(QString::fromLatin1(hostHeader), &host, &port)
            || !isThisServer(host, port, request.getLocalPort()))
            return QStringLiteral("Host ") + QString::fromLatin1(hostHeader) + QStringLiteral(" is not this server");
    }
    const QByteArray origin = request.getHeader("origin");
    if (!origin.isEmpty()) {
        const QUrl url(QString::fromLatin1(origin));
        QString host;
        int port = 0;
        const QString authority = url.authority(QUrl::FullyEncoded);
        if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.path().isEmpty()
            || !splitHost(authority, &host, &port) || !isThisServer(host, port, request.getLocalPort()))
            return QStringLiteral("Origin ") + QString::fromLatin1(origin) + QStringLiteral(" is another site");
    }
    const QByteArray site = request.getHeader("sec-fetch-site").trimmed().toLower();
    if (apiRequest && (site == "cross-site" || site == "same-site"))
        return QStringLiteral("request from another site (") + QString::fromLatin1(site) + QLatin1Char(')');
    return QString();
}
