#pragma once

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <functional>

#include "httpserver/HttpRequestHandler.h"

class HttpListener;
class QSettings;
class QTemporaryDir;

// A request handler whose answer the test gives as a function; it records
// the order of notifyEvent and service calls.
class ScriptedHandler : public HttpRequestHandler
{
    Q_OBJECT
public:
    using Script = std::function<void(HttpRequest &, HttpResponse &)>;
    explicit ScriptedHandler(Script script = nullptr);

    void service(HttpRequest &request, HttpResponse &response) override;
    void notifyEvent(QString event) override;

    QStringList calls() const;
    void clear();
    void setScript(Script script);

private:
    mutable QMutex mutex;
    QStringList log;
    Script script;
};

// A listener on a thread of its own, on a port the system picks, with the
// listener group keys the test gives (written to an INI file first).
class TestServer
{
public:
    TestServer(const QVariantMap &listenerKeys, HttpRequestHandler *handler);
    ~TestServer();

    quint16 port() const { return serverPort; }
    HttpListener *listener() const { return httpListener; }

private:
    QThread thread;
    QObject *context = nullptr;
    QTemporaryDir *dir = nullptr;
    QSettings *settings = nullptr;
    HttpListener *httpListener = nullptr;
    quint16 serverPort = 0;
};
