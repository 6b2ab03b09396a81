/*
 * Runs the audio tests as short calls that return at once and report their end by signal.
 * Recording and playback end on timers, while the unit count and version flag fall back on the
 * last known value during a firmware update. The dump is a chain: start command, pause, readiness
 * polls, then a packet loop that fills the file. The dumping flag ties the chain together, and
 * every way out of a started dump, except destruction, passes through endDump.
 */
#include "IfSpeakerPhone.h"

#include "IfPhone.h"
#include "PhoneModels.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include "LogCategories.h"
#include "system/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>


namespace {
constexpr int kDefaultCamera = 255;
constexpr int kUnitSelector = 11;
constexpr int kUnitKind = 1;
constexpr char kSelfTestStart[] = {0x08, 0x16, 0x00, 0x3C};
constexpr char kFileReady[] = {0x08, 0x18, 0x01};
constexpr char kFilePacket[] = {0x08, 0x19};
constexpr int kMaxPayload = 508;

// Counts from its own first call, so only differences between two readings mean anything.
qint64 monotonicMs()
{
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    return since.elapsed();
}
} // namespace

IfSpeakerPhone::IfSpeakerPhone(const QString &, const QString &, int cameraIndex)
    : IfBase(nullptr), phone(new IfPhone(nullptr, cameraIndex)), clock(monotonicMs)
{
    // Single shot: each poll arms the next one itself, so polls cannot pile up behind a slow
    // device.
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &IfSpeakerPhone::pollReady);
}

IfSpeakerPhone::~IfSpeakerPhone()
{
    if (dumping)
        QFile::remove(dumpPath); // never leave a half-pulled file behind
    // Made without a parent, so nothing else deletes it.
    delete phone;
}

QString IfSpeakerPhone::recordingPath()
{
    const QString folder = Paths::runtimeDir() + QStringLiteral("/audio");
    Paths::ensurePrivateDir(folder);
    return folder + QStringLiteral("/audioRecod.raw");
}

// The back end gets whole seconds while the timer keeps the milliseconds: 5999 records for 5 s and
// signals after 5999 ms. Negative durations count as 0.
int IfSpeakerPhone::startRecording(int durationMs, const QString &path)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return -1;
    qCDebug(lcCamera, "mac start recording");
    // A refused recording counts as no speakerphone: the caller warns.
    if (zir->startAudioRecording(unsigned(qMax(0, durationMs) / 1000), path) < 0)
        return -1;
    QTimer::singleShot(qMax(0, durationMs), this, &IfSpeakerPhone::stopRecording);
    return 0;
}

void IfSpeakerPhone::stopRecording()
{
    emit finishRecording();
}

int IfSpeakerPhone::startPlaying(const QString &path)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return 0;
    if (zir->playAudio(path) <= 0)
        return 0;
    qCDebug(lcCamera, "mac start playing");
    // The end is signalled after a fixed 13 s, whatever the length of the file.
    QTimer::singleShot(kPlaybackMs, this, &IfSpeakerPhone::finishPlaying);
    return 1;
}

void IfSpeakerPhone::finishPlaying()
{
    emit finishPlayering();
}

int IfSpeakerPhone::getSpeakerphoneCount(int cameraIndex)
{
    if (UVCZirRegistry::instance()->firmwareUpdating)
        return unitCount;
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir) {
        unitCount = 0;
        return 0;
    }
    if (PhoneModels::countsThroughStatus(zir->getDeviceInfo().name) && phone)
        return phone->getSpeakerphoneCount(cameraIndex);
    unsigned char b[2] = {};
    if (zir->getExProperty(kUnitSelector, b, 2, kUnitKind) != 0) {
        unitCount = -1;
    } else {
        const int v = b[0] | (b[1] << 8);
        // Bits 2 and 5 each stand for one unit: a first byte of 0x24 gives 1 + 1 = 2, and 0x04
        // gives 1.
        unitCount = ((v >> 2) & 1) + ((v >> 5) & 1);
    }
    return unitCount;
}

