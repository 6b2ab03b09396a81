// The stream back end: the virtual camera fed from RTSP addresses, the smart
// director over several cameras, the smart-gallery video and layout, and the
// stream layout list of the hub's channels.

#include "LogCategories.h"
#include "UiCamera.h"

#include "GLWidget.h"
#include "HubFrameCallbacks.h"
#include "IfCamera.h"
#include "IfRemoteStream.h"
#include "IfStream.h"
#include "IfStreamWide.h"
#include "ModelTraits.h"
#include "SecretMask.h"
#include "SmartDirectorSource.h"
#include "UVCZir.h"
#include "zoltQUIC.h"

#include <QDebug>

#include <algorithm>
#include <memory>

namespace {

// The limit holds per channel type, not for the whole list, and it also bounds the loops over the
// remote channel slots.
constexpr int kMaxChannels = 8;
// The id of the camera object that carries the virtual stream and the smart director. Per-camera
// calls pass a position in the device list instead.
constexpr int kDefaultCamera = 255;

void logStopVirtualSpeaker()
{
    qCDebug(lcHub) << "zoltQuic : WebUI : stop virtual speaker !";
}

} // namespace

// Returns the new channel's id, which is the number of entries of its type before the append, or
// -1 when the type is full. The id is not the position in the list: with types 0, 1, 0 already
// there, a new channel of type 1 gets id 1 but sits at position 3.
int UiCamera::setupStreamLayout(int channelType, int userValue)
{
    const int n = int(std::count_if(channels.cbegin(), channels.cend(),
                                    [channelType](const StreamChannel &c) { return c.type == channelType; }));
    // Eight slots per type; every failed virtual-stream start asks for one.
    if (n >= kMaxChannels) {
        qCWarning(lcHub) << "setupStreamLayout: no free channel of type" << channelType;
        return -1;
    }
    // A remote object already in the slot is reused as it is, so userValue matters only when a new
    // one is made.
    if (channelType != 0 && !remoteStreams[n]) {
        auto *remote = new IfRemoteStream(videoCallback, n, userValue);
        remoteStreams[n] = remote;
        // The reconnection slot is the hub's; connected by name where it exists.
        if (metaObject()->indexOfSlot("onProcessEOF(int)") >= 0)
            connect(remote, SIGNAL(notifyEOF(int)), this, SLOT(onProcessEOF(int)));
    }
    StreamChannel entry;
    entry.type = channelType;
    if (channelType == 0 && !streams[n]) {
        // A camera channel opens the camera at its own position in the
        // preview's device list.
        const QList<UVCZirDeviceInfo> list = defaultStream ? defaultStream->getDeviceList() : QList<UVCZirDeviceInfo>();
        // The last argument is the position the entry is about to take in the list, so it must be
        // read before the append below. It differs from n as soon as channels of another type
        // exist.
        auto *stream = new IfStream(videoCallback, n, channels.size());
        streams[n] = stream;
        if (n < list.size()) {
            const UVCZirDeviceInfo &device = list.at(n);
            qCDebug(lcHub).noquote() << "UVC_ZIR" << device.uniqueId << device.name;
            stream->setDevice(device.uniqueId, n, channels.size());
            // The serial number can only be asked for after setDevice has chosen the camera. Only
            // a camera that gave one gets its cameraIndex set here, and removeStreamChannels finds
            // the stream to drop through that index.
            entry.serial = stream->getCurrentSerialNumber();
            if (!entry.serial.isEmpty())
                entry.cameraIndex = n;
        }
    }
    channels.append(entry);
    return n;
}

// Removes the channels of one type, or of all types for -1. The survivors are collected apart and
// replace the list at the end, so the walk never changes the list it reads.
void UiCamera::removeStreamChannels(int channelType)
{
    // A channel's id is its position among the entries of its type in the
    // list as it stood before this walk.
    int ids[2] = {0, 0};
    QList<StreamChannel> kept;
    for (const StreamChannel &c : qAsConst(channels)) {
        const int kind = c.type == 0 ? 0 : 1;
        // Counted for the kept entries too, since the id must match the slot that
        // setupStreamLayout filled. In a list of types 1, 0, 1 the last entry has id 1.
        const int id = ids[kind]++;
        if (channelType != -1 && c.type != channelType) {
            kept << c;
            continue;
        }
        if (kind == 0 && c.cameraIndex >= 0 && c.cameraIndex < kMaxChannels && streams[c.cameraIndex]) {
            dropStream(c.cameraIndex);
        } else if (kind == 1 && id < kMaxChannels && remoteStreams[id]) {
            // The slot is emptied before closeStream runs, so code that looks there meanwhile
            // finds no half-closed stream. The object is deleted at the end of this block.
            std::unique_ptr<IfRemoteStream> remote(remoteStreams[id]);
            remoteStreams[id] = nullptr;
            remoteChecks[id] = kNotChecked;
            remote->closeStream();
        }
    }
    channels = kept;
}

