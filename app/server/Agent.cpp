/*
 * Builds the agent's long-lived objects, wires their signals together and takes them down again.
 * The ZirAgent bridge is the hub: its signals feed the web server, the main server link and the
 * scanners. Invitations from the discovery scanner or the pairing link lead the main link to a
 * server, provided that server is paired. A timer, started once the first camera info is complete,
 * asks the recorded server again, watches the main link and starts periodic update checks, which
 * run one at a time through a queue of steps. shutdown has to delete the users of the PTZ thread
 * before the thread itself.
 */
#include "Agent.h"
#include "LogCategories.h"

#include "HttpServer.h"
#include "AgentLog.h"
#include "IniSettings.h"
#include "IniKeys.h"
#include "PtzThread.h"
#include "ServerPairing.h"
#include "Updater.h"
#include "WebSocketClient.h"
#include "ZirAgent.h"
#include "system/Paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>
#include <QUuid>

namespace {

// The tick counts below depend on this value: 4320 ticks of 10 s are 43200 s, and 6 ticks are 60
// s. Changing it shifts both periods.
constexpr int kCheckIntervalMs = 10000;
// Ticks of the check timer: 12 hours, one minute.
constexpr int kUpdateCheckTicks = 4320;
constexpr int kKeepAliveTicks = 6;
// Time the server has to answer a keep-alive; it is well below the one minute between two of them,
// so each check ends before the next is sent.
constexpr int kKeepAliveCheckMs = 3000;
const QString kAppSwVersion = QStringLiteral("2.0.1043.46");
// Default for keys absent from the pairing file, so a missing key and one holding this text are
// treated alike.
const QString kNull = QStringLiteral("NULL");

} // namespace

Agent::Agent(QObject *parent)
    : QObject(parent)
{
    construct(nullptr, defaultLocalPairFilePath(), nullptr);
}

Agent::Agent(QObject *parent, const QStringList &httpSettingsFolders)
    : QObject(parent)
{
    const Scanner::Ports ports = loopbackScannerPorts();
    construct(&httpSettingsFolders, defaultLocalPairFilePath(), &ports);
}

Agent::Agent(QObject *parent, const QStringList &httpSettingsFolders, const QString &localPairFile)
    : QObject(parent)
{
    const Scanner::Ports ports = loopbackScannerPorts();
    construct(&httpSettingsFolders, localPairFile, &ports);
}

Agent::Agent(QObject *parent, const QStringList &httpSettingsFolders, const QString &localPairFile,
             const Scanner::Ports &scannerPorts)
    : QObject(parent)
{
    construct(&httpSettingsFolders, localPairFile, &scannerPorts);
}

Scanner::Ports Agent::loopbackScannerPorts()
{
    Scanner::Ports ports;
    ports.broadcast = QHostAddress(QStringLiteral("127.255.255.255"));
    return ports;
}

