#pragma once

#include <QAbstractSocket>
#include <QAtomicInteger>
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <functional>

class PtzThread;
class UpdateThread;
class ZirAgent;

// One WebSocket link to the device-management server: the main link that
// the server drives the cameras over, or the pairing link. It sends the
// login and handshake after connecting, dispatches the server's frames to
// the handlers below and answers on the same link.
//
// The object and all its members live on the GUI thread, except the video
// members under videoMutex: onReceiveVideo runs in the thread that emits the
// bridge's frames and hands its sends to the GUI thread.
class WebSocketClient : public QObject
{
    Q_OBJECT
public:
    WebSocketClient(QObject *parent, PtzThread *ptzThread);
    ~WebSocketClient() override;

    void setMode(int mode);
    void setAccessCode(const QString &accessCode);
    void setPcId(const QString &pcId);
    void setHandshake(const QString &handshake);
    QAbstractSocket::SocketState state() const;
    QWebSocketProtocol::CloseCode closeCode() const { return socket.closeCode(); }
    bool isAlive() const;

    // The largest message (and frame) the server may send: its commands are
    // small, and one beyond this closes the link before it fills memory.
    static constexpr qint64 kMaxIncomingMessage = 4 * 1024 * 1024;

    // The access code that a new link starts with (a setting, "9067" unless
    // changed).
    static QString defaultAccessCode();
    // The URL connectServer opens for these arguments in the current mode.
    QUrl serverUrl(const QString &host, int port, bool appPath) const;

    void connectServer(QString host, int port, bool appPath);
    void disconnectServer();
    void sendLogin();
    void sendKeepAlive();
    void addClock(QJsonObject &message) const;

    QString sessionIdText() const { return sessionId; }
    int timeLagMs() const { return timeLag; }
    QString hostName() const { return host; }
    bool isLoggedIn() const { return loggedIn; }
    int portNumber() const { return port; }

    // --- the envelope
    // Sends the object as one indented JSON text frame; the bytes written.
    qint64 sendJson(const QJsonObject &message);
    // {Sequence, Cmd, CmdType, Data, DataType, Sender}, with Clock when asked.
    QJsonObject envelope(int sequence, const QString &cmd, const QString &cmdType, const QJsonValue &data,
                         const QString &dataType, bool withClock) const;
    // Sends the envelope, then logs "[agent]" and the sent text.
    void answer(int sequence, const QString &cmd, const QString &cmdType, const QJsonValue &data,
                const QString &dataType, bool withClock = true, bool logIt = true);

    // --- handlers of the server's commands (GUI thread)
    void echoSessionId(int sequence);
    void answerClock(int sequence);
    void answerBreakUp(int sequence);
    void sendLanguage(int sequence, const QString &language);

    QString makeSettingPage(int kind, const QString &uvcId);
    void sendSettingPage(int sequence, int kind, const QString &uvcId);
    void requestSettingHtml(int sequence, QJsonObject data);
    void applySettingPage(int sequence, QJsonObject data);

    QJsonArray loadOptionTable(const QString &uvcId);
    void sendOptionList(int sequence, const QString &uvcId);
    void setOptions(int sequence, QJsonObject data);
    void sendOption(int sequence, QJsonObject data);
    void sendSpeakerSourceOption(int sequence);
    void setSpeakerSourceOption(int sequence, int enable, const QString &deviceName);

    // The application's version message ("SwVer" with the given CmdType).
    void sendSwVer(int sequence, const QString &cmdType);
    // A "SwVer" order: checks for a newer application with an Updater of the
    // order's type and, when there is one, starts its download on the
    // update thread.
    void startAppUpdate(int sequence, const QString &order);
    // 100 before the first accepted order, 0 on one, then the download's
    // percentage; -1 after a failed download. Any thread.
    int appUpdateProgressValue() const { return appUpdateProgress.loadAcquire(); }
    void setAppUpdateProgress(int progress) { appUpdateProgress.storeRelease(progress); }
    int appUpdateTypeValue() const { return appUpdateType; }
    UpdateThread *appUpdateThread() const { return updateThread; }

