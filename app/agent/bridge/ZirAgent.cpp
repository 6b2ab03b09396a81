/*
 * Connects callers on any thread with the command executor, relays its video frames, and rules on
 * who may use the web API. runCommand() registers a pending reply, has deliver() emit the command
 * on the agent's own thread, and may wait; answers enter through receiveCmdFromManager(), and
 * store() gives a non-empty one to at most one caller. Commands from other threads are queued, so
 * the agent's thread must keep its event loop running or they time out. Replies, state, sessions,
 * frames and the clock each have their own mutex.
 */
#include "ZirAgent.h"

#include "AgentLog.h"
#include "CommandText.h"
#include "GuiStallScope.h"
#include "LocalClock.h"
#include "SecretMask.h"
#include "system/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

// Commands whose parameter text can carry a password or an access code: their
// send line ends after the ";".
bool sendTextIsSecret(int cmd)
{
    // runCommand() logs the parameters of every command not listed here, so a new one that carries
    // a secret has to be added.
    switch (cmd) {
    case ZirAgent::CMD_START_VC:
    case ZirAgent::CMD_START_SD:
    case ZirAgent::CMD_SET_ADD_PTZLINK:
    case ZirAgent::CMD_SET_UPDATE_PTZLINK:
    case ZirAgent::CMD_CONNECT_VANTOR:
        return true;
    default:
        return false;
    }
}

// A peer's address as text, IPv4-mapped IPv6 addresses in their IPv4 form, so
// that the login holder compares equal however the listener took the call.
QString peerText(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped && peer.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4).toString();
    return peer.toString();
}

QString peerText(const QString &address)
{
    const QHostAddress peer(address);
    return peer.isNull() ? address : peerText(peer);
}

} // namespace

