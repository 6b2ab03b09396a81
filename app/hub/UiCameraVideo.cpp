// What the cameras stream: the web video of a camera, keystone correction
// and the smart gallery, and the 3-second fetch of the gallery rectangles.

#include "LogCategories.h"
#include "UiCamera.h"

#include "GLWidget.h"
#include "HubFrameCallbacks.h"
#include "IfCamera.h"
#include "IfStream.h"
#include "IfStreamWide.h"
#include "ModelTraits.h"
#include "UVCZir.h"
#include "UiCMSManager.h"
#include "UiMsgForm.h"

#include <QComboBox>
#include <QDebug>

#include <cstdio>

namespace {

// Checked next to the length of the device list, because the list may hold more cameras than there
// are stream slots.
constexpr int kMaxStreams = 8;
constexpr int kMaxWebWidth = 3840;
constexpr int kMaxWebHeight = 2160;

// The web size comes from the page: it sizes the conversion and JPEG
// buffers, and the encoder needs even sides.
bool validWebSize(int width, int height)
{
    // 1920 x 1080 passes; 1281 x 720 fails on the odd width, 4096 x 2160 on the upper limit, and 0
    // x 0 on the first test.
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= kMaxWebWidth
           && height <= kMaxWebHeight;
}

// The RTSP slots of a USB camera are empty and their forwarders keep no
// state: the virtual stream belongs to the default camera object.
void startRemoteVirtualStream()
{
    if (UVCZirPtr master = getUVCZirInstance(255))
        master->startVirtualStream();
}

void stopRemoteVirtualStream()
{
    if (UVCZirPtr master = getUVCZirInstance(255))
        master->stopVirtualStream();
}

void setNV12(int index, bool on)
{
    if (UVCZirPtr zir = getUVCZirInstance(index))
        zir->setNV12Mode(on);
}

} // namespace

QString UiCamera::defaultKeystoneVertices()
{
    // The corners run clockwise from the top left and form a 600 x 300 rectangle centred on
    // 960,540, the middle of the 1920 x 1080 keystone picture.
    return QStringLiteral("660,390;1260,390;1260,690;660,690;");
}

void UiCamera::connectWebVideo(bool on)
{
    if (!cmsManager)
        return;
    if (on) {
        // Starts may follow each other without a stop between them. A second connection would
        // deliver every frame twice, hence the flag.
        if (!webVideoConnected)
            webVideoConnection = connect(this, &UiCamera::sendVideoFrame, cmsManager, &UiCMSManager::onSendVideoFrame);
        webVideoConnected = true;
    } else {
        // Disconnects by the stored handle, so other connections of sendVideoFrame stay. A stop
        // before any start is harmless, as Qt ignores an empty handle.
        disconnect(webVideoConnection);
        webVideoConnected = false;
    }
}

