#include "HttpServer.h"
#include "LogCategories.h"

#include "PtzThread.h"
#include "RequestMapper.h"

#include "httpserver/HttpListener.h"
#include "httpserver/HttpSessionStore.h"
#include "httpserver/StaticFileController.h"
#include "httpserver/TemplateCache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

TemplateCache *templateCache = nullptr;
HttpSessionStore *sessionStore = nullptr;
StaticFileController *staticFileController = nullptr;

namespace {
const char kSettingsFileName[] = "httpSettings.ini";

QSettings *groupOf(const QString &file, const QString &group, QObject *parent)
{
    auto *settings = new QSettings(file, QSettings::IniFormat, parent);
    settings->beginGroup(group);
    return settings;
}
} // namespace

HttpServer::HttpServer(PtzThread *ptzThread)
    : HttpServer(ptzThread, defaultSearchFolders())
{
}

HttpServer::HttpServer(PtzThread *ptzThread, const QStringList &searchFolders, ControllerTable controllers)
    : QObject(nullptr)
{
    const QString configFile = findHttpSettingsFile(searchFolders);
    if (configFile.isEmpty()) {
        qCWarning(lcWebApi, "Cannot find config file %s", kSettingsFileName);
        // Ends the application as soon as its event loop runs: nothing is
        // served without the settings, and no crash report is left.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }

    templateCache = new TemplateCache(groupOf(configFile, QStringLiteral("templates"), this), this);
    sessionStore = new HttpSessionStore(groupOf(configFile, QStringLiteral("sessions"), this), this);
    staticFileController = new StaticFileController(groupOf(configFile, QStringLiteral("docroot"), this), this);
    requestMapper = new RequestMapper(this, ptzThread, std::move(controllers));

    QSettings *listenerSettings = groupOf(configFile, QStringLiteral("listener"), this);
    // Bound to every address, the page can also be opened from other
    // machines (remote login); then this machine's own addresses are ours.
    const QString host = listenerSettings->value(QStringLiteral("host")).toString().trimmed();
    const QHostAddress bound(host);
    const bool loopbackOnly = host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                              || (!bound.isNull() && bound.isLoopback());
    requestMapper->accessGuard().setRemoteLoginPossible(!loopbackOnly);
    listener = new HttpListener(listenerSettings, requestMapper, this);
}

HttpServer::~HttpServer()
{
    // The connection threads call the mapper: they end before it goes.
    delete listener;
    listener = nullptr;
    if (staticFileController && staticFileController->parent() == this) {
        templateCache = nullptr;
        sessionStore = nullptr;
        staticFileController = nullptr;
    }
}

QStringList HttpServer::defaultSearchFolders()
{
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/etc")};
}

QString HttpServer::findHttpSettingsFile()
{
    return findHttpSettingsFile(defaultSearchFolders());
}

QString HttpServer::findHttpSettingsFile(const QStringList &searchFolders)
{
    for (const QString &folder : searchFolders) {
        const QFileInfo file(folder + QLatin1Char('/') + QLatin1String(kSettingsFileName));
        if (file.exists()) {
            const QString path = file.canonicalFilePath();
            qCDebug(lcWebApi, "[agent]Using config file %s", qPrintable(path));
            return path;
        }
    }
    for (const QString &folder : searchFolders)
        qCWarning(lcWebApi, "%s/%s not found", qPrintable(folder), kSettingsFileName);
    return QString();
}

bool HttpServer::isListening() const
{
    return listener && listener->isListening();
}

quint16 HttpServer::serverPort() const
{
    return listener ? listener->serverPort() : 0;
}

void HttpServer::onReceiveVideo(QString uvcId, int cameraIndex, char *imageBuffer, int imageSize, int forceUpdate)
{
    if (requestMapper)
        requestMapper->storeVideoFrame(uvcId, cameraIndex, imageBuffer, imageSize, forceUpdate);
}

void HttpServer::onReceiveImage(QString uvcId, int imageIndex, char *imageBuffer, int imageSize)
{
    if (requestMapper)
        requestMapper->storePresetImage(uvcId, imageIndex, imageBuffer, imageSize);
}
