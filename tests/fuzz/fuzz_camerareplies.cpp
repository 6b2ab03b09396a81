/*
 * Runs up to 24 operations per input against one camera object that lives as long as the process,
 * so what it remembers carries over from one input to the next. The operation bytes, the varying
 * arguments and the replies come from one shared script, so each byte taken shifts what the
 * following calls read. Some cases check the range or form of an answer; the others only exercise
 * the calls.
 */
#include "FuzzRegistry.h"
#include "FuzzZir.h"

#include "IfCamera.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRect>

// The camera command interface on replies a camera (or something posing as
// one) may send: JSON option texts, extension-unit records, smart-gallery
// pages, preset-picture packets, remote keys and the channel commands. An
// input is the model byte, then operations: one byte choosing it, then the
// replies it reads.

namespace {

// Applies only to a text that the camera call answered with 0. The error word is matched anywhere
// and in any case, so "Error 5" is reported just like "ERROR".
void checkOptionText(const QString &value, const char *what)
{
    const QByteArray bytes = value.toLatin1();
    if (bytes.toUpper().contains("ERROR"))
        FuzzHarness::onViolation()(QStringLiteral("%1: an error reply answered as a value").arg(what));
    if (bytes.contains('}'))
        FuzzHarness::onViolation()(QStringLiteral("%1: the closing brace kept in the value").arg(what));
}

const char *const kChannels[] = {"UVC", "UVCX6", "UVCX9", "HIDO", "HIDVO", "HIDX5", "HIDVX7", "HID", "HIDV"};
const char *const kSelectors[] = {"1", "2", "13", "-1", "img_mirror", "sys_close_func", "x"};

} // namespace

ORBICON_FUZZ_TARGET(fuzz_camerareplies)
{
    // Qt refers to argc and argv for the life of the application object, so they are static like
    // the object itself.
    static int argc = 1;
    static char name[] = "fuzz_camerareplies";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        static QCoreApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*=false"));
    }
    FuzzHarness::startZirScript(data, size);
    // Kept for the process: its objects outlive the application object.
    static IfCamera &camera = *new IfCamera;
    FuzzHarness::ZirScript &script = FuzzHarness::zirScript();
    for (int op = 0; op < 24 && !script.atEnd(); ++op) {
        const int choice = script.take();
        // Bit 7 selects 255, otherwise bits 4 to 6 give 0 to 7, while the low four bits choose the
        // case: 0x35 is case 5 with 3, 0x85 is case 5 with 255.
        const int zirId = choice & 0x80 ? 255 : (choice >> 4) & 7;
        switch (choice % 16) {
        case 0: {
            int value = -1;
            camera.getOptionCmd(QStringLiteral("img_mirror"), &value, false, zirId);
            break;
        }
        case 1: {
            QString value;
            if (camera.getOptionStrCmd(QStringLiteral("sys_name"), &value, false, zirId) == 0)
                checkOptionText(value, "getOptionStrCmd");
            break;
        }
        case 2:
            camera.setOptionCmd(QStringLiteral("img_mirror"), QStringLiteral("1"), false, false, zirId, 0);
            break;
        case 3: {
            const int c = script.take();
            int value = 0;
            // One byte picks both texts: 100 gives 100 % 9 = 1, "UVCX6", and 100 / 9 % 7 = 4,
            // "img_mirror". The bytes 0 to 62 cover each pair once; the 9 and the 7 must follow
            // the lengths of the tables.
            camera.getUsbCommand(QLatin1String(kChannels[c % 9]), QLatin1String(kSelectors[(c / 9) % 7]), &value, zirId);
            break;
        }
        case 4: {
            int v = 0;
            camera.getFlip(&v, zirId);
            camera.getWallPowerSleepTime(&v);
            camera.getHomePositionByModel(&v, zirId);
            camera.getSleepPositionByModel(&v, zirId);
            camera.getAspectRatio(&v);
            break;
        }
        case 5:
        case 6: {
            QList<QRect> rects;
            const int count = choice % 16 == 5 ? camera.getSmartGalleryHumanRects(rects, zirId)
                                               : camera.getSmartGalleryHeadRects(rects, zirId);
            // The reported count may differ from the number of rectangles kept, so each has its
            // own limit; a failed call may not answer with a negative count either.
            if (count < 0 || count > 255 || rects.size() > 20)
                FuzzHarness::onViolation()(QStringLiteral("gallery: %1 reported, %2 rects").arg(count).arg(rects.size()));
            for (const QRect &r : qAsConst(rects)) {
                if (r.width() == 0 || r.height() == 0)
                    FuzzHarness::onViolation()(QStringLiteral("gallery: an empty rectangle kept"));
            }
            break;
        }
        case 7: {
            QByteArray image;
            const int whole = camera.getPresetPointImage(script.take() % 10, image, zirId);
            if (whole != 0 && whole != 1)
                FuzzHarness::onViolation()(QStringLiteral("preset picture answered %1").arg(whole));
            break;
        }
        case 8: {
            // Starting at -1 exposes a call that answers 0 without filling in both values.
            int key = -1, state = -1;
            if (camera.getRemoteKey(&key, &state, zirId) == 0 && (key < 0 || key > 255 || state < 0 || state > 255))
                FuzzHarness::onViolation()(QStringLiteral("remote key %1/%2").arg(key).arg(state));
            break;
        }
        case 9: {
            int pan = 0, tilt = 0, zoom = 0;
            camera.getPTZValue(&pan, &tilt, &zoom, zirId);
            int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
            camera.getPTZRange(&a, &b, &c, &d, &e, &f);
            break;
        }
        case 10: {
            int left = -1, right = -1;
            if (camera.getVoiceXRange(&left, &right, zirId) == 0 && (left < 0 || left > right || right > 1920))
                FuzzHarness::onViolation()(QStringLiteral("voice range %1 to %2").arg(left).arg(right));
            break;
        }
        case 11: {
            // No size is passed on, so the texts written must fit these 32 and 64 bytes with their
            // ends.
            char address[32] = {};
            char mac[64] = {};
            camera.getIpAddress(address, zirId);
            camera.getMacAddress(mac, zirId);
            break;
        }
        case 12: {
            int v = 0;
            camera.getBrightness(&v);
            // A byte of 0 gives -1 and 11 gives 10, so a negative level is tried too.
            camera.setBrightness(script.take() % 12 - 1);
            camera.getFocusWithRange(&v);
            camera.getPeopleCount(&v, zirId);
            camera.getMeetingInterval(&v, zirId);
            break;
        }
        case 13: {
            int v = 0;
            camera.isVideoUsed(zirId);
            camera.getUsbAudioCapability(&v);
            camera.getPTZState(&v, zirId);
            camera.getTrackingSensitivity(&v, zirId);
            break;
        }
        default: {
            int v = 0;
            camera.getWhiteBalanceRGain(&v, zirId);
            camera.getKespaIsue1(&v, zirId);
            camera.getWallPowerSleepMinutes(&v);
            camera.getWallPowerSleepTime2(&v);
            break;
        }
        }
    }
    return 0;
}
