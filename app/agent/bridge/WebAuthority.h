#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

// The host and port that a request's Host header or its Origin names, in one
// canonical form. The web API's guard and the bridge's session check both
// decide from it whether a request is meant for this server (a foreign name
// rebound onto 127.0.0.1) and whether it comes from this server's own page.
// A value; any thread.
class WebAuthority
{
public:
    static constexpr int kHttpPort = 80;
    // For a caller that does not know the port the request came in on.
    static constexpr int kAnyPort = -1;

    enum class Kind { Name, IPv4, IPv6 };

    // Invalid.
    WebAuthority() = default;

    // A Host value: "name", "name:port", "[v6]" or "[v6]:port", blanks
    // around it allowed; no port means 80. Invalid when malformed: a v6
    // address without brackets, a zone id, an empty or out-of-range port, a
    // character that no host name holds, a number that is no dotted quad.
    static WebAuthority fromHost(const QString &text);
    // An Origin: "http://" and a Host form, nothing before or after it.
    // Invalid for "null" (an opaque origin), other schemes, user names,
    // paths, queries.
    static WebAuthority fromOrigin(const QString &text);

    bool isValid() const { return valid; }
    Kind kind() const { return hostKind; }
    // Lower case without a trailing dot; a v6 address without brackets.
    QString host() const { return name; }
    int port() const { return portNumber; }
    // The address of a literal; null for a name.
    QHostAddress address() const;

    // localhost, 127.0.0.1 or [::1].
    bool isLoopback() const;
    // Names this server: the server's port (kAnyPort: any port) and a
    // loopback name or, where the caller gives them, one of the machine's
    // own addresses (asked only for an address literal).
    bool namesThisServer(int serverPort, const std::function<QList<QHostAddress>()> &ownAddresses = {}) const;
    // Both valid, the same host and port: a page's Origin that is the Host
    // it sent the request to.
    bool sameAs(const WebAuthority &other) const;

private:
    static WebAuthority parse(const QString &text);

    bool valid = false;
    Kind hostKind = Kind::Name;
    QString name;
    int portNumber = 0;
};
