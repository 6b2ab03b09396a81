#pragma once

#include "AgentCameraInfo.h"
#include "AgentLog.h"
#include "IpDeviceInfo.h"
#include "OtaFirmwareInfo.h"
#include "WebAuthority.h"
#include "ipc_frame.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// The one process-wide bridge between the application's front doors (web
// controllers on connection threads, the PTZ thread, the management-server
// link) and the camera hub. It sends commands to the executor, waits for
// their answers where the caller asks for one, and keeps the state that the
// web page and the management server poll.
class ZirAgent : public QObject
{
    Q_OBJECT

public:
    // Command codes, grouped by hundreds. Every request of a device is one
    // code plus one parameter text whose fields are joined by ",".
    enum MainAgentCmd {
        // application and server state
        CMD_NOTE_SVR_STAT = 0,
        CMD_GET_SVR_STAT,
        CMD_NOTE_APP_STAT,
        CMD_GET_APP_INFO,
        CMD_GET_APP_LOG,
        CMD_SET_HOTKEY,
        CMD_GET_HOTKEY,
        CMD_NOTE_REMOTE_ACCESS,
        CMD_GET_ZIR_MODE,
        CMD_RUN_APP_UPDATE,
        CMD_RUN_KSC_UPDATE,
        CMD_CANCEL_KSC_UPDATE,
        CMD_REPT_APP_UPDATE,
        CMD_REPT_KSC_UPDATE,
        CMD_GET_VC_INSTALLED,
        CMD_SET_ALLOW_USAGEDATA,
        CMD_GET_ALLOW_USAGEDATA,
        CMD_GET_SPEAKER_SOURCES,
        CMD_SET_SPEAKER_SOURCES,

        // settings, USB commands and network
        CMD_GEN_SETTING_HTML = 100,
        CMD_SET_SETTING,
        CMD_IMPORT_SETTINGS,
        CMD_RUN_FACTORY_DEFAULT,
        CMD_SET_USB_COMMAND,
        CMD_GET_USB_COMMAND,
        CMD_GET_OPTIONSTR_COMMAND,
        CMD_SET_NETWORK,
        CMD_GET_NETWORK,

        // cameras and camera update
        CMD_GET_ALLCAM_INFO = 200,
        CMD_GET_ZIR_INFO,
        CMD_RUN_ZIR_UPDATE,
        CMD_REPT_ZIR_UPDATE,
        CMD_NOTE_ZIR_STAT_EVENT,
        CMD_GET_ZIR_UPDATE_PROPORTION,

        // PTZ and presets
        CMD_GET_ZIR_PTZ_RANGE = 300,
        CMD_GET_ZIR_PTZ_VALUE,
        CMD_SET_ZIR_PTZ_VALUE,
        CMD_SET_ZIR_PTZ_RATIO,
        CMD_RUN_ZIR_PAN_ACTION,
        CMD_RUN_ZIR_TILT_ACTION,
        CMD_RUN_ZIR_LEFTDIAGONAL_ACTION,
        CMD_RUN_ZIR_RIGHTDIAGONAL_ACTION,
        CMD_RUN_ZIR_ZOOM_ACTION,
        CMD_SET_PRESET,
        CMD_SET_PRESET_NAME,
        CMD_GO_PRESET,
        CMD_CLEAR_PRESET,
        CMD_GET_PRESET,
        CMD_GET_PRESET_NAME,

        // video
        CMD_RUN_VIDEO_START = 400,
        CMD_RUN_VIDEO_STOP,
        CMD_SET_VIDEO_FPS,
        CMD_GET_PEOPLE_COUNT,

        // audio and diagnostics
        CMD_GET_SPEAKER_VAL = 500,
        CMD_SET_SPEAKER_VAL,
        CMD_GET_SPEAKER_MUTE,
        CMD_SET_SPEAKER_MUTE,
        CMD_GET_MIC_MUTE,
        CMD_SET_MIC_MUTE,
        CMD_REC_AUDIO_START,
        CMD_REC_AUDIO_STOP,
        CMD_PLAY_AUDIO_START,
        CMD_PLAY_AUDIO_STOP,
        CMD_GET_DIAGNOSTIC_IMAGE,
        CMD_GET_DIAGNOSTIC_COUNT,
        CMD_GET_SPEAKER_DUMP,
        CMD_GET_PRESET_IMAGE,

