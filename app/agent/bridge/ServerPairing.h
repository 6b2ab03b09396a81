#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>

// The management server the user paired with on the page, the pairing that
// waits for its code to be typed back, and the invitations refused for want
// of a pairing. Only the paired server's invitations connect the main link
// and only its address serves firmware. The pairing is kept in the per-user
// preferences folder, readable by its owner only.
// Any thread (the web server's threads and the GUI thread): one lock.
class ServerPairing
{
public:
    struct Server
    {
        QString address;   // an IP address literal
        QString peer;      // the sender token's peer name of its invitations ("Vantor2")
        int port = 0;      // the WebSocket port of its last invitation; 0 unknown
        QDateTime pairedAt;
        bool isNull() const { return address.isEmpty(); }
    };
    struct Invitation
    {
        QString address;
        QString peer;
        int port = 0;
        QDateTime at;
    };
    enum class Confirm { Paired, WrongCode, NoPairing };

    static constexpr int kCodeDigits = 6;
    static constexpr int kCodeLifetimeSecs = 300;
    // Wrong codes a pairing survives: six digits are not guessed by trying.
    static constexpr int kCodeAttempts = 5;
    static constexpr int kRefusedKept = 8;

    // The application's one store, at defaultPath().
    static ServerPairing &shared();
    static QString defaultPath();

    explicit ServerPairing(const QString &path);

    Server paired() const;
    // A pairing was ever stored (a removed one too).
    bool isStored() const;
    // The sender is the paired server (the peer name too, where given).
    bool isPaired(const QHostAddress &sender, const QString &peer = QString()) const;
    // The host a link connects to (an address, or the name the page gave)
    // is the paired server.
    bool isPairedHost(const QString &host) const;
    // Pairs with a server the user named on the page together with the
    // server's own code (the pairing request the server accepted).
    void record(const QString &host, const QString &peer, int port);

    // Starts pairing with the server at the address (an IP literal): the code
    // the page shows and the user types back. Empty, with the reason, for an
    // address that is none.
    QString begin(const QString &address, QString *error = nullptr);
    Confirm confirm(const QString &code);
    QString pendingAddress();
    void cancel();
    void unpair();

    void noteRefusedInvitation(const QHostAddress &sender, const QString &peer, int port);
    QList<Invitation> refusedInvitations() const;

    // Reads the stored pairing again and forgets what waits (tests).
    void reload();

private:
    void load();
    void save();
    void expirePending();

    const QString m_path;
    mutable QMutex m_mutex;
    Server m_server;
    QString m_pendingAddress;
    QString m_pendingCode;
    QDateTime m_pendingUntil;
    int m_pendingAttemptsLeft = 0;
    QList<Invitation> m_refused;
};