// Switching off stops the default camera's virtual stream; switching on from the configuration
// only records the flag; any other start checks every remote channel with an address again. The
// return value is the result of the last channel checked: if channel 0 gives 0 and channel 1 gives
// -5, it is -5 although a stream runs.
int UiCamera::restartVirtualStream(bool rtspOn, bool fromConfig)
{
    virtualStreamOn = rtspOn;
    const UVCZirPtr master = getUVCZirInstance(kDefaultCamera);
    if (!rtspOn) {
        // The calls go to the one default camera object, but only while a remote channel exists.
        // Without any, that object is left untouched.
        for (IfRemoteStream *remote : remoteStreams) {
            if (!remote || !master)
                continue;
            master->stopVirtualStream();
            master->setSmartDirectorSources({});
            master->setSmartDirectorLayout(0);
            master->setSmartDirectorEnable(false);
        }
        return 0;
    }
    if (fromConfig)
        return 0;
    int r = 0;
    bool streaming = false;
    for (int i = 0; i < kMaxChannels; ++i) {
        // Set for every slot, including those skipped below for want of a stream or an address.
        reconnectBudgets[i] = -1;
        if (!remoteStreams[i] || streamUrls[i].isEmpty())
            continue;
        r = remoteStreams[i]->checkStream(streamUrls[i]);
        remoteChecks[i] = r;
        qCDebug(lcHub).noquote() << "restartVirtualStream check" << SecretMask::maskAddressCredentials(streamUrls[i])
                                 << r;
        if (r == 0 && master) {
            master->setSmartDirectorEnable(true);
            master->setSmartDirectorLayout(0);
            master->setSmartDirectorSources({streamUrls[i]});
            master->startVirtualStream();
        }
        streaming = streaming || r == 0;
    }
    // A source that refused (a wrong password, no camera there) streams
    // nothing: the mode is the camera's own picture unless another runs.
    virtualStreamOn = streaming;
    return r;
}

// The passes must stay in this order. If channel 0 failed its check and channel 2 already has the
// address, the answer is 2; taking the failed channel first would give one address two channels.
// When all eight are in use the -1 of setupStreamLayout is passed on.
int UiCamera::remoteChannelFor(const QString &address)
{
    // The channel of this address, or one whose check did not pass; a new
    // one only when every channel streams another address.
    for (int i = 0; i < kMaxChannels; ++i) {
        if (remoteStreams[i] && streamUrls[i] == address)
            return i;
    }
    for (int i = 0; i < kMaxChannels; ++i) {
        if (remoteStreams[i] && remoteChecks[i] != 0)
            return i;
    }
    return setupStreamLayout(1, 0);
}

// Only a non-empty address with enable set is a start; every other combination is a stop. A start
// returns 0, -1 when no channel is free, or the failed check's own result.
int UiCamera::startVirtaulStream(const QString &address, bool enable)
{
    if (!address.isEmpty() && enable) {
        if (cameraViewOn) {
            if (defaultStream)
                defaultStream->stopPreview();
            if (wideStream)
                wideStream->stop();
        }
        // Each source keeps its own address: a second one must not take the
        // first one's place.
        const int channel = remoteChannelFor(address);
        if (channel < 0) {
            videoRunning = false;
            noVideo = true;
            return -1;
        }
        // The address has to be stored first, because restartVirtualStream skips channels without
        // one.
        streamUrls[channel] = address;
        restartVirtualStream(true, false);
        // The result is taken from this channel's slot, as the return value of
        // restartVirtualStream may belong to a later channel.
        const int r = remoteChecks[channel];
        if (r != 0) {
            videoRunning = false;
            noVideo = true;
            return r;
        }
        connectWebVideo(true);
        videoRunning = true;
        noVideo = false;
        return 0;
    }
    // The speakerphone's stop text stops only its virtual speaker.
    if (!ModelTraits::streamsAsSpeakerphone(address)) {
        // The stop must come before the channels are removed: restartVirtualStream reaches the
        // default camera object only while a remote channel still exists.
        restartVirtualStream(false, false);
        removeStreamChannels(1);
        connectWebVideo(false);
        if (cameraViewOn) {
            if (defaultStream && defaultStream->startPreview(streamWidth, streamHeight) == -1) {
                videoRunning = false;
                noVideo = true;
            } else {
                videoRunning = true;
                noVideo = false;
            }
        }
        // An empty address names no single source, so after the video the virtual speaker is
        // stopped as well.
        if (!address.isEmpty())
            return 0;
    }
    logStopVirtualSpeaker();
    stopVirtualSpeaker();
    if (UVCZirPtr master = getUVCZirInstance(kDefaultCamera))
        master->stopAudioPlayThrough();
    return 0;
}

