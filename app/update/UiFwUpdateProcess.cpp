/*
 * Runs a firmware upload on a thread of its own and reports it through sendPercentage and
 * uploadFinish. onFirmwareUpload asks FirmwareModels for the model's plan: either the file goes to
 * the device as an ISP file, or fwUploadReprogram unpacks the package, writes images and passes a
 * remaining part back through onFirmwareUpload. The steps share the downloader, deviceName,
 * serialNumber and cameraIndex, so an upload must run as one sequence on this thread. Helpers
 * return 1 for success, 0 for a device failure and a negative number for an unusable file, which
 * imageSucceeded turns into the finish code.
 */
#include "UiFwUpdateProcess.h"
#include "LogCategories.h"

#include "FirmwareModels.h"
#include "IniKeys.h"
#include "IniSettings.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "system/ArchiveMembers.h"
#include "system/BoundedUnpack.h"
#include "system/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

namespace {

// The name buffers of the start and end commands. They are zero-filled and take at most one byte
// less than their size, so a long file name is cut and still ends in a NUL.
constexpr int kStartText = 52;
constexpr int kEndText = 51;
constexpr int kPowerKind = 3;
constexpr int kPowerSelector = 5;
constexpr int kNoDcPower = 3;
constexpr int kStatusError = 6;
constexpr int kReasonNoPower = 5;
constexpr int kPacket = 512;
// Holds the 12 leading bytes and a full packet of 512, with zeros after them.
constexpr int kReport = 1024;
constexpr int kRecord = 256;
// Five minutes for a whole extractArchive call, both listings and the unpacking together.
constexpr int kExtractLimitMs = 300000;
constexpr int kMcuChecksumTag = 92;
constexpr int kAlreadyOnDevice = 11;
constexpr int kAckError = 3;

// Fixes the byte order of the offset and length fields, whatever the host's own order is.
void putLE32(char *at, quint32 v) { qToLittleEndian<quint32>(v, at); }

// Adds the bytes modulo 256. Each char goes through quint8 first, because a signed char of 0x80 or
// more would otherwise count as negative.
quint8 sum8(const QByteArray &b)
{
    quint8 s = 0;
    for (char c : b)
        s = quint8(s + quint8(c));
    return s;
}

// The two's complement of a byte sum, so that the data and its check byte add up to 0 modulo 256:
// a sum of 0x30 gives 0xD0, and a sum of 0 gives 0.
quint8 negated(quint8 v) { return quint8(0x100 - v); }

// One exchange of the boot loader: bytes out, the awaited byte back.
int exchange(IfFirmwareDownloader &d, const QByteArray &bytes, int awaited, int waitMs)
{
    // The payload starts at byte 12 of the report, which leaves room for 1012 bytes. The length is
    // not checked here, so callers must keep to short commands. They take a result of 1 as the
    // awaited answer.
    char report[kReport] = {};
    std::memcpy(report + 12, bytes.constData(), size_t(bytes.size()));
    return d.sendMcuCommand(report, bytes.size(), awaited, waitMs);
}

// The image and program files of a package's parts, by name in the parts folder.
QString partsPath(const QString &relative) { return Paths::firmwarePartsDir() + QLatin1Char('/') + relative; }

} // namespace

// The thread is started and the object then moved into it, so queued slot calls run in the
// worker's event loop and a long upload does not block the caller's thread.
UiFwUpdateProcess::UiFwUpdateProcess(QObject *parent) : QThread(parent)
{
    start(InheritPriority);
    moveToThread(this);
}

// The order matters: the flag makes a running block loop of ispUpload break off, quit ends the
// event loop once the current slot has returned, and wait keeps the members alive until the thread
// is done. The image and MCU uploads do not look at the flag, so wait can last until they finish.
UiFwUpdateProcess::~UiFwUpdateProcess()
{
    stopRequested.store(true);
    quit();
    wait();
}

// Only the event loop runs here; the work arrives as slot calls.
void UiFwUpdateProcess::run() { exec(); }