// Shared body of the constructors. A null httpSettingsFolders selects the web server's default
// settings, and null scannerPorts selects the application's normal discovery with network
// watching. The order matters: objects first, then the installation id, then the bridge's
// connections, and only then the initial load and the pairing file, which can set off signals and
// connections.
void Agent::construct(const QStringList *httpSettingsFolders, const QString &localPairFile,
                      const Scanner::Ports *scannerPorts)
{
    qCDebug(lcServer, "[agent]========================New Agent!!!!!!!=========================");

    // Created first because both links and the web server receive this pointer in their
    // constructors.
    m_ptzThread = new PtzThread();
    m_ptzThread->start(QThread::InheritPriority);

    m_bridge = ZirAgent::instance();

    m_mainLink = new WebSocketClient(nullptr, m_ptzThread);
    m_pairingLink = new WebSocketClient(nullptr, m_ptzThread);

    if (scannerPorts) {
        m_scanner = new Scanner(*scannerPorts, false);
    } else {
        // Test frames keep the application's announcements on this machine.
        Scanner::Ports ports;
        // An unset or unparsable variable gives a null address, and the scanner's default
        // broadcast then stays in place.
        const QHostAddress broadcast(qEnvironmentVariable("ORBICON_DISCOVERY_BROADCAST"));
        if (!broadcast.isNull())
            ports.broadcast = broadcast;
        m_scanner = new Scanner(ports, true);
    }
    m_httpServer = httpSettingsFolders ? new HttpServer(m_ptzThread, *httpSettingsFolders)
                                       : new HttpServer(m_ptzThread);
    // This one updater serves both the application check and the firmware list; the KSC check has
    // its own and doesn't go through the queue once started.
    m_appUpdater = new Updater(2);
    m_aiUpdater = new Updater(3);

    // The camera probes stay on this machine as the announcements do.
    IfIpDeviceScanner::Seams cameraSeams;
    cameraSeams.ports.broadcast = m_scanner->ports().broadcast;
    // Given ports mean a confined scanner, so network changes are watched just when none were
    // passed in.
    cameraSeams.watchNetwork = !scannerPorts;
    m_cameraScanner = new IfIpDeviceScanner(false, cameraSeams);

    // An installation paired before the page kept its own record keeps that server.
    if (!ServerPairing::shared().isStored()) {
        // The older system record is consulted while ServerPairing has nothing stored. A record
        // without an address adds nothing; one without a port is taken over with port 0.
        const QSettings record(systemPairRecordPath(), QSettings::IniFormat);
        const QString ip = record.value(QStringLiteral("VNTPAIR/ip")).toString();
        if (!ip.isEmpty())
            ServerPairing::shared().record(ip, QStringLiteral("Vantor2"), record.value(QStringLiteral("VNTPAIR/port")).toInt());
    }

    // The scanner and both links must present the same id, and they need it before the first
    // connection, which readLocalPairFile may open at the end of construct.
    m_installationId = readOrCreateInstallationId();
    m_scanner->setPcId(m_installationId);
    m_mainLink->setPcId(m_installationId);
    m_pairingLink->setPcId(m_installationId);

    wireMainLink();
    wireCameraScanner();

    // The frame signals carry the bridge's buffer, valid only during the
    // emission: the server copies it in the emitting thread.
    connect(m_bridge, &ZirAgent::receiveVideoToWeb, m_httpServer, &HttpServer::onReceiveVideo,
            Qt::DirectConnection);
    connect(m_bridge, &ZirAgent::receiveImageToWeb, m_httpServer, &HttpServer::onReceiveImage,
            Qt::DirectConnection);

    // Both slots must run on the GUI thread after the emitting call returned.
    connect(m_bridge, &ZirAgent::stopVideo, m_bridge, &ZirAgent::onStopVideo, Qt::QueuedConnection);
    connect(m_bridge, &ZirAgent::checkNetworkInfo, m_bridge, &ZirAgent::onCheckNetworkInfo, Qt::QueuedConnection);

    connect(m_bridge, &ZirAgent::checkUpdate, this, &Agent::onCheckUpdate);
    // The web server's thread waits in the bridge until the check has set its result.
    connect(m_bridge, &ZirAgent::checkKSCUpdate, this, &Agent::onCheckKSCUpdate, Qt::DirectConnection);

    // The keystone check follows the other two, as their downloads end.
    queueUpdateCheck([this](std::function<void()> next) { checkAppUpdate(next); });
    // The first step queued above starts at once because the queue is idle; this one and the next
    // wait until their predecessor calls next.
    queueUpdateCheck([this](std::function<void()> next) { checkOtaFirmwareList(next); });
    queueUpdateCheck([this](std::function<void()> next) {
        onCheckKSCUpdate();
        next();
    });

    connect(m_bridge, &ZirAgent::ConnectToVantor, this, &Agent::onConnectToVantor);
    connect(m_bridge, &ZirAgent::writeVNTPairInfo, this, &Agent::onWriteVNTPairInfo);

    // Runs after the bridge's connections are made, so that signals emitted during the load, such
    // as firstInfoCompleted, find their receivers.
    m_bridge->loadInitialInfo();
    m_tickCount = 0;

    // Only the pairing link's answers reach the bridge and the main link.
    connect(m_pairingLink, &WebSocketClient::sendCmdToAgent, m_bridge, &ZirAgent::receiveCmdFromManager);
    connect(m_pairingLink, &WebSocketClient::connectWebSocket, this, &Agent::onConnectWebSocketByInvite);

    // Comes last: it needs the bridge's camera list for the request and the pairing link's answers
    // already connected.
    readLocalPairFile(localPairFile);
}