int IfSpeakerPhone::getAudioVersionFlag()
{
    if (UVCZirRegistry::instance()->firmwareUpdating)
        return audioVersionFlag;
    if (UVCZirPtr zir = getUVCZirInstance(kDefaultCamera)) {
        unsigned char b[2] = {};
        // Bit 8 of the word, inverted: set gives 0, clear gives 1. A failed read leaves the
        // earlier flag in place.
        if (zir->getExProperty(kUnitSelector, b, 2, kUnitKind) == 0)
            audioVersionFlag = (b[1] & 1) ? 0 : 1;
    }
    return audioVersionFlag;
}

// ---- the audio dump ----

int IfSpeakerPhone::startDump(const QString &path, int cameraIndex)
{
    dumpCameraIndex = cameraIndex;
    UVCZirPtr zir = getUVCZirInstance(cameraIndex);
    if (!zir)
        return -1;
    dumpPath = path;
    if (zir->setExHidReport(kSelfTestStart, int(sizeof kSelfTestStart), 0) == -1)
        return -1;
    qCDebug(lcCamera, "ADO_SLFTST_CTRL");
    dumping = true;
    // The limit runs from here, so the first pause already counts towards it.
    dumpStartedAt = clock();
    QTimer::singleShot(dumpPauseMs, this, [this] {
        // The dump may have been abandoned during the pause.
        if (dumping)
            dumpData();
    });
    return 0;
}

void IfSpeakerPhone::dumpData()
{
    if (!getUVCZirInstance(dumpCameraIndex)) {
        endDump(false);
        return;
    }
    qCDebug(lcCamera, "CSTM_CMD_REV_FILE");
    pollReady();
}

// One budget covers polling and pulling together; at exactly 300000 ms the limit is reached.
bool IfSpeakerPhone::pastLimit() const
{
    return clock() - dumpStartedAt >= kDumpLimitMs;
}

void IfSpeakerPhone::pollReady()
{
    if (!dumping)
        return;
    UVCZirPtr zir = getUVCZirInstance(dumpCameraIndex);
    if (!zir) {
        endDump(false);
        return;
    }
    // A missing acknowledgement reads as 0: not ready yet.
    if (zir->setExHidReport(kFileReady, int(sizeof kFileReady), 0) == 0) {
        if (pastLimit()) {
            endDump(false);
            return;
        }
        pollTimer.start(dumpPauseMs);
        return;
    }
    pullFile();
}

void IfSpeakerPhone::pullFile()
{
    QFile file(dumpPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        endDump(false);
        return;
    }
    qCDebug(lcCamera, "write");
    while (dumping) {
        if (pastLimit()) {
            file.close();
            endDump(false);
            return;
        }
        // Looked up again for each packet, because the camera can go away while events run below.
        UVCZirPtr zir = getUVCZirInstance(dumpCameraIndex);
        ExHidReport record;
        record.reportId = quint8(kFilePacket[0]);
        record.command = quint8(kFilePacket[1]);
        if (!zir || zir->getExHidReport(&record, int(sizeof kFilePacket)) != 0)
            break;
        // Caps what is written from one packet: a reported length of 600 writes 508 bytes.
        const int n = qMin(int(record.length), kMaxPayload);
        if (file.write(reinterpret_cast<const char *>(record.data), n) != n)
            break;
        // Keeps the window and the caller's timers alive. It also lets abandonDump run inside this
        // loop, hence the checks of dumping.
        QCoreApplication::processEvents();
    }
    if (!dumping)
        return; // abandoned while events ran: the file is gone already
    // Flushed first so that the size includes buffered bytes. An empty file counts as a failure
    // and endDump removes it.
    file.flush();
    const bool written = file.size() > 0;
    file.close();
    endDump(written);
}

void IfSpeakerPhone::abandonDump()
{
    if (dumping)
        endDump(false);
}

// Clears dumping before the signal goes out, so a slot sees the dump as over and a late timer call
// does nothing.
void IfSpeakerPhone::endDump(bool fileWritten)
{
    pollTimer.stop();
    dumping = false;
    if (!fileWritten)
        QFile::remove(dumpPath);
    qCDebug(lcCamera, "finishDumpData");
    emit finishDumpFile(fileWritten);
}
