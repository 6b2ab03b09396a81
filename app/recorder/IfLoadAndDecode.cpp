/*
 * Takes frames in the caller's thread and stamps them with the clock; audio goes straight to the
 * codec, while pictures are copied into a time-ordered queue that this object's own thread empties
 * into the codec. That thread waits until kWindow pictures are queued, so one with an earlier time
 * can still be put in its place before its neighbours are composed. queueLock guards the queue.
 * Frames are ignored until onFrameProcess has opened the recording, and cancelIntake ends its
 * loop.
 */
#include "IfLoadAndDecode.h"

#include "IfCodec.h"
#include "LogCategories.h"

#include <QDateTime>

#include <cstring>

namespace {
constexpr int kDecoderH264 = 54;
constexpr int kDecoderClose = 0;
} // namespace

IfLoadAndDecode::IfLoadAndDecode(const QString &inputPath, IfCodec *c, QObject *parent)
    : QThread(parent), inputFile(inputPath), codec(c),
      clock([] { return quint64(QDateTime::currentMSecsSinceEpoch()); })
{
    qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");
    // A QThread object otherwise belongs to the thread that made it, and the queued onFrameProcess
    // would run there instead of in the worker.
    moveToThread(this);
    connect(this, &IfLoadAndDecode::frameProcess, this, &IfLoadAndDecode::onFrameProcess, Qt::QueuedConnection);
    start(QThread::InheritPriority);
}

IfLoadAndDecode::~IfLoadAndDecode()
{
    cancelIntake(false);
    wait();
    // A picture that passed the cancel test just before cancelling can be queued after the worker
    // emptied the queue, so leftovers are freed here, once the thread has ended.
    for (PictureRecord *r : queue)
        delete r;
    queue.clear();
}

void IfLoadAndDecode::setClock(Clock c)
{
    clock = std::move(c);
}

void IfLoadAndDecode::cancelIntake(bool drain)
{
    // Set before cancelProcess, because the worker reads it after it has seen the cancel.
    drainOnCancel = drain;
    cancelProcess = true;
    {
        // Taking the lock closes the gap between the worker's test of cancelProcess and its wait;
        // without it the wake could fall in between and be missed.
        QMutexLocker lock(&queueLock);
        queueChanged.wakeAll();
    }
    // The posted quit lines up behind a pending frameProcess, whereas a direct quit could end the
    // event loop before that was delivered.
    if (drain) // after a loop not yet begun, so a stopped recording still leaves its file
        QMetaObject::invokeMethod(this, &QThread::quit, Qt::QueuedConnection);
    else
        quit();
}

// While held, pictures pile up to kMaxQueued and further ones are dropped. A cancel overrides the
// hold.
void IfLoadAndDecode::holdProcessing(bool hold)
{
    QMutexLocker lock(&queueLock);
    held = hold;
    queueChanged.wakeAll();
}

QList<IfLoadAndDecode::QueuedPicture> IfLoadAndDecode::queuedPictures() const
{
    QMutexLocker lock(&queueLock);
    QList<QueuedPicture> out;
    for (const PictureRecord *r : queue)
        out << QueuedPicture{r->time, r->source, r->width, r->height};
    return out;
}

void IfLoadAndDecode::process(PictureRecord *record)
{
    if (record->length > 0)
        codec->composePicture(record->source, record->time, *record);
    else
        codec->showPlaceholder(record->source);
    delete record;
}

