/*
 * Starts Chromium on a debugging port of the browser's own choice, finds the page behind that port
 * and then exchanges JSON messages with it over a web socket. The commands go through call(),
 * which numbers each request and waits for the answer with the same number. Incoming messages are
 * collected in a list by a handler that start() installs, and they arrive only while the Qt event
 * loop runs, which is why the waits use QTest::qWait(). A successful start() has to come before
 * the other commands.
 */
#include "ChromiumDriver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

namespace {

// Upper bounds for waits on the browser's events; a loaded machine may need
// most of them.
constexpr int kConnectMs = 10000;
// Limits the gap between two pieces of a reply, not the whole reply.
constexpr int kReplySilenceMs = 10000;
// One timer with this limit covers finding the port, finding the page and connecting; launching
// the process has the same limit to itself.
constexpr int kStartMs = 120000;
// Can apply twice in stop(), once after terminate() and once after kill().
constexpr int kExitMs = 30000;
constexpr int kPollMs = 100;

// GET on the browser's DevTools port; the body or an empty text.
QByteArray devToolsGet(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kConnectMs))
        return {};
    // The browser builds the page socket's address from this Host header.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray all;
    // Ends when the browser closes the connection, as the request asks, or when it stays silent
    // too long. No length header is read.
    while (socket.waitForReadyRead(kReplySilenceMs))
        all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    // Skips the four bytes of the blank line after the headers. The status is not looked at: a
    // body that is not a JSON array gives start() no targets, and it asks again.
    return end < 0 ? QByteArray() : all.mid(end + 4);
}

} // namespace

QString ChromiumDriver::program()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

ChromiumDriver::~ChromiumDriver()
{
    stop();
}

bool ChromiumDriver::start(const QString &url, QString *error)
{
    // Puts the error output into readAll(), so the message about a missing port can show it.
    browser.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the browser pick a free one, so runs do not collide. The temporary profile keeps
    // a port file from an earlier run from being read.
    browser.start(program(), {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                              "--disable-component-update", "--disable-default-apps", "--disable-sync",
                              "--no-first-run", "--no-default-browser-check", "--mute-audio",
                              "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                              "--user-data-dir=" + profile.path(), url});
    if (!browser.waitForStarted(kStartMs)) {
        *error = "chromium did not start";
        return false;
    }
    // The browser names its DevTools port on its output and in its profile.
    quint16 port = 0;
    QElapsedTimer waited;
    waited.start();
    while (!port && waited.elapsed() < kStartMs) {
        QFile portFile(profile.path() + "/DevToolsActivePort");
        // The first line holds the port. A file that is absent or still empty leaves 0, and the
        // loop looks again.
        if (portFile.open(QIODevice::ReadOnly))
            port = quint16(portFile.readLine().trimmed().toUInt());
        if (!port)
            QTest::qWait(kPollMs);
    }
    if (!port) {
        *error = "no DevTools port: " + QString::fromLocal8Bit(browser.readAll());
        return false;
    }
    QString pageSocket;
    while (pageSocket.isEmpty() && waited.elapsed() < kStartMs) {
        const QJsonArray targets = QJsonDocument::fromJson(devToolsGet(port, "/json/list")).array();
        for (const QJsonValue &target : targets) {
            // Other kinds of target, such as service workers, can be listed too. If there are
            // several pages, the last one listed is taken, and its id is kept for showPage().
            if (target["type"].toString() == "page") {
                pageSocket = target["webSocketDebuggerUrl"].toString();
                pageId = target["id"].toString();
            }
        }
        if (pageSocket.isEmpty())
            QTest::qWait(kPollMs);
    }
    if (pageSocket.isEmpty()) {
        *error = "no page target";
        return false;
    }
    // Connected before open(), so that no message can arrive unheard.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
        received << QJsonDocument::fromJson(text.toUtf8()).object();
    });
    socket.open(QUrl(pageSocket));
    while (socket.state() != QAbstractSocket::ConnectedState && waited.elapsed() < kStartMs)
        QTest::qWait(kPollMs);
    if (socket.state() != QAbstractSocket::ConnectedState) {
        *error = "cannot connect to " + pageSocket;
        return false;
    }
    return true;
}