// Accepts a folder or a path that already names the file: "/tmp/fw" with "a.dat" gives
// "/tmp/fw/a.dat", while "/tmp/fw/a.dat" comes back unchanged. The test is a plain substring
// search, so a folder whose name contains the file name is also taken as complete.
QString UiFwUpdateProcess::joinPath(const QString &fwFilePath, const QString &fwFileName)
{
    if (fwFilePath.contains(fwFileName))
        return fwFilePath;
    return fwFilePath.endsWith(QLatin1Char('/')) ? fwFilePath + fwFileName : fwFilePath + QLatin1Char('/') + fwFileName;
}

// Entered twice for a package with a part: first with the model's name, then from
// fwUploadReprogram with the part's name. The second call ends the recursion only if the part's
// own plan is IspFile. Each entry overwrites the stored name, serial and camera index, so the
// nested call passes the last two on again.
void UiFwUpdateProcess::onFirmwareUpload(QString name, QString fwFileName, QString fwFilePath, QString SN, int zirId)
{
    UVCZirRegistry::instance()->firmwareUpdating.store(true);
    deviceName = name;
    serialNumber = SN;
    cameraIndex = zirId;
    downloader.cameraIndex = zirId;

    if (FirmwareModels::uploadPlan(deviceName).road != FirmwareModels::UploadRoad::IspFile) {
        fwUploadReprogram(fwFileName, fwFilePath);
        return;
    }
    ispUpload(fwFileName, fwFilePath);
}

