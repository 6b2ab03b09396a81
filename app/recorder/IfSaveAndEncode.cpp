/*
 * Runs one stage of a recording on its own thread, as encoder or as writer according to mode.
 * Callers enter through the BufferFrame slots, which pass the item on by a queued signal to this
 * object's event loop, where the codec does the work. The encoder also counts its waiting pictures
 * under countLock to slow the producer down. A stop goes through waitCancel, which relies on the
 * event queue's order to let earlier items finish first.
 */
#include "IfSaveAndEncode.h"

#include "LogCategories.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

IfSaveAndEncode::IfSaveAndEncode(int m, IfCodec *c, QObject *parent) : QThread(parent), mode(m), codec(c)
{
    qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");
    qRegisterMetaType<AVFrame *>("AVFrame*");
    qRegisterMetaType<AVPacket *>("AVPacket*");
    // Queued slots run in the thread the object belongs to; without this move they would run in
    // the creator's thread.
    moveToThread(this);
    if (mode == Encoder) {
        connect(this, &IfSaveAndEncode::internalEncodeFrame, this, &IfSaveAndEncode::onInternalEncodeFrame,
                Qt::QueuedConnection);
        connect(this, &IfSaveAndEncode::internalWaitCancel, this, &IfSaveAndEncode::onInternalWaitCancel,
                Qt::QueuedConnection);
        // The slot is empty: the blocking emission returns once the events posted before it are
        // handled. Emitted from this worker's own thread it would deadlock.
        connect(this, &IfSaveAndEncode::internalWaitQuit, this, &IfSaveAndEncode::onInternalWaitQuit,
                Qt::BlockingQueuedConnection);
        start(QThread::TimeCriticalPriority);
    } else {
        connect(this, &IfSaveAndEncode::internalWriteFrame, this, &IfSaveAndEncode::onInternalWriteFrame,
                Qt::QueuedConnection);
        connect(this, &IfSaveAndEncode::internalWaitQuit, this, &IfSaveAndEncode::onInternalWaitQuit,
                Qt::BlockingQueuedConnection);
        start(QThread::InheritPriority);
    }
}

IfSaveAndEncode::~IfSaveAndEncode()
{
    cancelled = true;
    {
        QMutexLocker lock(&countLock);
        countChanged.wakeAll();
    }
    quit();
    wait();
}

int IfSaveAndEncode::pendingCount() const
{
    QMutexLocker lock(&countLock);
    return pending;
}

void IfSaveAndEncode::onEncodeBufferFrame(AVFrame *encPicture, quint64 mtime)
{
    {
        // With 99 pending the caller goes on and makes it 100; with 100 it waits. Counting before
        // the emission keeps the worker's decrement from coming first.
        QMutexLocker lock(&countLock);
        // The encoder wakes us as it catches up; the step bounds each look.
        while (unsigned(pending) >= unsigned(maxPending) && !cancelled)
            countChanged.wait(&countLock, kBackPressureStepMs);
        ++pending;
    }
    emit internalEncodeFrame(encPicture, mtime);
}

void IfSaveAndEncode::onWriteBufferFrame(AVPacket *encPacket)
{
    emit internalWriteFrame(encPacket);
}

void IfSaveAndEncode::onInternalEncodeFrame(AVFrame *encPicture, quint64 mtime)
{
    if (!cancelled)
        codec->encodePicture(encPicture, mtime);
    else
        av_frame_free(&encPicture);
    // Dropped pictures are counted off too, or a waiting producer would never see room.
    QMutexLocker lock(&countLock);
    --pending;
    countChanged.wakeAll();
}

void IfSaveAndEncode::onInternalWriteFrame(AVPacket *encPacket)
{
    if (!cancelled)
        codec->writePacket(encPacket);
    else
        av_packet_free(&encPacket);
}

void IfSaveAndEncode::onCompleteLoadFrame()
{
    qCDebug(lcMedia) << "bufferFrameCount=" << pendingCount();
    codec->drainVideo();
    emit internalEndWriteFrame();
}

void IfSaveAndEncode::onInternalEndWriteFrame()
{
    if (cancelled)
        return;
    codec->finish(false);
    emit sendComplete(CODE_FINISHED_AFTER_END);
}

void IfSaveAndEncode::onInternalWaitCancel()
{
    // The encoder's last packets must reach the writer before it is told to finish the file.
    codec->drainVideo();
    // The writer writes every packet still queued to it, then the trailer;
    // without a writer the file is finished here.
    emit internalFinishFile();
    codec->finish(false);
    cancelled = true;
    emit sendComplete(CODE_FINISHED_AFTER_CANCEL);
}

void IfSaveAndEncode::onInternalFinishFile()
{
    codec->finish(false);
}

void IfSaveAndEncode::waitCancel()
{
    // A writer frees the packets still queued from here on; an encoder stays active until
    // onInternalWaitCancel has drained it.
    if (mode != Encoder)
        cancelled = true;
    emit internalWaitCancel();
    // A blocking emission to a thread that isn't running would never return.
    if (isRunning())
        emit internalWaitQuit();
    cancelled = true;
    {
        QMutexLocker lock(&countLock);
        countChanged.wakeAll();
    }
    quit();
}