QJsonObject ChromiumDriver::call(const QString &method, const QJsonObject &params, int timeoutMs)
{
    const int id = nextId++;
    socket.sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        for (int i = 0; i < received.size(); ++i) {
            // Events carry no id and read as 0, which never matches because the numbers start at
            // 1. An answer that comes after its timeout stays in the list, and its number is not
            // used again.
            if (received.at(i)["id"].toInt() == id)
                return received.takeAt(i);
        }
        // Runs the event loop, without which the handler would add nothing to the list.
        QTest::qWait(20);
    }
    // No answer in time. Callers look for "result", which is absent both here and in an answer
    // that reports a protocol error.
    return {};
}

QJsonValue ChromiumDriver::evaluate(const QString &expression, int timeoutMs)
{
    const QJsonObject answer = call("Runtime.evaluate",
                                    {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                                    timeoutMs);
    // The outer result belongs to the protocol and the inner one describes the script's value:
    // {"id": 5, "result": {"result": {"type": "number", "value": 3}}} gives 3. With an empty
    // answer each step finds nothing and the end is undefined.
    return answer["result"].toObject()["result"].toObject()["value"];
}

bool ChromiumDriver::key(const QString &type, const QString &key)
{
    // The virtual key codes of the keys the page handles.
    static const QMap<QString, QPair<QString, int>> codes = {
        {"ArrowLeft", {"ArrowLeft", 37}}, {"ArrowUp", {"ArrowUp", 38}},
        {"ArrowRight", {"ArrowRight", 39}}, {"ArrowDown", {"ArrowDown", 40}},
    };
    QJsonObject params{{"type", type}, {"key", key}};
    if (codes.contains(key)) {
        params.insert("code", codes.value(key).first);
        params.insert("windowsVirtualKeyCode", codes.value(key).second);
    } else if (key.size() == 1 && key.at(0).isDigit()) {
        params.insert("code", "Digit" + key);
        // The virtual key codes of 0 to 9 equal their character codes: "3" gives 51 and the code
        // Digit3.
        params.insert("windowsVirtualKeyCode", key.at(0).unicode());
        // Typing happens on the press, so the release carries no text.
        if (type == "keyDown")
            params.insert("text", key);
    }
    return call("Input.dispatchKeyEvent", params).contains("result");
}

bool ChromiumDriver::setViewport(int width, int height)
{
    // A scale factor of 1 makes one page pixel one image pixel. A width of 390 counts as mobile,
    // 1280 does not.
    return call("Emulation.setDeviceMetricsOverride",
                {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", width < 600}})
        .contains("result");
}

QByteArray ChromiumDriver::screenshot(const QRectF &clip)
{
    // The clip may reach below the visible part, as a panel taller than the window does.
    const QJsonObject answer = call("Page.captureScreenshot",
                                    {{"format", "png"},
                                     {"captureBeyondViewport", true},
                                     {"clip", QJsonObject{{"x", clip.x()}, {"y", clip.y()}, {"width", clip.width()},
                                                          {"height", clip.height()}, {"scale", 1}}}});
    return QByteArray::fromBase64(answer["result"].toObject()["data"].toString().toLatin1());
}

bool ChromiumDriver::reload()
{
    // True means that the browser accepted the command, not that the page has finished loading.
    return call("Page.reload", {}).contains("result");
}

bool ChromiumDriver::hidePage()
{
    // The socket stays tied to the first page, so scripts still run there while it is hidden.
    const QJsonObject answer = call("Target.createTarget", {{"url", "about:blank"}});
    otherTab = answer["result"].toObject()["targetId"].toString();
    return !otherTab.isEmpty();
}

bool ChromiumDriver::showPage()
{
    const bool shown = call("Target.activateTarget", {{"targetId", pageId}}).contains("result");
    // Empty when hidePage() was not called or failed; then the page is only brought to the front.
    if (!otherTab.isEmpty())
        call("Target.closeTarget", {{"targetId", otherTab}});
    otherTab.clear();
    return shown;
}

// Can be called repeatedly: a process that is no longer running is left alone. The destructor
// relies on it to end the browser before the profile folder is removed with the members.
void ChromiumDriver::stop()
{
    socket.close();
    if (browser.state() != QProcess::NotRunning) {
        browser.terminate();
        if (!browser.waitForFinished(kExitMs)) {
            browser.kill();
            browser.waitForFinished(kExitMs);
        }
    }
}
