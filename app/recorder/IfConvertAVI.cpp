/*
 * Runs one recording as a pipeline. addFrame hands a frame to the loader in the caller's thread,
 * the loader's own thread has the codec compose the pictures, and the codec signals pictures
 * directly to the encoder and packets to the writer. Completion codes and progress come back
 * queued to this object's thread, which turns them into receivedComplete and a sendProgress once a
 * second. Pictures still queued are kept only if stopConvert is called before destruction.
 */
#include "IfConvertAVI.h"

#include "IfCodec.h"
#include "IfLoadAndDecode.h"
#include "IfSaveAndEncode.h"
#include "LogCategories.h"

#include <QDateTime>

#include <climits>

IfConvertAVI::IfConvertAVI(const QString &inputPath, const QString &output, const QString &base, uint layoutIn,
                           QObject *parent)
    : QObject(parent), outputPath(output), baseName(base), layout(int(layoutIn))
{
    codec = new IfCodec(layoutIn, outputPath, this);
    // No parent here: the loader moves itself into its own thread, and Qt refuses to move an
    // object that has one.
    loader = new IfLoadAndDecode(inputPath, codec, nullptr);
    encoder = new IfSaveAndEncode(IfSaveAndEncode::Encoder, codec, nullptr);
    writer = new IfSaveAndEncode(IfSaveAndEncode::Writer, codec, nullptr);

    progressTimer.setInterval(1000);
    connect(&progressTimer, &QTimer::timeout, this, &IfConvertAVI::onTimeout);
    qRegisterMetaType<COMPLETE_CODE>("COMPLETE_CODE");

    connect(codec, &IfCodec::sendComplete, this, &IfConvertAVI::onSendComplete, Qt::QueuedConnection);
    connect(loader, &IfLoadAndDecode::sendComplete, this, &IfConvertAVI::onSendComplete, Qt::QueuedConnection);
    connect(loader, &IfLoadAndDecode::sendProgress, this, &IfConvertAVI::onSendProgress, Qt::QueuedConnection);
    connect(encoder, &IfSaveAndEncode::sendComplete, this, &IfConvertAVI::onSendComplete, Qt::QueuedConnection);
    connect(writer, &IfSaveAndEncode::sendComplete, this, &IfConvertAVI::onSendComplete, Qt::QueuedConnection);
    connect(this, &IfConvertAVI::sendLoadComplete, encoder, &IfSaveAndEncode::onCompleteLoadFrame,
            Qt::QueuedConnection);
    // Direct, because the loader's thread stays inside its processing loop and would not reach a
    // queued call until that loop ends.
    connect(this, &IfConvertAVI::receivedFrame, loader, &IfLoadAndDecode::onReceiveFrame, Qt::DirectConnection);
    connect(this, &IfConvertAVI::resetLayout, codec, &IfCodec::onResetLayout, Qt::QueuedConnection);
    connect(codec, &IfCodec::sendEncodeFrame, encoder, &IfSaveAndEncode::onEncodeBufferFrame, Qt::DirectConnection);
    connect(codec, &IfCodec::sendWriteFrame, writer, &IfSaveAndEncode::onWriteBufferFrame, Qt::DirectConnection);
    connect(encoder, &IfSaveAndEncode::internalEndWriteFrame, writer, &IfSaveAndEncode::onInternalEndWriteFrame,
            Qt::QueuedConnection);
    // Blocking: the encoder's thread waits in this signal until the writer's slot has returned, so
    // the two must never share a thread.
    connect(encoder, &IfSaveAndEncode::internalFinishFile, writer, &IfSaveAndEncode::onInternalFinishFile,
            Qt::BlockingQueuedConnection);

    startTime = quint32(QDateTime::currentSecsSinceEpoch());
    // Queued into the loader's thread, so the constructor returns without waiting for the output
    // to open. It comes after the connects so that no early code or picture is lost.
    emit loader->frameProcess();
    complete = 0;
    leftTime = -1;
    progressTimer.start();
}

// The loader goes first because its thread calls the codec and signals the encoder directly; its
// destructor waits for that thread and discards what is still queued. The codec goes last because
// the three workers hold pointers to it.
IfConvertAVI::~IfConvertAVI()
{
    delete loader;
    delete encoder;
    delete writer;
    delete codec;
}

void IfConvertAVI::addFrame(ConvertFrame *frame)
{
    if (frame && loader)
        emit receivedFrame(frame);
}

// Stages end in the order the data passes through them, since a stage may still be fed until the
// one before it has stopped. Codes sent meanwhile are queued, so a call from this object's thread
// sees them handled only after it returns.
void IfConvertAVI::stopConvert()
{
    leftTime = INT_MIN;
    loader->cancelIntake(true);
    loader->wait(); // its last pictures are composed and handed to the encoder
    encoder->waitCancel();
    writer->waitCancel();
}

// With base "cam", "/rec/cam.mov" has no "cam-" and gives "/rec/cam-1.mov"; "/rec/cam-3.mov" has
// its number cut out between the dash and ".mov" and gives "/rec/cam-4.mov". Text there that is
// not a number counts as 0, so "cam-x.mov" gives "cam-1.mov".
QString IfConvertAVI::followOnName(const QString &path, const QString &base)
{
    const int dot = path.indexOf(QLatin1String(".mov"));
    if (dot <= 0)
        return QString();
    const int mark = path.indexOf(base + QLatin1Char('-'));
    if (mark < 0)
        return path.left(dot) + QStringLiteral("-1.mov");
    const int start = mark + base.size() + 1;
    const qint64 n = start <= dot ? path.mid(start, dot - start).toLongLong() : 0;
    return path.left(start) + QStringLiteral("%1.mov").arg(n + 1);
}

QString IfConvertAVI::getOutputName() const
{
    const QString name = followOnName(outputPath, baseName);
    qCDebug(lcMedia) << "outputName" << name;
    return name;
}

void IfConvertAVI::setLayout(int value)
{
    layout = value;
    emit resetLayout(value);
}

void IfConvertAVI::onTimeout()
{
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
    emit sendProgress(now - startTime, complete, uint(leftTime));
}

void IfConvertAVI::onSendProgress(uint value, uint left)
{
    complete = value;
    leftTime = qint32(left + 2130706432u);
}

// Both finishing codes stop the timer, but a normal end is reported as 0 and a cancelled one under
// its own code. Of the codes not named here, 5 to 20 are passed on with the timer still running
// and the rest are dropped.
void IfConvertAVI::onSendComplete(COMPLETE_CODE code)
{
    switch (int(code)) {
    case CODE_INTAKE_CANCELLED:
        encoder->waitCancel();
        writer->waitCancel();
        break;
    case CODE_INTAKE_END:
        emit sendLoadComplete();
        complete = 97;
        leftTime = 0;
        break;
    case CODE_FINISHED_AFTER_CANCEL:
        progressTimer.stop();
        emit receivedComplete(CODE_FINISHED_AFTER_CANCEL);
        break;
    case CODE_FINISHED_AFTER_END:
        progressTimer.stop();
        emit receivedComplete(COMPLETE_CODE(0));
        break;
    default:
        if (code >= 5 && code <= 20)
            emit receivedComplete(code);
        break;
    }
}