// Sends one file in fixed-size blocks between a start and an end command. Every way out emits
// uploadFinish exactly once. The checks come first, so a wrong device, missing power or an
// unusable file is reported before any file command is sent.
void UiFwUpdateProcess::ispUpload(const QString &fwFileName, const QString &fwFilePath)
{
    // Without a camera the serial reads empty: that is no identity.
    const QString attached = downloader.getSerialNumber();
    // The attached serial has to occur inside the requested one, in any letter case. The empty
    // test is needed because every string contains the empty string, so a missing camera would
    // otherwise match.
    if (attached.isEmpty() || !serialNumber.contains(attached, Qt::CaseInsensitive)) {
        emit uploadFinish(CODE_USB_NOT_FOUND);
        return;
    }
    stopRequested.store(false);
    // The block size and the road of the small records follow the device's firmware version.
    char version[32] = {};
    downloader.getFirmwareVersion(version, cameraIndex);
    const FirmwareModels::IspWindow window = FirmwareModels::ispWindow(deviceName);
    if (window.audioHid)
        downloader.reOpenHid(1);

    int status = 0, value = 0;
    char text[58] = {};
    // A status that cannot be read counts as 0, and the upload goes on. A status other than 0 that
    // was read ends it further down.
    downloader.setIspStatus(0);
    if (downloader.getIspStatus(status, text, value) != 0)
        status = 0;

    // Without a master instance, or when the property cannot be read, the power test is skipped
    // and does not stop the upload.
    if (UVCZirPtr master = getUVCZirInstance(255)) {
        unsigned char power[2] = {};
        if (master->getExProperty(kPowerSelector, power, sizeof power, kPowerKind) == 0 && power[0] == kNoDcPower) {
            emit uploadFinish(CODE_DEVICE_NO_POWER);
            return;
        }
    }
    if (status == kStatusError) {
        // The reason is the single digit before the last comma: in "1,5,20" the last comma is at
        // index 3 and the character at 2 is '5', which means no power. Any other reason falls
        // through to the general failure.
        const QString record = QString::fromLatin1(text);
        const int comma = record.lastIndexOf(QLatin1Char(','));
        if (comma > 0 && record.at(comma - 1) == QLatin1Char('0' + kReasonNoPower)) {
            emit uploadFinish(CODE_DEVICE_NO_POWER);
            return;
        }
    }
    if (status != 0) {
        qCDebug(lcUpdate, "CODE_FAIL status %d", status);
        emit uploadFinish(CODE_FAIL);
        return;
    }

    const QString path = joinPath(fwFilePath, fwFileName);
    qCDebug(lcUpdate, "onFirmwareUpload fwFilePath %s", qPrintable(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcUpdate, "CODE_FILE_NOT_CORRECT file open fail");
        emit uploadFinish(CODE_FILE_NOT_CORRECT);
        return;
    }

    // The device counts the size in 32 signed bits.
    const qint64 fileSize = file.size();
    // An empty file is refused, and the upper bound has to hold before the size is narrowed to int
    // for the start command.
    if (fileSize <= 0 || fileSize > ArchiveMembers::kMaxUnpackedBytes - 1) {
        qCDebug(lcUpdate, "CODE_FILE_NOT_CORRECT file size %lld", fileSize);
        emit uploadFinish(CODE_FILE_NOT_CORRECT);
        return;
    }
    const QByteArray latinName = fwFileName.toLatin1();
    char startName[kStartText] = {};
    std::memcpy(startName, latinName.constData(), size_t(qMin(latinName.size(), kStartText - 1)));
    downloader.setIspFileStart(startName, int(fileSize), 0);
    char ack[kStartText] = {};
    int a = 0, b = 0;
    downloader.getIspFileStart(ack, a, b);
    QString acknowledgement = QString::fromLatin1(ack);

    // The block size also decides the handshake: a block of 508 bytes is answered by a read after
    // each write, one of 60 is not.
    const int blockSize = downloader.supportsLargeIspBlocks() ? 508 : 60;
    bool ok = true;
    // Both the start acknowledgement and b > a are needed. Otherwise no data is sent, and the
    // device's start reply stays in acknowledgement for the choice of the error code at the end.
    if (acknowledgement.contains(QLatin1String("isp_file_start_ack"), Qt::CaseInsensitive) && b > a) {
        // An even lower end starts one percent higher, an odd one at itself. With a window of 0 to
        // 50 and a = 1000000, step is 20000 and percent 1 goes out once 20000 bytes are sent. At
        // most one percent is reported per block.
        int percent = window.low | 1;
        const int step = a / qMax(1, window.high - window.low);
        qint64 sent = 0;
        QByteArray block(blockSize, '\0');
        for (;;) {
            // Cleared on each round, because the reply to a large block is read into the same
            // buffer and the last short read must be padded with zeros.
            block.fill('\0');
            const qint64 n = file.read(block.data(), blockSize);
            if (n == 0)
                break;
            if (stopRequested.load() || n < 0) {
                qCDebug(lcUpdate, "error stopUpload %lld", n);
                break;
            }
            if (downloader.setIspFileData(block.constData()) != 0
                || (blockSize == 508 && downloader.getIspFileData(block.data()) != 0)) {
                ok = false;
                break;
            }
            sent += blockSize;
            // Never past the window's end, however little the device announced.
            if (percent <= window.high && sent >= qint64(step) * (percent - window.low)) {
                emit sendPercentage(percent);
                ++percent;
            }
        }
        char end[kEndText] = {};
        // The buffer carries the file name out and the device's reply back. If the end command is
        // skipped after a stop or a failed block, the name stays in it and does not pass as an
        // acknowledgement.
        std::memcpy(end, latinName.constData(), size_t(qMin(latinName.size(), kEndText - 1)));
        if (!stopRequested.load() && ok) {
            downloader.setIspFileEnd(end, a, 0);
            int first = 0, second = 0;
            downloader.getIspFileEnd(end, first, second);
        }
        acknowledgement = QString::fromLatin1(end);
        qCDebug(lcUpdate, "end upload getIspFileEnd %s", qPrintable(acknowledgement));
    }

    if (acknowledgement.contains(QLatin1String("isp_file_end_ack"), Qt::CaseInsensitive)) {
        emit uploadFinish(CODE_SUCCESS);
        return;
    }
    const char zeros[60] = {};
    // The device is told to abort before the failure is reported. A refused file, a failed block
    // transfer and everything else, a stop included, then get separate codes.
    downloader.setIspAbort(zeros);
    const int abortRead = downloader.getIspAbort();
    qCDebug(lcUpdate, "CODE_FAIL status %d", abortRead);
    if (acknowledgement == QLatin1String("isp_file_err")) {
        qCDebug(lcUpdate, "ISP_FILE_ERR_ACK");
        emit uploadFinish(CODE_ISP_FILE_ERR);
    } else if (!ok) {
        emit uploadFinish(CODE_USB_NOT_FOUND);
    } else {
        qCDebug(lcUpdate, "ISP_FILE_ERR_ACK---CODE_FAIL retIspFile=%s", qPrintable(acknowledgement));
        emit uploadFinish(CODE_FAIL);
    }
}

