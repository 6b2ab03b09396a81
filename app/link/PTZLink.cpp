/*
 * Turns the microphones' channel reports into preset recalls and passes on the aim worked out for
 * talker positions. Sound starts go into soundStart, one row per entry of linkList, and a 500 ms
 * tick picks the channel that has sounded longest and emits its preset, or the current steering
 * target for a HALO80. The trigger state remembers what the tick chose, so that the matching sound
 * end can start the countdown back to preset 0. Rows and trigger state both go by position in
 * linkList, so they are tied to its order, and hasRow() guards the row access.
 */
#include "PTZLink.h"

#include "BigData.h"
#include "CameraConnectionManager.h"
#include "DBTool.h"
#include "LogCategories.h"
#include "MicrophoneModels.h"
#include "MicrophoneConnectionManager.h"
#include "PTZLinkHub.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kHalo80 = MicrophoneModels::halo80Name();
const QString kUsb = QStringLiteral("USB");
const QString kSet = QStringLiteral("Set");
const QString kChannel = QStringLiteral("Channel");
constexpr int kLockTickMs = 500;

// Double to int without undefined behaviour: saturates, NaN gives 0.
int saturatingInt(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // The cast drops the fraction towards zero: 12.9 gives 12 and -12.9 gives -12.
    return int(value);
}

} // namespace

// The timers are children of the engine and go with it. The hub stays null when the parent is not
// a PTZLinkHub, so its users test it first.
PTZLink::PTZLink(QObject *parent, DBTool *store, Clock clock)
    : QObject(parent), hub(dynamic_cast<PTZLinkHub *>(parent)), usage(BigData::existing()),
      store(store ? store : DBTool::instance()), lockTimer(new QTimer(this)), goPreset0Timer(new QTimer(this)),
      halo80GoPreset0Timer(new QTimer(this)), resetTimer(new QTimer(this)),
      clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    qRegisterMetaType<Link>();
    qRegisterMetaType<QList<Link>>();
    connect(lockTimer, &QTimer::timeout, this, &PTZLink::onCheckLockGoPreset);
    // The tick runs from the start, before there are links; onCheckLockGoPreset() returns at once
    // while soundStart is empty.
    lockTimer->start(kLockTickMs);
    // Single shot, so one silence gives one return or reset; calling start() on a running timer
    // begins its wait again.
    for (QTimer *timer : {goPreset0Timer, halo80GoPreset0Timer, resetTimer})
        timer->setSingleShot(true);
    connect(goPreset0Timer, &QTimer::timeout, this, &PTZLink::onGoPreset0);
    connect(halo80GoPreset0Timer, &QTimer::timeout, this, &PTZLink::onHALO80GoPreset0);
    connect(resetTimer, &QTimer::timeout, this, &PTZLink::onResetGoPTZ);
    clearTriggerState();
}

// The connections are built without a parent, so they are deleted here; QObject would not do it.
PTZLink::~PTZLink()
{
    qDeleteAll(microphoneConnections);
    qDeleteAll(cameraConnections);
}

// The parent counts only when an engine is built; a later call with another parent gets the
// existing engine.
PTZLink *PTZLink::instance(QObject *parent)
{
    // Made again should its parent have taken the first one down.
    static QPointer<PTZLink> link;
    if (!link)
        link = new PTZLink(parent);
    return link;
}

// Index 3 means 3000 ms in general but 0 for a HALO80, and an index outside the table also gives
// 0, so that sound qualifies on the first tick after its start.
int PTZLink::triggerDelayMs(const QString &model, int index)
{
    static const std::array<int, 6> other = {500, 1000, 2000, 3000, 4000, 5000};
    static const std::array<int, 6> halo80 = {0, 1000, 2000, 0, 0, 0};
    if (index < 0 || index >= int(other.size()))
        return 0;
    return model == kHalo80 ? halo80[index] : other[index];
}

// Makes steerTarget and lastSentTarget equal, which keeps the tick from sending anything for a
// HALO80 until computeTarget() stores a different aim. The voices are kept; callers that want them
// gone also call clearVoices().
void PTZLink::resetSteering()
{
    steerTarget = Target();
    lastSentTarget = Target();
    lastTalker = MicPoint();
    groupTarget = MicPoint();
    lastPeopleDistance = 0;
    lastPersonPixels = 0;
    firstCameraLast = MicPoint();
    secondCameraLast = MicPoint();
    lastGoPTZCameraSerial.clear();
}

