/*
 * Runs the server side of a test: a handler that logs its calls and then runs the test's function,
 * and a listener that lives on its own thread. The listener is built and destroyed on that thread,
 * while the test thread waits for both steps. The handler is not owned and must outlive the
 * TestServer.
 */
#include "TestServer.h"

#include "httpserver/HttpListener.h"
#include "httpserver/HttpRequest.h"
#include "httpserver/HttpResponse.h"

#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryDir>

ScriptedHandler::ScriptedHandler(Script script)
    : script(std::move(script))
{
}

void ScriptedHandler::service(HttpRequest &request, HttpResponse &response)
{
    // Copied under the lock but run outside it, so a script may itself use calls() without a
    // deadlock.
    Script current;
    {
        QMutexLocker lock(&mutex);
        log << QStringLiteral("service ") + QString::fromUtf8(request.getPath());
        current = script;
    }
    if (current)
        current(request, response);
}

void ScriptedHandler::notifyEvent(QString event)
{
    QMutexLocker lock(&mutex);
    log << QStringLiteral("notify ") + event;
}

QStringList ScriptedHandler::calls() const
{
    QMutexLocker lock(&mutex);
    return log;
}

void ScriptedHandler::clear()
{
    QMutexLocker lock(&mutex);
    log.clear();
}

void ScriptedHandler::setScript(Script script)
{
    QMutexLocker lock(&mutex);
    this->script = std::move(script);
}

TestServer::TestServer(const QVariantMap &listenerKeys, HttpRequestHandler *handler)
{
    dir = new QTemporaryDir;
    const QString file = dir->path() + QStringLiteral("/httpSettings.ini");
    {
        QSettings writer(file, QSettings::IniFormat);
        writer.beginGroup(QStringLiteral("listener"));
        writer.setValue(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        writer.setValue(QStringLiteral("port"), 0);
        // Written last, so a test's own "host" or "port" replaces the defaults above.
        for (auto it = listenerKeys.begin(); it != listenerKeys.end(); ++it)
            writer.setValue(it.key(), it.value());
        writer.endGroup();
    }
    thread.start();
    context = new QObject;
    context->moveToThread(&thread);
    // Blocking keeps the captured references valid and has serverPort set before the constructor
    // returns.
    QMetaObject::invokeMethod(
        context,
        [&] {
            settings = new QSettings(file, QSettings::IniFormat);
            settings->beginGroup(QStringLiteral("listener"));
            httpListener = new HttpListener(settings, handler);
            serverPort = httpListener->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

TestServer::~TestServer()
{
    // Must come before quit(), as the deletes need the thread's event loop.
    QMetaObject::invokeMethod(
        context,
        [&] {
            delete httpListener;
            delete settings;
            delete context;
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete dir;
}
