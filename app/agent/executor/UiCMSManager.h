#pragma once

#include "IniSettings.h"
#include "ipc_frame.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

class CommandHub;
class LinkEngineCommands;
class QTimer;
class ZirAgent;

// Runs the commands of the bridge on the camera hub, on the GUI thread, and
// turns hub, firmware-update and camera events into notifications for the
// bridge. The QThread base is only used for its event handling: the thread is
// never started, every slot runs on the thread the executor lives on.
class UiCMSManager : public QThread
{
    Q_OBJECT

public:
    // The parent is the hub; when it implements CommandHub it is also the hub
    // the handlers call, unless another one is given.
    explicit UiCMSManager(QObject *parent, CommandHub *hub = nullptr);
    ~UiCMSManager() override;

    // The four connections between the bridge and the executor that the hub's
    // constructor makes.
    void connectToAgent(ZirAgent *agent);

    // The start or stop of the virtual stream of a parameter text (codes 600
    // and 601, and the automatic start of the stored text).
    bool handleVirtaulStream(const QString &text, bool start);
    // The start or stop of the smart gallery (codes 608 and 609).
    void handleSG(const QString &text, bool start);
    // The start or stop of the smart director (codes 612 and 613).
    // A password sent back hidden keeps the stored one of that source.
    void handleSD(const QString &text, bool start);
    // The stored smart-director text with its passwords hidden.
    QString shownSmartDirector() const;

    // The camera-update handler marks an update that the bridge started, so
    // that its end raises no camera-set event.
    void setRemoteZirUpdate(bool on) { remoteZirUpdate = on; }
    // The link engine of commands 805 to 811 (not owned); none: they do nothing.
    void setLinkEngine(LinkEngineCommands *engine) { linkEngine = engine; }
    bool isFwUpdating() const { return fwUpdating; }
    QString storedVirtualStream() const { return vsParam; }
    QString storedSmartGallery() const { return sgParam; }
    QString storedSmartDirector() const { return sdParam; }
    QString currentStreamUrl() const { return streamUrl; }
    QString currentFirstModel() const { return firstModel; }
    QString currentFirstAddress() const { return firstAddress; }

    // The RTSP address of one source of a virtual-stream text.
    static QString rtspAddress(const QString &address, const QString &user, const QString &password);

signals:
    void sendCmdToAgent(int cmd, QString parameters);
    void sendCmdToAgent(ipc_frame data);
    void sendImageToAgent(ipc_frame data);
    void silentUpdate(QString zirSN, QString Url);
    void appUpdate(QString Url, int ISPType);
    void cancelUpdate();
    void switchToSettings();
    void saveLog(QString fileDir, bool savePic);
    void remoteISP(int running);
    void captureCamera(QString path);
    void ReloadPTZLink(QString UVCIC);
    void closeOtherWindow();

public slots:
    void onCmdProcedure(int cmdId, QString param);
    void onCmdProcedure(int cmdId);
    void onUpdateAppPercentage(int percentage);
    void onUpdateKSCPercentage(int percentage);
    void onUpdateMsg(QString msg);
    void onUpdateFWing(bool isping);
    void onIspReboot(bool booting);
    void onDeviceChange();
    void onNotifyVideoChangeEvent();
    void onVideoStop();
    void onSendVideoFrame(unsigned char *frame, int size, int width, int height, int chid, QString zirSN);
    void onStartVirtaulStream();
    // Starts the stored smart director again.
    void onStartSD();
    void refetchPresetImage();

private:
    void answer(int cmd, const QString &text);
    void storeParams(const QString &group, const QString &text);

    // Handler groups whose work is done by the hub's command back end; each
    // group runs its codes as the handlers of that group define.
    void handleAppState(int cmd, const QString &param);
    void handleSpeakerSources(int cmd, const QString &param);
    void handleSettings(int cmd, const QString &param);
    void handleCameraList(int cmd, const QString &param);
    void handleCameraUpdate(int cmd, const QString &param);
    void handlePtz(int cmd, const QString &param);
    void handleVideo(int cmd, const QString &param);
    void handleAudio(int cmd, const QString &param);
    void handleDiagnostics(int cmd, const QString &param);
    void handleGetPresetImage(const QString &text);
    void queuePresetRequest(const QString &text);
    void handleStreamModes(int cmd, const QString &param);
    void handleBluetooth(int cmd, const QString &param);
    void handleLinkAndCalibration(int cmd, const QString &param);
    // Codes 809 and 812 to 819: calibration, keystone settings, layout and
    // web language.
    void handleCalibrationAndKeystone(int cmd, const QString &param);
    void handleCalibration(const QString &param);
    // Code 4: one bundle run at a time on a pool thread; requests that come
    // during a run are answered with that run's bundle.
    void startLogBundle();
    void onLogPrepared();

    QString lastNetworkText;
    QString lastCameraInfo;
    CommandHub *hub = nullptr;
    LinkEngineCommands *linkEngine = nullptr;
    QMutex frameMutex;
    QString streamUrl;
    QString firstAddress;
    QString secondAddress;
    QString firstModel;
    QString secondModel;
    QString vsParam;
    QString sgParam;
    QString sdParam;
    IniSettings settings;
    bool ispRebooting = false;
    bool fwUpdating = false;
    bool remoteZirUpdate = false;
    bool buildingCameraList = false;
    int vsRetries = 0;
    // Set while the stored virtual stream starts by itself.
    bool startingStoredStream = false;
    QList<QString> presetQueue;
    QTimer *presetTimer = nullptr;
    bool presetFetchBusy = false;
    // Failed fetches per request text: a camera that never answers is not
    // asked again and again.
    QMap<QString, int> presetFailures;
    // The log-bundle run; guarded by logMutex with the requests it answers.
    QMutex logMutex;
    QFuture<void> logWorker;
    bool logRunning = false;
    int logRequests = 0;
};
