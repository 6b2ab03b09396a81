/*
 * Answers GET and HEAD requests from a folder. service() first tries a memory cache keyed by
 * request path; on a miss resolve() turns the path into a canonical file under the docroot or into
 * an error status. A small file is then read whole, cached and sent, a larger one is streamed in
 * blocks. The settings are read once in the constructor, and the mutex guards the cache that the
 * connection threads share. It is not held during file or socket work, so a slow client does not
 * hold up the others.
 */
#include "StaticFileController.h"

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>

namespace {
const qint64 kReadBlock = 65536;

QString resolveAgainstSettings(const QSettings *settings, const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return path;
    // With the settings in /etc/app/web.ini, the path "docroot" becomes /etc/app/docroot, whatever
    // the working directory is.
    const QFileInfo file(settings->fileName());
    return QDir(file.absolutePath()).absoluteFilePath(path);
}
} // namespace

StaticFileController::StaticFileController(QSettings *settings, QObject *parent)
    : HttpRequestHandler(parent)
{
    const QString configured = settings->value(QStringLiteral("path"), QStringLiteral(".")).toString();
    const QString absolute = resolveAgainstSettings(settings, configured);
    // resolve() compares canonical file paths with this prefix, so it has to be canonical too: a
    // docroot reached through a link would otherwise match none of its own files.
    docrootPath = QFileInfo(absolute).canonicalFilePath();
    if (docrootPath.isEmpty()) {
        qWarning("StaticFileController: docroot %s does not exist", qPrintable(absolute));
        // canonicalFilePath() is empty for a missing folder. The cleaned path is kept instead, and
        // requests get 404 while the folder is absent.
        docrootPath = QDir::cleanPath(absolute);
    }
    textEncoding = settings->value(QStringLiteral("encoding"), QStringLiteral("UTF-8")).toString();
    maxAgeMs = settings->value(QStringLiteral("maxAge"), 60000).toInt();
    // The header counts in seconds: 60000 ms gives "max-age=60".
    cacheControl = "max-age=" + QByteArray::number(maxAgeMs / 1000);
    cacheTimeMs = settings->value(QStringLiteral("cacheTime"), 60000).toInt();
    // The cost of an entry is its document's size in bytes, so this limits the cached contents in
    // total, not the number of files.
    cache.setMaxCost(settings->value(QStringLiteral("cacheSize"), 1000000).toInt());
    maxCachedSize = settings->value(QStringLiteral("maxCachedFileSize"), 65536).toInt();
    qDebug("[agent]StaticFileController: docroot=%s, encoding=%s, maxAge=%i", qPrintable(docrootPath),
           qPrintable(textEncoding), maxAgeMs);
    qDebug("[agent]StaticFileController: cache timeout=%i, size=%i", cacheTimeMs, cache.maxCost());
}

// The status starts as 403, so each early return below refuses the request unless it sets another
// status first. A caller can tell failure by the empty result alone.
QString StaticFileController::resolve(const QByteArray &requestPath, int *status) const
{
    *status = 403;
    // Checked on the raw bytes before they become a file name: a zero byte can end a name early in
    // system calls, and a backslash is a separator on some platforms.
    if (requestPath.contains('\0') || requestPath.contains('\\') || !requestPath.startsWith('/'))
        return QString();
    QString path = QString::fromUtf8(requestPath);
    // Whole segments are compared, so "/a..b.txt" passes, while "/a/../b.txt" is refused although
    // it would stay inside the docroot.
    for (const QString &segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String(".."))
            return QString();
    // "/docs/" stands for "/docs/index.html". "/docs" without the slash names the folder itself
    // and gets 404 below.
    if (path.endsWith(QLatin1Char('/')))
        path += QStringLiteral("index.html");

    const QFileInfo info(docrootPath + path);
    if (!info.exists() || info.isDir()) {
        *status = 404;
        return QString();
    }
    // Links are followed only while they stay inside the docroot.
    const QString canonical = info.canonicalFilePath();
    // The added slash matters: with the docroot /srv/www, a bare prefix test would also accept
    // /srv/www-old/x.
    if (!canonical.startsWith(docrootPath + QLatin1Char('/')))
        return QString();
    if (!info.isReadable())
        return QString();
    *status = 200;
    return canonical;
}