ZirAgent *ZirAgent::instance()
{
    // Made on the GUI thread by the hub before any other thread can reach it;
    // never destroyed before the process ends.
    static ZirAgent *const agent = [] {
        auto *made = new ZirAgent();
        // Its slots must run where the executor runs, whoever asked first.
        if (QCoreApplication::instance() && made->thread() != QCoreApplication::instance()->thread())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return agent;
}

ZirAgent::ZirAgent(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ipc_frame>("ipc_frame");
    // Queued: the frame relay emits it while handing a frame on.
    connect(this, &ZirAgent::stopVideo, this, &ZirAgent::onStopVideo, Qt::QueuedConnection);

    // The marker is removed as soon as it is seen, so appUpdatedFlag is 1 for one run; were the
    // removal to fail, the next start would report it again.
    const QString marker = updatedFlagPath();
    if (QFile::exists(marker)) {
        agentLog(QStringLiteral("updated flag is found!"));
        appUpdatedFlag = 1;
        QFile::remove(marker);
    } else {
        appUpdatedFlag = 0;
    }
}

ZirAgent::~ZirAgent() = default;

QString ZirAgent::updatedFlagPath()
{
    return Paths::documentsDir() + QStringLiteral("/Zolt/Zolt_Tevo/ORBICON_UPDATED_FLAG");
}

QString ZirAgent::commandName(int cmd)
{
    const char *key = QMetaEnum::fromType<MainAgentCmd>().valueToKey(cmd);
    return key ? QString::fromLatin1(key) : QString::number(cmd);
}

void ZirAgent::setClock(std::function<QDateTime()> now)
{
    QMutexLocker locker(&clockMutex);
    clock = std::move(now);
}

QDateTime ZirAgent::now() const
{
    // Copied under the lock and called without it, so the clock function may itself use methods
    // that take clockMutex.
    std::function<QDateTime()> source;
    {
        QMutexLocker locker(&clockMutex);
        source = clock;
    }
    return source ? source() : QDateTime::currentDateTime();
}

// Blocks for up to 3 seconds on each of the first two commands; a drop or timeout leaves an empty
// appInfo and 0 for vcInstalled.
void ZirAgent::loadInitialInfo()
{
    const QString info = runCommand(CMD_GET_APP_INFO, QString(), 1, 3000);
    const int installed = CommandText::toNumber(runCommand(CMD_GET_VC_INSTALLED, QString(), 1, 3000));
    {
        QMutexLocker locker(&stateMutex);
        appInfo = info;
        vcInstalled = installed;
    }
    // Interval 0 asks without waiting: the list comes in through receiveCmdFromManager(), which
    // calls rebuildCameraList().
    runCommand(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
    QMutexLocker locker(&stateMutex);
    initialListPending = true;
}

// Sends a command and, with an interval above 0, waits up to timeout milliseconds for its own
// answer, looking again at least every interval milliseconds. A drop, a timeout and an unanswered
// send without waiting all return the empty text; outcome tells them apart.
QString ZirAgent::runCommand(int cmd, const QString &parameters, int interval, int timeout,
                             CommandOutcome *outcome)
{
    if (cmd != CMD_GET_ZIR_INFO) {
        bool drop;
        {
            QMutexLocker locker(&stateMutex);
            // CMD_GET_ZIR_INFO skips this test and goes out even while busy; while
            // setServerFwUpdate(true) holds, every other command does too.
            drop = busy && !serverFwUpdate;
        }
        if (drop) {
            agentLog(QStringLiteral("Orbicon is busy, drop command ") + QString::number(cmd));
            if (outcome)
                *outcome = CommandOutcome::Dropped;
            return QString();
        }
        if (cmd == CMD_SET_USB_COMMAND) {
            // Closing a camera function takes the camera a while to confirm.
            const QStringList fields = CommandText::split(parameters);
            // Matches on the third field, as in "a,b,sys_close_func", and overrides the caller's
            // values: even interval 0 now waits, for up to 10 seconds.
            if (fields.size() >= 3 && fields.at(2) == QLatin1String("sys_close_func")) {
                interval = 1;
                timeout = 10000;
            }
        }
    }

    // Copied out so the observer runs without the lock, on the caller's thread; it sees the
    // adjusted interval and timeout but no dropped command.
    CommandObserver observer;
    {
        QMutexLocker locker(&clockMutex);
        observer = commandObserver;
    }
    if (observer)
        observer(cmd, parameters, interval, timeout);

    const bool onBridgeThread = QThread::currentThread() == thread();
    const bool wait = interval > 0;
    // Shared with the queued call below: if this caller times out and returns first, the later
    // delivery still has a live record.
    auto pending = std::make_shared<PendingReply>();
    pending->cmd = cmd;
    {
        QMutexLocker locker(&replyMutex);
        // Clears the previous answer, and the caller is registered before sending, since an answer
        // can arrive before the wait begins.
        replies[cmd] = QString();
        if (wait)
            waiting.append(pending);
    }

    agentLog(QStringLiteral("send: ") + commandName(cmd) + QLatin1Char(';')
             + (sendTextIsSecret(cmd) ? QString() : parameters));

    if (onBridgeThread) {
        // Called directly, because a queued call could not run while this same thread waits below.
        deliver(pending, cmd, parameters, QByteArray());
    } else {
        // Emitted on the bridge's thread, so that an answer sent during the
        // executor's handler can be told apart from answers to other callers.
        QMetaObject::invokeMethod(
            this,
            [this, pending, cmd, parameters, request = GuiStallScope::Request::ofThisThread()]() {
                // request was captured on the calling thread; asked for here, ofThisThread() would
                // run on the agent's thread.
                deliver(pending, cmd, parameters, request);
            },
            Qt::QueuedConnection);
    }

    QMutexLocker locker(&replyMutex);
    if (!wait) {
        waiting.removeOne(pending);
        // On the agent's own thread the command has already been emitted, so an answer given
        // inside the executor's handler is returned even without waiting; from other threads it is
        // merely queued.
        const QString text = onBridgeThread ? pending->text : QString();
        if (outcome)
            *outcome = text.isEmpty() ? CommandOutcome::NotWaited : CommandOutcome::Answered;
        return text;
    }

    const QDateTime start = now();
    bool timedOut = false;
    while (!pending->answered) {
        const qint64 elapsed = start.msecsTo(now());
        // A clock set back makes elapsed negative and ends the wait, which could otherwise last
        // far beyond the timeout.
        if (elapsed < 0 || elapsed > timeout) {
            timedOut = true;
            break;
        }
        // The extra millisecond carries the last sleep past the limit: at 2990 of 3000 it is 11,
        // ending at 3001, which the test above counts as over.
        const qint64 left = timeout - elapsed + 1;
        // wait() gives up replyMutex while asleep, which is what lets store() get in.
        replyArrived.wait(&replyMutex, static_cast<unsigned long>(std::min<qint64>(interval, left)));
    }
    // Once off the list, a caller that gave up no longer takes a late answer from the next one
    // waiting.
    waiting.removeOne(pending);
    const QString text = pending->text;
    locker.unlock();

    if (timedOut)
        agentLog(QStringLiteral("command ") + commandName(cmd) + QStringLiteral(" is timeout!(")
                 + QString::number(timeout) + QStringLiteral(" msec)"));
    if (outcome)
        *outcome = timedOut ? CommandOutcome::TimedOut : CommandOutcome::Answered;
    return text;
}

void ZirAgent::setCommandObserver(CommandObserver observer)
{
    QMutexLocker locker(&clockMutex);
    commandObserver = std::move(observer);
}

void ZirAgent::deliver(const PendingPtr &pending, int cmd, const QString &parameters, const QByteArray &request)
{
    std::optional<GuiStallScope> scope;
    if (!request.isEmpty())
        scope.emplace("web", request);
    {
        QMutexLocker locker(&replyMutex);
        // While listed here, an answer sent from inside the executor's handler is matched to this
        // caller.
        inFlight.append(pending);
    }
    // Emitted without replyMutex, since a handler that answers at once gets to store(), which
    // takes it.
    if (cmd == CMD_CONNECT_VANTOR)
        emit ConnectToVantor(parameters);
    else
        emit sendCmdToManager(cmd, parameters);
    QMutexLocker locker(&replyMutex);
    inFlight.removeOne(pending);
    // Until this is set, store() does not offer the caller answers that arrive outside its own
    // handler.
    pending->delivered = true;
}

void ZirAgent::store(int cmd, const QString &text)
{
    QMutexLocker locker(&replyMutex);
    replies[cmd] = text;
    // An empty answer completes nobody: a waiting caller sleeps on until a non-empty one or its
    // timeout.
    if (!text.isEmpty()) {
        // An answer sent while the executor runs a caller's command is that
        // caller's; one that comes later goes to the oldest caller whose
        // command has been handed over and is still unanswered.
        PendingPtr owner;
        // Searched newest first, since a handler can send the same command again and the innermost
        // call is the one running now.
        for (auto it = inFlight.crbegin(); it != inFlight.crend(); ++it) {
            if ((*it)->cmd == cmd) {
                owner = *it;
                break;
            }
        }
        // A second answer from the same handler is not passed on to another waiting caller; it
        // stays in replies alone.
        if (owner && owner->answered)
            owner.reset();
        else if (!owner) {
            for (const PendingPtr &candidate : qAsConst(waiting)) {
                // If A and then B wait on the same command, the first later answer goes to A, the
                // next to B.
                if (candidate->cmd == cmd && candidate->delivered && !candidate->answered) {
                    owner = candidate;
                    break;
                }
            }
        }
        if (owner) {
            owner->text = text;
            owner->answered = true;
        }
    }
    // All waiters share one condition, so each wakes and checks its own answered flag.
    replyArrived.wakeAll();
}

// Empty before the first answer and again from each new send until its answer comes.
QString ZirAgent::reply(int cmd) const
{
    QMutexLocker locker(&replyMutex);
    return replies.value(cmd);
}

int ZirAgent::waiterCount(int cmd) const
{
    QMutexLocker locker(&replyMutex);
    return int(std::count_if(waiting.cbegin(), waiting.cend(),
                             [cmd](const PendingPtr &p) { return p->cmd == cmd; }));
}

void ZirAgent::receiveCmdFromManager(int cmd, QString parameters)
{
    // The link list carries the linked cameras' passwords.
    agentLog(QStringLiteral("recv: ") + commandName(cmd) + QLatin1Char(';')
             + (cmd == CMD_GET_PTZLINK ? QString() : parameters));

    switch (cmd) {
    case CMD_NOTE_APP_STAT: {
        const bool ready = parameters == QLatin1String("READY");
        {
            QMutexLocker locker(&stateMutex);
            // Busy after being ready: another update has begun, the last
            // one's result is no answer for it.
            if (!ready && !busy) {
                fwResultWord.clear();
                fwResultReason.clear();
            }
            busy = !ready;
        }
        agentLog(ready ? QStringLiteral("Orbicon is ready.") : QStringLiteral("Orbicon is busy."));
        break;
    }
    case CMD_REPT_APP_UPDATE:
    case CMD_REPT_KSC_UPDATE:
        onPackageProgress(cmd, parameters);
        break;
    case CMD_GEN_SETTING_HTML:
        store(cmd, parameters);
        emit getSettingHtml(parameters);
        break;
    case CMD_SET_SETTING:
    case CMD_IMPORT_SETTINGS:
    case CMD_RUN_FACTORY_DEFAULT:
        // Emitted before storing, so directly connected slots have run before a waiting caller is
        // released.
        emit setSettingResult(parameters);
        store(cmd, parameters);
        break;
    case CMD_GET_USB_COMMAND:
    case CMD_GET_OPTIONSTR_COMMAND:
        // Replaces an empty answer, which store() would not count as one, so the caller need not
        // run into its timeout.
        store(cmd, parameters.isEmpty() ? QStringLiteral("ERROR_WITH_NORESULT") : parameters);
        break;
    case CMD_GET_ALLCAM_INFO:
        // Rebuilt before the answer is stored, so a waiting caller finds
        // the new list.
        rebuildCameraList(parameters);
        store(cmd, parameters);
        break;
    case CMD_REPT_ZIR_UPDATE:
        onZirUpdateReport(parameters);
        break;
    case CMD_NOTE_ZIR_STAT_EVENT:
        onCameraPlugEvent();
        break;
    case CMD_RUN_VIDEO_STOP: {
        bool notifyServer = false;
        {
            QMutexLocker locker(&stateMutex);
            if (videoState0 == 1)
                break;
            videoState0 = 1;
            if (videoOpenedByVnt) {
                videoOpenedByVnt = false;
                notifyServer = true;
            }
        }
        // Emitted after the lock is gone, so a slot may call methods that take stateMutex.
        if (notifyServer)
            emit videoStopToVnt();
        break;
    }
    case CMD_GET_APP_INFO:
    case CMD_GET_APP_LOG:
    case CMD_GET_HOTKEY:
    case CMD_GET_ZIR_MODE:
    case CMD_GET_VC_INSTALLED:
    case CMD_GET_ALLOW_USAGEDATA:
    case CMD_GET_SPEAKER_SOURCES:
    case CMD_SET_SPEAKER_SOURCES:
    case CMD_SET_USB_COMMAND:
    case CMD_SET_NETWORK:
    case CMD_GET_NETWORK:
    case CMD_GET_ZIR_INFO:
    case CMD_GET_ZIR_UPDATE_PROPORTION:
    case CMD_GET_ZIR_PTZ_VALUE:
    case CMD_RUN_VIDEO_START:
    case CMD_GET_PEOPLE_COUNT:
    case CMD_GET_SPEAKER_VAL:
    case CMD_GET_SPEAKER_MUTE:
    case CMD_GET_MIC_MUTE:
    case CMD_REC_AUDIO_START:
    // Kept so that a waiting page learns a failed playback.
    case CMD_PLAY_AUDIO_START:
    case CMD_GET_DIAGNOSTIC_IMAGE:
    case CMD_GET_DIAGNOSTIC_COUNT:
    case CMD_GET_SPEAKER_DUMP:
    case CMD_GET_PRESET_IMAGE:
    case CMD_START_VC:
    case CMD_START_KSC:
    case CMD_START_SG:
    case CMD_GET_MIC_LEVEL:
    case CMD_GET_WHITEBALANCE_RGAIN:
    case CMD_GET_WHITEBALANCE_BGAIN:
    case CMD_GET_KESPA_ISUE1:
    case CMD_GET_PAIRED_BTDEVICE:
    case CMD_GET_BT_SUPPORT:
    case CMD_GET_BT_LINK_STATE:
    case CMD_CONNECT_VANTOR:
        store(cmd, parameters);
        break;
    default:
        // Compares enum values, so a command placed between these two is stored without a case of
        // its own; others are ignored and a caller waiting on one times out.
        if (cmd >= CMD_GET_PTZLINK && cmd <= CMD_SET_WEB_LANGUAGE)
            store(cmd, parameters);
        break;
    }
}

void ZirAgent::receiveStreamFromManager(ipc_frame data)
{
    // Frames without the expected tag are dropped before their pointer is used.
    if (data.tag != ipc_frame::kTag)
        return;
    const QByteArray bytes = data.data && data.size > 0
                                 ? QByteArray(reinterpret_cast<const char *>(data.data), data.size)
                                 : QByteArray();
    int kind, state0, state1;
    bool byVnt, firstSent;
    QString uvcId;
    {
        // One snapshot serves the whole frame, so a state change meanwhile counts from the next
        // frame.
        QMutexLocker locker(&stateMutex);
        kind = webStreamKind;
        state0 = videoState0;
        state1 = videoState1;
        byVnt = videoOpenedByVnt;
        firstSent = firstVntFrameSent;
        uvcId = currentUvcId;
    }
    const QString id = kind == 0 ? uvcId : QString();

    // Taken before sessionMutex or stateMutex below; code that needs two of them must keep this
    // order.
    QMutexLocker frameLocker(&frameBufferMutex);
    // Channel -1 carries no frame: the page gets a null pointer, size 0 and a last argument of 1,
    // unlike the 0 sent with frames.
    if (data.chid == -1) {
        frameBuffer0 = QByteArray();
        emit receiveVideoToWeb(id, 0, nullptr, 0, 1);
        return;
    }
    if (data.chid == 0) {
        frameBuffer0 = bytes;
        const QDateTime current = now();
        qint64 silent;
        {
            QMutexLocker locker(&sessionMutex);
            silent = lastWebRequestTime.isValid() ? lastWebRequestTime.secsTo(current) : 0;
        }
        // Stops a stream no page asks for: last request at 12:00:00, frame at 12:00:11, silent is
        // 11. Streams with videoOpenedByVnt set, or of another kind, run on.
        if (silent > 10 && !byVnt && kind == 0) {
            agentLog(QStringLiteral("No receive any request from web, stop video!(%1)").arg(silent));
            {
                QMutexLocker locker(&sessionMutex);
                webSession.clear();
                // Restarts the count, or each following frame would stop the video again.
                lastWebRequestTime = current;
            }
            // Released before the signals and the command, so that none of their handlers runs
            // with the frame lock held.
            frameLocker.unlock();
            emit stopVideo(0);
            emit stopVideo(1);
            // Not waited for: nothing reads the answer, and this is the
            // thread the executor answers on.
            runCommand(CMD_SET_CAMERACALIBRATING, QStringLiteral("false"), 0, 3000);
            return;
        }
        if (kind == 0) {
            emit receiveVideoToVnt(id, frameBuffer0.data(), frameBuffer0.size(), !firstSent, 0);
            QMutexLocker locker(&stateMutex);
            firstVntFrameSent = true;
        }
        if (state0 == 0 || state0 == 3)
            emit receiveVideoToWeb(data.zirSN.isEmpty() ? id : data.zirSN, 0, frameBuffer0.data(),
                                   frameBuffer0.size(), 0);
        QMutexLocker locker(&stateMutex);
        frameCount += 1;
        return;
    }
    // Any channel other than -1 and 0 lands here and is passed on as channel 1, without the
    // silence check.
    frameBuffer1 = bytes;
    if (kind == 0) {
        emit receiveVideoToVnt(id, frameBuffer1.data(), frameBuffer1.size(), !firstSent, 1);
        QMutexLocker locker(&stateMutex);
        firstVntFrameSent = true;
    }
    if (state1 == 0)
        emit receiveVideoToWeb(id, 1, frameBuffer1.data(), frameBuffer1.size(), 0);
}

void ZirAgent::receiveImageFromManager(ipc_frame data)
{
    // The sender's bytes last only for this call; receivers copy from ours.
    imageBuffer = data.data && data.size > 0
                      ? QByteArray(reinterpret_cast<const char *>(data.data), data.size)
                      : QByteArray();
    emit receiveImageToWeb(data.zirSN, data.chid, imageBuffer.data(), imageBuffer.size());
}

bool ZirAgent::isBusy() const
{
    QMutexLocker locker(&stateMutex);
    return busy;
}

int ZirAgent::getAppUpdatedFlag() const
{
    QMutexLocker locker(&stateMutex);
    return appUpdatedFlag;
}

QString ZirAgent::getAppInfo() const
{
    QMutexLocker locker(&stateMutex);
    return appInfo;
}

int ZirAgent::getVcInstalled() const
{
    QMutexLocker locker(&stateMutex);
    return vcInstalled;
}

bool ZirAgent::isServerFwUpdate() const
{
    QMutexLocker locker(&stateMutex);
    return serverFwUpdate;
}

void ZirAgent::setServerFwUpdate(bool on)
{
    // While on, runCommand() lets commands through although busy.
    QMutexLocker locker(&stateMutex);
    serverFwUpdate = on;
}

// ---------------------------------------------------------------- web access

QString ZirAgent::accessRefusal(const QHostAddress &peer, const QString &host, const QString &origin, int localPort)
{
    // The empty text lets the request in; anything else is a ready JSON refusal. loginState 0
    // means no login, 1 that a page session took over, 2 that the remote address in loginHolder is
    // logged in. Local callers give way to a login, remote ones have to be its holder.
    const QString address = peerText(peer);
    const bool local = address == QLatin1String("127.0.0.1") || peer.isLoopback()
                       || address == QLatin1String("localhost");
    const WebAuthority hostAuthority = WebAuthority::fromHost(host);
    // The page's own requests carry the Host they were sent to as their Origin.
    const bool ownOrigin = origin.isEmpty() || WebAuthority::fromOrigin(origin).sameAs(hostAuthority);
    QString reason;
    if (local) {
        if (loginState == 2) {
            reason = QStringLiteral("KICKED");
        } else if ((!host.isEmpty() && !hostAuthority.namesThisServer(localPort)) || !ownOrigin) {
            // A page of another site (or a rebound host name) driving the
            // local API through the user's browser.
            reason = QStringLiteral("NOT_LOGIN");
        } else {
            loginHolder.clear();
        }
    } else {
        // Which of this machine's addresses a remote browser used is the
        // web API guard's to check.
        if (loginState == 2 && address == loginHolder && (host.isEmpty() || hostAuthority.isValid()) && ownOrigin)
            return QString();
        // A browser that never logged in has not been kicked: it is not logged in.
        reason = loginState == 1 && address == kickedHolder ? QStringLiteral("KICKED") : QStringLiteral("NOT_LOGIN");
    }
    return reason.isEmpty() ? QString() : makeResultJson(reason, false);
}

void ZirAgent::setSessionKey(const QString &key)
{
    QMutexLocker locker(&sessionMutex);
    sessionKey = key;
}

bool ZirAgent::login(const QString &key, const QString &peer)
{
    const QString peerAddress = peerText(peer);
    QMutexLocker locker(&sessionMutex);
    // No key set means nobody can log in, not that any empty key fits.
    if (!sessionKey.isEmpty() && key == sessionKey) {
        agentLog(QStringLiteral("IP ") + peerAddress + QStringLiteral(" login is ok!"));
        // A right key takes the login over from whoever holds it, and clears the kicked mark.
        loginState = 2;
        loginHolder = peerAddress;
        kickedHolder.clear();
        return true;
    }
    // A wrong key from the current holder ends its login; from anyone else it changes nothing.
    if (loginHolder == peerAddress) {
        agentLog(QStringLiteral("IP ") + peerAddress + QStringLiteral(" logout!"));
        loginState = 0;
        loginHolder.clear();
    }
    agentLog(QStringLiteral("IP ") + peerAddress + QStringLiteral(" login is failed!"));
    return false;
}

void ZirAgent::endRemoteLogin()
{
    QMutexLocker locker(&sessionMutex);
    if (loginState != 2)
        return;
    agentLog(QStringLiteral("IP ") + loginHolder + QStringLiteral(" logout!"));
    loginState = 0;
    loginHolder.clear();
}

bool ZirAgent::checkCurrentSession(const QString &session)
{
    QMutexLocker locker(&sessionMutex);
    const QDateTime current = now();
    if (!lastWebRequestTime.isValid())
        lastWebRequestTime = current;
    const qint64 age = lastWebRequestTime.secsTo(current);
    const QString timeFormat = QStringLiteral("MM-dd HH:mm:ss");
    // The session id is what lets a page act: never written out.
    agentLog(QStringLiteral("current session:") + SecretMask::mask(webSession) + QStringLiteral(" connected time:")
             + lastWebRequestTime.toString(timeFormat) + QStringLiteral(" current time:")
             + current.toString(timeFormat));
    // With another session stored, a takeover needs its last request or its last live poll to be
    // over 10 seconds old: an owner that polled 4 seconds ago keeps it, one that polled 12 seconds
    // ago loses it. A refusal returns before any time is updated, so a rejected page does not
    // prolong the owner's hold.
    if (!webSession.isEmpty() && webSession != session && age <= 10) {
        // Only an owner that still polls holds its session off others.
        if (lastLivePollTime.isValid() && lastLivePollTime.secsTo(current) <= 10)
            return false;
        agentLog(QStringLiteral("page session taken over from one that no longer polls"));
    }
    // The same session calling again renews lastWebRequestTime but not this;
    // refreshWebRequestTime() is what keeps it fresh.
    if (webSession != session)
        lastLivePollTime = current;
    webSession = session;
    lastWebRequestTime = current;
    if (loginState == 0 || loginState == 2) {
        agentLog(QStringLiteral("ZoltPTZ is kicked!"));
        // Remembered so that accessRefusal() answers KICKED to that address and NOT_LOGIN to other
        // remote ones.
        if (loginState == 2)
            kickedHolder = loginHolder;
        loginState = 1;
        loginHolder.clear();
    }
    return true;
}

bool ZirAgent::checkCurrentSession(const QString &session, const QHostAddress &peer)
{
    {
        // A page asks every few seconds; a caller far above that gets no
        // turn (and no log line) until its window ends.
        constexpr int kWindowSeconds = 10;
        constexpr int kChecksPerWindow = 20;
        const QDateTime current = now();
        QMutexLocker locker(&sessionMutex);
        QPair<QDateTime, int> &window = sessionChecks[peerText(peer)];
        // A new caller, a full 10 seconds, or a clock set back starts a fresh count. Call 20
        // within a window passes and call 21 is refused; at second 10 counting restarts at 1.
        if (!window.first.isValid() || window.first.secsTo(current) >= kWindowSeconds
            || window.first.secsTo(current) < 0)
            window = qMakePair(current, 0);
        if (++window.second > kChecksPerWindow) {
            // Logs the 21st call only, so a flood leaves one line per window.
            if (window.second == kChecksPerWindow + 1)
                agentLog(QStringLiteral("IP ") + peerText(peer) + QStringLiteral(" checks its session too often"));
            return false;
        }
        // Old windows go, so the table stays as small as the set of recent callers.
        for (auto it = sessionChecks.begin(); it != sessionChecks.end();) {
            if (it.value().first.secsTo(current) >= kWindowSeconds && it.key() != peerText(peer))
                it = sessionChecks.erase(it);
            else
                ++it;
        }
    }
    // The lock of the block above is released by now, as this part and the plain check each take
    // it again.
    if (!peer.isLoopback()) {
        const QString address = peerText(peer);
        QMutexLocker locker(&sessionMutex);
        if (loginState != 2 || loginHolder != address) {
            agentLog(QStringLiteral("IP ") + address + QStringLiteral(" may not hold the page session"));
            return false;
        }
    }
    return checkCurrentSession(session);
}

void ZirAgent::refreshWebRequestTime()
{
    const QDateTime current = now();
    QMutexLocker locker(&sessionMutex);
    // Both times move together here, which is what checkCurrentSession() takes as a polling owner.
    lastWebRequestTime = current;
    lastLivePollTime = current;
}

int ZirAgent::getLoginState() const
{
    QMutexLocker locker(&sessionMutex);
    return loginState;
}

QString ZirAgent::getLoginHolder() const
{
    QMutexLocker locker(&sessionMutex);
    return loginHolder;
}

QString ZirAgent::timeText() const
{
    bool ownClock = false;
    {
        QMutexLocker locker(&clockMutex);
        ownClock = bool(clock);
    }
    // Without a test clock: the cached zone, not a zone look-up per reply.
    return ownClock ? now().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                    : QString::fromLatin1(LocalClock::compactStamp(LocalClock::now()));
}

QString ZirAgent::makeResultJson(const QString &reason, bool result,
                                 const QString &key1, const QJsonValue &value1,
                                 const QString &key2, const QJsonValue &value2,
                                 const QString &key3, const QJsonValue &value3,
                                 const QString &key4, const QJsonValue &value4,
                                 const QString &key5, const QJsonValue &value5) const
{
    QJsonObject object;
    object.insert(QStringLiteral("Key"), timeText());
    object.insert(QStringLiteral("Reason"), reason);
    object.insert(QStringLiteral("Result"), result);
    const std::pair<const QString *, const QJsonValue *> extras[] = {
        {&key1, &value1}, {&key2, &value2}, {&key3, &value3}, {&key4, &value4}, {&key5, &value5}};
    // Unused pairs have an empty key and are skipped; an extra named Key, Reason or Result would
    // replace the field above.
    for (const auto &extra : extras) {
        if (!extra.first->isEmpty())
            object.insert(*extra.first, *extra.second);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString ZirAgent::getBusyReply() const
{
    {
        QMutexLocker locker(&stateMutex);
        if (!busy)
            return QString();
    }
    return makeResultJson(QStringLiteral("UPDATING"), false);
}

QString ZirAgent::localIpInfoFrom(const QList<InterfaceEntry> &interfaces)
{
    QString text;
    int count = 0;
    for (const InterfaceEntry &entry : interfaces) {
        if (!entry.up || entry.loopback)
            continue;
        for (const QHostAddress &address : entry.addresses) {
            if (entry.hardwareAddress == QLatin1String("00:00:00:00:00:00"))
                continue;
            const QString addressText = address.toString();
            if (!addressText.contains(QLatin1Char('.')) || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (address == QHostAddress(QHostAddress::LocalHost) || addressText.contains(QLatin1String("169.254.")))
                continue;
            if (count > 0)
                text += QStringLiteral(", ");
            text += addressText;
            ++count;
        }
    }
    return text;
}

QString ZirAgent::getLocalIpInfo() const
{
    QList<InterfaceEntry> entries;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        InterfaceEntry entry;
        entry.up = networkInterface.flags().testFlag(QNetworkInterface::IsUp);
        entry.loopback = networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack);
        entry.hardwareAddress = networkInterface.hardwareAddress();
        const QList<QNetworkAddressEntry> addressEntries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &addressEntry : addressEntries)
            entry.addresses.append(addressEntry.ip());
        entries.append(entry);
    }
    return localIpInfoFrom(entries);
}

void ZirAgent::setCurrentUvcId(const QString &uvcId)
{
    {
        QMutexLocker locker(&stateMutex);
        // receiveStreamFromManager() puts this id on kind 0 frames from the next one on.
        currentUvcId = uvcId;
    }
    agentLog(QStringLiteral("current UvcId (changed by API set):") + uvcId);
}

QString ZirAgent::getCurrentUvcId() const
{
    QMutexLocker locker(&stateMutex);
    return currentUvcId;
}
