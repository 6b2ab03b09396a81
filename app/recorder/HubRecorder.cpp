/*
 * Starts, feeds and ends one movie file at a time. setRecording stops what is running, tests that
 * the new file can be created, then puts the converter in place before starting the audio source.
 * Sound arrives through the static callback, which finds the hub through an atomic pointer and
 * passes the block to the converter under recordLock. The timer handler swaps the converter for
 * one on the next file once the current file is large enough.
 */
#include "HubRecorder.h"

#include "ConvertFrame.h"
#include "IfConvertAVI.h"
#include "IfSpeakerPhone.h"
#include "LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>
#include <cstring>

namespace {
// The hub whose recording the C callback feeds; one hub per process.
std::atomic<HubRecorder *> activeRecorder{nullptr};

template<typename T>
T readField(const unsigned char *block, int offset)
{
    // Copied byte by byte because the block may not be aligned for T, and a direct cast could then
    // fault on some processors.
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}
} // namespace

HubRecorder::HubRecorder(QObject *hub) : QObject(hub), clockNow([] { return QDateTime::currentDateTime(); })
{
    recordTimer.setInterval(kCheckMs);
    connect(&recordTimer, &QTimer::timeout, this, &HubRecorder::onRecordTimeout);
    setProbe({});
    activeRecorder = this;
}

HubRecorder::~HubRecorder()
{
    setRecording(0, QString());
    HubRecorder *self = this;
    // Clears the pointer only if it still names this hub, so one built later keeps receiving
    // sound.
    activeRecorder.compare_exchange_strong(self, nullptr);
}

void HubRecorder::setProbe(FileProbe p)
{
    if (!p.fileSize)
        p.fileSize = [](const QString &path) { return QFileInfo(path).size(); };
    if (!p.freeBytes)
        p.freeBytes = [](const QString &path) { return QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable(); };
    probe = std::move(p);
}

QString HubRecorder::currentPath() const
{
    QMutexLocker lock(&recordLock);
    return convert ? convert->path() : QString();
}

void HubRecorder::stopCurrent()
{
    recordTimer.stop();
    if (convert)
        convert->stopConvert();
    QMutexLocker lock(&recordLock);
    delete convert;
    convert = nullptr;
    if (audioSource) {
        audioSource->stopAudioRecording();
        delete audioSource;
        audioSource = nullptr;
    }
}

int HubRecorder::setRecording(int start, const QString &folder)
{
    stopCurrent();
    if (!start)
        return 0;

    const QDateTime now = clockNow();
    const QString baseName = now.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_')
                             + now.toString(QStringLiteral("hhmmss"));
    const QString path = QDir(folder).filePath(baseName + QStringLiteral(".mov"));
    // The order of the tests matters: opening for writing would empty an existing file, so its
    // existence is asked first. The probe file is closed and removed again, leaving the path free
    // for the converter.
    QFile probeFile(path);
    // An existing recording of the same second is not ours to delete.
    const bool writable = !folder.isEmpty() && !probeFile.exists() && probeFile.open(QIODevice::WriteOnly)
                          && (probeFile.close(), probeFile.remove());
    qCDebug(lcMedia) << "saveLocation" << path << (writable ? "true" : "false");
    if (!writable)
        return -1;

    auto *next = new IfConvertAVI(QString(), path, baseName, 0, parent());
    auto *source = new IfSpeakerPhone(QString(), QString(), 255);
    {
        QMutexLocker lock(&recordLock);
        convert = next;
        audioSource = source;
    }
    audioSource->startAudioRecording();
    recordTimer.start();
    return 0;
}

void HubRecorder::recordFrameCallback(void *, const unsigned char *format, const unsigned char *data)
{
    if (HubRecorder *self = activeRecorder.load())
        self->addAudio(format, data);
}

void HubRecorder::addAudio(const unsigned char *format, const unsigned char *data)
{
    if (!format || !data)
        return;
    QMutexLocker lock(&recordLock);
    if (!convert)
        return;
    ConvertFrame frame;
    frame.kind = 1;
    frame.length = readField<qint32>(format, 0);
    frame.param1 = readField<quint16>(format, 6);
    frame.param2 = readField<qint32>(format, 12);
    frame.param3 = readField<quint16>(format, 4);
    frame.stream = 1;
    frame.data = data;
    convert->addFrame(&frame);
}

void HubRecorder::onRecordTimeout()
{
    if (!convert)
        return;
    const QString path = convert->path();
    const qint64 size = probe.fileSize(path);
    // A file of exactly 2147483648 bytes rolls over, and exactly 4000000000 free bytes are still
    // enough; below either limit the same file is kept.
    if (size < kRollOverBytes || probe.freeBytes(path) < kMinFreeBytes)
        return;
    qCDebug(lcMedia) << "Write Frame info." << size << path;
    const QString nextName = convert->getOutputName();
    convert->stopConvert();
    const QString baseName = convert->getSourceName();
    // Taken only for the swap, so that addAudio sees either the old converter or the new one,
    // never a deleted one.
    QMutexLocker lock(&recordLock);
    delete convert;
    convert = new IfConvertAVI(QString(), nextName, baseName, 0, nullptr);
}
