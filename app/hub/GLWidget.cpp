/*
 * Stores the hub's latest picture, paints it and feeds it to the virtual camera. updateImage
 * writes latest, displayCurrentImage hands it on to display, and paintEvent draws display. Two
 * timers read latest on their own: one warps it for the keystone feed, the other composes crops
 * into tiles for the gallery, and both end in the frame sink. The gallery needs its rectangles
 * first, which setSmartGalleryRects sorts and lays out as crops and tiles paired by index. The
 * stored frame and these lists are guarded by frameLock.
 */
#include "GLWidget.h"
#include "NoVideoImage.h"

#include "CGRectExtension.h"
#include "LogCategories.h"
#include "XPCClientManager.h"

#include <QDebug>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int kFullWidth = 1920;
constexpr int kFullHeight = 1080;
// Four bytes a pixel: 1920 x 1080 x 4 = 8294400, the exact size the keystone feed demands of a
// frame.
constexpr int kFullBytes = kFullWidth * kFullHeight * 4;
// Where the whole frame goes in the default and the few-heads views.
const QRect kOverview(0, 270, 1440, 810);

// One flag for the whole process, so setting it affects each widget.
std::atomic<bool> gComposesGallery{true};

QRect truncatedRect(const QRectF &r)
{
    // This QRect constructor takes inclusive corners, hence the -1: x 10 and width 100 give a
    // right edge of 109 and a width of 100 again. The casts drop the fractions.
    return QRect(QPoint(int(r.x()), int(r.y())), QPoint(int(r.x() + r.width() - 1), int(r.y() + r.height() - 1)));
}

} // namespace

GLWidget::GLWidget(QWidget *parent)
    : QWidget(parent)
{
    keystoneTimer.setInterval(66);
    galleryTimer.setInterval(33);
    connect(&keystoneTimer, &QTimer::timeout, this, &GLWidget::onUpdateImage);
    connect(&galleryTimer, &QTimer::timeout, this, &GLWidget::handleSmartGalleryImage);

    placeholder = NoVideoImage::shared().picture;
    // These 100 bytes are fewer than the 10 x 10 x 4 = 400 of the start size, so a paint before
    // the first frame tries them as a JPEG, gets no image and fills the area black.
    latest = QByteArray(100, '\0');
    display = QByteArray(100, '\0');
    sink = [](const QByteArray &frame, int rowByte) {
        XPCClientManager::sharedInstance()->broadcastFrameData(frame, rowByte);
    };
    initialised = true;
}

GLWidget::~GLWidget()
{
    keystoneTimer.stop();
    galleryTimer.stop();
}

void GLWidget::setComposesGallery(bool on)
{
    gComposesGallery = on;
}

bool GLWidget::composesGallery()
{
    return gComposesGallery;
}

void GLWidget::setFrameSink(FrameSink s)
{
    sink = std::move(s);
}

void GLWidget::send(const QByteArray &frame)
{
    // An empty sink drops the picture; the row size is passed as 0 for both feeds.
    if (sink)
        sink(frame, 0);
}

void GLWidget::updateImage(int width, int height, int format, int size, const unsigned char *data)
{
    {
        std::lock_guard<std::recursive_mutex> guard(frameLock);
        if (!initialised)
            return;
        // A placeholder that follows a placeholder is dropped before the size is stored, which
        // saves scaling the picture again.
        if (format == kPlaceholder && format_ == kPlaceholder)
            return;
        if (width <= 0 || height <= 0 || size < 0)
            return;
        pending = true;
        width_ = width;
        height_ = height;
        format_ = format;
        size_ = size;
        // A call with format 5 but null data takes the other branch: format_ stays 5, yet hasFrame
        // becomes false, which keeps the placeholder out of both feeds.
        if (format == kFrameBytes && data) {
            latest.resize(size);
            memcpy(latest.data(), data, size_t(size));
            hasFrame = true;
            // Lets the keystone feed tell a new frame from the one it has already warped, even
            // when size and format are equal.
            ++frameGeneration;
        } else {
            // The picture fitted to the frame, so its rows are the frame's rows.
            const QImage fitted = placeholder.size() == QSize(width, height)
                                      ? placeholder
                                      : placeholder.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                            .convertToFormat(QImage::Format_RGB32);
            const qint64 bytes = qint64(width) * height * 4;
            latest = QByteArray(int(bytes), '\0');
            // The copy runs only when the sizes match exactly, so it cannot read past the fitted
            // picture; otherwise the zero bytes stay.
            if (fitted.sizeInBytes() == bytes)
                memcpy(latest.data(), fitted.constBits(), size_t(bytes));
            hasFrame = false;
        }
    }
    // Takes the lock again for itself, after the block above has released it.
    displayCurrentImage();
}