void Agent::wireMainLink()
{
    connect(m_bridge, &ZirAgent::updateZirFwFinished, m_mainLink, &WebSocketClient::onUpdateZirFwFinished);
    connect(m_bridge, &ZirAgent::updateZirFwFailed, m_mainLink, &WebSocketClient::onUpdateZirFwFailed);
    connect(m_bridge, &ZirAgent::firstInfoCompleted, this, &Agent::onFirstInfoCompleted);
    connect(m_bridge, &ZirAgent::firstInfoCompleted, m_scanner, &Scanner::onFirstInfoCompleted);
    connect(m_bridge, &ZirAgent::videoErrorToVnt, m_mainLink, &WebSocketClient::onVideoError);
    connect(m_bridge, &ZirAgent::videoStopToVnt, m_mainLink, &WebSocketClient::onVideoStop);
    // The frames for the server are decided and copied in the emitting thread.
    connect(m_bridge, &ZirAgent::receiveVideoToVnt, m_mainLink, &WebSocketClient::onReceiveVideo,
            Qt::DirectConnection);
    connect(m_bridge, &ZirAgent::deviceChanged, m_mainLink, &WebSocketClient::onDeviceChanged);
    connect(m_bridge, &ZirAgent::getSettingHtml, m_mainLink, &WebSocketClient::onGetSettingHtml);
    connect(m_bridge, &ZirAgent::setSettingResult, m_mainLink, &WebSocketClient::onSetSettingResult);
    // Ends in the same slot as the pairing link's invitation, so both ways in pass the same
    // pairing check.
    connect(m_scanner, &Scanner::connectWebSocket, this, &Agent::onConnectWebSocketByInvite);
    connect(m_mainLink, &WebSocketClient::webSocketConnected, m_scanner, &Scanner::onWebSocketConnected);
    connect(m_mainLink, &WebSocketClient::webSocketDisconnected, m_scanner, &Scanner::onWebSocketDisconnected);
    // These two connections maintain m_connected, which the timer's work relies on; the scanner
    // follows the same signals separately.
    connect(m_mainLink, &WebSocketClient::webSocketConnected, this, &Agent::onWebSocketConnected);
    connect(m_mainLink, &WebSocketClient::webSocketDisconnected, this, &Agent::onWebSocketDisconnected);
    connect(m_mainLink, &WebSocketClient::reconnectAfterUpdate, this, &Agent::onReconnectAfterUpdate);
}

void Agent::wireCameraScanner()
{
    // Scan requests go through slots of this object, so a request emitted in another thread is
    // queued to the Agent's thread before it touches the scanner.
    connect(m_bridge, &ZirAgent::startScanIpDevice, this, &Agent::onStartScanIpDevice);
    connect(m_bridge, &ZirAgent::stopScanIpDevice, this, &Agent::onStopScanIpDevice);
    // The bridge's list changes inside the scanner's report.
    connect(m_cameraScanner, &IfIpDeviceScanner::deviceFound, m_bridge, &ZirAgent::onIpDeviceFound,
            Qt::DirectConnection);
    connect(m_cameraScanner, &IfIpDeviceScanner::deviceClear, m_bridge, &ZirAgent::onIpDeviceClear,
            Qt::DirectConnection);
}

QString Agent::defaultLocalPairFilePath()
{
    return Paths::executableDir() + QStringLiteral("/VantorPair.ini");
}

// Looks after the folder on each call, so callers can open the returned file for writing straight
// away.
QString Agent::systemPairRecordPath()
{
    const QString folder = Paths::sharedPreferencesDir() + QStringLiteral("/ZoltTevo");
    Paths::ensurePrivateDir(folder);
    return folder + QStringLiteral("/tevo_vnt_info.ini");
}

