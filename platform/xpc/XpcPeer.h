#pragma once

#include <QString>

// The process at the other end of a local socket, as the kernel reports it
// (SO_PEERCRED): it cannot be forged by the peer.
class XpcPeer
{
public:
    XpcPeer() = default;
    XpcPeer(qint64 pid, qint64 uid, qint64 gid) : m_pid(pid), m_uid(uid), m_gid(gid) {}

    static XpcPeer ofSocket(int fd);

    bool isValid() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }
    qint64 uid() const { return m_uid; }
    qint64 gid() const { return m_gid; }
    // The peer's executable (read into a 4096-byte buffer), or an empty text
    // when it cannot be looked up.
    QString executablePath() const;

private:
    qint64 m_pid = -1;
    qint64 m_uid = -1;
    qint64 m_gid = -1;
};