void IfLoadAndDecode::onFrameProcess()
{
    if (!codec->openRecording())
        return;
    streamMask = codec->getStreamMask();
    codec->openDecoder(0, kDecoderH264);
    for (int n = 0; n < 3; ++n)
        codec->showPlaceholder(n);
    codec->openDecoder(0, kDecoderClose);
    // Set last, so no frame reaches the codec from onReceiveFrame before the recording is open and
    // the placeholders are shown. If opening fails it stays false and frames are ignored.
    started = true;

    for (;;) {
        PictureRecord *oldest = nullptr;
        {
            QMutexLocker lock(&queueLock);
            while (!cancelProcess && (held || queue.size() < kWindow))
                queueChanged.wait(&queueLock);
            if (cancelProcess)
                break;
            oldest = queue.takeFirst();
        }
        // Done outside the lock, so callers can go on queueing while a picture is composed.
        // process also deletes the record.
        process(oldest);
    }
    qCDebug(lcMedia) << "onFrameProcess" << "cancelProcess" << "true";
    // The queue is now emptied without waiting for a full window, since no later picture is
    // expected to need sorting in.
    for (;;) {
        PictureRecord *r = nullptr;
        {
            QMutexLocker lock(&queueLock);
            if (queue.isEmpty())
                break;
            r = queue.takeFirst();
        }
        if (drainOnCancel)
            process(r);
        else
            delete r;
    }
}

void IfLoadAndDecode::onReceiveFrame(ConvertFrame *frame)
{
    if (!frame || !started)
        return;
    const quint64 t = clock();
    if (cancelProcess)
        return;
    streamMask = codec->getStreamMask();
    if (frame->kind == 1) {
        if (!frame->data || frame->length <= 0)
            return;
        const size_t length = size_t(frame->length);
        if (audioBuffer.empty())
            audioBuffer.resize(size_t(kAudioBufferBytes));
        if (length > audioBuffer.size())
            audioBuffer.resize(length);
        // The buffer is kept between calls and only grows, so two callers must not be in here at
        // once.
        std::memcpy(audioBuffer.data(), frame->data, length);
        codec->writeAudio(t, audioBuffer.data(), frame->length, frame->param1, frame->param2);
        return;
    }
    if (frame->stream < 0 || frame->stream > 2)
        return;
    addPicture(*frame, t);
}

void IfLoadAndDecode::addPicture(const ConvertFrame &frame, quint64 t)
{
    const int s = frame.stream;
    const int w = frame.param1, h = frame.param2;
    // A picture shorter than its size says would be read past its end.
    if (!frame.data || w <= 0 || h <= 0 || frame.length <= 0 || qint64(frame.length) < qint64(w) * h * 2)
        return;
    // One bit per source: a mask of 5 accepts sources 0 and 2 and drops 1.
    if (!(streamMask & (1 << s)))
        return;
    {
        QMutexLocker lock(&queueLock);
        // Tested before copying to spare the copy when full, and again below because the lock is
        // released in between. The new picture is the one dropped.
        if (queue.size() >= kMaxQueued)
            return;
    }
    auto *record = new PictureRecord;
    record->source = s;
    record->time = t;
    record->width = w;
    record->height = h;
    record->length = int(qint64(w) * h * 2);
    record->data.assign(frame.data, frame.data + record->length);

    QMutexLocker lock(&queueLock);
    if (queue.size() >= kMaxQueued) {
        delete record;
        return;
    }
    int at = queue.size();
    // The default clock is wall time and can step back. The scan runs from the end to the last
    // picture not later than t: 20 into 10, 20, 30 goes to index 2, after its equal, and with none
    // that early it goes to 0.
    if (!queue.isEmpty() && queue.last()->time > t) {
        qCDebug(lcMedia) << "start sorting";
        at = 0;
        for (int i = queue.size() - 1; i >= 0; --i) {
            const PictureRecord *r = queue.at(i);
            if (r->time <= t) {
                at = i + 1;
                break;
            }
            qCDebug(lcMedia) << i << "content=" << r->source << r->time << r->length;
        }
    }
    queue.insert(at, record);
    // Still under the lock, as the worker may take and delete the record once it is released.
    if (at != queue.size() - 1)
        qCDebug(lcMedia) << at << "content=" << "bitStreamInfo=" << record->offset << record->source << record->time
                         << record->length << "end sorting";
    queueChanged.wakeAll();
}