        // virtual camera, keystone, smart gallery, smart director,
        // microphone level, white balance
        CMD_START_VC = 600,
        CMD_STOP_VC,
        CMD_START_VC_VIDEO,
        CMD_STOP_VC_VIDEO,
        CMD_START_KSC,
        CMD_STOP_KSC,
        CMD_START_KSC_VIDEO,
        CMD_STOP_KSC_VIDEO,
        CMD_START_SG,
        CMD_STOP_SG,
        CMD_START_SG_VIDEO,
        CMD_STOP_SG_VIDEO,
        CMD_START_SD,
        CMD_STOP_SD,
        CMD_START_SDM1,
        CMD_STOP_SDM1,
        CMD_START_SDM2,
        CMD_STOP_SDM2,
        CMD_SET_SDM2_MODE,
        CMD_GET_MIC_LEVEL,
        CMD_SET_MIC_LEVEL,
        CMD_GET_WHITEBALANCE_RGAIN,
        CMD_GET_WHITEBALANCE_BGAIN,
        CMD_SET_WHITEBALANCE_RGAIN_BGAIN,
        CMD_GET_KESPA_ISUE1,

        // Bluetooth
        CMD_PAIR_BTDEVICE = 700,
        CMD_GET_PAIRED_BTDEVICE,
        CMD_UNPAIR_BTDEVICE,
        CMD_GET_BT_SUPPORT,
        CMD_GET_BT_LINK_STATE,
        CMD_SET_BT_LINK_STATE,

        // camera name, PTZ link, microphones, calibration, keystone, layout,
        // web language
        CMD_SET_ZIR_NAME = 800,
        CMD_SET_ADD_PTZLINK,
        CMD_SET_UPDATE_PTZLINK,
        CMD_GET_PTZLINK,
        CMD_RELOAD_PTZLINK,
        CMD_RESET_PTZLINK,
        CMD_GET_MICROPHONE_STATUS,
        CMD_GET_MICROPHONE_CHANNELINFO,
        CMD_GET_MICROPHONE_VOICEPOSITION,
        CMD_GET_CALIBRATION_RESULT,
        CMD_SET_CAMERACALIBRATING,
        CMD_SET_DIFFTALKERTHRESHOLD,
        CMD_GET_KESPA_TRACKING_TARGETS,
        CMD_SET_KSC_MODE,
        CMD_SET_KSC_VERTICES,
        CMD_KSC_SUPPORT,
        CMD_KSC_AUTOSCAN,
        CMD_KSC_AUTOSCAN_STATUS,
        CMD_SET_SG_LAYOUT,
        CMD_SET_WEB_LANGUAGE,

        // management-server connection, exit guard
        CMD_CONNECT_VANTOR = 900,
        CMD_SET_EXIT_DISABLE,

        // exit
        CMD_EXIT_APP = 1000
    };
    Q_ENUM(MainAgentCmd)

    // What became of one runCommand call. The reply text alone cannot tell a
    // dropped or timed-out command from an answer the caller did not wait for;
    // callers that report to the web page use this to say so.
    enum class CommandOutcome {
        Answered,  // a non-empty reply arrived
        NotWaited, // sent without waiting (interval 0 or less), no reply taken
        Dropped,   // refused by the busy guard, nothing sent
        TimedOut   // waited, no non-empty reply within the timeout
    };

    // One network interface as the local-address listing reads it.
    struct InterfaceEntry
    {
        bool up = false;
        bool loopback = false;
        QString hardwareAddress;
        QList<QHostAddress> addresses;
    };

    // The process-wide bridge, created on the first call (on the GUI thread,
    // by the hub's constructor) and kept to the end of the process.
    static ZirAgent *instance();

    // The application uses instance(); a separate bridge is made only where a
    // caller needs one of its own (tests).
    explicit ZirAgent(QObject *parent = nullptr);
    ~ZirAgent() override;

