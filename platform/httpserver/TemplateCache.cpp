/*
 * Returns template texts by name, from memory while they are fresh and from the folder otherwise.
 * getTemplate() gives up the lock while readTemplate() reads the file, so threads that miss the
 * same name together may each read it, and the last insert stays. Failed reads are not remembered,
 * so a template added later is found by the next call.
 */
#include "TemplateCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QTextCodec>

TemplateCache::TemplateCache(QSettings *settings, QObject *parent)
    : QObject(parent)
{
    const QString configured = settings->value(QStringLiteral("path"), QStringLiteral(".")).toString();
    folder = QDir::isAbsolutePath(configured)
        ? configured
        : QDir(QFileInfo(settings->fileName()).absolutePath()).absoluteFilePath(configured);
    folder = QDir::cleanPath(folder);
    suffix = settings->value(QStringLiteral("suffix"), QStringLiteral(".tpl")).toString();
    textEncoding = settings->value(QStringLiteral("encoding"), QStringLiteral("UTF-8")).toString();
    cache.setMaxCost(settings->value(QStringLiteral("cacheSize"), 1000000).toInt());
    cacheTimeMs = settings->value(QStringLiteral("cacheTime"), 60000).toInt();
    qDebug("[agent]TemplateCache: path=%s, suffix=%s, encoding=%s, cacheSize=%i, cacheTime=%i",
           qPrintable(folder), qPrintable(suffix), qPrintable(textEncoding), cache.maxCost(), cacheTimeMs);
}

QString TemplateCache::readTemplate(const QString &name) const
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    // Subfolders are allowed, parent segments are not: "mail/welcome" with the default suffix
    // reads mail/welcome.tpl under the folder.
    for (const QString &segment : name.split(QLatin1Char('/')))
        if (segment == QLatin1String(".."))
            return QString();
    QFile file(folder + QLatin1Char('/') + name + suffix);
    // Both sides are resolved through links before they are compared, so a link inside the folder
    // cannot lead to a file outside it. A missing file has an empty canonical path.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')) || !file.open(QIODevice::ReadOnly))
        return QString();
    QTextCodec *codec = QTextCodec::codecForName(textEncoding.toLatin1());
    const QByteArray bytes = file.readAll();
    // An encoding name Qt does not know gives no codec, and the bytes are then read as UTF-8.
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QString TemplateCache::getTemplate(const QString &name)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QMutexLocker lock(&mutex);
    CacheEntry *entry = cache.object(name);
    // The text is copied into the result before the lock is released, so a later eviction does not
    // affect the caller.
    if (entry && (cacheTimeMs == 0 || now - entry->created <= cacheTimeMs))
        return entry->text;
    lock.unlock();
    const QString text = readTemplate(name);
    if (text.isNull())
        return text;
    lock.relock();
    // The cost is counted in QString units, not in bytes of the file. The cache owns the entry and
    // may delete it during this very call, so the local text is returned.
    cache.insert(name, new CacheEntry {text, now}, text.size());
    return text;
}
