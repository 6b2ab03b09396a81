#pragma once

#include "IfIpDeviceScanner.h"
#include "IniSettings.h"
#include "Scanner.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class HttpServer;
class PtzThread;
class QTimer;
class Updater;
class WebSocketClient;
class ZirAgent;

// Brings up what of the application talks to the outside world without a
// window: the background PTZ thread, the command bridge and the local web
// server of the page. The main window makes one, after the camera hub, and
// it lives as long as the process; so do the objects it creates, until the
// process's shutdown ends them with shutdown().
class Agent : public QObject
{
    Q_OBJECT
public:
    explicit Agent(QObject *parent = nullptr);
    // The web server searches the given folders for its settings instead of
    // the bundle's (tests).
    Agent(QObject *parent, const QStringList &httpSettingsFolders);
    // As above, with the local pairing file read from the given path (tests).
    Agent(QObject *parent, const QStringList &httpSettingsFolders, const QString &localPairFile);
    // As above, with the discovery peer on the given ports (tests). The
    // other test constructors keep its ports but broadcast on loopback only
    // and watch no network changes. In all of them the camera scanner keeps
    // its ports, probes where the peer broadcasts and watches no network.
    Agent(QObject *parent, const QStringList &httpSettingsFolders, const QString &localPairFile,
          const Scanner::Ports &scannerPorts);

    // Closes the web server (no request reaches the PTZ thread any more),
    // then stops and joins the PTZ thread and deletes both; the accessors
    // answer null afterwards. Called once, on the GUI thread.
    void shutdown();

    PtzThread *ptzThread() const { return m_ptzThread; }
    ZirAgent *bridge() const { return m_bridge; }
    HttpServer *httpServer() const { return m_httpServer; }
    QString installationId() const { return m_installationId; }
    WebSocketClient *mainLink() const { return m_mainLink; }
    WebSocketClient *pairingLink() const { return m_pairingLink; }
    Scanner *scanner() const { return m_scanner; }
    IfIpDeviceScanner *cameraScanner() const { return m_cameraScanner; }
    Updater *appUpdater() const { return m_appUpdater; }
    Updater *aiPackageUpdater() const { return m_aiUpdater; }
    QTimer *checkTimer() const { return m_checkTimer; }
    int tickCount() const { return m_tickCount; }
    // Ticks counted so far; the next tick counts from here (tests).
    void setTickCount(int ticks) { m_tickCount = ticks; }
    bool isConnected() const { return m_connected; }

    // The pairing the web page or the local pairing file asks for: the
    // pairing link connects to the text's "IP" and "Port".
    void connectPairingLink(const QString &json);
    // Reopens the pairing link with the paired-server check while a paired
    // server is recorded.
    void checkPairedServer();
    void writeServerRecord(const QString &ip, int port);

    // "VantorPair.ini" beside the executable.
    static QString defaultLocalPairFilePath();
    // The system-scope pairing record: the product's shared preferences
    // folder, organisation "ZoltTevo", application "tevo_vnt_info".
    static QString systemPairRecordPath();

    // "uuid" in <Documents>/Zolt/Zolt_Tevo/Orbicon.plist: a new random
    // identifier is made and stored when it is missing or empty.
    static QString readOrCreateInstallationId();
    static QString installationIdFilePath();

public slots:
    void onFirstInfoCompleted();
    void onConnectWebSocketByInvite(QString ipAddr, int port, QString accessCode, int vntMajorVer);
    void onCheckTimer();
    void onCheckKeepAlive();
    void onWebSocketConnected(QHostAddress vntAddress);
    void onWebSocketDisconnected();
    void onReconnectAfterUpdate();
    void onStartScanIpDevice();
    void onStopScanIpDevice();
    // The camera firmware list, then the application check, into the bridge.
    void onCheckUpdate();
    void onCheckKSCUpdate();
    void onConnectToVantor(QString parameters);
    void onWriteVNTPairInfo(QString IP, int Port);

private:
    void construct(const QStringList *httpSettingsFolders, const QString &localPairFile,
                   const Scanner::Ports *scannerPorts);
    static Scanner::Ports loopbackScannerPorts();
    void wireMainLink();
    void wireCameraScanner();
    void readLocalPairFile(const QString &path);
    // The update checks share one updater: they run one after the other,
    // each step calling its next when its download has ended.
    using CheckStep = std::function<void(std::function<void()> next)>;
    void queueUpdateCheck(CheckStep step);
    void runUpdateChecks();
    void checkAppUpdate(std::function<void()> next);
    void checkOtaFirmwareList(std::function<void()> next);
    void continueTick(bool updateTick, int tick);

    PtzThread *m_ptzThread = nullptr;
    ZirAgent *m_bridge = nullptr;
    WebSocketClient *m_mainLink = nullptr;
    WebSocketClient *m_pairingLink = nullptr;
    Scanner *m_scanner = nullptr;
    QTimer *m_checkTimer = nullptr;
    HttpServer *m_httpServer = nullptr;
    IfIpDeviceScanner *m_cameraScanner = nullptr;
    Updater *m_appUpdater = nullptr;
    Updater *m_aiUpdater = nullptr;
    IniSettings m_ini;
    int m_tickCount = 0;
    bool m_connected = false;
    bool m_kscCheckRunning = false;
    QList<CheckStep> m_updateChecks;
    bool m_updateCheckRunning = false;
    QString m_installationId;
};