    // The enumerator name of a code ("CMD_GET_ALLCAM_INFO"), or the number as
    // text for a code outside the set.
    static QString commandName(int cmd);

    // Wall clock used for waits, session ages and reply time stamps; tests put
    // a clock of their own here. The function must be callable from any thread.
    void setClock(std::function<QDateTime()> now);
    QDateTime now() const;

    // The initial queries: application information, virtual-camera
    // installation and the first camera list (not waited for).
    void loadInitialInfo();

    // Sends one command and returns its reply text, or the empty text. An
    // interval above 0 (ms) makes the caller wait for the reply, re-checking at
    // least that often, for up to timeout ms. Callable from any thread.
    QString runCommand(int cmd, const QString &parameters, int interval, int timeout,
                       CommandOutcome *outcome = nullptr);

    // Told of every command as it is handed to the executor, with the wait
    // it gets (tests and diagnostics). Called on the sender's thread.
    using CommandObserver = std::function<void(int cmd, const QString &parameters, int interval, int timeout)>;
    void setCommandObserver(CommandObserver observer);

    // The latest answer that arrived under a code (emptied when it is sent).
    QString reply(int cmd) const;
    // Callers blocked in runCommand for a code (diagnostics and tests).
    int waiterCount(int cmd) const;

    // --- state shared with the web page and the management-server link
    bool isBusy() const;
    int getAppUpdatedFlag() const;
    QString getAppInfo() const;
    int getVcInstalled() const;
    bool isServerFwUpdate() const;
    void setServerFwUpdate(bool on);
    // Set while an application update the server ordered runs; cleared by
    // the update's thread when its download fails. Any thread.
    bool isAppUpdating() const { return appUpdating.load(); }
    void setAppUpdating(bool on) { appUpdating.store(on); }

    // --- web access control and JSON replies
    // True when the request may be served; false when it has been answered
    // with the refusal JSON. Works with any request/response pair that offers
    // getPeerAddress/getHeader and setHeader/write (the HTTP server kit's);
    // a request that also tells its getLocalPort has its Host checked for
    // that port.
    template <class Request, class Response>
    bool checkSession(Request &request, Response &response);

    void setSessionKey(const QString &key);
    bool login(const QString &key, const QString &peerAddress);
    // The remote browser that logged in is out (the key was renewed, or
    // other machines may no longer connect); the page here is no longer
    // refused for it.
    void endRemoteLogin();
    bool checkCurrentSession(const QString &session);
    // As above for a caller at peer: only a loopback peer or the logged-in
    // remote holder may take or hold the page's slot; anyone else is refused
    // without touching it. A peer asking more often than a page ever does is
    // refused the same way until its window ends.
    bool checkCurrentSession(const QString &session, const QHostAddress &peer);
    // The page's polls keep its session alive.
    void refreshWebRequestTime();
    int getLoginState() const;
    QString getLoginHolder() const;

    QString makeResultJson(const QString &reason, bool result,
                           const QString &key1 = QString(), const QJsonValue &value1 = QJsonValue(),
                           const QString &key2 = QString(), const QJsonValue &value2 = QJsonValue(),
                           const QString &key3 = QString(), const QJsonValue &value3 = QJsonValue(),
                           const QString &key4 = QString(), const QJsonValue &value4 = QJsonValue(),
                           const QString &key5 = QString(), const QJsonValue &value5 = QJsonValue()) const;
    QString getBusyReply() const;

    QString getLocalIpInfo() const;
    // The listing rule applied to a given set of interfaces.
    static QString localIpInfoFrom(const QList<InterfaceEntry> &interfaces);

    void setCurrentUvcId(const QString &uvcId);
    QString getCurrentUvcId() const;

    // The marker that an application update leaves for the next start.
    static QString updatedFlagPath();

