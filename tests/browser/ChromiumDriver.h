#pragma once

#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>

// Runs headless Chromium on one page and evaluates scripts in it over the
// DevTools protocol (loopback only, a profile of its own, no network
// services of the browser).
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
    void stop();

private:
    QJsonObject call(const QString &method, const QJsonObject &params, int timeoutMs);

    QProcess browser;
    QTemporaryDir profile;
    QWebSocket socket;
    int nextId = 1;
    QList<QJsonObject> received;
};
