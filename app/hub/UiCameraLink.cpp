// The hub's side of the microphone-to-camera link: preset recalls and talker
// moves asked for by the link engine, the settle check, link reloads.

#include "UiCamera.h"

#include "AudioRoadModels.h"
#include "DBTool.h"
#include "IfCamera.h"
#include "IfRemoteStream.h"
#include "LogCategories.h"
#include "PTZLink.h"
#include "PTZLinkHub.h"
#include "UiCMSManager.h"
#include "ZirAgent.h"
#include "zoltQUIC.h"

#include <QPointer>

namespace {

// The engine's questions, answered by the hub's own reads.
class HubLinkQueries : public PTZLinkHub
{
public:
    // The hub creates this object in createLink and keeps it in linkQueries, so the pointer back
    // to the hub is held without ownership.
    explicit HubLinkQueries(UiCamera *hub) : hub(hub) {}
    int getFramingState(const QString &id) const override { return hub->getFramingState(id); }
    int getTrackingSpeedLevel(const QString &id) const override { return hub->getTrackingSpeedLevel(id); }
    bool getVideoUsed(const QString &id) const override { return hub->getVideoUsed(id) != 0; }
    QString getDeviceType(const QString &id) const override { return ZirAgent::instance()->getDeviceType(id); }
    QString getFwVersion(const QString &id) const override { return ZirAgent::instance()->getFwVersion(id); }

private:
    UiCamera *hub;
};

// The executor's link commands, carried out by the engine.
class HubLinkCommands : public LinkEngineCommands
{
public:
    explicit HubLinkCommands(PTZLink *engine) : engine(engine) {}
    void resetLinks(const QString &id) override { engine->resetLinks(id); }
    bool getMicrophoneConnectState(const QString &ip, const QString &model) const override
    {
        return engine->getMicrophoneConnectState(ip, model);
    }
    QVector<qint64> getMicrophoneVoiceDirection(const QString &ip, const QString &model) const override
    {
        return engine->getMicrophoneVoiceDirection(ip, model);
    }
    QStringList getMicrophoneChannelInfo(const QString &ip) const override
    {
        return engine->getMicrophoneChannelInfo(ip);
    }
    void getLastTalkerPosition(int *x, int *y, int *z) const override
    {
        // The engine answers with one point; it is spread over the three out parameters, which
        // must not be null.
        const MicPoint p = engine->getLastTalkerPosition();
        *x = p.x;
        *y = p.y;
        *z = p.z;
    }
    void setCameraCalibrating(const QString &state) override { engine->setCameraCalibrating(state); }
    void setDiffTalkerThreshold(int a, int b, int c, int origPan, const QString &sn) override
    {
        engine->setDiffTalkerThreshold(a, b, c, origPan, sn);
    }

private:
    QPointer<PTZLink> engine;
};

constexpr int kPtzCheckMs = 500;
// The state onGoPTZCheck waits for; any other value counts as still moving.
constexpr int kNotMoving = 3;
// With kReconnectMs this allows 30 retries 10 seconds apart, so about 300 seconds of trying plus
// the time the opens take.
constexpr int kReconnectTries = 30;
constexpr int kReconnectMs = 10000;
constexpr int kRemoteSlots = 8;

} // namespace

// Joins hub and engine through two adapters: linkQueries answers the engine's questions,
// linkCommands carries commands to the engine. The engine and the CMS manager receive raw
// pointers, so both adapters have to live as long as those may use them. The engine must be
// fetched first, since linkCommands is built on it.
void UiCamera::createLink()
{
    dbTool = DBTool::instance();
    ptzLink = PTZLink::instance(this);
    linkQueries = std::make_unique<HubLinkQueries>(this);
    ptzLink->setHub(linkQueries.get());
    linkCommands = std::make_unique<HubLinkCommands>(ptzLink);
    if (cmsManager)
        cmsManager->setLinkEngine(linkCommands.get());
    goPtzCheckTimer.setInterval(kPtzCheckMs);
    // onProcessEOF asks for its retries through this function instead of a timer of its own.
    // Passing the hub as the timer's context drops a pending retry when the hub is destroyed.
    reconnectScheduler = [this](int ms, std::function<void()> retry) { QTimer::singleShot(ms, this, retry); };
}

