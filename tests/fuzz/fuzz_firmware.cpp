/*
 * Splits the inputs on the lowest bit of their first byte. An odd byte starts a shared script from
 * which one long-lived downloader gets its camera replies, in up to 16 operations; an even one
 * writes the rest to a configuration file, reads it back by section and passes the values through
 * the version functions. The checks look mainly for quotes or zero bytes left in a value and for
 * texts returned without their terminator.
 */
#include "FuzzRegistry.h"
#include "FuzzZir.h"

#include "FirmwareCheck.h"
#include "FirmwareUpdateTool.h"
#include "IfFirmwareDownloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

// The firmware texts and records that come from outside: the downloaded
// update configuration (its sections, versions and the verdicts taken from
// them), the version records a camera reports, and the ISP records and
// acknowledgements of an upload. The first byte chooses the part.

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_firmware";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        static QCoreApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*=false"));
    }
}

// Replaces the downloader's sleep, so that scripted uploads do not wait in real time.
void noSleep(int) {}

void configuration(const QByteArray &text)
{
    static QTemporaryDir dir(FuzzHarness::scratchTemplate());
    const QString path = dir.filePath(QStringLiteral("TevoUpdate.cfg"));
    {
        // The file is closed at the end of this block, so its bytes are flushed before readValue
        // opens the path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(text);
    }
    static const FirmwareUpdateTool tool;
    for (const char *section : {"EW132", "RL", "T612", "N21X"}) {
        const QString version = FirmwareCheck::readValue(path, QLatin1String(section), QStringLiteral("Version"));
        const QString latest = FirmwareCheck::readValue(path, QLatin1String(section), QStringLiteral("Latest"));
        if (version.contains(QLatin1Char('"')) || version.contains(QLatin1Char('\0')))
            FuzzHarness::onViolation()(QStringLiteral("configuration value with its quote or a zero byte"));
        // The steps 0, 5 and so on up to 30 try seven model bytes with each section's values.
        for (int b = 0; b < 32; b += 5) {
            const QString model = FuzzHarness::modelOfByte(b);
            FirmwareCheck::offersUpdate(model, version, latest);
            FirmwareCheck::uploadVerdict(model, version, latest);
            FirmwareCheck::ReminderFacts facts;
            facts.deviceName = model;
            facts.current = version;
            facts.latest = latest;
            facts.latestKnown = QStringLiteral("0");
            facts.expansion[0] = latest;
            facts.expansion[2] = version;
            facts.latestExp = version;
            FirmwareCheck::reminderFor(facts);
        }
        FirmwareCheck::versionOfFileName(version);
        tool.isVersionSupported(QLatin1String(section), version);
        tool.isVersionSupported(QStringLiteral("T433"), latest);
    }
}

void records()
{
    IfFirmwareDownloader::setSleeper(&noSleep);
    // Kept for the process: its objects outlive the application object.
    static IfFirmwareDownloader &downloader = *new IfFirmwareDownloader;
    FuzzHarness::ZirScript &script = FuzzHarness::zirScript();
    for (int op = 0; op < 16 && !script.atEnd(); ++op) {
        const int choice = script.take();
        // Bit 7 selects index 255, otherwise bits 4 to 6 give 0 to 7; the low three bits choose
        // the case, so bit 3 changes nothing: 0x1A and 0x12 both run case 2 on index 1.
        downloader.cameraIndex = choice & 0x80 ? 255 : (choice >> 4) & 7;
        switch (choice % 8) {
        case 0: {
            char version[32];
            // Filled without a zero byte, so that a version copied without its terminator makes
            // qstrnlen reach 32 and is reported; 31 characters are the most that fit.
            std::memset(version, 'x', sizeof version);
            if (downloader.getFirmwareVersion(version, downloader.cameraIndex) == 0 && qstrnlen(version, 32) > 31)
                FuzzHarness::onViolation()(QStringLiteral("firmware version without its end"));
            break;
        }
        case 1: {
            QString a, b, c;
            downloader.getExpansionVersions(a, b, c);
            break;
        }
        case 2: {
            int status = -1, value = -1;
            // Looked at only after an answer of 0, since it starts out uninitialised; in 58 bytes,
            // 57 characters and the zero are the most that fit.
            char text[58];
            if (downloader.getIspStatus(status, text, value) == 0 && qstrnlen(text, 58) > 57)
                FuzzHarness::onViolation()(QStringLiteral("ISP status text without its end"));
            break;
        }
        case 3: {
            char start[52], end[51];
            int first = 0, second = 0;
            if (downloader.getIspFileStart(start, first, second) == 0 && qstrnlen(start, 52) > 51)
                FuzzHarness::onViolation()(QStringLiteral("file start name without its end"));
            if (downloader.getIspFileEnd(end, first, second) == 0 && qstrnlen(end, 51) > 50)
                FuzzHarness::onViolation()(QStringLiteral("file end name without its end"));
            break;
        }
        case 4: {
            char text[6];
            downloader.getCameraVersion(text);
            downloader.getSpeakerVersion(text);
            break;
        }
        case 5:
            // The shift turns a byte into a multiple of 65536, up to 255 * 65536 = 16711680, so
            // the second argument goes far beyond what one byte could give.
            downloader.setIspPrepare(script.take() % 3, int(script.take()) << 16);
            downloader.setIspDone(0, 1, 2);
            break;
        case 6: {
            char report[1024] = {};
            const int sent = downloader.sendMcuCommand(report, 16, 0x21, 0);
            if (sent != 1 && sent != -1)
                FuzzHarness::onViolation()(QStringLiteral("MCU command answered %1").arg(sent));
            break;
        }
        default:
            downloader.supportsLargeIspBlocks();
            downloader.isVideoInUse();
            break;
        }
    }
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_firmware)
{
    ensureApplication();
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        FuzzHarness::startZirScript(data + 1, size - 1);
        records();
    } else {
        // With a single input byte the length is 0 and an empty configuration is read.
        configuration(QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1)));
    }
    return 0;
}
