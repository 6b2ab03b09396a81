#pragma once

#include "HttpRequestHandler.h"

#include <QCache>
#include <QMutex>

class QSettings;

// Serves the files of the docroot folder. Reads the docroot group: "path"
// (relative paths count from the settings file's folder, default "."),
// "encoding" (charset of text files, default "UTF-8"), "maxAge" (ms for the
// browser's cache, default 60000), "cacheTime" (ms a file stays in the
// server's cache, default 60000; 0 keeps it until evicted), "cacheSize"
// (bytes the cache holds, default 1000000), "maxCachedFileSize" (largest file
// that is cached, default 65536). Only files inside the docroot are served:
// ".." segments and links that lead outside it are refused with 403.
class StaticFileController : public HttpRequestHandler
{
    Q_OBJECT
public:
    StaticFileController(QSettings *settings, QObject *parent = nullptr);

    void service(HttpRequest &request, HttpResponse &response) override;

    QString docroot() const { return docrootPath; }
    QString encoding() const { return textEncoding; }
    int maxAge() const { return maxAgeMs; }
    int cacheTime() const { return cacheTimeMs; }
    int cacheSize() const { return cache.maxCost(); }
    int maxCachedFileSize() const { return maxCachedSize; }

    static QByteArray contentTypeFor(const QString &fileName, const QString &encoding);

private:
    struct CacheEntry
    {
        QByteArray document;
        QByteArray contentType;
        qint64 created = 0;
    };

    // The canonical file for a request path, or an empty text with the
    // status to answer.
    QString resolve(const QByteArray &requestPath, int *status) const;
    void answerStatus(HttpResponse &response, int status);

    QString docrootPath;
    QString textEncoding;
    int maxAgeMs;
    int cacheTimeMs;
    int maxCachedSize;
    QByteArray cacheControl;
    // By request path (a folder's with "index.html"): only paths that resolved.
    QCache<QByteArray, CacheEntry> cache;
    QMutex mutex;
};