// A stop time of 0 means that no stop is waiting to be taken into account by updateVoices().
void PTZLink::clearVoices()
{
    voiceHistory.clear();
    voiceStopTime = 0;
}

// Sizes the table from linkList, so it has to run after the list is replaced. Starts recorded so
// far are lost, and a channel still sounding waits for its next SoundStart.
void PTZLink::rebuildSoundStart()
{
    soundStart.clear();
    for (int i = 0; i < linkList.size(); ++i)
        soundStart << ChannelTimes(Link::kChannels, 0);
}

// -1 matches no link index and no channel number, so a sound end cannot start a return before the
// tick has chosen something.
void PTZLink::clearTriggerState()
{
    triggerState.clear();
    triggerState[kSet] = -1;
    triggerState[kChannel] = -1;
}

void PTZLink::connectMicrophone(MicrophoneConnectionManager *connection)
{
    connect(connection, &MicrophoneConnectionManager::TriggerGoPreset, this, &PTZLink::onTriggerGoPreset);
    connect(connection, &MicrophoneConnectionManager::TriggerGoPTZ, this, &PTZLink::onTriggerGoPTZ);
    connect(connection, &MicrophoneConnectionManager::VoiceStop, this, &PTZLink::onVoiceStop);
    connect(connection, &MicrophoneConnectionManager::ThreeDAudioTracking, this, &PTZLink::onThreeDAudioTracking);
}

void PTZLink::UpdatePTZLink(QList<Link> Links)
{
    resetSteering();
    if (Links.isEmpty()) {
        LoadMicrophones({});
        return;
    }
    LoadLinks(Links);
    rebuildSoundStart();
    for (const Link &link : linkList)
        qCDebug(lcLink) << "UpdatePTZLink : " << link.MicrophoneModel << " , Enable : " << link.LinkEnable;
    clearTriggerState();
    LoadMicrophones(linkList);
}

void PTZLink::LoadLinks(QList<Link> Links)
{
    linkList = Links;
}

// Deletes the present connections and builds new ones, so pointers handed out by microphones()
// earlier are dead after this call.
void PTZLink::LoadMicrophones(QList<Link> Links)
{
    qDeleteAll(microphoneConnections);
    microphoneConnections.clear();
    for (const Link &link : Links) {
        // Links that share an address and model share one connection, which takes DeviceIndex and
        // LinkEnable from the first of them. Its reports still reach each such link, because the
        // slots search linkList by address.
        const bool known = std::any_of(microphoneConnections.cbegin(), microphoneConnections.cend(),
                                       [&](MicrophoneConnectionManager *m) {
                                           return m->getIp() == link.MicrophoneIP
                                                  && m->getModel() == link.MicrophoneModel;
                                       });
        if (known)
            continue;
        auto *connection = new MicrophoneConnectionManager(link.MicrophoneIP, link.MicrophoneModel, link.DeviceIndex,
                                                           link.LinkEnable);
        microphoneConnections << connection;
        connectMicrophone(connection);
    }
}

// Only notes when a channel starts or stops; the recall itself waits for the tick. ChannelNumber
// counts from 1 and the row from 0, so channel 3 is stored at position 2.
void PTZLink::onTriggerGoPreset(QString MicrophoneIP, QString MicrophoneModel, int ChannelNumber, QString SoundStatus)
{
    if (ChannelNumber < 1 || ChannelNumber > Link::kChannels)
        return;
    for (int i = 0; i < linkList.size(); ++i) {
        const Link &link = linkList.at(i);
        if (link.MicrophoneIP != MicrophoneIP || link.MicrophoneModel != MicrophoneModel || link.LinkType != kUsb
            || !hasRow(i))
            continue;
        if (SoundStatus == QLatin1String("SoundStart")) {
            // A repeated SoundStart begins the count again, so the trigger delay is measured from
            // the latest one.
            soundStart[i][ChannelNumber - 1] = now();
        } else if (SoundStatus == QLatin1String("SoundEnd")) {
            soundStart[i][ChannelNumber - 1] = 0;
            // Only the end of the channel chosen last leads to a return. Other channels merely
            // lose their start time and drop out of the next tick.
            if (triggerState.value(kSet) == i && triggerState.value(kChannel) == ChannelNumber) {
                clearTriggerState();
                // A countdown already running keeps its time and its camera. The link's value is
                // in seconds, so 5 becomes 5000 ms, and 0 or less means no return.
                if (link.ReturnToPreset0Time > 0 && !goPreset0Timer->isActive()) {
                    returnCamera = link.CameraID;
                    goPreset0Timer->start(link.ReturnToPreset0Time * 1000);
                }
            }
        }
    }
}

