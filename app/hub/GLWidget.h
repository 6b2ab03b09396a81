#pragma once

#include "IfVZirProcess.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <mutex>

// One channel of the smart gallery: its name ("UVC0", "Remote1"), the
// camera identifier and the device unique id of that camera.
struct SmartGalleryChannel
{
    QString name;
    QString zirParam;
    QString zirUniqueId;
    bool operator==(const SmartGalleryChannel &o) const
    {
        return name == o.name && zirParam == o.zirParam && zirUniqueId == o.zirUniqueId;
    }
};

// (display channel, rectangles) of one gallery list.
struct GalleryEntry
{
    int channel = 0;
    QList<QRect> rects;
};

// The hub's preview area: keeps the latest frame under its frame lock,
// paints it, and runs the two feeds of the virtual camera: the keystone
// feed (66 ms: a 1920x1080 frame corrected by the keystone corrector) and
// the smart-gallery feed (33 ms: crops of the people composed into one
// picture). GUI thread only.
class GLWidget : public QWidget
{
    Q_OBJECT
public:
    // Formats of updateImage.
    static constexpr int kPlaceholder = 0;
    static constexpr int kFrameBytes = 5;

    explicit GLWidget(QWidget *parent = nullptr);
    ~GLWidget() override;

    // format 5 with data: the caller's bytes (a JPEG or 32-bit pixels); any
    // other: width x height x 4 bytes of the placeholder picture.
    void updateImage(int width, int height, int format, int size, const unsigned char *data);

    void setKeystoneFeed(bool on);
    void setSmartGalleryFeed(bool on);
    bool isKeystoneFeedOn() const { return keystoneTimer.isActive(); }
    bool isSmartGalleryFeedOn() const { return galleryTimer.isActive(); }
    void setKeystoneVertices(const QList<QPoint> &vertices, bool enable);
    QList<QPoint> keystoneVertices() const { return vertexList; }
    int runDetector(bool run);
    int checkAutoscanVertices(const QString &stage);
    void setSmartGalleryChannels(int mode, const QList<SmartGalleryChannel> &list);
    QList<SmartGalleryChannel> smartGalleryChannels() const { return galleryChannels; }
    int smartGalleryChannelMode() const { return galleryChannelMode; }
    void setSmartGalleryRects(const QList<GalleryEntry> &entries, int galleryMode, int displayChannel);
    QList<GalleryEntry> cropList() const;
    QList<GalleryEntry> tileList() const;

    // Where the feeds' pictures go: the virtual-camera relay unless a test
    // puts its own sink here.
    using FrameSink = std::function<void(const QByteArray &frame, int rowByte)>;
    void setFrameSink(FrameSink sink);
    // Whether the application composes the gallery itself (macOS 13 on);
    // tests set older versions.
    static void setComposesGallery(bool on);
    static bool composesGallery();

    // The stored frame (tests).
    int frameWidth() const;
    int frameHeight() const;
    int frameFormat() const;
    QByteArray frameBytes() const;
    bool isFramePending() const;
    IfVZirProcess *keystoneCorrector() { return &corrector; }

public slots:
    void displayCurrentImage();
    void onUpdateImage();
    void handleSmartGalleryImage();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QRect> publishGalleryRects(const QList<QRect> &rects);
    void layoutHeadGallery(const QList<QRect> &sorted);
    void layoutBodyGallery(const QList<QRect> &sorted);
    void send(const QByteArray &frame);

    mutable std::recursive_mutex frameLock;
    bool initialised = false;
    int width_ = 10;
    int height_ = 10;
    int size_ = 0;
    int format_ = kFrameBytes;
    bool pending = false;
    // 32-bit pixels of a real frame of the hub have arrived.
    bool hasFrame = false;
    QByteArray latest;
    // Counts the real frames stored in latest.
    quint64 frameGeneration = 0;
    // The keystone feed's last picture: the source generation and vertices
    // it was warped from.
    QByteArray keystoneFrame;
    quint64 keystoneSourceGeneration = 0;
    QList<QPoint> keystoneWarpVertices;
    QByteArray display;
    QImage placeholder;
    QTimer keystoneTimer;
    QTimer unusedTimer;
    QTimer galleryTimer;
    IfVZirProcess corrector;
    QList<QPoint> vertexList;
    int galleryMode = 0;
    int displayChannel = 0;
    QList<GalleryEntry> crops;
    QList<GalleryEntry> tiles;
    QList<SmartGalleryChannel> galleryChannels;
    int galleryChannelMode = 0;
    FrameSink sink;
    // Composition canvas, kept between ticks.
    QImage canvas;
};