void GLWidget::displayCurrentImage()
{
    {
        std::lock_guard<std::recursive_mutex> guard(frameLock);
        // Without a new frame since the last call there is nothing to hand over and no repaint is
        // asked for.
        if (!initialised || !pending)
            return;
        // The two arrays share their bytes until the next updateImage writes to latest, which then
        // detaches, so display keeps the picture being shown.
        display = latest;
        pending = false;
    }
    update();
}

void GLWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QImage image;
    {
        std::lock_guard<std::recursive_mutex> guard(frameLock);
        if (!initialised)
            return;
        // The length tells raw pixels from a JPEG, as both come as format 5: at 1920 x 1080,
        // 8294400 bytes or more are taken as pixels and anything shorter is decoded.
        if (format_ == kFrameBytes && display.size() >= width_ * height_ * 4) {
            // The inner QImage only wraps the bytes of display. The deep copy lets the drawing
            // below run after the lock is released.
            image = QImage(reinterpret_cast<const uchar *>(display.constData()), width_, height_, width_ * 4,
                           QImage::Format_ARGB32)
                        .copy();
        } else if (format_ == kFrameBytes) {
            image.loadFromData(display, "JPG");
        } else if (display.size() >= width_ * height_ * 4) {
            image = QImage(reinterpret_cast<const uchar *>(display.constData()), width_, height_, width_ * 4,
                           QImage::Format_RGB32)
                        .copy();
        }
    }
    QPainter painter(this);
    // No image covers both a JPEG that failed to decode and a placeholder buffer that is too
    // short. A valid image is stretched to the widget without keeping its aspect ratio.
    if (image.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), image);
}

int GLWidget::frameWidth() const
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    return width_;
}

int GLWidget::frameHeight() const
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    return height_;
}

int GLWidget::frameFormat() const
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    return format_;
}

QByteArray GLWidget::frameBytes() const
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    return latest;
}

bool GLWidget::isFramePending() const
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    return pending;
}

// ------------------------------------------------------------ keystone feed

void GLWidget::setKeystoneFeed(bool on)
{
    if (on)
        keystoneTimer.start();
    else
        keystoneTimer.stop();
}

void GLWidget::setKeystoneVertices(const QList<QPoint> &vertices, bool enable)
{
    // The corrector gets the vertices together with the enable state, while vertexList keeps them
    // for keystoneVertices even when correction is off.
    corrector.setVertices(vertices, enable ? 1 : 0);
    vertexList = vertices;
}

int GLWidget::runDetector(bool run)
{
    // Starting returns the corrector's own result; stopping returns 0 whatever happens.
    if (run) {
        qCDebug(lcHub) << "*************************** start run detector!";
        return corrector.startDetector();
    }
    qCDebug(lcHub) << "*************************** stop run detector!";
    corrector.stopDetector();
    return 0;
}

int GLWidget::checkAutoscanVertices(const QString &stage)
{
    return corrector.checkAutoscanVertices(stage) ? 1 : 0;
}

// Runs on each keystone tick and sends a picture even when the frame has not changed, reusing the
// last warp. If the stored frame is unsuitable, the tick sends nothing.
void GLWidget::onUpdateImage()
{
    QByteArray corrected;
    {
        std::lock_guard<std::recursive_mutex> guard(frameLock);
        // Only the 32-bit pixels of a real full-size frame: never the start
        // buffer or a placeholder.
        if (!hasFrame || size_ != kFullBytes || width_ != kFullWidth || height_ != kFullHeight
            || latest.size() < kFullBytes)
            return;
        // The corrector warps in place: it gets a copy, so the stored frame
        // stays the source, and each source is warped once for its vertices.
        const QList<QPoint> vertices = corrector.vertices();
        // Any one of these calls for a new warp: another frame, other vertices or no result yet.
        // If generation 12 is still stored at the next tick with the same vertices, keystoneFrame
        // goes out again as it is.
        if (keystoneSourceGeneration != frameGeneration || keystoneWarpVertices != vertices || keystoneFrame.isEmpty()) {
            QByteArray source(latest.constData(), kFullBytes);
            unsigned char *out = corrector.doCorrection(reinterpret_cast<unsigned char *>(source.data()), kFullWidth,
                                                        kFullHeight);
            // Copied while source is still alive, because out may point into it. The check above
            // has made size_ equal to kFullBytes.
            keystoneFrame = QByteArray(reinterpret_cast<const char *>(out), size_);
            keystoneSourceGeneration = frameGeneration;
            keystoneWarpVertices = vertices;
        }
        corrected = keystoneFrame;
    }
    // Sent after the lock is released, so a slow sink does not hold up the storing of frames.
    send(corrected);
}