// Chooses at most one link and channel per tick: the longest-running sound past its delay, unless
// a group-view HALO80 takes the turn.
void PTZLink::onCheckLockGoPreset()
{
    if (soundStart.isEmpty())
        return;
    const qint64 t = now();
    qint64 best = 0;
    int chosenLink = -1;
    int chosenChannel = -1;
    for (int i = 0; i < linkList.size(); ++i) {
        const Link &link = linkList.at(i);
        if (link.LinkEnable == 0)
            continue;
        // Group view needs no sounding channel. It replaces a candidate found earlier in the list
        // and ends the search; channel 0 merely stands for a valid choice.
        if (link.MicrophoneModel == kHalo80 && link.GroupView == 1) {
            chosenLink = i;
            chosenChannel = 0;
            break;
        }
        if (!hasRow(i))
            continue;
        const int threshold = triggerDelayMs(link.MicrophoneModel, link.PresetTriggerTime);
        for (int j = 0; j < Link::kChannels; ++j) {
            if (soundStart[i][j] == 0)
                continue;
            const qint64 elapsed = t - soundStart[i][j];
            // Both comparisons are strict. With a delay of 500, a sound begun at 10000 is not
            // chosen at 10500 but can be at 10501; of two sounds 1200 and 800 ms old the first
            // wins, and equal ages keep the one found first.
            if (elapsed > threshold && elapsed > best) {
                best = elapsed;
                chosenLink = i;
                chosenChannel = j;
            }
        }
    }
    if (chosenLink == -1 || chosenChannel == -1)
        return;
    // Set before the preset is looked at, so a channel without a preset also starts the return
    // when its sound ends. The channel is stored from 1 to compare with ChannelNumber.
    triggerState[kSet] = chosenLink;
    triggerState[kChannel] = chosenChannel + 1;
    const Link &link = linkList.at(chosenLink);
    const int preset = link.Presets[chosenChannel];
    if (link.MicrophoneModel != kHalo80) {
        // Presets are stored from 1, with 0 for none, and emitted from 0: a stored 3 goes out as
        // 2. The recall is repeated on each tick while the channel stays chosen.
        if (preset < 1)
            return;
        emit PTZLinkTriggerGoPreset(preset - 1, link.CameraID);
    } else {
        // Unlike presets, a target is sent once. An unchanged one leaves here, before the report
        // and before a pending return is stopped.
        if (steerTarget == lastSentTarget)
            return;
        lastSentTarget = steerTarget;
        // While the calibration state is "checking", the listeners are told group view whatever
        // the link says.
        const int groupView = calibratingState == QLatin1String("checking") ? 1 : link.GroupView;
        // The comparison above uses the fractions but whole numbers are sent, so a move from 12.2
        // to 12.7 emits 12 twice.
        emit PTZLinkTriggerGoPTZ(saturatingInt(steerTarget.pan), saturatingInt(steerTarget.tilt),
                                 saturatingInt(steerTarget.zoom), link.SelectedCamera, link.SelectedCamera, groupView,
                                 true, 1, false);
    }
    reportTrigger(link, chosenLink, chosenChannel, preset);
    // A new trigger cancels the pending return, which would otherwise pull the camera away from
    // the talker.
    if (goPreset0Timer->isActive())
        goPreset0Timer->stop();
}