// Emits the failure code itself, so a caller only has to return. Emitting again there would report
// the same upload twice.
bool UiFwUpdateProcess::imageSucceeded(int result)
{
    if (result > 0)
        return true;
    emit uploadFinish(result < 0 ? CODE_FILE_NOT_CORRECT : CODE_FAIL);
    return false;
}

// Takes the model's plan from the package to the device: unpack if asked, write the images of its
// road, then hand the named part to onFirmwareUpload. On the part roads the nested call emits the
// final result; the image roads emit it here.
void UiFwUpdateProcess::fwUploadReprogram(const QString &fwFileName, const QString &fwFilePath)
{
    using FirmwareModels::UploadRoad;
    const FirmwareModels::UploadPlan plan = FirmwareModels::uploadPlan(deviceName);
    const QString path = joinPath(fwFilePath, fwFileName);
    qCDebug(lcUpdate, "fwUploadReprogram fwFilePath %s", qPrintable(path));

    QString name = fwFileName;
    QString folder = QFileInfo(path).absolutePath();
    if (plan.extract) {
        if (!extractArchive(path, true)) {
            emit uploadFinish(CODE_FILE_NOT_CORRECT);
            return;
        }
        // The name of the inner file follows from the package: "abc.dat" becomes "abc.video.dat"
        // in the parts folder. Every "dat" in the name is replaced, so it should occur only as the
        // extension.
        name.replace(QLatin1String("dat"), QLatin1String("video.dat"));
        folder = Paths::firmwarePartsDir();
    }
    const QString videoPath = folder + QLatin1Char('/') + name;
    const QString model = deviceName;
    // The replacements build on each other: "abc.video.dat" becomes "abc.audio.dat" for an audio
    // file, and with highFileName as well "abc.audioh.dat". Changing their order would leave no
    // "video.dat" to find.
    auto part = [&](const QString &partName, QString fileName) {
        if (plan.audioFileName)
            fileName.replace(QLatin1String("video.dat"), QLatin1String("audio.dat"));
        if (plan.highFileName)
            fileName.replace(QLatin1String(".dat"), QLatin1String("h.dat"));
        onFirmwareUpload(partName, fileName, folder, serialNumber, cameraIndex);
    };

    switch (plan.road) {
    // onFirmwareUpload sends this road to ispUpload, so it does not arrive here from there. The
    // case does nothing and emits no result.
    case UploadRoad::IspFile:
        break;
    case UploadRoad::AudioPart:
    case UploadRoad::VideoPart:
    case UploadRoad::AudioImages:
        // These roads first need the audio HID to answer. The audio part then stays on it, while
        // the other two switch back to 0 before they send anything.
        downloader.reOpenHid(1);
        if (!downloader.checkAudioHidAvailable()) {
            qCDebug(lcUpdate, "checkAudioHidAvailable is fail!!");
            emit uploadFinish(CODE_FAIL);
            return;
        }
        if (plan.road == UploadRoad::AudioPart) {
            part(plan.part, name);
            return;
        }
        downloader.reOpenHid(0);
        if (plan.road == UploadRoad::VideoPart) {
            part(plan.part, name);
            return;
        }
        // The second archive is unpacked beside the first. Asking for a fresh folder here would
        // delete the archive itself when it lies in the parts folder.
        if (!extractArchive(videoPath, false)) {
            emit uploadFinish(CODE_FILE_NOT_CORRECT);
            return;
        }
        // The images fill 0 to 50 percent in three windows and the part continues after them. The
        // chain stops at the first failure, which imageSucceeded has already reported.
        if (!imageSucceeded(uploadImage(0, QStringLiteral("update/cx3uvc.img"), 262144, 0, 20))
            || !imageSucceeded(uploadImage(1, QStringLiteral("update/RS_M12MO.bin"), 3145728, 20, 40))
            || !imageSucceeded(uploadImage(2, QStringLiteral("update/velkora.bin"), plan.image2MaxSize, 40, 50)))
            return;
        deviceName = model;
        part(plan.part, name);
        return;
    case UploadRoad::FlushedPart:
        downloader.flushHidReports();
        part(plan.part, name);
        return;
    case UploadRoad::Images:
    case UploadRoad::ImagesWithMcu: {
        downloader.flushHidReports();
        const bool mcu = plan.road == UploadRoad::ImagesWithMcu;
        if (mcu && !extractArchive(videoPath, false)) {
            emit uploadFinish(CODE_FILE_NOT_CORRECT);
            return;
        }
        if (!imageSucceeded(uploadImage(0, QStringLiteral("update/cx3uvc.img"), 262144, 0, 50)))
            return;
        // Both variants end at 90 percent: without the MCU the second image takes 50 to 90; with
        // it, that range is split into 50 to 60, 60 to 80 for the program, and 80 to 90 for the
        // third image.
        if (!mcu) {
            if (!imageSucceeded(uploadImage(1, QStringLiteral("update/RS_M12MO.bin"), 3145728, 50, 90)))
                return;
        } else if (!imageSucceeded(uploadImage(1, QStringLiteral("update/RS_M12MO.bin"), 3145728, 50, 60))
                   || !imageSucceeded(uploadMcuProgram(QStringLiteral("update/"), 262144, 60, 80))
                   || !imageSucceeded(uploadImage(2, QStringLiteral("update/quarnel_100.bin"), 125440, 80, 90))) {
            return;
        }
        // The reboot comes only after all images were accepted; an earlier failure returns without
        // it.
        downloader.rebootDevice();
        emit uploadFinish(CODE_SUCCESS);
        return;
    }
    }
}

