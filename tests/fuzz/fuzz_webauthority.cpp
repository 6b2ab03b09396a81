#include "FuzzRegistry.h"

#include "WebAuthority.h"

#include <QString>

// The Host and Origin headers as the web API's guard reads them: an input
// is a Host value, a line break, an Origin value. Rules: a valid Host reads
// back the same from its canonical form; a valid Origin is "http://" and a
// Host form that it equals, blanks around it aside; only a loopback name names this server when no
// own addresses are given, and only on its port; sameness is symmetric.

namespace {

void broken(const QString &what)
{
    FuzzHarness::onViolation()(what);
}

QString canonical(const WebAuthority &a)
{
    const QString host = a.kind() == WebAuthority::Kind::IPv6 ? QLatin1Char('[') + a.host() + QLatin1Char(']') : a.host();
    return host + QLatin1Char(':') + QString::number(a.port());
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_webauthority)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const int split = bytes.indexOf('\n');
    const QString hostText = QString::fromLatin1(split < 0 ? bytes : bytes.left(split));
    const QString originText = split < 0 ? QString() : QString::fromLatin1(bytes.mid(split + 1));
    const WebAuthority host = WebAuthority::fromHost(hostText);
    const WebAuthority origin = WebAuthority::fromOrigin(originText);
    if (host.isValid()) {
        if (host.host().isEmpty() || host.host() != host.host().toLower() || host.host().endsWith(QLatin1Char('.'))
            || host.port() < 0 || host.port() > 65535)
            broken(QStringLiteral("a Host read as %1").arg(canonical(host)));
        const WebAuthority again = WebAuthority::fromHost(canonical(host));
        if (!again.isValid() || !again.sameAs(host) || !host.sameAs(again))
            broken(QStringLiteral("Host %1 reads otherwise from its canonical form").arg(canonical(host)));
        if (host.namesThisServer(host.port()) != host.isLoopback())
            broken(QStringLiteral("Host %1 names this server without being loopback").arg(canonical(host)));
        if (host.namesThisServer(host.port() == 1 ? 2 : 1) && host.port() != WebAuthority::kAnyPort)
            broken(QStringLiteral("Host %1 names this server on another port").arg(canonical(host)));
    } else if (host.sameAs(host) || host.namesThisServer(WebAuthority::kAnyPort)) {
        broken(QStringLiteral("an invalid Host counts"));
    }
    if (origin.isValid()) {
        // Blanks around a header value are no part of it.
        const QString trimmed = originText.trimmed();
        if (!trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            broken(QStringLiteral("an Origin without http:// is valid"));
        if (!origin.sameAs(WebAuthority::fromHost(trimmed.mid(7))))
            broken(QStringLiteral("an Origin differs from its Host form"));
    }
    if (host.sameAs(origin) != origin.sameAs(host))
        broken(QStringLiteral("sameness is not symmetric"));
    return 0;
}