// Does nothing without a collector. Set and channel are shown from 1 and the preset from 0, as
// emitted.
void PTZLink::reportTrigger(const Link &link, int chosenLink, int chosenChannel, int preset)
{
    BigData *collector = usage ? usage.data() : BigData::existing();
    if (!collector)
        return;
    const QString deviceType = hub ? hub->getDeviceType(link.CameraID) : QString();
    const QString firmware = hub ? hub->getFwVersion(link.CameraID) : QString();
    const QString label = QStringLiteral("set:%1, channel:%2, preset:%3, time:%4")
                              .arg(chosenLink + 1)
                              .arg(chosenChannel + 1)
                              .arg(preset - 1)
                              .arg(QDateTime::fromMSecsSinceEpoch(now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // Connected for this one emission. Without the disconnect below, each report would add a
    // connection and the collector would get the next event several times.
    const QMetaObject::Connection connection = connect(this, &PTZLink::sendCommand, collector, &BigData::receiveCommand);
    emit sendCommand(BigData::Program_UserProcessEvent, QStringLiteral("audio"), QStringLiteral("preset link trigger"),
                     deviceType, link.CameraID, firmware, label, -1);
    disconnect(connection);
}

void PTZLink::onGoPreset0()
{
    // The camera of the link that triggered, not whichever camera the hub
    // shows at the moment.
    emit PTZLinkTriggerGoPreset(0, returnCamera);
}

void PTZLink::onHALO80GoPreset0()
{
    QString camera;
    if (halo80ReturnFromReport) {
        camera = halo80ReturnCamera;
    } else {
        // With no report behind the timer, the last HALO80 in the list decides, since the loop
        // does not stop at the first.
        for (const Link &link : linkList)
            if (link.MicrophoneModel == kHalo80)
                camera = link.SelectedCamera;
    }
    // Worked out before the flag is cleared on the next line. It is false only for a report from
    // another model whose link names no camera.
    const bool ownCamera = !halo80ReturnFromReport || !camera.isEmpty() || halo80ReturnIsHalo80;
    halo80ReturnFromReport = false;
    // Without this, the next report from the same place would count as a small move and leave the
    // camera at preset 0.
    resetSteering();
    clearVoices();
    // A link without a camera of its own recalls nothing: an empty id would
    // move whichever camera the hub shows.
    if (ownCamera)
        emit PTZLinkTriggerGoPreset(0, camera);
}

// Runs once no report has restarted resetTimer for kResetMs. It emits nothing, so the camera stays
// where it is and only the memory of talkers and channels is dropped.
void PTZLink::onResetGoPTZ()
{
    qCDebug(lcLink) << "onResetGoPTZ";
    resetSteering();
    clearVoices();
    rebuildSoundStart();
}

// Changes the list in memory and not the store, so the next load from the store replaces the
// value. It applies to each HALO80 link, whichever microphone sent it.
void PTZLink::onThreeDAudioTracking(int Enable)
{
    for (Link &link : linkList)
        if (link.MicrophoneModel == kHalo80)
            link.LinkEnable = Enable;
}

void PTZLink::onVoiceStop()
{
    voiceStopTime = now();
}

void PTZLink::onAddNewLinkToDB(QString ID, QString CameraIP, QString CameraAccount, QString CameraPassword,
                               QString MicrophoneIP, QString DeviceName, QString DeviceType, QString LinkType,
                               int PresetTriggerTime, int ReturnToPreset0Time)
{
    const bool haveCamera = std::any_of(cameraConnections.cbegin(), cameraConnections.cend(),
                                        [&](CameraConnectionManager *c) { return c->GetCameraIP() == CameraIP; });
    if (!haveCamera) {
        auto *camera = new CameraConnectionManager(CameraIP, CameraAccount, CameraPassword, nullptr, cameraHttpPort,
                                                   cameraWebSocketPort);
        cameraConnections << camera;
        camera->LoginCamera();
    }
    // Matched by address alone, because the model is not known yet; the new connection gets an
    // empty one.
    const bool haveMicrophone =
        std::any_of(microphoneConnections.cbegin(), microphoneConnections.cend(),
                    [&](MicrophoneConnectionManager *m) { return m->getIp() == MicrophoneIP; });
    if (!haveMicrophone) {
        auto *connection = new MicrophoneConnectionManager(MicrophoneIP, QString(), 0, 0);
        microphoneConnections << connection;
        connectMicrophone(connection);
    }
    // Eight zeros mean no preset for any channel, so the tick recalls nothing for this link until
    // presets are set. The final 1 enables it.
    store->DBInsertLink(ID, QString(), DeviceName, DeviceType, LinkType, CameraIP, CameraAccount, CameraPassword,
                        MicrophoneIP, PresetTriggerTime, ReturnToPreset0Time, QList<int>{0, 0, 0, 0, 0, 0, 0, 0}, 1);
    LoadLinks(store->DBGetLinks(QString()));
}

void PTZLink::onUpdateLinkToDB(QString ID, QString DeviceName, QString DeviceType, QString LinkType, QString CameraIP,
                               QString CameraAccount, QString CameraPassword, QString MicrophoneIP,
                               int PresetTriggerTime, int ReturnToPreset0Time, QList<int> PresetsForChannel,
                               int Enable)
{
    store->DBUpdateLink(ID, QString(), DeviceName, DeviceType, LinkType, CameraIP, CameraAccount, CameraPassword,
                        MicrophoneIP, PresetTriggerTime, ReturnToPreset0Time, PresetsForChannel, Enable);
    LoadLinks(store->DBGetLinks(QString()));
    LoadMicrophones(linkList);
}

void PTZLink::onDeleteLinkFromDB(QString ID)
{
    store->DBDeleteLink(ID);
    LoadLinks(store->DBGetLinks(QString()));
    LoadMicrophones(linkList);
}

// Link positions may have shifted, so sound starts and trigger state are cleared rather than
// applied to the wrong link.
void PTZLink::onDatabaseModified(QString CameraID)
{
    LoadLinks(store->DBGetLinks(CameraID));
    rebuildSoundStart();
    clearTriggerState();
    LoadMicrophones(linkList);
}

void PTZLink::onGoPreset(int CameraIndex, int PresetIndex)
{
    if (CameraIndex >= 0 && CameraIndex < cameraConnections.size())
        cameraConnections.at(CameraIndex)->SetPreset(PresetIndex);
}

void PTZLink::resetLinks(QString CameraID)
{
    store->DBResetLink(CameraID);
}

bool PTZLink::getMicrophoneConnectState(QString ip, QString model) const
{
    for (MicrophoneConnectionManager *m : microphoneConnections)
        if (m->getIp() == ip && m->getModel() == model)
            return m->isConnected();
    return false;
}

// Gives, per channel, the time its sound began, or 0 when silent, from the first matching link. An
// unknown microphone gives a full row of zeros, so callers can index it either way.
PTZLink::ChannelTimes PTZLink::getMicrophoneVoiceDirection(QString ip, QString model) const
{
    for (int i = 0; i < linkList.size(); ++i) {
        if (linkList.at(i).MicrophoneIP == ip && linkList.at(i).MicrophoneModel == model)
            return hasRow(i) ? soundStart.at(i) : ChannelTimes(Link::kChannels, 0);
    }
    return ChannelTimes(Link::kChannels, 0);
}

QStringList PTZLink::getMicrophoneChannelInfo(QString ip) const
{
    for (MicrophoneConnectionManager *m : microphoneConnections)
        if (m->getIp() == ip)
            return m->channelInfo();
    return {};
}

// "true" also makes onTriggerGoPTZ() drop its reports. A return stopped here is not resumed
// afterwards; the next accepted report starts a new one.
void PTZLink::setCameraCalibrating(QString state)
{
    calibratingState = state;
    if (state == QLatin1String("true") && halo80GoPreset0Timer->isActive())
        halo80GoPreset0Timer->stop();
}

void PTZLink::setDiffTalkerThreshold(int a, int b, int c, int origPan, QString secondCameraSN)
{
    qCDebug(lcLink) << "(" << a << "," << b << "," << c << ")  SecondCamera SN : " << secondCameraSN
                    << " OrigPan : " << origPan;
    secondOffset = MicPoint{a, b, c};
    secondPanAlign = origPan;
    secondCameraSerial = secondCameraSN;
}