    // --- the agent camera list
    // Copies taken under the state lock.
    QList<AgentCameraInfo> cameraList() const;
    QList<OtaFirmwareInfo> otaFirmwares() const;
    void setOtaFirmwareList(const QList<OtaFirmwareInfo> &list);
    QString getLatestAppVersion() const;
    void setLatestAppVersion(const QString &version);
    QList<IpDeviceInfo> ipDeviceList() const;
    // The camera whose firmware update runs (set by the update service).
    void setUpdatingUvcId(const QString &uvcId);
    int indexOfUvcId(const QString &uvcId) const;
    QString getFwVersion(const QString &uvcId) const;
    // The model key: "OPT31+" gives "OPT31PLUS", "RL46 Pro2" gives "RL46PRO2".
    QString getDeviceType(const QString &uvcId) const;
    static QString modelKey(const QString &devType);
    // Whether the listed camera's model sends pictures of its presets.
    bool sendsPresetPictures(const QString &uvcId) const;
    bool takeDeviceChangedFlag();
    int getZirUpdateProgress(int mode, int *download = nullptr, int *upload = nullptr, int *update = nullptr);
    bool isNetworkWatchRunning() const;

    // --- application state and network-device scan for the web page
    int getWebAppState();
    void startIpDeviceScan();
    void stopIpDeviceScan();

    // --- video, stream, mode and network wrappers (caller's thread)
    int RunVideoStart(QString uvcId, bool secondStream, int fps, int width, int height, bool byServer,
                      bool checkCamera);
    void RunVideoStop(QString uvcId, int streamIndex, bool byServer, bool notifyServer);
    // The server no longer holds the video open (its link saw another
    // camera's frames). Callable from the frame path's thread.
    void clearOpenVideoByRemote();
    void RunVideoPause(QString uvcId, int streamIndex);
    void RunVideoResume();
    void getPeopleCount(int *count, int *interval);
    void RunVcStreamStart();
    void RunVcStreamStop();
    QString RunKSCStart(QString text);
    void RunKSCStop(QString text);
    void RunKSCStreamStart(QString text);
    void RunKSCStreamStop();
    QString RunSGStart(QString text);
    void RunSGStop(QString text);
    void RunSGStreamStart();
    void RunSGStreamStop();
    void RunSDStart(int layout, QString device1, QString device2, QString device3, QString device4);
    void RunSDStop();
    void RunSDM1Start();
    void RunSDM1Stop();
    void RunSDM2Start(QString mode);
    void RunSDM2Stop();
    void RunSetSDM2Mode(QString mode);
    void noteIpAddressChanged();
    QString setNetwork(int mode, QString ip, QString mask, QString gateway, QString dns,
                       CommandOutcome *outcome = nullptr);

    // --- update, pairing and settings-table services
    // The management server's table of one camera's current settings.
    QJsonObject getSettingListJson(QString uvcId);
    // The folder of the three settings-table files: the docroot, unless
    // another was set (tests).
    QString settingTableFolder() const;
    void setSettingTableFolder(const QString &folder);
    // Factory reset of a camera (the current one when uvcId is empty); the
    // outcome of the awaited command.
    void runFactoryDefault(QString keepIp, QString keepPw, QString uvcId, CommandOutcome *outcome = nullptr);
    void emitCheckUpdate();
    // The receivers run on the bridge's (GUI) thread; a caller on another
    // thread waits until they are done and the check they started has set
    // its result, a minute at the most.
    void emitCheckKSCUpdate();
    // A receiver whose check goes on after the emission says so; the
    // check's setKscPackage ends it, or this with false when it is dropped.
    void setKscCheckRunning(bool running);
    // source: empty, "FILE:" and a path, or a path on the management server.
    // False when nothing was started.
    bool runZirFwUpdate(QString uvcId, QString source, int byServer);
    // The folder that a firmware file from the page must be in.
    static QString firmwareFileFolder();
    int runAppUpdate();
    int runKSCUpdate();
    QString makeAppUpdateStatusJson();
    QString makeKSCUpdateStatusJson();
    QString makeZirUpdateStatusJson();
    void writePairInfoFromJson(QString json);

    // Written by the update checks and the pairing of the agent side.
    void setAppPackagePath(const QString &path);
    void setKscPackage(const QString &version, const QString &path, const QString &checkResult);
    QString getLatestKscVersion() const;
    QString getKscPackagePath() const;
    void setVntAddress(const QString &address);
    // What the update services keep, for the status answers and tests.
    struct UpdateState
    {
        int downloadProgress = 0;
        int kscInstallProgress = 0;
        QString kscUpdateStatus;
        int fwFromFile = 0;
        bool serverFwUpdate = false;
        QString updatingUvcId;
    };
    UpdateState updateState() const;

