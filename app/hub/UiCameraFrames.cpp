// The hub's frame road: frames of every stream to the preview and, while
// the web page or the server watches, as JPEG pictures to the executor;
// the no-frame placeholder, the snapshot and the virtual-stream address.

#include "LogCategories.h"
#include "UiCamera.h"

#include "GLWidget.h"
#include "HubFrameCallbacks.h"
#include "IfStream.h"
#include "IfStreamWide.h"
#include "MjpegCodec.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "Ui_UiCamera.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// The placeholder of a preview without frames.
constexpr int kPlaceholderWidth = 504;
constexpr int kPlaceholderHeight = 280;
constexpr int kPlaceholderSize = 560000;

qint64 picture420(int width, int height)
{
    return qint64(width) * height * 3 / 2;
}

} // namespace

GLWidget *UiCamera::previewWidget() const
{
    return ui ? ui->widgetLive : nullptr;
}

void UiCamera::handleVideoFrame(const unsigned char *data, int width, int height, int size, int streamNumber,
                                int channel, int sourceKind)
{
    if (!cmsManager || !data || width <= 0 || height <= 0 || size <= 0)
        return;
    const QList<StreamChannel> chans = channels;
    if (channel < 0 || channel > 7 || chans.isEmpty())
        return;

    HubFrameState &s = HubFrameState::instance();
    const int webW = s.webWidth.load();
    const int webH = s.webHeight.load();
    {
        std::lock_guard<std::mutex> guard(s.sharedLock);
        // The conversion buffer holds a web-size picture as well as a frame
        // of the largest size, at 4 bytes a pixel while keystone is on.
        const qint64 pixels = qMax(qint64(s.largestWidth) * s.largestHeight, qint64(webW) * webH);
        if (width > s.largestWidth || height > s.largestHeight
            || (!s.conversionBuffer.isEmpty() && size > s.conversionSize)) {
            qCDebug(lcHub) << "callback delete[] imageBuf" << width << height << s.largestWidth << s.largestHeight;
            s.copyBuffer = QByteArray();
            s.conversionBuffer = QByteArray();
            s.conversionSize = 0;
            s.largestWidth = qMax(width, s.largestWidth);
            s.largestHeight = qMax(height, s.largestHeight);
        }
        if (s.copyBuffer.isEmpty())
            s.copyBuffer = QByteArray(s.largestWidth * s.largestHeight * 2, '\0');
        const qint64 want = kscMode != 0 ? pixels * 4 : pixels * 3 / 2;
        if (s.conversionBuffer.size() < want) {
            s.conversionBuffer = QByteArray(int(qMax(want, qint64(s.largestWidth) * s.largestHeight * 3 / 2)), '\0');
            s.conversionSize = s.conversionBuffer.size();
        }
    }

    std::lock_guard<std::mutex> channelGuard(s.channelLocks[channel]);
    QByteArray &frameBuffer = s.channelBuffers[channel];
    if (frameBuffer.isEmpty()) {
        std::lock_guard<std::mutex> guard(s.sharedLock);
        frameBuffer = QByteArray(s.largestWidth * s.largestHeight * 2, '\0');
    }
    unsigned char *frameBytes = reinterpret_cast<unsigned char *>(frameBuffer.data());

    if (sourceKind == 1) {
        if ((virtualStreamOn || multiStreamOn) && size <= frameBuffer.size()) {
            memcpy(frameBytes, data, size_t(size));
            emit updateImageCB(frameBytes, width, height, size, channel, 1);
        }
        return;
    }
    if (streamNumber == 1) {
        if (!wideStreamOn)
            return;
        std::lock_guard<std::mutex> guard(s.sharedLock);
        if (size > s.copyBuffer.size())
            return;
        unsigned char *copy = reinterpret_cast<unsigned char *>(s.copyBuffer.data());
        memcpy(copy, data, size_t(size));
        emit sendVideoFrame(copy, size, width, height, 1, QString());
        return;
    }
    if (streamNumber != 0)
        return;
    if (!cameraViewOn && !agentVideoOn && !virtualStreamOn && !multiStreamOn && sgMode == 0 && kscMode == 0)
        return;
    if (!s.webGate.pass(s.nowMs(), streamFps))
        return;
    const UVCZirPtr zir = getUVCZirInstance(channel);
    if (!zir) {
        printf("%s: zirInstance == NULL\n", "videoCallback");
        return;
    }
    if (zir->isNV12Mode()) {
        // The frames come packed: a luma line is the frame's width.
        if (qint64(size) != picture420(width, height))
            return;
        int length = 0;
        {
            std::lock_guard<std::mutex> guard(s.sharedLock);
            unsigned char *conv = reinterpret_cast<unsigned char *>(s.conversionBuffer.data());
            int line = 0;
            if (convertNV12ToI420(data, size, conv, s.conversionBuffer.size(), width, height, width, webW, webH, &line)
                != 0)
                return;
            if (encodeI420ToJpeg(conv, &length, webW, webH, line, frameBytes, frameBuffer.size()) != 0)
                return;
        }
        if (channel < chans.size())
            emit sendVideoFrame(frameBytes, length, webW, webH, 0, chans.at(channel).serial);
    } else if (qint64(size) > picture420(width, height)) {
        emit updateImageCB(const_cast<unsigned char *>(data), width, height, size, channel, 0);
    }
}