void UiCamera::onPTZLinkTriggerGoPreset(int Preset, QString UVCID)
{
    if (UVCID.isEmpty()) {
        // The hub's current camera.
        runPresetCommand(currentCamera.serialNumber, Preset, 1);
        return;
    }
    // Preset 0 for a named camera announces -1 for pan, tilt and zoom, where onPTZLinkTriggerGoPTZ
    // announces a real position. The branch for the current camera above sends no such notice.
    if (Preset == 0)
        emit setPTZNotify(-1.0f, -1.0f, -1.0f);
    runPresetCommand(UVCID, Preset, 1);
}

// Announces and remembers the talker's position, then takes one of three ways: no move when just
// the camera changed, a move followed at once by onSetBestChannelByHalo, or a move after which
// onGoPTZCheck makes that call once the camera rests.
void UiCamera::onPTZLinkTriggerGoPTZ(int Pan, int Tilt, int Zoom, QString UVCID, QString SpeakingUVCID, int GroupView,
                                     bool CameraTargetChanged, int SDM2Mode, bool CameraChanged)
{
    Q_UNUSED(SDM2Mode)
    qCDebug(lcHub) << "onPTZLinkTriggerGoPTZ Pan : " << Pan << " Tilt : " << Tilt << "Zoom : " << Zoom
                   << "   UVCID : " << UVCID << "   SpeakingUVCID : " << SpeakingUVCID
                   << "   CameraTargetChanged : " << CameraTargetChanged << "   CameraChanged : " << CameraChanged
                   << "   GroupView : " << GroupView;
    emit setPTZNotify(float(Pan), float(Tilt), float(Zoom));
    // Stored before anything below runs, because onSetBestChannelByHalo and onGoPTZCheck both read
    // the camera from this member.
    speakingUVCID = SpeakingUVCID;
    lastTalkerPan = Pan;
    lastTalkerTilt = Tilt;
    lastTalkerZoom = Zoom;
    // The target is unchanged, so no move is sent. The timer is stopped first, or a check left
    // from an earlier move could call onSetBestChannelByHalo again.
    if (CameraChanged && !CameraTargetChanged) {
        goPtzCheckTimer.stop();
        onSetBestChannelByHalo();
        return;
    }
    if (!setPtzRatio(UVCID, Pan, Tilt, Zoom, GroupView)) {
        // The position reads "<id>,pan,tilt,zoom": the zoom is the fourth field.
        const QStringList fields = getPtzValue(UVCID).split(QLatin1Char(','));
        // "A1,10,5,100" splits into four fields. Fewer means there is no zoom to keep, so the move
        // is dropped and the settle check is left as it was.
        if (fields.size() < 4)
            return;
        // The fallback takes two steps: pan and tilt are moved with the zoom the camera already
        // has, then the wanted zoom is sent as the ptz_z_ratio option.
        setPtzValue(UVCID, Pan, Tilt, fields.at(3).toInt());
        setCameraOption(UVCID, QStringLiteral("HIDVO"), QStringLiteral("ptz_z_ratio"), QString::number(Zoom),
                        QString());
    }
    if (CameraTargetChanged && CameraChanged) {
        // Starting a timer that already runs begins its 500 ms again, so a newer move is not
        // judged on the older one's time.
        goPtzCheckTimer.start(kPtzCheckMs);
    } else {
        goPtzCheckTimer.stop();
        onSetBestChannelByHalo();
    }
}

void UiCamera::onGoPTZCheck()
{
    const int i = findCameraIndex(speakingUVCID);
    int state = 0;
    // An unknown camera or a failed read leaves state 0, which counts as moving, so the timer is
    // left running.
    if (i < 0 || !camera || camera->getPTZState(&state, i) != 0)
        state = 0;
    if (state != kNotMoving) {
        qCDebug(lcHub).noquote() << "PTZ Check " + speakingUVCID + " Moving";
        return;
    }
    qCDebug(lcHub).noquote() << "PTZ Check " + speakingUVCID + " Not Moving";
    onSetBestChannelByHalo();
    goPtzCheckTimer.stop();
}

