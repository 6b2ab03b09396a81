/*
 * Turns the authority of a Host or Origin header into a comparable value and answers questions
 * about it. fromHost() and fromOrigin() trim the text and pass it to parse(), which either fills
 * kind, name and port and sets valid last, or returns an invalid object. namesThisServer() and
 * sameAs() answer false for an invalid one, so callers need not test for it first. Names are
 * compared as text and never looked up.
 */
#include "WebAuthority.h"

namespace {

constexpr int kMaxPort = 65535;
constexpr int kMaxPortDigits = 5;
constexpr int kDottedQuadParts = 4;
constexpr int kMaxOctet = 255;
constexpr int kMaxOctetDigits = 3;

const QLatin1String kLocalhost("localhost");
const QLatin1String kLoopbackV4("127.0.0.1");
const QLatin1String kLoopbackV6("::1");
const QLatin1String kOriginScheme("http://");

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isDigits(const QString &text, int maxDigits)
{
    // The length limit also keeps the later toInt() in range: five digits give at most 99999.
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (const QChar c : text)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

// Digits and dots only: a name that can only mean an IPv4 address.
bool looksNumeric(const QString &text)
{
    // Empty text counts as numeric, so an empty host, as in ":80", goes on to isDottedQuad() and
    // is refused there.
    for (const QChar c : text)
        if (!isAsciiDigit(c) && c != QLatin1Char('.'))
            return false;
    return true;
}

// Four decimal octets without leading zeros, so that "0177.1" or "127.1"
// (other spellings some resolvers accept) cannot stand for an address.
bool isDottedQuad(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != kDottedQuadParts)
        return false;
    for (const QString &part : parts) {
        // isDigits() comes first, so toInt() sees one to three digits: 256 fails on its value, 01
        // on its leading zero, 0 passes.
        if (!isDigits(part, kMaxOctetDigits) || (part.size() > 1 && part.startsWith(QLatin1Char('0')))
            || part.toInt() > kMaxOctet)
            return false;
    }
    return true;
}

// Dot-separated labels of letters, digits, '-' and '_' (already lower case).
bool isHostName(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QString &label : text.split(QLatin1Char('.'))) {
        // Refuses a leading dot, a double dot or a second trailing dot; parse() has already taken
        // one off.
        if (label.isEmpty())
            return false;
        for (const QChar c : label) {
            const bool letter = c >= QLatin1Char('a') && c <= QLatin1Char('z');
            if (!letter && !isAsciiDigit(c) && c != QLatin1Char('-') && c != QLatin1Char('_'))
                return false;
        }
    }
    return true;
}

} // namespace

WebAuthority WebAuthority::fromHost(const QString &text)
{
    return parse(text.trimmed());
}

WebAuthority WebAuthority::fromOrigin(const QString &text)
{
    const QString value = text.trimmed();
    if (!value.startsWith(kOriginScheme, Qt::CaseInsensitive))
        return WebAuthority();
    // parse() refuses the blanks, '/', '?', '#' and '@' that would follow a
    // real authority.
    return parse(value.mid(kOriginScheme.size()));
}

WebAuthority WebAuthority::parse(const QString &text)
{
    WebAuthority parsed;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return WebAuthority();
        // In [::1]:8080 the bracket closes at index 4, so the literal is the 3 characters ::1 and
        // the rest is :8080.
        const QString literal = text.mid(1, close - 1);
        // A zone id names an interface of the client, not this server.
        if (literal.contains(QLatin1Char('%')))
            return WebAuthority();
        const QHostAddress address(literal);
        if (address.protocol() != QAbstractSocket::IPv6Protocol)
            return WebAuthority();
        parsed.hostKind = Kind::IPv6;
        // As written: "[0::1]" is no spelling that a browser sends for [::1].
        parsed.name = literal.toLower();
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return WebAuthority();
            hasPort = true;
            portText = rest.mid(1);
        }
    } else {
        // The first colon splits, so a bare fe80::1 gives host fe80 and port text :1, which the
        // digit check refuses.
        const int colon = text.indexOf(QLatin1Char(':'));
        QString host = (colon < 0 ? text : text.left(colon)).toLower();
        if (colon >= 0) {
            hasPort = true;
            portText = text.mid(colon + 1);
        }
        // "localhost." is the same name as "localhost".
        if (host.endsWith(QLatin1Char('.')))
            host.chop(1);
        if (looksNumeric(host)) {
            if (!isDottedQuad(host))
                return WebAuthority();
            parsed.hostKind = Kind::IPv4;
        } else if (!isHostName(host)) {
            return WebAuthority();
        }
        parsed.name = host;
    }
    parsed.portNumber = kHttpPort;
    if (hasPort) {
        // A colon with nothing after it fails here instead of falling back to 80; 0080 is read as
        // 80 and 65536 is out of range.
        if (!isDigits(portText, kMaxPortDigits))
            return WebAuthority();
        parsed.portNumber = portText.toInt();
        if (parsed.portNumber <= 0 || parsed.portNumber > kMaxPort)
            return WebAuthority();
    }
    parsed.valid = true;
    return parsed;
}

QHostAddress WebAuthority::address() const
{
    return valid && hostKind != Kind::Name ? QHostAddress(name) : QHostAddress();
}

bool WebAuthority::isLoopback() const
{
    if (!valid)
        return false;
    switch (hostKind) {
    case Kind::Name:
        return name == kLocalhost;
    case Kind::IPv4:
        return name == kLoopbackV4;
    case Kind::IPv6:
        return name == kLoopbackV6;
    }
    return false;
}

bool WebAuthority::namesThisServer(int serverPort, const std::function<QList<QHostAddress>()> &ownAddresses) const
{
    if (!valid || (serverPort != kAnyPort && portNumber != serverPort))
        return false;
    if (isLoopback())
        return true;
    // A name other than localhost never matches here, even if it resolves to this machine.
    if (!ownAddresses || hostKind == Kind::Name)
        return false;
    const QHostAddress literal = address();
    for (const QHostAddress &own : ownAddresses())
        if (own.isEqual(literal, QHostAddress::TolerantConversion))
            return true;
    return false;
}

bool WebAuthority::sameAs(const WebAuthority &other) const
{
    // Two invalid values are not the same, so a malformed Origin cannot match a malformed Host.
    return valid && other.valid && hostKind == other.hostKind && name == other.name && portNumber == other.portNumber;
}
