#pragma once

#include "ConvertFrame.h"
#include "PictureRecord.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <mutex>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

Q_DECLARE_OPAQUE_POINTER(AVFrame *)
Q_DECLARE_METATYPE(AVFrame *)
Q_DECLARE_OPAQUE_POINTER(AVPacket *)
Q_DECLARE_METATYPE(AVPacket *)

// The movie encoder and muxer of one recording: a 1280 x 720 canvas that a
// layout fills from up to three sources, a date-time stamp on every picture
// handed out, H.264 video and 16-bit PCM audio in a QuickTime file.
//
// Threads: the canvas, the sources and the timeline belong to the intake
// worker; writeAudio runs in the audio caller's thread, encodePicture and
// drainVideo in the encoder worker, writePacket in the writer worker,
// finish in either. Everything that touches the output (format context,
// file, encoders, audio state) holds outputLock, so a write, the finish,
// the audio reopen and the freeing never overlap; once the trailer is
// written further packets are released unwritten.
class IfCodec : public QObject
{
    Q_OBJECT
public:
    struct Rect
    {
        qint16 x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
        bool operator!=(const Rect &o) const { return !(*this == o); }
    };
    struct LayoutRow
    {
        int streamMask = 0;
        int slot[3] = {-1, -1, -1}; // -1: that source takes no part
    };

    static constexpr int kCanvasWidth = 1280;
    static constexpr int kCanvasHeight = 720;
    static constexpr int kTickMs = 40;
    static constexpr int kStampRows = 50;
    static constexpr int kFlushEvery = 252;
    static constexpr int kSources = 3;
    static constexpr int kSlots = 6;

    static Rect slotRect(int slot);
    static LayoutRow layoutRow(int layout);
    // Where a w x h picture goes inside a slot, aspect kept.
    static Rect fitPicture(int w, int h, const Rect &slot);

    IfCodec(uint layout, const QString &outputPath, QObject *parent = nullptr);
    ~IfCodec() override;

    bool openRecording();
    void openDecoder(int source, int type);
    void showPlaceholder(int source);
    bool composePicture(int source, quint64 time, const PictureRecord &record);
    void writeAudio(quint64 time, const unsigned char *bytes, int length, int channels, int rate);
    // Takes the picture.
    bool encodePicture(AVFrame *picture, quint64 time);
    // Ends the video encoder's input and hands out what it still holds.
    void drainVideo();
    // Takes the packet.
    bool writePacket(AVPacket *packet);
    void finish(bool removeFile);

    int getStreamMask() const { return streamMask.load(); }
    QString path() const { return outputPath; }
    bool isOpened() const { return opened.load(); }
    bool isFinished() const;
    // Pictures handed to the encoder so far.
    int handedOut() const { return handedOutCount.load(); }
    quint64 firstPictureTime() const { return firstTime.load(); }
    quint64 lastPictureTime() const { return lastTime.load(); }
    int audioSampleRate() const;
    int audioChannels() const;

signals:
    void sendComplete(COMPLETE_CODE code);
    void sendEncodeFrame(AVFrame *encPicture, quint64 mtime);
    void sendWriteFrame(AVPacket *encPacket);

public slots:
    void onResetLayout(int layout);

private:
    struct StreamRecord
    {
        int decoderType = 0;
        AVCodecContext *decoderContext = nullptr;
        SwsContext *scaler = nullptr;
        int scaledWidth = 0, scaledHeight = 0;
        int sourceWidth = 0, sourceHeight = 0;
        int slot = 0;
    };
    struct Placeholder
    {
        AVFrame *picture = nullptr;
        Rect placement;
    };
    struct Output
    {
        AVFormatContext *format = nullptr;
        AVCodecContext *videoEncoder = nullptr;
        AVCodecContext *audioEncoder = nullptr;
        AVStream *videoStream = nullptr;
        AVStream *audioStream = nullptr;
        bool interleaved = true;
        bool fileOpen = false;
    };

    void applyLayout(int layout);
    void paintBlack(const Rect &r);
    void copyToCanvas(const AVFrame *picture, const Rect &placement);
    void handOut(quint64 time);
    void renderStamp(quint64 time);
    // Steps of opening that make the file; outputLock held.
    bool openOutput(QList<COMPLETE_CODE> &codes);
    bool addAudioStream(QList<COMPLETE_CODE> &codes);
    bool addVideoStream(QList<COMPLETE_CODE> &codes);
    void freeOutput();
    void closeFile(bool withTrailer);
    int writeLocked(AVPacket *packet);
    QList<AVPacket *> receiveVideoPackets();
    AVPacket *makeAudioPacket(const unsigned char *bytes, int length);
    bool convertAudio(const unsigned char *bytes, int length, int channels, int rate, std::vector<unsigned char> &out);
    void emitCodes(const QList<COMPLETE_CODE> &codes);

    const QString outputPath;
    QImage stampImage;
    QString stampText;
    std::vector<quint8> stampLuma; // 0 where the stamp leaves the picture alone
    std::array<StreamRecord, kSources> streams;
    std::array<Placeholder, kSources> placeholders;
    int layout = 0;
    std::atomic<int> streamMask{0};
    std::array<Rect, kSlots> slotRects;
    std::array<Rect, kSlots> slotPlacement;
    AVFrame *canvas = nullptr;
    AVCodecContext *pcmDecoder = nullptr;
    std::vector<unsigned char> scratch;

    mutable std::mutex outputLock;
    Output *output = nullptr;
    std::atomic<bool> opened{false};
    bool finished = false;
    bool videoDrained = false;
    bool outputUsed = false; // something went to an encoder or the writer
    qint64 pictureIndex = -1;
    qint64 audioBytes = 0;
    qint64 audioSamples = 0;
    int writeCount = 0;
    quint64 encodeBase = 0;
    int sampleRate = 32000;
    int channels = 1;
    SwrContext *resampler = nullptr;
    int resampleChannels = 0, resampleRate = 0;

    std::atomic<quint64> firstTime{0}, lastTime{0}, lastEncodedTime{0};
    std::atomic<int> handedOutCount{0};
};
