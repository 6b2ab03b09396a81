#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class HttpRequest;

// Keeps other web sites out of the local API. The API trusts local peers, so
// without this any page in the user's browser could drive it (cross-site
// requests, or DNS rebinding of a foreign name onto 127.0.0.1). A request
// passes when its Host header names this server (localhost, 127.0.0.1,
// [::1], or one of this machine's own addresses while remote login is
// possible, with the port the request came in on) and any Origin header
// names that same host and port. Requests that carry no Origin (an image
// or a link of another page) are told apart by their Referer, which must be
// a page of this same host and port, and by the browser's "Sec-Fetch-Site":
// other sites may load the page's files, not drive the API. The page served
// from the docroot sends exactly what passes.
class WebAccessGuard
{
public:
    WebAccessGuard();

    // While the listener takes connections from other machines, a page
    // opened at one of this machine's own addresses is ours too.
    void setRemoteLoginPossible(bool possible) { remoteLogin = possible; }
    bool remoteLoginPossible() const { return remoteLogin; }
    // The machine's own addresses (tests give fixed ones).
    void setOwnAddresses(std::function<QList<QHostAddress>()> provider) { ownAddresses = std::move(provider); }

    // Empty when the request may go on, else why it is refused. apiRequest:
    // the path belongs to a controller, not to the static files.
    QString refusal(const HttpRequest &request, bool apiRequest = true) const;

private:
    bool remoteLogin = false;
    std::function<QList<QHostAddress>()> ownAddresses;
};
