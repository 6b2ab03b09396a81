#include "CachedPlistFile.h"

#include "PlistFile.h"

#include <QFile>

#include <sys/stat.h>

bool CachedPlistFile::Stamp::operator==(const Stamp &o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size && mtimeSec == o.mtimeSec &&
           mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
}

CachedPlistFile::Stamp CachedPlistFile::stampOf(const QString &path)
{
    Stamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeSec = qint64(st.st_mtim.tv_sec);
    s.mtimeNsec = qint64(st.st_mtim.tv_nsec);
    s.ctimeSec = qint64(st.st_ctim.tv_sec);
    s.ctimeNsec = qint64(st.st_ctim.tv_nsec);
    return s;
}

QVariantMap CachedPlistFile::read(const QString &path, bool *exists)
{
    // Taken before the parse: a change during it shows as a new stamp at
    // the next read, which parses again.
    const Stamp now = stampOf(path);
    if (exists)
        *exists = now.exists;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_valid && m_path == path && m_stamp == now)
            return m_value;
    }
    // Parsed outside the lock: readers on other threads need not wait on the disk.
    const QVariantMap value = now.exists ? PlistFile::read(path) : QVariantMap();
    std::lock_guard<std::mutex> g(m_mutex);
    if (now.exists)
        ++m_parses;
    m_valid = true;
    m_path = path;
    m_stamp = now;
    m_value = value;
    return value;
}

quint64 CachedPlistFile::parses() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_parses;
}
