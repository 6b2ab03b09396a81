#pragma once

#include <QCache>
#include <QMutex>
#include <QObject>
#include <QString>

class QSettings;

// Loads text templates by name from a folder and keeps them for a while.
// Reads the templates group: "path" (relative paths count from the settings
// file's folder, default "."), "suffix" (default ".tpl"), "encoding"
// (default "UTF-8"), "cacheSize" (characters kept, default 1000000),
// "cacheTime" (ms a template stays, default 60000; 0 until evicted).
class TemplateCache : public QObject
{
    Q_OBJECT
public:
    TemplateCache(QSettings *settings, QObject *parent = nullptr);

    // The template's text, or a null text when the name is unsafe or no such
    // file exists.
    QString getTemplate(const QString &name);

    QString templatePath() const { return folder; }
    QString fileSuffix() const { return suffix; }
    QString encoding() const { return textEncoding; }
    int cacheSize() const { return cache.maxCost(); }
    int cacheTime() const { return cacheTimeMs; }

private:
    struct CacheEntry
    {
        QString text;
        qint64 created = 0;
    };
    QString readTemplate(const QString &name) const;

    QString folder;
    QString suffix;
    QString textEncoding;
    int cacheTimeMs;
    QCache<QString, CacheEntry> cache;
    QMutex mutex;
};
