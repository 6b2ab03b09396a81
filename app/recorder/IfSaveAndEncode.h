#pragma once

#include "ConvertFrame.h"
#include "IfCodec.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// A worker thread of a recording (a QThread moved to itself). Mode 1, the
// encoder: encodes the stamped pictures the codec hands out, holding the
// producer back while 100 wait. Mode 0, the writer: writes the packets.
//
// onEncodeBufferFrame and onWriteBufferFrame run in the codec's calling
// thread (direct connections); the other slots in the worker's thread.
class IfSaveAndEncode : public QThread
{
    Q_OBJECT
public:
    enum Mode { Writer = 0, Encoder = 1 };
    static constexpr int kMaxPending = 100;
    static constexpr int kBackPressureStepMs = 250;

    IfSaveAndEncode(int mode, IfCodec *codec, QObject *parent = nullptr);
    ~IfSaveAndEncode() override;

    // Returns once every item queued before it has been handled. The
    // encoder first encodes what is queued, hands the encoder's tail to the
    // writer and has the writer finish the file after its own queue
    // (code 3); the writer drops whatever still comes.
    void waitCancel();
    int pendingCount() const;
    bool isCancelled() const { return cancelled.load(); }

signals:
    void internalEncodeFrame(AVFrame *encPicture, quint64 mtime);
    void internalWriteFrame(AVPacket *encPacket);
    void internalWaitCancel();
    void internalWaitQuit();
    void internalEndWriteFrame();
    // Encoder to writer, blocking: write what is queued, then the trailer.
    void internalFinishFile();
    void sendComplete(COMPLETE_CODE code);

public slots:
    void onEncodeBufferFrame(AVFrame *encPicture, quint64 mtime);
    void onWriteBufferFrame(AVPacket *encPacket);
    void onInternalEncodeFrame(AVFrame *encPicture, quint64 mtime);
    void onInternalWriteFrame(AVPacket *encPacket);
    void onCompleteLoadFrame();
    void onInternalEndWriteFrame();
    void onInternalWaitCancel();
    void onInternalWaitQuit() {}
    void onInternalFinishFile();

private:
    const int mode;
    IfCodec *codec;
    mutable QMutex countLock;
    QWaitCondition countChanged;
    std::atomic<bool> cancelled{false};
    int pending = 0;
    const int maxPending = kMaxPending;
};