// Pairs from a file placed beside the executable, without the page. Both code and address are
// required; a missing port becomes 0, since the default text doesn't convert to a number. The
// server is recorded as paired right after the connection is started, without waiting for its
// answer.
void Agent::readLocalPairFile(const QString &path)
{
    if (!QFile::exists(path))
        return;
    QSettings file(path, QSettings::IniFormat);
    const QString code = file.value(QStringLiteral("Orbicon/VantorPair4Code"), kNull).toString();
    const QString address = file.value(QStringLiteral("Orbicon/VantorPairIP"), kNull).toString();
    const int port = file.value(QStringLiteral("Orbicon/VantorPairPort"), kNull).toInt();
    if (code == kNull || address == kNull)
        return;
    const QList<AgentCameraInfo> cameras = m_bridge->cameraList();
    QJsonArray list;
    for (const AgentCameraInfo &c : cameras) {
        // Each camera gets its own entry, but Ip and PcId describe this computer. Two cameras give
        // Count 2 and two entries that share those values and are told apart by UvcId.
        list.append(QJsonObject{{QStringLiteral("Ip"), m_bridge->getLocalIpInfo()},
                                {QStringLiteral("Port"), 80},
                                {QStringLiteral("UvcId"), c.UvcId},
                                {QStringLiteral("PcId"), m_installationId},
                                {QStringLiteral("DevType"), c.DevType},
                                {QStringLiteral("PcName"), QHostInfo::localHostName()},
                                {QStringLiteral("SwVer"), kAppSwVersion},
                                {QStringLiteral("FwVer"), c.FwVer},
                                {QStringLiteral("Account"), QString()},
                                {QStringLiteral("Password"), QString()}});
    }
    // The outer IP and Port name the server and are what connectPairingLink reads back; the Ip and
    // Port inside List belong to this computer. The keys differ just in case, so the spelling
    // matters.
    const QJsonObject request{{QStringLiteral("Count"), cameras.size()}, {QStringLiteral("List"), list},
                              {QStringLiteral("VNTID"), code},       {QStringLiteral("IP"), address},
                              {QStringLiteral("Port"), port}};
    connectPairingLink(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented)));
    onWriteVNTPairInfo(address, port);
}

// The JSON serves twice: the whole text becomes the handshake, and its IP and Port give the
// target. Text that doesn't parse yields an empty object, hence an empty address and port 0. An
// open pairing connection is ended first because the link object is reused.
void Agent::connectPairingLink(const QString &json)
{
    if (m_pairingLink->state() == QAbstractSocket::ConnectedState) {
        agentLog(QStringLiteral("current vntpair websocket is connected, stop it first!"));
        m_pairingLink->disconnectServer();
    }
    const QJsonObject request = QJsonDocument::fromJson(json.toUtf8()).object();
    m_pairingLink->setHandshake(json);
    m_pairingLink->setMode(2);
    m_pairingLink->connectServer(request.value(QStringLiteral("IP")).toString(),
                                 request.value(QStringLiteral("Port")).toInt(0), false);
}

// Asks the server in the system record whether to connect. A positive answer comes back as the
// pairing link's connectWebSocket signal and so reaches onConnectWebSocketByInvite, which opens
// the main link.
void Agent::checkPairedServer()
{
    QSettings record(systemPairRecordPath(), QSettings::IniFormat);
    const QString ip = record.value(QStringLiteral("VNTPAIR/ip")).toString();
    // A server unpaired on the page is not asked whether to connect.
    if (ip.isEmpty() || !ServerPairing::shared().isPairedHost(ip))
        return;
    // Replaces the JSON that an earlier pairing may have left as the handshake.
    m_pairingLink->setHandshake(QStringLiteral("CheckConnectToVNT"));
    m_pairingLink->setMode(2);
    m_pairingLink->connectServer(ip, record.value(QStringLiteral("VNTPAIR/port")).toInt(), false);
}