void UiCamera::onSetBestChannelByHalo()
{
    if (speakingUVCID.isEmpty())
        return;
    qCDebug(lcHub).noquote() << "SetBestChannelByHalo UVCID : " + speakingUVCID;
    for (int i = 0; i < deviceList.size(); ++i) {
        if (deviceList.at(i).serialNumber == speakingUVCID) {
            qCDebug(lcHub).noquote() << "SetBestChannelByHalo ChannelID : " << i;
            break;
        }
    }
}

// Gathers the links of all listed devices and hands them to the engine in a single update. Does
// nothing before createLink has set the engine and the database tool.
void UiCamera::onReloadPTZLink(QString unused)
{
    Q_UNUSED(unused)
    if (!ptzLink || !dbTool)
        return;
    QList<Link> links;
    // The readers walk the device list themselves.
    const QList<UVCZirDeviceInfo> records = deviceList;
    for (const UVCZirDeviceInfo &record : records) {
        // These devices contribute what readMicLinkSettings returns, even if that is nothing;
        // there is no fallback to the database for them.
        if (AudioRoadModels::givesMicLinkRecord(record.name)) {
            links << readMicLinkSettings(record.serialNumber);
            continue;
        }
        QList<Link> own;
        if (AudioRoadModels::keepsLinkSettings(record.name))
            own = readPtzLinkSettings(record.serialNumber);
        // Settings read from the device win over the database, which is asked when the device
        // keeps none or returned an empty list.
        links += own.isEmpty() ? dbTool->DBGetLinks(record.serialNumber) : own;
    }
    ptzLink->UpdatePTZLink(links);
}

// The slot takes ownership of the stream: a different stream that was there is deleted. Setting
// the same stream again just renews its address and ends any retry count. A null stream empties
// the slot.
void UiCamera::setRemoteChannel(int slot, IfRemoteStream *stream, const QString &url)
{
    if (slot < 0 || slot >= kRemoteSlots)
        return;
    if (remoteStreams[slot] != stream)
        delete remoteStreams[slot];
    remoteStreams[slot] = stream;
    streamUrls[slot] = url;
    reconnectBudgets[slot] = -1;
    // The unique connection matters when the same stream is set again; a second connection would
    // run onProcessEOF twice for one end of stream.
    if (stream)
        connect(stream, &IfRemoteStream::notifyEOF, this, &UiCamera::onProcessEOF, Qt::UniqueConnection);
}

IfRemoteStream *UiCamera::remoteChannel(int slot) const
{
    return slot >= 0 && slot < kRemoteSlots ? remoteStreams[slot] : nullptr;
}

int UiCamera::reconnectBudget(int slot) const
{
    // -1 stands both for a slot out of range and for a slot with no retry series running.
    return slot >= 0 && slot < kRemoteSlots ? reconnectBudgets[slot] : -1;
}

// Closes and reopens a stream that ended, and on failure schedules itself again until the budget
// is spent. The slot is checked on each run because it may have been emptied while a retry was
// waiting.
void UiCamera::onProcessEOF(int streamId)
{
    if (streamId < 0 || streamId >= kRemoteSlots || !remoteStreams[streamId])
        return;
    IfRemoteStream *stream = remoteStreams[streamId];
    // A reference, so the changes below land in the array and are there for the next retry.
    int &budget = reconnectBudgets[streamId];
    stream->closeStream();
    // FFmpeg's open answers a negative error code, not only -1.
    if (stream->openStream(streamUrls[streamId]) != 0) {
        // -1 means no series is running, so the first failure starts one: 30, cut to 29 as the
        // first retry is scheduled. The thirtieth retry is scheduled at 0, and if that one fails
        // nothing more is scheduled.
        if (budget < 0)
            budget = kReconnectTries;
        if (budget > 0) {
            --budget;
            reconnectScheduler(kReconnectMs, [this, streamId] { onProcessEOF(streamId); });
        }
    } else {
        stream->start(QThread::InheritPriority);
        // No series runs now: a stream that drops again later gets its full
        // budget instead of meeting a spent one.
        budget = -1;
        qCDebug(lcHub) << "onProcessEOF start";
    }
    // The QUIC state is reset after each attempt, whether the stream opened or not.
    quicStartPending = false;
    if (quicClient) {
        quicClient->setWebUIVDRunning(false);
        quicClient->setClientSenderStatus(false);
    }
    qCDebug(lcHub) << "onProcessEOF reConnectRTSPCount" << budget;
}