void StaticFileController::answerStatus(HttpResponse &response, int status)
{
    response.setStatus(status);
    // Replaces a Content-Type that service() may already have set for the file.
    response.setHeader("Content-Type", "text/plain; charset=UTF-8");
    response.write(QByteArray::number(status) + ' ' + HttpResponse::reasonPhrase(status), true);
}

void StaticFileController::service(HttpRequest &request, HttpResponse &response)
{
    const QByteArray method = request.getMethod();
    if (method != "GET" && method != "HEAD") {
        answerStatus(response, 405);
        return;
    }
    // A file served before under this very path comes from the cache before
    // any look-up in the file system: it was resolved and checked then.
    QByteArray cacheKey = request.getPath();
    // Folds the path as resolve() does, so "/" and "/index.html" share one cache entry.
    if (cacheKey.endsWith('/'))
        cacheKey += "index.html";
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        QMutexLocker lock(&mutex);
        CacheEntry *entry = cache.object(cacheKey);
        // An entry that is too old is left in place; the insert further down replaces it under the
        // same key if the file is still small enough to cache.
        if (entry && (cacheTimeMs == 0 || now - entry->created <= cacheTimeMs)) {
            // Copied while the lock is held, because another thread's insert may evict and delete
            // the entry as soon as it is released.
            const QByteArray document = entry->document;
            const QByteArray contentType = entry->contentType;
            lock.unlock();
            response.setHeader("Content-Type", contentType);
            response.setHeader("Cache-Control", cacheControl);
            response.write(document, true);
            return;
        }
    }

    int status = 0;
    const QString file = resolve(request.getPath(), &status);
    if (file.isEmpty()) {
        if (status == 403)
            qWarning("StaticFileController: refused %s", request.getPath().constData());
        else
            qDebug("[agent]StaticFileController: Cannot find %s", request.getPath().constData());
        answerStatus(response, status);
        return;
    }
    const QByteArray contentType = contentTypeFor(file, textEncoding);
    response.setHeader("Content-Type", contentType);
    response.setHeader("Cache-Control", cacheControl);

    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        qWarning("StaticFileController: cannot open %s", qPrintable(file));
        answerStatus(response, 403);
        return;
    }
    // The limit is inclusive: by default a file of 65536 bytes is cached and one of 65537 is
    // streamed.
    if (input.size() <= maxCachedSize) {
        const QByteArray document = input.readAll();
        {
            QMutexLocker lock(&mutex);
            // The cache owns the entry from here on and deletes it at once if it costs more than
            // the whole cache may hold, so the answer uses the local document. The age counts from
            // the start of this request, before the file was read.
            cache.insert(cacheKey, new CacheEntry {document, contentType, now}, int(document.size()));
        }
        response.write(document, true);
        return;
    }
    // Large files go out block by block with their length known up front.
    response.setHeader("Content-Length", QByteArray::number(input.size()));
    while (!input.atEnd() && response.isConnected()) {
        const QByteArray block = input.read(kReadBlock);
        // A failed read gives an empty block without reaching the end of the file; stopping here
        // keeps the loop from spinning.
        if (block.isEmpty())
            break;
        response.write(block, false);
    }
    // Adds no body bytes but marks the answer as finished.
    response.write(QByteArray(), true);
}

// Goes by the last extension in any letter case: "page.HTML" with "UTF-8" gives "text/html;
// charset=UTF-8". Text formats carry the charset, while images, fonts, PDF and video do not.
QByteArray StaticFileController::contentTypeFor(const QString &fileName, const QString &encoding)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const QByteArray charset = "; charset=" + encoding.toLatin1();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html" + charset;
    if (suffix == QLatin1String("css"))
        return "text/css" + charset;
    if (suffix == QLatin1String("js"))
        return "text/javascript" + charset;
    if (suffix == QLatin1String("json"))
        return "application/json" + charset;
    if (suffix == QLatin1String("txt"))
        return "text/plain" + charset;
    if (suffix == QLatin1String("xml"))
        return "text/xml" + charset;
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("ico"))
        return "image/x-icon";
    if (suffix == QLatin1String("woff"))
        return "font/woff";
    if (suffix == QLatin1String("woff2"))
        return "font/woff2";
    if (suffix == QLatin1String("ttf"))
        return "font/ttf";
    if (suffix == QLatin1String("pdf"))
        return "application/pdf";
    if (suffix == QLatin1String("mp4"))
        return "video/mp4";
    return "application/octet-stream";
}