// Lists the archive twice, checks the members, and only then writes into the parts folder. With
// fresh set the old folder is removed first, but after the check, so a refused archive leaves the
// earlier parts in place.
bool UiFwUpdateProcess::extractArchive(const QString &path, bool fresh)
{
    const QString folder = Paths::firmwarePartsDir();
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (tar.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    // What remains of the shared time limit, never below 1 ms: a negative timeout would make
    // QProcess wait without end. After 299000 ms it gives 1000, after 301000 ms it gives 1.
    auto left = [&clock] { return int(qMax<qint64>(1, kExtractLimitMs - clock.elapsed())); };
    auto list = [&](const QStringList &args, QByteArray *out) {
        QProcess p;
        p.start(tar, args);
        if (!p.waitForFinished(left())) {
            // The killed process is waited for, so that the QProcess is not destroyed while its
            // child still runs.
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Members are checked before anything is written: plain files and
    // folders inside the folder, no more bytes than the devices take.
    QByteArray names, long_;
    QList<ArchiveMembers::Member> members;
    // With P tar lists the member names as stored, leading slashes included, so the check sees
    // them unaltered. The unpacking below does without P.
    if (!list({QStringLiteral("-tjPf"), path}, &names)
        || !list({QStringLiteral("-tvjPf"), path, QStringLiteral("--numeric-owner")}, &long_)
        || !ArchiveMembers::fromTarListing(names, long_, &members))
        return false;
    const ArchiveMembers::Verdict verdict = ArchiveMembers::check(members);
    if (!verdict.accepted()) {
        qCDebug(lcUpdate, "extractArchive refused %s: %s", qPrintable(path), qPrintable(verdict.reason));
        return false;
    }
    if (fresh)
        QDir(folder).removeRecursively();
    if (!Paths::ensurePrivateDir(folder))
        return false;
    // What is there already counts against the budget of a second archive.
    const qint64 budget = BoundedUnpack::bytesUnder(folder) + ArchiveMembers::declaredBytes(members);
    // The unpacked files belong to the current user and follow its umask, not the owners and modes
    // stored in the archive.
    const BoundedUnpack::Run run =
        BoundedUnpack::run(tar,
                           {QStringLiteral("-xjf"), path, QStringLiteral("-C"), folder, QStringLiteral("--no-same-owner"),
                            QStringLiteral("--no-same-permissions")},
                           folder, budget, left());
    qCDebug(lcUpdate, "settingFilePath : %s", qPrintable(folder));
    if (run.result != BoundedUnpack::Result::Done)
        qCDebug(lcUpdate, "extractArchive: %s", qPrintable(BoundedUnpack::describe(run)));
    return run.result == BoundedUnpack::Result::Done;
}

// Writes one image in packets of 512 bytes. Type 2 differs from the others: it first compares
// checksums with the device, is read back for verification, and gets three attempts instead of
// one.
int UiFwUpdateProcess::uploadImage(int type, const QString &path, int maxSize, int fromPercent, int toPercent)
{
    QFile file(partsPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    if (size > maxSize) {
        qCDebug(lcUpdate, "file size too large");
        return -1;
    }
    int attempts = 1;
    if (type == 2) {
        // The plain sum of all bytes, which wraps at 32 bits. The file position is now at the end,
        // so each attempt seeks back to 0 before sending.
        const QByteArray all = file.read(maxSize);
        quint32 sum = 0;
        for (char c : all)
            sum += quint8(c);
        if (!all.isEmpty())
            qCDebug(lcUpdate, "51 checksum = %u\n", sum);
        const int answer = downloader.setIspChecksum(2, int(sum), FirmwareModels::image2ChecksumTag(deviceName));
        if (answer < 0 || answer == kAlreadyOnDevice) {
            emit sendPercentage(toPercent);
            // The device holding this very image is a success; a failed command is not.
            return answer == kAlreadyOnDevice ? 1 : 0;
        }
        attempts = 3;
    }
    // Rounded up: 1025 bytes make 3 packets. An empty file still gets one, whose read finds
    // nothing and returns 0 as a failure.
    const int packets = int(qMax<qint64>(1, (size + kPacket - 1) / kPacket));
    // Type 2 keeps the second half of its window for the verification. For 40 to 50 and 100000
    // bytes, span is 5 and unit 20000, so sending reports 41 to 45 and verifying 46 to 50.
    const int span = type == 2 ? (toPercent - fromPercent) / 2 : toPercent - fromPercent;
    const qint64 unit = span > 0 ? size / span : 0;
    int percent = fromPercent + 1;
    quint32 byteSum = 0;
    bool written = false;
    char report[kReport];
    for (int attempt = 0; attempt < attempts && !written; ++attempt) {
        // Each attempt starts over with a prepare command, the file at 0 and a new byte sum, so
        // bytes of a broken attempt do not enter the sum sent with setIspDone.
        if (downloader.setIspPrepare(type, int(size)) < 0) {
            qCDebug(lcUpdate, "%d Prepare fail", type);
            return 0;
        }
        file.seek(0);
        byteSum = 0;
        qint64 offset = 0;
        bool failed = false;
        for (int p = 0; p < packets; ++p) {
            std::memset(report, 0, sizeof report);
            // The last packet is filled up with 0xFF, while its length field and byteSum cover
            // only the n bytes read.
            std::memset(report + 12, 0xFF, kPacket);
            const qint64 n = file.read(report + 12, kPacket);
            if (n <= 0) {
                qCDebug(lcUpdate, "%d file read fail", type);
                return 0;
            }
            putLE32(report + 4, quint32(offset));
            putLE32(report + 8, quint32(n));
            const int answer = downloader.setIspData(type, report);
            for (qint64 i = 0; i < n; ++i)
                byteSum += quint8(report[12 + i]);
            if (answer < 0 || answer == kAckError) {
                qCDebug(lcUpdate, "upload fail rev %d", answer);
                qCDebug(lcUpdate, "upload fail %d", attempt);
                failed = true;
                break;
            }
            offset += n;
            // Progress is reported in the first attempt only, so the display does not run through
            // the same range again on a retry.
            if (attempt == 0 && offset >= unit * (percent - fromPercent)) {
                emit sendPercentage(percent);
                ++percent;
            }
        }
        if (failed)
            continue;
        if (type != 2) {
            written = true;
            break;
        }
        // Progress continues from the last percent sent, with offsets counted from 0 again.
        const int base = percent - 1;
        file.seek(0);
        offset = 0;
        bool verified = true;
        for (int p = 0; p < packets; ++p) {
            std::memset(report, 0, sizeof report);
            std::memset(report + 12, 0xFF, kPacket);
            const qint64 n = file.read(report + 12, kPacket);
            if (n <= 0)
                break;
            putLE32(report + 4, quint32(offset));
            // Verification compares full packets: the length is 512 even for the last one, with
            // its 0xFF filling.
            putLE32(report + 8, kPacket);
            const int answer = downloader.setIspVerify(2, report);
            offset += n;
            if (answer == kAckError) {
                qCDebug(lcUpdate, "verify fail %d %d %d", attempt, p, packets);
                verified = false;
                break;
            }
            if (attempt == 0 && offset >= unit * (percent - base)) {
                emit sendPercentage(percent);
                ++percent;
            }
        }
        written = verified;
    }
    // Sent even when no attempt succeeded. Success needs both a completely written image and an
    // answer of 1.
    const int done = downloader.setIspDone(type, int(byteSum), int(size));
    if (done != 1)
        qCDebug(lcUpdate, "setIspDone fail %d", done);
    return written && done == 1 ? 1 : 0;
}

// Programs the MCU through its boot loader: enter boot mode, synchronize, send the password, load
// the boot file into RAM, then send the program in records of 256 bytes. A failed step starts the
// whole sequence again, up to five times. The result codes are those of uploadImage.
int UiFwUpdateProcess::uploadMcuProgram(const QString &folder, int maxSize, int fromPercent, int toPercent)
{
    QFile program(partsPath(folder + QStringLiteral("velkora_35.bin")));
    if (!program.open(QIODevice::ReadOnly))
        return -1;
    if (program.size() > maxSize) {
        qCDebug(lcUpdate, "file size too large");
        return -1;
    }
    QFile bootFile(partsPath(folder + QStringLiteral("boot_fprog.boot")));
    if (!bootFile.open(QIODevice::ReadOnly)) {
        qCDebug(lcUpdate, "boot file open fail!");
        return -1;
    }
    // At most 4096 bytes are used, so the size fits the two size bytes of the RAM header.
    const QByteArray boot = bootFile.read(4096);
    if (boot.isEmpty()) {
        qCDebug(lcUpdate, "boot file read fail!");
        return -1;
    }
    // The password comes from the settings and is never logged.
    const QByteArray password = QByteArray::fromHex(
        IniSettings()
            .value(IniKeys::SettingInfo::File, IniKeys::SettingInfo::Setting, IniKeys::SettingInfo::McuBootPassword)
            .toString()
            .toLatin1());
    // The setting must be the hex form of exactly 12 bytes, that is 24 digits. Otherwise nothing
    // is sent to the device, and the 0 ends as CODE_FAIL, not as a file error.
    if (password.size() != 12) {
        qCDebug(lcUpdate, "mcu boot password not set");
        return 0;
    }
    const quint8 bootSum = sum8(boot);
    qCDebug(lcUpdate, "boot_checksum = %d\n", bootSum);
    const QByteArray prog = program.read(maxSize);
    const quint8 progSum = sum8(prog);
    int checkSum = 0;
    // Leaves out the last 256 bytes, while progSum covers all of them: a program of 1000 bytes is
    // summed over its first 744. This sum is the one compared with the device's.
    for (int i = 0; i < prog.size() - kRecord; ++i)
        checkSum += quint8(prog.at(i));
    qCDebug(lcUpdate, "checksum = %d prog_checksum = %d size = %d\n", checkSum, progSum, int(prog.size()));

    const int answer = downloader.setIspChecksum(2, checkSum, kMcuChecksumTag);
    if (answer < 0 || answer == kAlreadyOnDevice) {
        emit sendPercentage(toPercent);
        return answer == kAlreadyOnDevice ? 1 : 0;
    }
    int percent = fromPercent + 1;
    // A quarter of the window goes to the boot file and the rest to the program: 60 to 80 gives 5
    // and 15 percent.
    const int bootRange = (toPercent - fromPercent) / 4;
    const int progRange = (toPercent - fromPercent) - bootRange;
    const int bootSize = boot.size();
    const int records = qMax(1, (prog.size() + kRecord - 1) / kRecord);
    // One more than the records sent below: 1000 bytes give 4 records and a count of 5 in the
    // program header.
    const int recordCount = (prog.size() + kRecord - 1) / kRecord + 1;
    char report[kReport];

    for (int attempt = 1; attempt <= 5; ++attempt) {
        const bool first = attempt == 1;
        const int entered = downloader.enterMcuBoot(1, progSum);
        if (entered < 0 || entered == kAckError) {
            qCDebug(lcUpdate, "TMPM342_BOOT fail");
            continue;
        }
        IfFirmwareDownloader::sleepMs(1000);
        qCDebug(lcUpdate, "boot_fsize size: %d\n", bootSize);
        bool synced = false;
        // The byte is repeated up to 100 times until the boot loader echoes it; only then does it
        // take commands.
        for (int i = 0; i < 100 && !synced; ++i)
            synced = exchange(downloader, QByteArray(1, char(0x86)), 0x86, 100) == 1;
        if (!synced) {
            qCDebug(lcUpdate, "can't connect Bootloader (retry:%d)", attempt);
            continue;
        }
        qCDebug(lcUpdate, "ram");
        QByteArray secret = password;
        secret.append(char(negated(sum8(password))));
        // The explicit length is needed because the bytes contain zeros, where a plain C string
        // would end. The size follows with its high byte first, then the check byte over all six.
        QByteArray ramHeader("\x20\x00\x04\x00", 4);
        ramHeader.append(char(bootSize >> 8)).append(char(bootSize & 0xFF));
        ramHeader.append(char(negated(sum8(ramHeader))));
        // Each step waits for its 0x10, and the first one missing keeps the later ones from being
        // sent.
        bool ok = exchange(downloader, QByteArray(1, char(0x10)), 0x10, 100) == 1
                  && exchange(downloader, secret, 0x10, 100) == 1 && exchange(downloader, ramHeader, 0x10, 1000) == 1;
        const int chunks = (bootSize + kPacket - 1) / kPacket;
        for (int offset = 0; ok && offset < bootSize; offset += kPacket) {
            const int n = qMin(kPacket, bootSize - offset);
            std::memset(report, 0, sizeof report);
            std::memcpy(report + 12, boot.constData() + offset, size_t(n));
            ok = downloader.sendMcuData(report, n, chunks) == 1;
            // With 4096 bytes and a range of 5 a step is 819 bytes, so 61 goes out after the
            // second chunk, at 1024 bytes, and 65 after the last.
            if (ok && first && bootRange > 0 && offset + n >= (bootSize / bootRange) * (percent - fromPercent)) {
                qCDebug(lcUpdate, "boot_fsize:%d  offset:%d range:%d uploadPercent:%d", bootSize, offset + n, bootRange, percent);
                emit sendPercentage(percent);
                ++percent;
            }
        }
        // The check byte over the whole boot file closes the RAM transfer.
        ok = ok && exchange(downloader, QByteArray(1, char(negated(bootSum))), 0x10, 10) == 1;
        if (!ok) {
            qCDebug(lcUpdate, "Bootloader upload fail (retry:%d)", attempt);
            continue;
        }
        IfFirmwareDownloader::sleepMs(1000);
        qCDebug(lcUpdate, "prog_update");
        qCDebug(lcUpdate, "prog_fsize size: %d", int(prog.size()));
        QByteArray progHeader("\x3f\x80\x00\x00", 4);
        progHeader.append(char(recordCount >> 8)).append(char(recordCount & 0xFF));
        progHeader.append(char(negated(sum8(progHeader))));
        if (exchange(downloader, progHeader, 6, 1000) != 1)
            continue;
        const int base = percent - 1;
        int offset = 0;
        for (int r = 0; ok && r < records; ++r) {
            // A short last record is filled with 0xFF, and its check byte covers the filling too.
            // An empty program has no data for its one record, so the attempt fails.
            QByteArray record(kRecord, char(0xFF));
            const QByteArray data = prog.mid(offset, kRecord);
            if (data.isEmpty()) {
                ok = false;
                break;
            }
            record.replace(0, data.size(), data);
            std::memset(report, 0, sizeof report);
            std::memcpy(report + 12, record.constData(), kRecord);
            // A record counts only when both its data and its check byte are acknowledged. The
            // offset passed is the record's start, so it is advanced afterwards.
            ok = downloader.sendMcuData(report, kRecord, offset) == 1
                 && exchange(downloader, QByteArray(1, char(negated(sum8(record)))), 6, 10) == 1;
            offset += data.size();
            if (ok && first && progRange > 0 && offset >= (prog.size() / progRange) * (percent - base)) {
                qCDebug(lcUpdate, "fileSize:%d  offset:%d range:%d uploadPercent:%d", int(prog.size()), offset, progRange, percent);
                emit sendPercentage(percent);
                ++percent;
            }
        }
        if (!ok) {
            qCDebug(lcUpdate, "prog upload fail (retry:%d)", attempt);
            continue;
        }
        IfFirmwareDownloader::sleepMs(500);
        qCDebug(lcUpdate, "prog upload done");
        return 1;
    }
    // Reached after five failed attempts.
    return 0;
}
