/*
 * Keeps the one paired management server in memory and in an ini file, and tells callers whether a
 * sender or host is that server. A pairing comes about either at once through record(), or in two
 * steps: begin() hands out a code and confirm() compares it, taking peer name and port from the
 * refused invitation of that address. Both ways end in save(). Methods reached from outside lock
 * m_mutex themselves, while load(), save() and expirePending() do not lock and leave that to their
 * caller. Addresses go through plain() before they are stored or compared, so equal ones have
 * equal text.
 */
#include "ServerPairing.h"

#include "AgentLog.h"
#include "system/Paths.h"

#include <QFile>

#include <algorithm>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>

namespace {

// load() reads these keys through QSettings while save() writes the file by hand, so the group and
// key names here must match the text built there.
const QString kAddress = QStringLiteral("Server/address");
const QString kPeer = QStringLiteral("Server/peer");
const QString kPort = QStringLiteral("Server/port");
const QString kPairedAt = QStringLiteral("Server/pairedAt");

// The plain form of an address: an IPv4-mapped IPv6 address as IPv4.
QHostAddress plain(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

// Compares every character, so the time taken says nothing of the code.
bool sameCode(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

} // namespace

ServerPairing &ServerPairing::shared()
{
    static ServerPairing pairing(defaultPath());
    return pairing;
}

QString ServerPairing::defaultPath()
{
    return Paths::sharedPreferencesDir() + QStringLiteral("/PairedServer.ini");
}

ServerPairing::ServerPairing(const QString &path)
    : m_path(path)
{
    load();
}

void ServerPairing::load()
{
    m_server = Server();
    if (!QFile::exists(m_path))
        return;
    // A file holding just the group line, as unpair() leaves it, yields an empty address and so a
    // null server; a missing port reads as 0.
    const QSettings file(m_path, QSettings::IniFormat);
    const QString text = file.value(kAddress).toString();
    const QHostAddress address(text);
    m_server.address = address.isNull() ? text : plain(address).toString();
    m_server.peer = file.value(kPeer).toString();
    m_server.port = file.value(kPort).toInt();
    m_server.pairedAt = QDateTime::fromString(file.value(kPairedAt).toString(), Qt::ISODate);
}

void ServerPairing::save()
{
    // Written whole and renamed into place; the owner alone reads it.
    QSaveFile out(m_path);
    // After a failed store the new state still holds in memory, until reload() or the end of the
    // process.
    if (!out.open(QIODevice::WriteOnly)) {
        agentLog(QStringLiteral("paired server not stored: ") + out.errorString());
        return;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text("[Server]\n");
    // A null server writes the bare group line instead of deleting the file, which keeps
    // isStored() true after unpair().
    if (!m_server.isNull()) {
        // Values the store made itself or checked: an address literal or a
        // host name, a peer name from the fixed tokens, numbers.
        text += "address=" + m_server.address.toLatin1() + '\n';
        text += "peer=" + m_server.peer.toLatin1() + '\n';
        text += "port=" + QByteArray::number(m_server.port) + '\n';
        text += "pairedAt=" + m_server.pairedAt.toString(Qt::ISODate).toLatin1() + '\n';
    }
    out.write(text);
    if (!out.commit())
        agentLog(QStringLiteral("paired server not stored: ") + out.errorString());
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool ServerPairing::isStored() const
{
    QMutexLocker locker(&m_mutex);
    return QFile::exists(m_path);
}

ServerPairing::Server ServerPairing::paired() const
{
    QMutexLocker locker(&m_mutex);
    return m_server;
}

bool ServerPairing::isPaired(const QHostAddress &sender, const QString &peer) const
{
    QMutexLocker locker(&m_mutex);
    if (m_server.isNull() || plain(sender) != QHostAddress(m_server.address))
        return false;
    // The peer name counts only when both sides know one; a server confirmed without a refused
    // invitation has none and matches on its address alone.
    return peer.isEmpty() || m_server.peer.isEmpty() || peer == m_server.peer;
}

bool ServerPairing::isPairedHost(const QString &host) const
{
    const QHostAddress address(host);
    // isPaired() takes the lock itself, so this branch comes before the method locks.
    if (!address.isNull())
        return isPaired(address);
    QMutexLocker locker(&m_mutex);
    return !m_server.isNull() && host.compare(m_server.address, Qt::CaseInsensitive) == 0;
}

void ServerPairing::record(const QString &host, const QString &peer, int port)
{
    const QString text = host.trimmed();
    const QHostAddress address(text);
    // A host name is kept only in the characters a name has: it goes into a
    // file line and a URL.
    static const QString nameCharacters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
    // Bad input leaves the stored pairing as it was, with no log line. An IPv6 literal such as
    // fe80::1 passes because it parses, although ':' is no name character.
    if (text.isEmpty() || (address.isNull() && !std::all_of(text.begin(), text.end(), [](QChar c) {
                               return nameCharacters.contains(c);
                           })))
        return;
    QMutexLocker locker(&m_mutex);
    m_server.address = address.isNull() ? text : plain(address).toString();
    m_server.peer = peer;
    m_server.port = port;
    m_server.pairedAt = QDateTime::currentDateTimeUtc();
    save();
    agentLog(QStringLiteral("paired with the server at ") + m_server.address);
}

QString ServerPairing::begin(const QString &address, QString *error)
{
    const QHostAddress parsed(address.trimmed());
    if (parsed.isNull() || parsed.isMulticast() || parsed == QHostAddress(QHostAddress::Broadcast)
        || parsed == QHostAddress(QHostAddress::AnyIPv4) || parsed == QHostAddress(QHostAddress::AnyIPv6)) {
        if (error)
            *error = QStringLiteral("InvalidAddress");
        return QString();
    }
    // Built as text digit by digit, so leading zeros survive: 004217 is as likely as any other
    // code.
    QString code;
    for (int i = 0; i < kCodeDigits; ++i)
        code += QChar('0' + QRandomGenerator::system()->bounded(10));
    QMutexLocker locker(&m_mutex);
    // A second begin() replaces the waiting address and code and restores all five attempts; the
    // server paired so far stays until confirm() succeeds.
    m_pendingAddress = plain(parsed).toString();
    m_pendingCode = code;
    m_pendingUntil = QDateTime::currentDateTimeUtc().addSecs(kCodeLifetimeSecs);
    m_pendingAttemptsLeft = kCodeAttempts;
    agentLog(QStringLiteral("pairing with the server at ") + m_pendingAddress + QStringLiteral(" waits for its code"));
    return code;
}

void ServerPairing::expirePending()
{
    // No timer ends a pairing: confirm() and pendingAddress() call this first, and a code is
    // dropped once more than 300 seconds have passed.
    if (!m_pendingCode.isEmpty() && QDateTime::currentDateTimeUtc() > m_pendingUntil) {
        m_pendingAddress.clear();
        m_pendingCode.clear();
    }
}

ServerPairing::Confirm ServerPairing::confirm(const QString &code)
{
    QMutexLocker locker(&m_mutex);
    expirePending();
    if (m_pendingCode.isEmpty())
        return Confirm::NoPairing;
    if (!sameCode(code.trimmed(), m_pendingCode)) {
        // Of five attempts, wrong codes one to four count down to 1 and answer WrongCode; the
        // fifth reaches 0 and ends the pairing.
        if (--m_pendingAttemptsLeft <= 0) {
            agentLog(QStringLiteral("pairing with ") + m_pendingAddress + QStringLiteral(" ended after wrong codes"));
            m_pendingAddress.clear();
            m_pendingCode.clear();
            return Confirm::NoPairing;
        }
        return Confirm::WrongCode;
    }
    Server server;
    server.address = m_pendingAddress;
    server.pairedAt = QDateTime::currentDateTimeUtc();
    // What its refused invitation showed of it becomes its identity.
    for (const Invitation &i : qAsConst(m_refused)) {
        // noteRefusedInvitation() keeps one entry per address, so at most one matches; without a
        // match peer stays empty and port 0.
        if (i.address == server.address) {
            server.peer = i.peer;
            server.port = i.port;
        }
    }
    m_server = server;
    m_pendingAddress.clear();
    m_pendingCode.clear();
    save();
    agentLog(QStringLiteral("paired with the server at ") + server.address);
    return Confirm::Paired;
}

QString ServerPairing::pendingAddress()
{
    QMutexLocker locker(&m_mutex);
    expirePending();
    return m_pendingAddress;
}

void ServerPairing::cancel()
{
    QMutexLocker locker(&m_mutex);
    m_pendingAddress.clear();
    m_pendingCode.clear();
}

void ServerPairing::unpair()
{
    QMutexLocker locker(&m_mutex);
    if (m_server.isNull())
        return;
    agentLog(QStringLiteral("unpaired the server at ") + m_server.address);
    m_server = Server();
    save();
}

void ServerPairing::noteRefusedInvitation(const QHostAddress &sender, const QString &peer, int port)
{
    Invitation invitation;
    invitation.address = plain(sender).toString();
    invitation.peer = peer;
    invitation.port = port;
    invitation.at = QDateTime::currentDateTimeUtc();
    QMutexLocker locker(&m_mutex);
    // A repeated sender moves to the front with its newest peer name and port instead of filling
    // the list.
    for (int i = 0; i < m_refused.size(); ++i) {
        if (m_refused.at(i).address == invitation.address) {
            m_refused.removeAt(i);
            break;
        }
    }
    m_refused.prepend(invitation);
    while (m_refused.size() > kRefusedKept)
        m_refused.removeLast();
}

QList<ServerPairing::Invitation> ServerPairing::refusedInvitations() const
{
    QMutexLocker locker(&m_mutex);
    return m_refused;
}

void ServerPairing::reload()
{
    QMutexLocker locker(&m_mutex);
    m_pendingAddress.clear();
    m_pendingCode.clear();
    m_refused.clear();
    load();
}
