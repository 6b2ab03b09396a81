#pragma once

#include <QString>
#include <QVariantMap>

#include <mutex>

// A property-list file parsed again only when it changed: each read looks
// at the file's identity, size and change times (one stat) and hands back
// the dictionary of the last parse while they stay the same, so a caller
// that asks many times a second parses the file once per change. Writers
// replace the file through a rename (PlistFile::write), which gives it a
// new identity; an in-place rewrite of the same size within one tick of the
// file system's clock would go unseen. Any thread.
class CachedPlistFile
{
public:
    // The file's dictionary (empty when it is missing or holds none);
    // exists (when given) says whether the file is there. Another path than
    // the last one's starts afresh.
    QVariantMap read(const QString &path, bool *exists = nullptr);
    // How many times a file was parsed.
    quint64 parses() const;

private:
    struct Stamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeSec = 0, mtimeNsec = 0;
        qint64 ctimeSec = 0, ctimeNsec = 0;
        bool operator==(const Stamp &o) const;
    };
    static Stamp stampOf(const QString &path);

    mutable std::mutex m_mutex;
    bool m_valid = false;
    QString m_path;
    Stamp m_stamp;
    QVariantMap m_value;
    quint64 m_parses = 0;
};