// ------------------------------------------------------------ smart gallery

void GLWidget::setSmartGalleryFeed(bool on)
{
    if (on) {
        galleryTimer.start();
        return;
    }
    galleryTimer.stop();
    // Clearing both lists keeps a later start from cutting the new frame at the old positions;
    // galleryMode is left as it was.
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    tiles.clear();
    crops.clear();
}

void GLWidget::setSmartGalleryChannels(int mode, const QList<SmartGalleryChannel> &list)
{
    if (!(list == galleryChannels))
        galleryChannels = list;
    // Kept apart from galleryMode, which setSmartGalleryRects sets and the composition uses.
    galleryChannelMode = mode;
}

QList<GalleryEntry> GLWidget::cropList() const
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    return crops;
}

QList<GalleryEntry> GLWidget::tileList() const
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    return tiles;
}

// Picks the entry of the wanted channel and turns its rectangles into crops and tiles. The mode is
// stored first, since publishing reads it for its key and it applies even when no entry matches.
void GLWidget::setSmartGalleryRects(const QList<GalleryEntry> &entries, int mode, int channel)
{
    std::lock_guard<std::recursive_mutex> guard(frameLock);
    galleryMode = mode;
    const GalleryEntry *taken = nullptr;
    for (int i = 0; i < entries.size(); ++i) {
        qCDebug(lcHub, "[smart gallery %d] displayCh: %d, inRectID: %d", i, channel, entries.at(i).channel);
        // The first match wins; later entries of the same channel are logged but not used.
        if (!taken && entries.at(i).channel == channel)
            taken = &entries.at(i);
    }
    if (!taken) {
        // With no entry for the channel, the lists are emptied when the application composes the
        // picture itself; otherwise an empty rectangle list is broadcast so that the receiver
        // learns of the change.
        if (composesGallery()) {
            tiles.clear();
            crops.clear();
        } else {
            publishGalleryRects({});
        }
        return;
    }
    displayChannel = channel;
    for (int i = 0; i < galleryChannels.size(); ++i) {
        const SmartGalleryChannel &c = galleryChannels.at(i);
        qCDebug(lcHub, "displaych(%d), i: %d, devInfo: %s, zirParam: %s, zirUniqueId: %s", channel, i,
                qPrintable(c.name), qPrintable(c.zirParam), qPrintable(c.zirUniqueId));
    }
    const QList<QRect> sorted = publishGalleryRects(taken->rects);
    // Mode 1 means heads; every other mode is laid out as bodies.
    if (galleryMode == 1)
        layoutHeadGallery(sorted);
    else
        layoutBodyGallery(sorted);
}

// Sorts the rectangles from left to right, broadcasts them where the gallery is composed
// elsewhere, and returns the sorted list that the layout must use, so that people keep their order
// in the tiles.
QList<QRect> GLWidget::publishGalleryRects(const QList<QRect> &rects)
{
    static std::atomic<int> calls{0};
    QList<QRect> sorted = rects;
    // A stable sort keeps rectangles with the same left edge in the order they came, so they do
    // not swap tiles.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    QVariantList list;
    for (const QRect &r : qAsConst(sorted)) {
        QVariantMap m;
        m.insert(QStringLiteral("x"), QString::number(r.left()));
        m.insert(QStringLiteral("y"), QString::number(r.top()));
        m.insert(QStringLiteral("width"), QString::number(r.width()));
        m.insert(QStringLiteral("height"), QString::number(r.height()));
        list << m;
    }
    QVariantMap dictionary;
    dictionary.insert(galleryMode == 1 ? QStringLiteral("head") : QStringLiteral("body"), list);
    // Logs calls 0, 5, 10 and so on; the counter is shared by all widgets.
    if (calls++ % 5 == 0)
        qCDebug(lcHub) << "Prepare rect dictionary to broadcast:" << dictionary;
    // Older systems' virtual camera composes the gallery from these.
    if (!composesGallery())
        XPCClientManager::sharedInstance()->broadcastCoordinates(dictionary);
    return sorted;
}

