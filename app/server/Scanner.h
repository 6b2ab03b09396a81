#pragma once

#include "LogRateLimit.h"
#include "SenderRateLimit.h"
#include "system/NetworkConfigurationManager.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class QUdpSocket;
class ServerPairing;

// The UDP peer that lets a management server (or the maker's PTZ client)
// find this computer, list its cameras and invite it to connect. Anyone on
// the network may ask, so an answer carries nothing secret (no installation
// identifier, no camera serial numbers but to the paired server), goes to
// the sender only, grows a request by at most a fixed header, and each
// sender has a budget; only the server paired on the page is invited in.
// Lives on the GUI thread, where all of its work runs.
class Scanner : public QObject
{
    Q_OBJECT
public:
    // Where it listens, where answers go and where broadcasts go; the
    // application keeps the defaults.
    struct Ports
    {
        quint16 listen = 6009;
        quint16 answer = 9006;
        QHostAddress broadcast = QHostAddress(QHostAddress::Broadcast);
    };
    static constexpr int kSlots = 8;
    // Longer datagrams are no request: dropped unread.
    static constexpr int kMaxRequestBytes = 512;
    // What an answer may add to the request it answers.
    static constexpr int kAnswerHeaderBytes = 192;

    Scanner();
    // watchNetwork false leaves out the system's network configurations
    // (tests deliver changes through the slots).
    explicit Scanner(const Ports &ports, bool watchNetwork = true);
    ~Scanner() override;

    void setPcId(const QString &pcId) { m_pcId = pcId; }
    LogRateLimit &datagramLog() { return m_datagramLog; } // tests set its clock
    // The pairing that decides who is invited in (the application's own
    // unless set; tests).
    void setPairing(ServerPairing *pairing) { m_pairing = pairing; }
    void setRateLimit(const SenderRateLimit::Budget &budget) { m_rateLimit = SenderRateLimit(budget); }

    void rebindSocket(bool closeOld);
    void sendBroadcast(const QString &text);
    void sendToAddress(const QString &text, const QString &ip);

    const Ports &ports() const { return m_ports; }
    bool isPaired() const { return m_paired; }
    int keepAliveCount() const { return m_keepAliveCount; }
    QUdpSocket *socketAt(int slot) const { return slot >= 0 && slot < kSlots ? m_sockets[slot] : nullptr; }

signals:
    void connectWebSocket(QString ipAddr, int port, QString accessCode, int vntMajorVer);

public slots:
    void processPendingDatagrams();
    void keepUdpAlive();
    void onWebSocketConnected(QHostAddress vntAddress);
    void onWebSocketDisconnected();
    void onFirstInfoCompleted();
    void onNetworkConfigurationAdded(NetworkConfiguration config);
    void onNetworkConfigurationChanged(NetworkConfiguration config);

private:
    void construct(bool watchNetwork);
    void handle(const QStringList &fields, const QHostAddress &sender);
    void answerScan(const QStringList &fields, const QString &peer, const QHostAddress &sender);
    void answerInvite(const QStringList &fields, const QString &peer, const QHostAddress &sender);
    void answerUvcList(const QStringList &fields, const QString &peer, const QHostAddress &sender);
    void onEthernetChange(const NetworkConfiguration &config, const QString &what);
    void send(const QString &text, const QHostAddress &to, const QString &logLine);
    // Sends an answer to the sender unless it outgrows the request.
    void answer(const QString &text, const QHostAddress &sender);

    Ports m_ports;
    QUdpSocket *m_sockets[kSlots] = {};
    int m_socketIndex = 0;
    QTimer *m_keepAliveTimer = nullptr;
    int m_keepAliveCount = 0;
    bool m_paired = false;
    bool m_firstInfoReady = false;
    QString m_pcId;
    QHostAddress m_serverAddress;
    // Anyone on the network may send datagrams: their lines are budgeted.
    LogRateLimit m_datagramLog;
    bool m_datagramQuiet = false; // the datagram being handled is not logged
    ServerPairing *m_pairing = nullptr;
    SenderRateLimit m_rateLimit;
    int m_requestBytes = 0;
};
