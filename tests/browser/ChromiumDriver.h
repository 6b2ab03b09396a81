#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>

// Runs headless Chromium on one page and drives it over the DevTools
// protocol (loopback only, a profile of its own, no network services of the
// browser): scripts, real key events, the window's size, screenshots and
// a second tab that hides the page.
class ChromiumDriver
{
public:
    // Debian's chromium, or an empty text when it is not installed.
    static QString program();

    ~ChromiumDriver();

    // Starts the browser on the address and connects to its page.
    bool start(const QString &url, QString *error);
    // The value of a script (promises awaited); an undefined value on failure.
    QJsonValue evaluate(const QString &expression, int timeoutMs = 60000);
    // A key pressed ("keyDown") or let go ("keyUp") as the keyboard sends it;
    // key is a DOM key name ("ArrowUp", "3").
    bool key(const QString &type, const QString &key);
    // The page's layout size (as a window of that size, a phone's below 600).
    bool setViewport(int width, int height);
    // A PNG of that part of the page (page coordinates); empty on failure.
    QByteArray screenshot(const QRectF &clip);
    // Loads the page again (as the reload button).
    bool reload();
    // Opens another tab in front, which hides the page; showPage() brings
    // the page back and closes that tab.
    bool hidePage();
    bool showPage();
    void stop();

private:
    QJsonObject call(const QString &method, const QJsonObject &params, int timeoutMs = 60000);

    QProcess browser;
    QTemporaryDir profile;
    QWebSocket socket;
    QString pageId;
    QString otherTab;
    int nextId = 1;
    QList<QJsonObject> received;
};