void UiCamera::onUpdateImageCB(unsigned char *frame, int width, int height, int size, int chid, int channelType)
{
    Q_UNUSED(chid) Q_UNUSED(channelType)
    GLWidget *preview = previewWidget();
    if (!frame || !preview)
        return;
    if (virtualStreamOn) {
        preview->updateImage(kPlaceholderWidth, kPlaceholderHeight, GLWidget::kPlaceholder, kPlaceholderSize, nullptr);
        return;
    }
    if (cameraViewOn || multiStreamOn || sgMode != 0 || kscMode != 0) {
        noVideo = false;
        preview->updateImage(width, height, GLWidget::kFrameBytes, size, frame);
    }
}

void UiCamera::sendImg()
{
    GLWidget *preview = previewWidget();
    if (noVideo && preview)
        preview->updateImage(kPlaceholderWidth, kPlaceholderHeight, GLWidget::kPlaceholder, kPlaceholderSize, nullptr);
}

namespace {

constexpr int kPictureRoundMs = 500;

// The frame road has made a picture of the web size to take.
bool pictureReady()
{
    HubFrameState &s = HubFrameState::instance();
    std::lock_guard<std::mutex> guard(s.sharedLock);
    return s.conversionSize > 999;
}

int convertedSize()
{
    HubFrameState &s = HubFrameState::instance();
    std::lock_guard<std::mutex> guard(s.sharedLock);
    return s.conversionSize;
}

} // namespace

void UiCamera::whenPictureReady(int waitMs, std::function<void()> ready)
{
    const auto take = [this, ready] {
        // The wait is over: the snapshot takes what there is.
        pictureWaitSpent = true;
        ready();
        pictureWaitSpent = false;
    };
    int rounds = qMax(0, waitMs / kPictureRoundMs);
    if (pictureReady() || rounds == 0) {
        take();
        return;
    }
    // Rounds of the event loop, not a loop of its own: what comes meanwhile
    // runs in order and returns.
    auto *round = new QTimer(this);
    round->setInterval(kPictureRoundMs);
    connect(round, &QTimer::timeout, this, [round, rounds, take]() mutable {
        if (--rounds > 0 && !pictureReady()) {
            qCDebug(lcHub) << "============retryCount" << rounds << convertedSize();
            return;
        }
        round->stop();
        round->deleteLater();
        take();
    });
    qCDebug(lcHub) << "============retryCount" << rounds << convertedSize();
    round->start();
}

void UiCamera::onCaptureCamera(QString path)
{
    HubFrameState &s = HubFrameState::instance();
    const QString fileName = QStringLiteral("%1//live.jpg").arg(path);
    // Frames arrive on this thread: the wait runs the event loop instead
    // of sleeping, so they keep coming.
    for (int round = pictureWaitSpent ? 0 : 20; round > 0 && convertedSize() <= 999; --round) {
        qCDebug(lcHub) << "============retryCount" << round << convertedSize();
        QEventLoop loop;
        QTimer::singleShot(kPictureRoundMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const int width = s.webWidth.load();
    const int height = s.webHeight.load();
    // The conversion buffer is packed at the web width: its rows are that long.
    const int line = width;
    QByteArray jpeg(width * height * 2, '\0');
    int length = 0;
    {
        std::lock_guard<std::mutex> guard(s.sharedLock);
        // The encoder reads S x H x 3 / 2 bytes: a buffer of another mode's
        // size or none at all gives no picture.
        if (s.conversionBuffer.isEmpty() || s.conversionBuffer.size() < qint64(line) * height * 3 / 2)
            return;
        if (encodeI420ToJpeg(reinterpret_cast<const unsigned char *>(s.conversionBuffer.constData()), &length, width,
                             height, line, reinterpret_cast<unsigned char *>(jpeg.data()), jpeg.size())
            != 0)
            length = 0;
    }
    printf("[%s] width: %d, height: %d, srcLinesizeY: %d, length: %d\n", "onCaptureCamera", width, height, line,
           length);
    file.write(jpeg.constData(), length);
    file.close();
}

void UiCamera::onSetStreamURL(QString url, bool fromConfig)
{
    streamUrls[0] = url;
    bool failed = false;
    if (!url.isEmpty()) {
        if (cameraViewOn) {
            if (defaultStream)
                defaultStream->stopPreview();
            if (wideStream)
                wideStream->stop();
        }
        failed = restartVirtualStream(true, fromConfig) != 0;
    } else {
        restartVirtualStream(false, fromConfig);
        if (!cameraViewOn)
            return;
        if (!defaultStream)
            return;
        failed = defaultStream->startPreview(streamWidth, streamHeight) == -1;
    }
    videoRunning = !failed;
    noVideo = failed;
}