// Stops are settled first, by mode: wide stream, keystone, gallery, then plain web video. A start
// finds the camera by serial number, settles the size, and only then touches the streams. It
// returns false for an unknown camera, a speakerphone, a refused size or a preview that did not
// start.
bool UiCamera::runVideo(const QString &zirId, int fps, bool start, int width, int height, int mode)
{
    // The virtual stream supplies the picture here, so the request counts as done and no camera is
    // touched.
    if (virtualStreamOn && !multiStreamOn)
        return true;

    if (!start) {
        // Mode 1 is the wide stream. Its stop leaves the web connection and the ordinary streams
        // as they are.
        if (mode == 1) {
            wideStreamOn = false;
            if (wideStream)
                wideStream->stop();
            return true;
        }
        // While keystone is open, the end of web video does not end the picture: the stream goes
        // back to the keystone feed at 1920 x 1080. This undoes what the start below changes for
        // keystone.
        if (kscMode != 0) {
            setNV12(currentStreamIndex, false);
            if (GLWidget *preview = previewWidget())
                preview->setKeystoneFeed(true);
            if (IfStream *stream = currentStreamIndex >= 0 && currentStreamIndex < kMaxStreams ? streams[currentStreamIndex] : nullptr) {
                stream->stopKSCStream();
                stream->stopPreview();
                stream->startKSCStream(1920, 1080);
            }
            return true;
        }
        // The gallery still uses the camera's stream, so it keeps running.
        if (sgMode != 0)
            return true;
        agentVideoOn = false;
        for (int i = 0; i < kMaxStreams && i < deviceList.size(); ++i) {
            if (deviceList.at(i).serialNumber != zirId || !streams[i])
                continue;
            // startVirtaulStream restarts the preview with these two values, so the web size must
            // not linger in them.
            streamWidth = 0;
            streamHeight = 0;
            streams[i]->stopPreview();
            sendNoFrameImage(i);
            // With the camera view open the local preview takes over again; only without it does
            // the video count as stopped.
            if (cameraViewOn)
                streams[i]->startPreview(0, 0, -1);
            else
                videoRunning = false;
        }
        if (msgForm)
            msgForm->hide();
        connectWebVideo(false);
        return true;
    }

    int index = -1;
    for (int i = 0; i < kMaxStreams && i < deviceList.size(); ++i) {
        if (deviceList.at(i).serialNumber == zirId) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    setCurrentCamera(index);
    if (ModelTraits::forName(currentDeviceName).isSpeakerphoneFamily())
        return false;

    if (mode != 1) {
        // Sizes of the modes first; then the size must be one the buffers
        // and the encoder can take.
        if (ModelTraits::forName(currentDeviceName).has(ModelTraits::WebVideo720) && width != 1080 && width != 1280) {
            width = 1280;
            height = 720;
        }
        // Comes after the model's rule and overrides it, so keystone and gallery use 1920 x 1080
        // on every model.
        if (kscMode != 0 || sgMode != 0) {
            width = 1920;
            height = 1080;
        }
        // Tested after the replacements, so a page may send 0 x 0 in keystone or gallery mode. It
        // is also tested before the web video is connected or a stream stopped, so a refused size
        // does not interrupt what runs.
        if (!validWebSize(width, height)) {
            qCWarning(lcHub) << "runVideo: refused web size" << width << height;
            return false;
        }
    }
    connectWebVideo(true);
    if (mode == 1) {
        wideStreamOn = true;
        if (wideStream)
            wideStream->start(index);
        return true;
    }
    agentVideoOn = true;
    streamFps = qMax(1, fps);

    if (IfStream *stream = streams[index]) {
        streamWidth = width;
        streamHeight = height;
        setNV12(index, true);
        if (kscMode != 0) {
            if (GLWidget *preview = previewWidget())
                preview->setKeystoneFeed(false);
            stream->stopKSCStream();
            stopRemoteVirtualStream();
        }
        if (!ModelTraits::forName(comboDevice->currentText()).has(ModelTraits::KeepsPreviewOnWebStart))
            stream->stopPreview();
        // Stored before startPreview, so that frames of the new preview do not meet the size of
        // the previous one.
        HubFrameState::instance().webWidth = width;
        HubFrameState::instance().webHeight = height;
        // The stream running until now may belong to another camera, and currentStreamIndex is
        // about to move away from it.
        if (currentStreamIndex >= 0 && currentStreamIndex < kMaxStreams && streams[currentStreamIndex])
            streams[currentStreamIndex]->stopPreview();
        if (stream->startPreview(width, height, index) < 0)
            return false;
        videoRunning = true;
        // Moved only after a successful start; the keystone stop and other later calls find the
        // running stream through it.
        currentStreamIndex = index;
    }
    if (cameraViewOn && msgForm && !msgForm->isHidden()) {
        msgForm->setMessage(tr("Remote access now!"));
        msgForm->resize(200, 30);
        msgForm->show();
    }
    sendNoFrameImage(index);
    return true;
}

// Enabling returns the id, the enabled flag and the corners; disabling, or an unknown camera,
// returns an empty string. The corners contain commas themselves, so only the first two commas
// part the fields: camera A with correction off and no stored corners gives
// "A,0,660,390;1260,390;1260,690;660,690;".
QString UiCamera::startKSC(const QString &zirId, bool enable)
{
    printf("[%s] enable: %d\n", "startKSC", int(enable));
    GLWidget *preview = previewWidget();
    if (enable) {
        const int index = findCameraIndex(zirId);
        if (index < 0 || !camera)
            return QString();
        if (UVCZirPtr zir = getUVCZirInstance(index)) {
            zir->reOpenHid(0);
            zir->setNV12Mode(false);
        }
        // The frame road makes it again at the keystone size.
        HubFrameState::instance().dropConversionBuffer();
        int enabled = 0;
        camera->getOptionCmd(QStringLiteral("sys_keystone_en"), &enabled, false, index);
        QString position;
        camera->getOptionStrCmd(QStringLiteral("sys_keystone_position"), &position, false, index);
        position = stripQuotesAndSpaces(position);
        if (position.isEmpty())
            position = defaultKeystoneVertices();
        // Both values mean that keystone is open, 1 with the camera's correction off and 2 with it
        // on. 0 is kept for closed, which is what runVideo tests.
        kscMode = enabled != 0 ? 2 : 1;
        keystoneVertices = position;
        readKSCVertices(position, true);
        if (currentStreamIndex >= 0 && currentStreamIndex < kMaxStreams && streams[currentStreamIndex])
            streams[currentStreamIndex]->stopKSCStream();
        if (index < kMaxStreams && streams[index] && streams[index]->startKSCStream(1920, 1080) >= 0) {
            videoRunning = true;
            currentStreamIndex = index;
            if (preview)
                preview->setKeystoneFeed(true);
        }
        return QStringLiteral("%1,%2,%3").arg(zirId).arg(enabled).arg(position);
    }

    // Closing works on the stream that is running, not on zirId, which serves only for the final
    // runVideo call.
    setNV12(currentStreamIndex, true);
    if (currentStreamIndex >= 0 && currentStreamIndex < kMaxStreams && streams[currentStreamIndex])
        streams[currentStreamIndex]->stopKSCStream();
    if (preview)
        preview->setKeystoneFeed(false);
    printf("[%s] enable: %d\n", "startKSCVideo", 0);
    stopRemoteVirtualStream();
    if (UVCZirPtr master = getUVCZirInstance(255))
        master->setVirtualStreamMode(0);
    virtualStreamVideo = false;
    if (preview)
        preview->setKeystoneVertices({}, false);
    // Must be cleared before runVideo, whose stop would otherwise take the keystone branch and
    // start the keystone stream again.
    kscMode = 0;
    runVideo(zirId, 0, false, 0, 0, 0);
    return QString();
}

QString UiCamera::startSG(const QString &zirId, bool enable)
{
    GLWidget *preview = previewWidget();
    if (enable) {
        QList<SmartGalleryChannel> list;
        for (int j = 0; j < channels.size(); ++j) {
            const StreamChannel &c = channels.at(j);
            if (c.type == 0) {
                const int i = findCameraIndex(c.serial);
                // Numbered by position in the whole channel list: camera, remote, camera gives
                // UVC0, Remote1, UVC2. onStartGetSmartGallary uses the same numbers for its
                // rectangles.
                list << SmartGalleryChannel{QStringLiteral("UVC%1").arg(j), c.serial,
                                            i >= 0 ? deviceList.at(i).uniqueId : QString()};
            } else {
                list << SmartGalleryChannel{QStringLiteral("Remote%1").arg(j), QString(), QString()};
            }
        }
        const int index = findCameraIndex(zirId);
        if (index < 0 || !camera)
            return QString();
        if (UVCZirPtr zir = getUVCZirInstance(index))
            zir->reOpenHid(0);
        setCurrentCamera(index);
        int mode = 0;
        camera->getOptionCmd(QStringLiteral("sys_sg_mode"), &mode, false, index);
        camera->setOptionCmd(QStringLiteral("sm_gallery_en"), QStringLiteral("1"), false, false, index, 200);
        // Never 0 while the gallery is on, because 0 stands for off. The camera's own mode 0
        // therefore becomes 1, and any other becomes 2.
        sgMode = mode != 0 ? 2 : 1;
        if (UVCZirPtr master = getUVCZirInstance(255))
            master->setDevice(deviceList.at(index).uniqueId);
        IfStream *stream = index < kMaxStreams ? streams[index] : nullptr;
        // When the preview widget does not compose the gallery, starting the default camera's
        // virtual stream is enough. Otherwise the camera's preview is stopped and started anew
        // without NV12, and the virtual stream follows only once that preview runs.
        if (!GLWidget::composesGallery()) {
            startRemoteVirtualStream();
            printf("[%s] start smart galleryTimer Exists \n", "startSG");
            currentStreamIndex = index;
            videoRunning = true;
        } else {
            lastDeviceName = deviceList.at(index).name;
            if (stream)
                stream->stopPreview();
            stopRemoteVirtualStream();
            setNV12(index, false);
            HubFrameState::instance().dropConversionBuffer();
            if (stream && stream->startPreview(0, 0, index) >= 0) {
                startRemoteVirtualStream();
                printf("[%s] start smart galleryTimer Exists \n", "startSG");
                currentStreamIndex = index;
                videoRunning = true;
                if (preview)
                    preview->setSmartGalleryFeed(true);
            }
        }
        if (preview)
            preview->setSmartGalleryChannels(0, list);
        return QStringLiteral("%1,%2").arg(zirId).arg(mode);
    }

    for (int i = 0; i < deviceList.size(); ++i) {
        if (deviceList.at(i).serialNumber != zirId)
            continue;
        stopRemoteVirtualStream();
        if (GLWidget::composesGallery()) {
            if (preview)
                preview->setSmartGalleryFeed(false);
            setNV12(i, true);
        }
    }
    videoRunning = false;
    printf("[%s] stop smart galleryTimer Exists \n", "startSG");
    sgMode = 0;
    virtualStreamVideo = false;
    for (int i = 0; i < deviceList.size() && camera; ++i) {
        if (deviceList.at(i).serialNumber != zirId)
            continue;
        if (UVCZirPtr zir = getUVCZirInstance(i))
            zir->reOpenHid(0);
        camera->setOptionCmd(QStringLiteral("sm_gallery_en"), QStringLiteral("0"), false, false, i, 200);
    }
    if (preview) {
        // Empty lists are handed over so that the last rectangles and channels do not stay with
        // the preview.
        preview->setSmartGalleryRects({}, 0, -1);
        preview->setSmartGalleryChannels(0, {});
    }
    // sgMode is already 0 here, so runVideo goes past its gallery check and really stops the
    // stream.
    runVideo(zirId, 0, false, 0, 0, 0);
    return QString();
}

void UiCamera::onStartGetSmartGallary()
{
    if (sgMode == 0 || !camera)
        return;
    QList<GalleryEntry> entries;
    for (int j = 0; j < channels.size(); ++j) {
        const StreamChannel &c = channels.at(j);
        // Rectangles are asked for by camera index, which only camera channels have.
        if (c.type != 0)
            continue;
        QList<QRect> rects;
        if (sgMode == 1)
            camera->getSmartGalleryHeadRects(rects, c.cameraIndex);
        else
            camera->getSmartGalleryHumanRects(rects, c.cameraIndex);
        qCDebug(lcHub, "QList<QRect> Contents on lastPreviewId: %d, and found i: %d, sgMode: %d", currentStreamIndex, j,
                sgMode);
        for (const QRect &r : qAsConst(rects))
            qCDebug(lcHub, "[%d]x: %d, y: %d, width: %d, height: %d", j, r.left(), r.top(), r.width(), r.height());
        // Channels with nothing found are left out, yet j keeps the entries matched to the
        // channels: rectangles on the third channel alone are passed with number 2. If no channel
        // has any, the empty list still goes to the preview.
        if (!rects.isEmpty())
            entries << GalleryEntry{j, rects};
    }
    if (GLWidget *preview = previewWidget())
        preview->setSmartGalleryRects(entries, sgMode, currentStreamIndex);
}
