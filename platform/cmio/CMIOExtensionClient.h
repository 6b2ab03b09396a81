#pragma once

#include <QString>
#include <QUuid>

// A process connected to the extension: a fresh identifier per connection
// and the signing identifier, which is the client's executable as the
// kernel reports it (it cannot be claimed by the client).
class CMIOExtensionClient
{
public:
    CMIOExtensionClient() = default;
    CMIOExtensionClient(const QUuid &clientID, const QString &signingID, qint64 pid)
        : m_clientID(clientID), m_signingID(signingID), m_pid(pid)
    {
    }

    bool isValid() const { return !m_clientID.isNull(); }
    QUuid clientID() const { return m_clientID; }
    QString signingID() const { return m_signingID; }
    qint64 pid() const { return m_pid; }
    bool operator==(const CMIOExtensionClient &o) const { return m_clientID == o.m_clientID; }

private:
    QUuid m_clientID;
    QString m_signingID;
    qint64 m_pid = -1;
};