    // The video bookkeeping, for the frame relay and tests.
    struct VideoState
    {
        bool openedByWeb = false;
        bool openedByVnt = false;
        int fps = 0;
        int width = 640;
        int height = 360;
        int state0 = 1;
        int state1 = 1;
        int webStreamKind = 0;
    };
    VideoState videoState() const;

signals:
    void startScanIpDevice();
    void stopScanIpDevice();
    void updateZirFwFailed();
    void updateZirFwFinished();
    void firstInfoCompleted();
    void sendCmdToManager(int cmd, QString parameters);
    void stopVideo(int cameraIndex);
    void videoErrorToVnt(QString errorMsg);
    void videoStopToVnt();
    void receiveVideoToWeb(QString uvcId, int cameraIndex, char *imageBuffer, int imageSize,
                           int forceUpdate = 0);
    void receiveVideoToVnt(QString uvcId, char *imageBuffer, int imageSize, bool firstFrame,
                           int CameraIdx);
    void receiveImageToWeb(QString uvcId, int imageIndex, char *imageBuffer, int imageSize);
    void deviceChanged();
    void getSettingHtml(QString parameters);
    void setSettingResult(QString result);
    void checkNetworkInfo();
    void checkUpdate();
    void ConnectToVantor(QString parameters);
    void writeVNTPairInfo(QString IP, int Port);
    void checkKSCUpdate();

public slots:
    void receiveCmdFromManager(int cmd, QString parameters);
    void receiveStreamFromManager(ipc_frame data);
    void receiveImageFromManager(ipc_frame data);
    void onFpsTimer();
    void onIpDeviceFound(IpDeviceInfo info);
    void onIpDeviceClear();
    void onStopVideo(int cameraIndex);
    void onCheckNetworkInfo();
    void RunPanAction(QString uvcId, int direction);
    void RunTiltAction(QString uvcId, int direction);
    void RunZoomAction(QString uvcId, int direction);
    void RunZoomValue(QString uvcId, int zoomValue);
    void RunLeftDiagonalAction(QString uvcId, int direction);
    void RunRightDiagonalAction(QString uvcId, int direction);

private:
    // One caller's claim on the answer to the command it sent.
    struct PendingReply
    {
        int cmd = 0;
        QString text;
        bool answered = false;
        bool delivered = false; // the emission to the executor has returned
    };
    using PendingPtr = std::shared_ptr<PendingReply>;

    // `request` names the web request the command came from, for the stall
    // meter (empty when none or no meter runs).
    void deliver(const PendingPtr &pending, int cmd, const QString &parameters, const QByteArray &request);
    void store(int cmd, const QString &text);
    QString accessRefusal(const QHostAddress &peer, const QString &host, const QString &origin, int localPort);
    QString timeText() const;
    void rebuildCameraList(const QString &text);
    void onZirUpdateReport(const QString &report);
    void onPackageProgress(int cmd, const QString &report);
    void onCameraPlugEvent();
    QString currentCameraAddress();
    void stopNetworkWatch();
    // Fills *text from the format; logs and returns false when a value would
    // add a field.
    static bool joinFields(const QString &format, const QStringList &values, QString *text);
    void sendMoveAction(int cmd, const QString &uvcId, int direction);