// Widens each head to a 16:9 crop and asks for as many tiles as there are heads. Crop i is later
// drawn into tile i, so both lists must keep the sorted order.
void GLWidget::layoutHeadGallery(const QList<QRect> &sorted)
{
    const QSizeF full(kFullWidth, kFullHeight);
    tiles.clear();
    crops.clear();
    GalleryEntry cropEntry{displayChannel, {}};
    for (const QRect &r : sorted)
        cropEntry.rects << truncatedRect(CGRectExtension::convert16x9(QRectF(r), full));
    // Added even when there are no heads; the composition then draws no tile and shows just the
    // whole frame at kOverview.
    crops << cropEntry;
    const CGRectExtension::Layout layout = CGRectExtension::handleHeadRectWithSmartPoints(sorted.size(), full);
    GalleryEntry tileEntry{displayChannel, {}};
    for (const QPointF &o : layout.origins)
        tileEntry.rects << truncatedRect(QRectF(o, layout.cell));
    tiles << tileEntry;
}

// Works as layoutHeadGallery does, but with 4:5 crops and the body layout.
void GLWidget::layoutBodyGallery(const QList<QRect> &sorted)
{
    const QSizeF full(kFullWidth, kFullHeight);
    tiles.clear();
    crops.clear();
    GalleryEntry cropEntry{displayChannel, {}};
    for (const QRect &r : sorted)
        cropEntry.rects << truncatedRect(CGRectExtension::convert4x5(QRectF(r), full));
    crops << cropEntry;
    const CGRectExtension::Layout layout = CGRectExtension::handleBodyRectWithBodyRect(sorted.size(), full);
    GalleryEntry tileEntry{displayChannel, {}};
    for (const QPointF &o : layout.origins)
        tileEntry.rects << truncatedRect(QRectF(o, layout.cell));
    tiles << tileEntry;
}

void GLWidget::handleSmartGalleryImage()
{
    QByteArray out;
    {
        std::lock_guard<std::recursive_mutex> guard(frameLock);
        if (!hasFrame || width_ != kFullWidth || height_ != kFullHeight || latest.size() < kFullBytes) {
            qCDebug(lcHub, "%s mTmpBuf == NULL: %d || mVideoWidth: %d || mVideoHeight: %d", "handleSmartGalleryImage",
                    int(!hasFrame), width_, height_);
            return;
        }
        // The frame wrapped without a copy: it is only read while the lock is held.
        const QImage source(reinterpret_cast<const uchar *>(latest.constData()), kFullWidth, kFullHeight,
                            kFullWidth * 4, QImage::Format_RGB32);
        // Mode 2 without crops passes the frame on unchanged, with no canvas involved.
        if (galleryMode == 2 && crops.isEmpty()) {
            out = QByteArray(latest.constData(), kFullBytes);
        } else {
            // One canvas for every tick: a fresh 8 MB picture per frame costs
            // more than the drawing.
            if (canvas.size() != QSize(kFullWidth, kFullHeight))
                canvas = QImage(kFullWidth, kFullHeight, QImage::Format_RGB32);
            // The canvas still holds the last tick's picture, which would show through wherever
            // nothing is drawn now.
            canvas.fill(Qt::black);
            QPainter painter(&canvas);
            // Without crops there is no first entry to read below. The overview is three quarters
            // of full size, leaving 270 black rows above it and 480 black columns to its right.
            if (galleryMode == 0 || crops.isEmpty()) {
                painter.drawImage(kOverview, source);
            } else {
                const QList<QRect> &cropRects = crops.first().rects;
                const QList<QRect> tileRects = tiles.isEmpty() ? QList<QRect>() : tiles.first().rects;
                QPen pen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
                // Stops at the shorter list, so a layout with fewer cells than people leaves the
                // last ones out instead of reading past the end.
                for (int i = 0; i < cropRects.size() && i < tileRects.size(); ++i) {
                    painter.drawImage(tileRects.at(i), source, cropRects.at(i));
                    if (galleryMode == 2) {
                        painter.setPen(pen);
                        painter.drawRect(tileRects.at(i));
                    }
                }
                // Up to 7 heads leave room for the whole frame, drawn last and so on top of any
                // tile it meets; from 8 heads on it is left out.
                if (galleryMode == 1 && cropRects.size() < 8)
                    painter.drawImage(kOverview, source);
            }
            // Painting has to end before the pixels are read. At four bytes a pixel the rows have
            // no padding, so kFullBytes covers the picture.
            painter.end();
            out = QByteArray(reinterpret_cast<const char *>(canvas.constBits()), kFullBytes);
        }
    }
    send(out);
}