// Usable without a QUIC client: the signal and the pending flag are dealt with first, and only the
// client's own state depends on it.
void UiCamera::stopVirtualSpeaker()
{
    emit startWASAPI(false);
    quicStartPending = false;
    if (quicClient) {
        quicClient->setWebUIVDRunning(false);
        quicClient->setClientSenderStatus(false);
    }
}

// The address is remembered on a stop and on a failed start too. Without a client the start fails
// before any signal goes out.
int UiCamera::startVirtaulStream_K27(const QString &address, bool enable)
{
    speakerphoneAddress = address;
    if (address.isEmpty() || !enable) {
        stopVirtualSpeaker();
        logStopVirtualSpeaker();
        return 0;
    }
    if (!quicClient) {
        qCWarning(lcHub) << "startVirtaulStream_K27: no QUIC client for the virtual speaker";
        return -1;
    }
    qCDebug(lcHub) << "zoltQuic : emit startVirtualSpeaker()";
    qCDebug(lcHub) << "updatWebUiVDStus = true .";
    // Set before the signals, since directly connected slots run inside the emit and should find
    // the client already marked as running.
    quicClient->setWebUIVDRunning(true);
    emit startWASAPI(true);
    emit startVirtualSpeaker();
    return 0;
}

bool UiCamera::setSGVideoStream(bool on)
{
    if (on) {
        videoRunning = true;
        connectWebVideo(true);
    }
    return true;
}

bool UiCamera::setSGLayout(const QString &uvcId, const QString &mode)
{
    // The selector is stepped to the camera, which makes it the current one.
    const int index = cycleSelectorTo(uvcId);
    if (index < 0 || !camera)
        return false;
    // Text that is not a number converts to 0 and so gives 1; "2" gives 2. The value 0 is kept for
    // no gallery, and 1 and 2 choose head or human rectangles in onStartGetSmartGallary.
    sgMode = mode.trimmed().toInt() == 0 ? 1 : 2;
    if (UVCZirPtr zir = getUVCZirInstance(index))
        zir->reOpenHid(0);
    return camera->setOptionCmd(QStringLiteral("sys_sg_mode"), mode, false, false, index, 200) == 0;
}

int UiCamera::startSmartDirector(const QString &layout, const QStringList &sources, bool enable)
{
    qCDebug(lcHub).noquote() << "layout" << layout << "zirParam"
                             << SmartDirectorSource::withoutPasswords(sources).join(QLatin1Char(','))
                             << (enable ? "true" : "false");
    const int l = layout.trimmed().toInt();
    const UVCZirPtr master = getUVCZirInstance(kDefaultCamera);
    QList<SmartGalleryChannel> list;
    if (!enable) {
        smartDirectorRunning = false;
        sendNoFrameImage(0);
        connectWebVideo(false);
        if (master) {
            master->stopVirtualStream();
            master->stopMultiUVCStream();
            master->setSmartDirectorLayout(l);
            master->setSmartDirectorEnable(false);
        }
    } else {
        if (sources.isEmpty())
            return -1;
        // A running director is stopped completely before the new one is set up. The inner call
        // has enable false, so it cannot recurse further; it also disconnects the web video, which
        // is connected again below.
        if (smartDirectorRunning)
            startSmartDirector(layout, {}, false);
        if (master) {
            master->setSmartDirectorEnable(true);
            master->setSmartDirectorLayout(l);
        }
        QStringList addresses;
        for (const QString &entry : sources) {
            const SmartDirectorSource s = SmartDirectorSource::fromEntry(entry);
            addresses << s.address;
            list << SmartGalleryChannel{QStringLiteral("NONE"), s.key, QString()};
            if (s.isRtsp())
                qCDebug(lcHub).noquote() << "rtspUrl" << SecretMask::maskAddressCredentials(s.address);
        }
        videoRunning = true;
        connectWebVideo(true);
        // With 0 here onStartGetSmartGallary returns early, so no gallery rectangles are fetched
        // while the director runs.
        sgMode = 0;
        if (master) {
            master->setSmartDirectorSources(addresses);
            master->startVirtualStream();
            master->startMultiUVCStream(1920, 1080);
        }
        smartDirectorRunning = true;
    }
    // After a stop the list is empty, so the preview is handed no channels.
    if (GLWidget *preview = previewWidget())
        preview->setSmartGalleryChannels(l, list);
    return 0;
}