    int appUpdatedFlag = 0;
    bool busy = false;
    std::atomic<bool> appUpdating{false};
    int vcInstalled = 7;
    QString appInfo;
    QString sessionKey;
    QString loginHolder;
    // The holder the page took over from: only it is told it was kicked.
    QString kickedHolder;
    int loginState = 0;
    QString webSession;
    QString currentUvcId;
    bool serverFwUpdate = false;
    QMap<int, QString> replies;
    QDateTime lastWebRequestTime;
    // The page's last poll or its take-over: an owner that only asks again
    // for its session, without polling, stops holding it off others.
    QDateTime lastLivePollTime;
    // Per peer address: the start of its current window of session checks
    // and how many it made in it.
    QMap<QString, QPair<QDateTime, int>> sessionChecks;
    bool initialListPending = false;
    int videoState0 = 1;
    int videoState1 = 1;
    bool videoOpenedByVnt = false;
    bool videoOpenedByWeb = false;
    int videoFps = 0;
    int videoWidth = 640;
    int videoHeight = 360;
    int webStreamKind = 0;
    float frameCount = 0;
    QString appPackagePath;
    QString latestKscVersion;
    QString kscPackagePath;
    QString kscCheckResult;
    bool kscCheckRunning = false;
    QWaitCondition kscCheckEnded;
    int downloadProgress = 0;
    int kscInstallProgress = 0;
    QString kscUpdateStatus;
    int fwFromFile = 0;
    QString vntAddress;
    QString tableFolder;
    bool firstVntFrameSent = false;

    // The last preset picture, handed on to the web side.
    QByteArray imageBuffer;
    // The latest frame of each web stream, handed on by pointer; replaced
    // by the next frame of its stream under frameBufferMutex.
    QByteArray frameBuffer0;
    QByteArray frameBuffer1;
    QMutex frameBufferMutex;
    QList<AgentCameraInfo> cameras;
    QList<OtaFirmwareInfo> otaFirmwareList;
    QList<IpDeviceInfo> ipDevices;
    QString latestAppVersion;
    QString updatingUvcId;
    bool fwProgressSeen = false;
    // From an accepted camera update to its result: "getstatus" reads
    // "Updating" before the executor reports the application busy.
    bool fwUpdateRequested = false;
    // The result word that ended the current camera update ("SUCCESS",
    // "FAILED", ...), empty until it comes, and what is known of its cause.
    QString fwResultWord;
    QString fwResultReason;
    int fwProgressMax = 0;
    int cameraCount = 0;
    bool cameraListReceived = false;
    bool deviceChangePending = false;
    bool deviceChangedFlag = false;
    QString lastCameraAddress;
    // Created on the first watch start, on the bridge's thread.
    std::unique_ptr<QTimer> networkWatchTimer;
    int networkWatchTicks = 0;
    int networkChangeCount = 0;

    mutable QMutex sessionMutex;
    // Guards replies and the pending claims; replyArrived wakes the waiters.
    mutable QMutex replyMutex;
    QWaitCondition replyArrived;
    // Claims of blocked callers, oldest first.
    QList<PendingPtr> waiting;
    // Claims whose emission runs now on the bridge's thread, innermost last.
    QList<PendingPtr> inFlight;
    // Guards the other members that several threads touch; held only for the
    // access itself.
    mutable QMutex stateMutex;

    mutable QMutex clockMutex;
    std::function<QDateTime()> clock;
    CommandObserver commandObserver;
};

namespace ZirAgentDetail {

template <class Request, class = void>
struct TellsLocalPort : std::false_type
{
};
template <class Request>
struct TellsLocalPort<Request, std::void_t<decltype(std::declval<const Request &>().getLocalPort())>>
    : std::true_type
{
};

// The port the request came in on, any port when the request does not tell
// it.
template <class Request>
int localPortOf(const Request &request)
{
    if constexpr (TellsLocalPort<Request>::value)
        return request.getLocalPort();
    else
        return WebAuthority::kAnyPort;
}

} // namespace ZirAgentDetail

template <class Request, class Response>
bool ZirAgent::checkSession(Request &request, Response &response)
{
    QString refusal;
    {
        // The state is decided under the lock; the answer is written after
        // it, so a client that does not read holds up nobody else's check.
        QMutexLocker locker(&sessionMutex);
        refusal = accessRefusal(request.getPeerAddress(), QString::fromLatin1(request.getHeader("Host")),
                                QString::fromLatin1(request.getHeader("Origin")),
                                ZirAgentDetail::localPortOf(request));
    }
    if (refusal.isEmpty())
        return true;
    response.setHeader("Content-Type", "application/json");
    response.write(refusal.toLocal8Bit());
    agentLog(refusal);
    return false;
}
