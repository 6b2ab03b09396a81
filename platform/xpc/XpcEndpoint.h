#pragma once

#include <QString>

// The address of an anonymous listener, handed to a peer inside a call so
// that the peer can open a connection back to it.
class XpcEndpoint
{
public:
    XpcEndpoint() = default;
    explicit XpcEndpoint(const QString &name) : m_name(name) {}

    QString name() const { return m_name; }
    bool isValid() const { return !m_name.isEmpty(); }
    bool operator==(const XpcEndpoint &other) const { return m_name == other.m_name; }

private:
    QString m_name;
};