    void sendUvcList(int sequence, const QString &cmdType);
    void sendCameraStatus(int sequence, const QString &uvcId);
    void sendAppUpdateStatus(int sequence);
    void startZirFwUpdate(int sequence, const QString &uvcId, const QString &version);

    void sendPtzInfo(int sequence, const QString &uvcId);
    void runPreset(int sequence, QJsonObject data);
    void runPtzMove(int sequence, QJsonObject data);

    void startServerVideo(int sequence, const QString &uvcId, const QString &cmd);
    void stopServerVideo(int sequence);

    void sendAudioSetting(int sequence, const QString &uvcId);
    void applyAudioSetting(int sequence, QJsonObject data);

    // The web document root the pages, tables and language files come from.
    static QString docRoot();

signals:
    void closed();
    void webSocketConnected(QHostAddress remoteAddress);
    void webSocketDisconnected();
    void reconnectAfterUpdate();
    void uiDisabled(bool enabled);
    void sendCmdToAgent(int cmd, QString parameters);
    void connectWebSocket(QString ipAddr, int port, QString accessCode, int vntMajorVer);

public slots:
    void onConnected();
    void onDisconnected();
    void onTextMessageReceived(QString message);
    void onPong(quint64 elapsedTime, QByteArray payload);
    void onUpdateZirFwFailed();
    void onUpdateZirFwFinished();
    void onSwUpdateProgress(int progress);
    void onVideoError(QString errorMsg);
    void onVideoStop();
    void onReceiveVideo(QString uvcId, char *imageBuffer, int imageSize, bool firstFrame, int CameraIdx);
    void onDeviceChanged();
    void onGetSettingHtml(QString content);
    void onSetSettingResult(QString result);

private:
    bool isConnected() const;
    // Before the server answered the Login, a frame is the answer or nothing.
    bool takeLoginAnswer(const QString &message);
    // A command the bridge would refuse now (busy, no server update running).
    bool commandsDropped() const;
    // Runs the command unless a field would add a separator; false then.
    bool runJoined(int cmd, const QStringList &fields, int interval, int timeout, QString *reply = nullptr);
    void dispatch(const QJsonObject &message);
    bool dispatchRawText(const QString &message);
    void sendUnknownCommand(int sequence, const QString &cmd);
    void sendVideoFrame(const QByteArray &message);
    void pushFwResult(const QString &result, int interval);
    void checkFwProgress();

    ZirAgent *bridge;
    // Written by the update thread's failure path too.
    QAtomicInteger<int> appUpdateProgress = 100;
    int appUpdateType = 2;
    // Made once, kept for the client's life.
    UpdateThread *updateThread = nullptr;
    QDateTime clockBase;
    int timeLag = 0;
    PtzThread *ptzThread;
    QWebSocket socket;
    // Counts the socket's openings: a close meant for one link spares the next.
    quint64 linkGeneration = 0;
    QString sessionId;
    int keepAliveSequence = 0;
    bool alive = false;
    QString host;
    int port = 0;
    QString accessCode;
    QJsonObject pendingData;
    QString pcId;
    int mode = 1;
    QString handshake;
    int pendingSequence = 0;
    // The server answered the Login of this connection; nothing it sends
    // before is obeyed.
    bool loggedIn = false;

    // Video state: read by the emitting thread of the frames, written there
    // and on the GUI thread; never held across a send.
    mutable QMutex videoMutex;
    QString videoUvcId;
    int frameCounter = 0;
    int pendingFwSequence = 0;
    // The socket's state as the emitting thread may read it.
    QAtomicInteger<int> socketConnected = 0;

    // The firmware-result wait: one at a time, ends at its deadline.
    QTimer fwProgressTimer;
    QDateTime fwWaitDeadline;
};