void Agent::writeServerRecord(const QString &ip, int port)
{
    m_ini.setValue(IniKeys::VntInfo::File, IniKeys::VntInfo::Server, IniKeys::VntInfo::IpAddress, ip);
    m_ini.setValue(IniKeys::VntInfo::File, IniKeys::VntInfo::Server, IniKeys::VntInfo::Port, port);
}

// Keeps two stores in step: ServerPairing, which decides whether a host may be connected, and the
// system record, which checkPairedServer reads. With an empty IP the known address stays in both
// and just the record's port changes.
void Agent::onWriteVNTPairInfo(QString IP, int Port)
{
    // The server accepted the code the user gave on the page (or the
    // installation's own pairing file named it): it is the paired one.
    if (!IP.isEmpty())
        ServerPairing::shared().record(IP, QStringLiteral("Vantor2"), Port);
    QSettings record(systemPairRecordPath(), QSettings::IniFormat);
    if (!IP.isEmpty())
        record.setValue(QStringLiteral("VNTPAIR/ip"), IP);
    record.setValue(QStringLiteral("VNTPAIR/port"), Port);
    // Writes the file now; otherwise QSettings could write it on destruction, after the
    // permissions below were set, or the file might not exist yet.
    record.sync();
    QFile::setPermissions(systemPairRecordPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The signal may come more than once, but the first one alone starts the timer; a second timer
// would double the tick rate. Nothing is connected here: the first timer check follows 10 s later.
void Agent::onFirstInfoCompleted()
{
    agentLog(QStringLiteral("First time camera info completed, start to connect WebSocket"));
    if (m_checkTimer)
        return;
    agentLog(QStringLiteral("Starting check timer!"));
    m_checkTimer = new QTimer(this);
    connect(m_checkTimer, &QTimer::timeout, this, &Agent::onCheckTimer);
    m_checkTimer->start(kCheckIntervalMs);
}

// Single entry to the main link, for invitations from the scanner and from the pairing link. The
// pairing check comes before any state changes, so a dropped invitation leaves a running
// connection alone.
void Agent::onConnectWebSocketByInvite(QString ipAddr, int port, QString accessCode, int vntMajorVer)
{
    if (!ServerPairing::shared().isPairedHost(ipAddr)) {
        agentLog(QStringLiteral("invitation to ") + ipAddr + QStringLiteral(", a server not paired on the page, dropped"));
        return;
    }
    agentLog(QStringLiteral("connect to VNT by VNT's invitation"));
    m_mainLink->setMode(vntMajorVer);
    // The access code is handed over just for major version 2 and later.
    if (vntMajorVer >= 2)
        m_mainLink->setAccessCode(accessCode);
    if (m_mainLink->state() == QAbstractSocket::ConnectedState) {
        agentLog(QStringLiteral("current websocket is connected, stop it first!"));
        // There is one main link, so accepting an invitation ends the present connection, even one
        // to the same server.
        m_mainLink->disconnectServer();
    }
    m_mainLink->connectServer(ipAddr, port, true);
    // Blanks the ini record instead of storing the new server: the address becomes empty and the
    // port -1.
    writeServerRecord(QString(), -1);
}

// Ordinary ticks are finished at once. On tick 4320, 8640 and so on, the rest of the tick is
// queued behind both update checks, so that what it sends to the server comes after their results.
void Agent::onCheckTimer()
{
    ++m_tickCount;
    if (m_tickCount % kUpdateCheckTicks != 0) {
        continueTick(false, m_tickCount);
        return;
    }
    // The rest of the tick follows the checks' results.
    queueUpdateCheck([this](std::function<void()> next) { checkAppUpdate(next); });
    queueUpdateCheck([this](std::function<void()> next) { checkOtaFirmwareList(next); });
    // Copied because m_tickCount moves on while the downloads run. Tick 4320 is also a multiple of
    // 6, so its keep-alive remains due even if the count has reached 4323 by then.
    const int tick = m_tickCount;
    queueUpdateCheck([this, tick](std::function<void()> next) {
        continueTick(true, tick);
        next();
    });
}

// Second half of a tick. After an update check without a connection it stops early, and the
// recorded server is asked again on the next ordinary tick. Otherwise the server is asked even
// while the main link is connected; the steps after that need the connection.
void Agent::continueTick(bool updateTick, int tick)
{
    if (updateTick) {
        if (!m_connected)
            return;
        m_mainLink->sendSwVer(0, QStringLiteral("Ack"));
        m_mainLink->sendUvcList(0, QStringLiteral("Ack"));
    }
    checkPairedServer();
    if (!m_connected)
        return;
    // Unpaired on the page: the server's link ends.
    if (!ServerPairing::shared().isPairedHost(m_mainLink->hostName())) {
        agentLog(QStringLiteral("the connected server is no longer paired, disconnect WebSocket."));
        m_mainLink->disconnectServer();
        return;
    }
    if (tick % kKeepAliveTicks == 0) {
        // m_connected and the socket's state can differ, for instance while a connection is
        // closing, so the state is tested before sending.
        if (m_mainLink->state() == QAbstractSocket::ConnectedState)
            m_mainLink->sendKeepAlive();
        // Checked later through the event loop, so waiting for the answer doesn't block this
        // thread.
        QTimer::singleShot(kKeepAliveCheckMs, this, &Agent::onCheckKeepAlive);
    }
}

// A link that is already down or has proved alive is left alone. m_connected isn't changed here;
// it follows in onWebSocketDisconnected.
void Agent::onCheckKeepAlive()
{
    if (m_mainLink->state() == QAbstractSocket::UnconnectedState || m_mainLink->isAlive())
        return;
    agentLog(QStringLiteral("KeepAlive not response, so disconnect WebSocket."));
    m_mainLink->disconnectServer();
}

void Agent::onWebSocketConnected(QHostAddress vntAddress)
{
    agentLog(QStringLiteral("Vantor connected! IP address:") + vntAddress.toString());
    m_connected = true;
}

void Agent::onWebSocketDisconnected()
{
    m_connected = false;
}

void Agent::onReconnectAfterUpdate() {}

void Agent::onStartScanIpDevice()
{
    m_cameraScanner->startScan();
}

void Agent::onStopScanIpDevice()
{
    m_cameraScanner->stopScan();
}

// Steps run strictly one after another. Each step must call next exactly once, on failure too:
// without the call the queue stays marked as running and later steps never start, and a second
// call would start two steps at once.
void Agent::queueUpdateCheck(CheckStep step)
{
    m_updateChecks.append(std::move(step));
    if (!m_updateCheckRunning)
        runUpdateChecks();
}

void Agent::runUpdateChecks()
{
    // An empty queue clears the flag, which lets the next queueUpdateCheck start the chain again.
    m_updateCheckRunning = !m_updateChecks.isEmpty();
    if (!m_updateCheckRunning)
        return;
    // Taken out and held locally before it runs, because a step may call next at once, which
    // re-enters this method and changes the list.
    const CheckStep step = m_updateChecks.takeFirst();
    step([this] { runUpdateChecks(); });
}

void Agent::checkAppUpdate(std::function<void()> next)
{
    // shutdown sets the updater to null; next is still called so the chain can end.
    if (!m_appUpdater) {
        next();
        return;
    }
    ZirAgent *bridge = m_bridge;
    m_appUpdater->checkAppUpdateLater([bridge, next](int result, const QString &latest, const QString &packagePath) {
        // Results 0 and 1 both carry usable values. With other results the bridge keeps what it
        // knew, and the queue still goes on.
        if (result == 0 || result == 1) {
            bridge->setLatestAppVersion(latest);
            bridge->setAppPackagePath(packagePath);
        }
        next();
    });
}

// Hands the bridge's present firmware list to the updater and replaces it just on result 0, so a
// failed query leaves the old list standing.
void Agent::checkOtaFirmwareList(std::function<void()> next)
{
    if (!m_appUpdater) {
        next();
        return;
    }
    ZirAgent *bridge = m_bridge;
    m_appUpdater->getOtaFirmwareListLater(m_bridge->otaFirmwares(), [bridge, next](int result, const QList<OtaFirmwareInfo> &list) {
        if (result == 0)
            bridge->setOtaFirmwareList(list);
        next();
    });
}

// Runs the same checks as the timer but with the firmware list first. If checks are under way
// these join the end of the queue; duplicates aren't merged.
void Agent::onCheckUpdate()
{
    queueUpdateCheck([this](std::function<void()> next) { checkOtaFirmwareList(next); });
    queueUpdateCheck([this](std::function<void()> next) { checkAppUpdate(next); });
}

// Called by the start-up queue and, directly in the emitting thread, by the bridge's signal. It
// returns before the check is finished; the result arrives in the callback.
void Agent::onCheckKSCUpdate()
{
    // A check under way answers the callers that come meanwhile too.
    if (m_kscCheckRunning)
        return;
    // Both flags are set before the check starts, so neither can overwrite the state its callback
    // leaves behind.
    m_kscCheckRunning = true;
    m_bridge->setKscCheckRunning(true);
    ZirAgent *bridge = m_bridge;
    // The download runs on this thread's event loop, not in a loop of its own.
    m_aiUpdater->checkAIPackageUpdateLater(
        m_bridge->getKscPackagePath(), 0, [this, bridge](int, const QString &version, const QString &path, int number) {
            // The result code is ignored: version, path and number go to the bridge in either
            // case, since a page's thread may be waiting for a result.
            m_kscCheckRunning = false;
            bridge->setKscPackage(version, path, QString::number(number));
        });
}

// The page's parameters must have the form readLocalPairFile builds, with IP and Port at the top
// level.
void Agent::onConnectToVantor(QString parameters)
{
    connectPairingLink(parameters);
}

// Ends the agent's parts in dependency order. Pointers are set to null as they go, so a repeated
// call deletes nothing twice. The bridge comes from ZirAgent::instance and isn't deleted here.
void Agent::shutdown()
{
    // A check cut short sets no result: a page's thread waiting for it goes
    // on before the server's threads are joined.
    if (m_kscCheckRunning) {
        m_kscCheckRunning = false;
        m_bridge->setKscCheckRunning(false);
    }
    // Checks still queued are dropped; the one under way ends with its updater.
    m_updateChecks.clear();
    // Goes before the PTZ thread, whose pointer it was given.
    delete m_httpServer;
    m_httpServer = nullptr;
    // The links hand moves to the PTZ thread: they go first.
    delete m_mainLink;
    m_mainLink = nullptr;
    delete m_pairingLink;
    m_pairingLink = nullptr;
    delete m_scanner;
    m_scanner = nullptr;
    delete m_cameraScanner;
    m_cameraScanner = nullptr;
    // The queue is already empty here, so a next called from a late result finds no further step
    // to start.
    delete m_appUpdater;
    m_appUpdater = nullptr;
    delete m_aiUpdater;
    m_aiUpdater = nullptr;
    if (m_ptzThread)
        m_ptzThread->stop();
    // Deleted after stop and after the objects that were given its pointer.
    delete m_ptzThread;
    m_ptzThread = nullptr;
}

QString Agent::installationIdFilePath()
{
    return IniSettings::folderPath() + QStringLiteral("/Orbicon.plist");
}

// Returns the same id on each start by keeping it in the settings file; a new one is made when the
// file or its entry is missing. Losing the file therefore makes this installation look like a new
// one to servers.
QString Agent::readOrCreateInstallationId()
{
    QDir().mkpath(IniSettings::folderPath());
    // The platform's native settings format, under the file name the other
    // installations use.
    QSettings store(installationIdFilePath(), QSettings::NativeFormat);
    QString id = store.value(QStringLiteral("uuid")).toString();
    if (id.isEmpty()) {
        // Without braces the id has 36 characters: 32 hexadecimal digits and 4 hyphens.
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store.setValue(QStringLiteral("uuid"), id);
        // Puts a new file on disk before its permissions are set below. An existing file has them
        // set again on each start.
        store.sync();
    }
    // The file may hold the login key too: only its owner reads it.
    QFile::setPermissions(installationIdFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return id;
}
