#pragma once

#include "ConvertFrame.h"
#include "PictureRecord.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <vector>

class IfCodec;

// The intake worker of a recording: audio blocks go straight to the codec
// in the caller's thread; video pictures wait in a time-ordered queue and
// are composed in this worker's own thread (a QThread moved to itself)
// once 15 are queued, so late pictures still find their place.
//
// onReceiveFrame runs in the caller's thread (under the hub's recording
// lock); the queue is shared with the loop under queueLock.
class IfLoadAndDecode : public QThread
{
    Q_OBJECT
public:
    using Clock = std::function<quint64()>;

    static constexpr int kWindow = 15;
    static constexpr int kMaxQueued = 30;
    static constexpr int kAudioBufferBytes = 2097152;

    struct QueuedPicture
    {
        quint64 time = 0;
        int source = 0;
        int width = 0;
        int height = 0;
    };

    IfLoadAndDecode(const QString &inputPath, IfCodec *codec, QObject *parent = nullptr);
    ~IfLoadAndDecode() override;

    // Ends the intake loop. With drain the queued pictures are composed in
    // time order first (a stop keeps the end of the recording); without,
    // they are dropped.
    void cancelIntake(bool drain = false);
    // Intake times, ms since the epoch; the wall clock unless set.
    void setClock(Clock clock);
    // Tests: keep the loop from composing while set.
    void holdProcessing(bool hold);

    bool isStarted() const { return started.load(); }
    QList<QueuedPicture> queuedPictures() const;
    int audioBufferSize() const { return int(audioBuffer.size()); }

signals:
    void frameProcess();
    void sendProgress(uint complete, uint leftTime);
    void sendComplete(COMPLETE_CODE code);

public slots:
    void onFrameProcess();
    void onReceiveFrame(ConvertFrame *frame);

private:
    void addPicture(const ConvertFrame &frame, quint64 time);
    void process(PictureRecord *record);

    QFile inputFile;
    mutable QMutex queueLock;
    QWaitCondition queueChanged;
    IfCodec *codec;
    QList<PictureRecord *> queue;
    std::vector<unsigned char> audioBuffer; // caller's thread only
    std::atomic<bool> cancelProcess{false};
    std::atomic<bool> drainOnCancel{false};
    std::atomic<bool> started{false};
    bool held = false; // under queueLock
    std::atomic<int> streamMask{0}; // copied by the loop and by every frame's caller
    Clock clock;
};
