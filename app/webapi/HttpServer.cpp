#include "HttpServer.h"
#include "LogCategories.h"

#include "PtzThread.h"
#include "RemoteAccess.h"
#include "RequestMapper.h"
#include "ZirAgent.h"

#include "httpserver/HttpListener.h"
#include "httpserver/HttpSessionStore.h"
#include "httpserver/StaticFileController.h"
#include "httpserver/TemplateCache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QTimer>

#include <cstdio>

TemplateCache *templateCache = nullptr;
HttpSessionStore *sessionStore = nullptr;
StaticFileController *staticFileController = nullptr;
RemoteAccess *remoteAccess = nullptr;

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

    listenerSettings = groupOf(configFile, QStringLiteral("listener"), this);

    access = new RemoteAccess(RemoteAccess::defaultFile(), this);
    remoteAccess = access;
    ZirAgent *bridge = ZirAgent::instance();
    bridge->setSessionKey(access->loginKey());
    // A renewed key holds from the next login on; whoever logged in with the
    // old one is out.
    connect(access, &RemoteAccess::keyChanged, this, [bridge](const QString &key) {
        bridge->setSessionKey(key);
        bridge->endRemoteLogin();
    }, Qt::DirectConnection);
    // Queued: the change comes from a connection thread, whose handler the
    // closing listener waits for.
    connect(access, &RemoteAccess::enabledChanged, this, &HttpServer::listen, Qt::QueuedConnection);
    listen();
}

void HttpServer::listen()
{
    const QString host = listenerSettings->value(QStringLiteral("host")).toString().trimmed();
    const QHostAddress bound(host);
    const bool hostIsLoopback = host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                                || (!bound.isNull() && bound.isLoopback());
    const bool open = access->isEnabled() && !hostIsLoopback;
    if (!listeners.isEmpty() && listeners.first()->isListening() && open == openToNetwork)
        return;
    // A port the system chose stays the server's across the change.
    quint16 port = quint16(listenerSettings->value(QStringLiteral("port")).toUInt());
    if (port == 0)
        port = serverPort();
    closeListeners();
    if (!open)
        ZirAgent::instance()->endRemoteLogin();
    openToNetwork = open;
    // Opened to the network, this machine's own addresses name the server too.
    requestMapper->accessGuard().setRemoteLoginPossible(open);
    if (open || hostIsLoopback) {
        QHostAddress address(QHostAddress::Any);
        if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
            address = QHostAddress::LocalHost;
        else if (!host.isEmpty())
            address = bound; // null when malformed: the listener says so
        listeners << new HttpListener(listenerSettings, requestMapper, address, port, this);
        retryWhileTaken(port);
        return;
    }
    auto *v4 = new HttpListener(listenerSettings, requestMapper, QHostAddress(QHostAddress::LocalHost), port, this);
    listeners << v4;
    // The page may be opened at localhost, which browsers try on both;
    // a system without IPv6 still serves it on 127.0.0.1.
    if (v4->isListening()) {
        listeners << new HttpListener(listenerSettings, requestMapper, QHostAddress(QHostAddress::LocalHostIPv6),
                                      v4->serverPort(), this);
        qCInfo(lcWebApi, "[agent]HttpServer: listening on loopback only");
    }
    retryWhileTaken(port);
}

void HttpServer::retryWhileTaken(quint16 port)
{
    HttpListener *first = listeners.isEmpty() ? nullptr : listeners.first();
    if (!first || first->isListening()) {
        if (bindFailureSaid && first)
            qCWarning(lcWebApi, "Orbicon: port %d is free again; the web page is served now", int(first->serverPort()));
        bindFailureSaid = false;
        if (bindRetry)
            bindRetry->stop();
        return;
    }
    // An address that is not one of this machine's will not become one:
    // only a port another program holds is waited for.
    if (first->serverError() != QAbstractSocket::AddressInUseError)
        return;
    constexpr int kRetryMs = 3000;
    if (!bindFailureSaid) {
        // Standard error too: the log is where a user looks last.
        const QByteArray line = QStringLiteral("Orbicon: port %1 is in use by another program, so the web page "
                                               "is not served; trying again every %2 s until it is free")
                                    .arg(port)
                                    .arg(kRetryMs / 1000)
                                    .toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
        qCWarning(lcWebApi, "%s", line.constData());
        bindFailureSaid = true;
    }
    if (!bindRetry) {
        bindRetry = new QTimer(this);
        bindRetry->setSingleShot(true);
        connect(bindRetry, &QTimer::timeout, this, &HttpServer::listen);
    }
    bindRetry->start(kRetryMs);
}

void HttpServer::closeListeners()
{
    // The connection threads end (their requests answered) before the
    // sockets go.
    qDeleteAll(listeners);
    listeners.clear();
}

HttpServer::~HttpServer()
{
    // The connection threads call the mapper: they end before it goes.
    closeListeners();
    if (staticFileController && staticFileController->parent() == this) {
        templateCache = nullptr;
        sessionStore = nullptr;
        staticFileController = nullptr;
    }
    if (remoteAccess == access)
        remoteAccess = nullptr;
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
    return !listeners.isEmpty() && listeners.first()->isListening();
}

quint16 HttpServer::serverPort() const
{
    return listeners.isEmpty() ? 0 : listeners.first()->serverPort();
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
