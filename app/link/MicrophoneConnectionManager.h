#pragma once

#include "MicrophoneProtocol.h"
#include "MicrophoneSink.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <memory>
#include <mutex>

class IfCamera;
class MulticastNoticeListener;
class QTcpSocket;
class QThread;
class QTimer;

// One live connection with one talker-detecting device, by the transport,
// port and protocol of its model; reports channel activity and talker
// positions as signals and never moves a camera itself. Lives on the GUI
// thread with its sockets and timers; the notice listener has its own thread.
class MicrophoneConnectionManager : public QObject, private MicrophoneSink
{
    Q_OBJECT
public:
    MicrophoneConnectionManager(QString ip, QString model, int cameraIndex, int enabled, QObject *parent = nullptr);
    ~MicrophoneConnectionManager() override;

    QString getIp() const { return ip; }
    QString getModel() const { return model; }
    bool isConnected() const override { return connected; }
    QStringList channelInfo() const { return protocol->channelInfo(); }
    int enabled() const override { return enabledValue; }
    bool noticeListenerRunning() const override { return multicastJoined; }

    MicrophoneProtocol *currentProtocol() const { return protocol.get(); }
    QTcpSocket *tcp() const { return tcpSocket; }
    const QWebSocket &socket() const { return webSocket; }
    // Tests drive the reconnect ticks themselves.
    QTimer *reconnectTicker() const { return reconnectTimer; }
    QThread *noticeThread() const { return multicastThread; }

    static constexpr int kReconnectMs = 5000;
    static constexpr qint64 kMaxWebSocketMessage = 1024 * 1024;
    static constexpr qint64 kTcpReadBuffer = 256 * 1024;

signals:
    void TriggerGoPreset(QString ip, QString model, int channel, QString status);
    void TriggerGoPTZ(QString ip, int x, int y, int z, int coverageArea, int triggeredSpeakerphone);
    void VoiceStop();
    void ThreeDAudioTracking(int enable);
    void connectMulticast();
    void disconnectMulticast();

public slots:
    void slotReadyRead();
    void slotConnected();
    void slotDisConnected();
    void Request();
    void Reconnect();
    void onConnected();
    void onDisconnected();
    void onTextMessageReceived(QString message);
    void onstateChanged(QAbstractSocket::SocketState state);
    void receiveMulticastMessage(QString message);
    void onMulticastFailMessage(QString message);
    void onUSBHALO80CoordinateReceived(QString json);

private:
    // Starts a connection attempt when none is under way; false when none started.
    bool connectByModel();
    void stopNoticeListener() override;

    // MicrophoneSink
    void send(const QByteArray &bytes) override;
    void sendText(const QString &message) override;
    void reportPreset(int channel, const QString &status) override;
    void reportPosition(int x, int y, int z, int coverageArea, int unit) override;
    void reportVoiceStop() override;
    void reportTracking(int value) override;
    void startRequestTimer(int ms) override;
    void setConnected(bool value) override { connected = value; }
    void setEnabled(int value) override { enabledValue = value; }
    void dropConnection() override;
    void startNoticeListener(const QString &address, int port) override;

    // Members in the order their owners expect them.
    QWebSocket webSocket;
    QTcpSocket *tcpSocket = nullptr;
    QString ip;
    QTimer *requestTimer = nullptr;
    QTimer *reconnectTimer = nullptr;
    QString model;
    const MicrophoneModel &row;
    int cameraIndex;
    bool connected = false;
    int enabledValue;
    bool multicastJoined = false;
    QThread *multicastThread = nullptr;
    // Held while calls to and from the notice thread are queued (see the listener).
    const std::shared_ptr<std::mutex> noticeHandoff = std::make_shared<std::mutex>();
    IfCamera *camera = nullptr;
    std::unique_ptr<MicrophoneProtocol> protocol;
    // A drop reconnects at once, but at most once per reconnect tick.
    bool reconnectUsed = false;
    bool reconnectPending = false;
};
