/*
 * Turns camera operations into requests on a UVCZir object looked up by id, with 255 for the
 * default camera. Named settings go through readSetting and writeSetting, which take selector,
 * length and kind from the settings table. Text commands enter at setUsbCommand and getUsbCommand,
 * where a few are diverted to special handlers and the rest are routed by their channel text to
 * UVC properties, extension units, JSON options or HID reports. The option and tagged-report
 * exchanges hold the device's exchange lock from request to reply.
 */
#include "IfCamera.h"
#include "LogCategories.h"

#include "CameraModelRules.h"
#include "ExtensionSettingTable.h"
#include "GuiStallScope.h"
#include "HidPacketPull.h"
#include "OptionJson.h"
#include "USBMicHandler.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"
#include "UvcControlId.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <cstring>

#include <cmath>
#include <cstdio>

namespace {

// Extension-unit kinds and selectors of the PTZ requests.
constexpr int kMotionKind = 1;
constexpr int kTrackingKind = 8;
constexpr int kPanTiltSelector = 27;
constexpr int kZoomSelector = 28;
constexpr int kPresetSelector = 18;
constexpr int kRatioSelector = 5;
constexpr int kPtzStateSelector = 6;
constexpr int kSensitivitySelector = 7;
// This is -1 as a signed byte, the opposite of the 1 that stands for right, up and zoom in.
constexpr unsigned char kLeftOrDown = 0xFF;
// setPTZValue replaces a pan or tilt of this value by the current position, so 65535 cannot be
// requested as a real position.
constexpr int kKeepPosition = 0xFFFF;

// Each axis is a direction byte followed by a 1: up-left is FF 01 01 01, and a stop is 00 01 00
// 01. An id without a camera and a failed request both answer -1.
int sendPanTilt(int zirId, unsigned char pan, unsigned char tilt)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    const unsigned char bytes[4] = {pan, 1, tilt, 1};
    return zir->setExProperty(kPanTiltSelector, bytes, sizeof(bytes), kMotionKind) == 0 ? 0 : -1;
}

// Uses the direction codes of sendPanTilt in a three-byte request: in is 01 00 01, out is FF 00 01
// and stop is 00 00 01.
int sendZoom(int zirId, unsigned char direction)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    const unsigned char bytes[3] = {direction, 0, 1};
    return zir->setExProperty(kZoomSelector, bytes, sizeof(bytes), kMotionKind) == 0 ? 0 : -1;
}

// A read of the default camera: range of rangeId first, then the control.
int readWithRange(int controlId, int rangeId, int *out)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    // The range is only a gate here: its numbers are dropped, and a camera that cannot report it
    // fails before the control is read. rangeId may differ from controlId, as with auto focus,
    // which is gated by the focus range. On failure *out keeps its old value.
    if (zir->getPropertyRange(rangeId, &min, &max, &def) != 0)
        return -1;
    int v = 0;
    if (zir->getProperty(controlId, &v) != 0)
        return -1;
    if (out)
        *out = v;
    return 0;
}

// A write of the default camera once the range read succeeded; the write's
// own result is not reported.
int writeAfterRange(int controlId, int rangeId, int value)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(rangeId, &min, &max, &def) != 0)
        return -1;
    // The value goes out as given; it is not compared with the range just read.
    zir->setProperty(controlId, value, 1);
    return 0;
}

// A result as an int inside [min, max]. The range is the camera's own
// report: the result may be far outside int (or not a number).
int clampedToRange(float f, int min, int max)
{
    // Written as a negated comparison so that a NaN, for which each comparison is false, also ends
    // at min.
    if (!(f > float(min)))
        return min;
    // Must be tested before the cast, because converting a float that lies outside int's range is
    // undefined behaviour in C++.
    if (f >= float(max))
        return max;
    return int(f);
}

// Reads a control of the default camera without asking for its range first, so a camera that
// reports no range for it can still answer.
int readPlain(int controlId, int *out)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int v = 0;
    if (zir->getProperty(controlId, &v) != 0)
        return -1;
    if (out)
        *out = v;
    return 0;
}

// Unlike writeAfterRange, this reports a failed write to the caller as -1.
int writePlain(int controlId, int value)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    return zir->setProperty(controlId, value, 1) == 0 ? 0 : -1;
}

} // namespace

IfCamera::IfCamera(QObject *parent) : IfBase(parent)
{
    // The table ends at its first row with an empty channel. The rows copied here are the ones
    // lookupCommandLength searches for the byte length of a command.
    for (const ChannelCommandEntry &row : ChannelCommandEntry::table()) {
        if (row.channel.isEmpty())
            break;
        m_commandList.append(row);
    }
    // Only the default camera object receives hot-plug and hot-key
    // callbacks; forward its signals. Without one, nothing is forwarded.
    if (UVCZirPtr master = getUVCZirInstance(255)) {
        // These string-based connections are resolved at run time: a renamed signal still
        // compiles, and the forwarding then fails with nothing but a logged warning.
        connect(master.get(), SIGNAL(deviceAdd()), this, SIGNAL(deviceAdd()));
        connect(master.get(), SIGNAL(keyPressed(int,bool)), this, SIGNAL(keyPressed(int,bool)));
    }
}

IfCamera::~IfCamera()
{
    // Stops and joins the poller's thread.
    delete m_micHandler;
}

// Pan is 1 for right and 0xFF for left, tilt is 1 for up and 0xFF for down, and 0 stops an axis. A
// diagonal is therefore one request with both axes set, and a straight move also stops the other
// axis.
int IfCamera::panRight(int zirId) { return sendPanTilt(zirId, 1, 0); }
int IfCamera::panLeft(int zirId) { return sendPanTilt(zirId, kLeftOrDown, 0); }
int IfCamera::tiltUp(int zirId) { return sendPanTilt(zirId, 0, 1); }
int IfCamera::tiltDown(int zirId) { return sendPanTilt(zirId, 0, kLeftOrDown); }
int IfCamera::moveUpLeft(int zirId) { return sendPanTilt(zirId, kLeftOrDown, 1); }
int IfCamera::moveUpRight(int zirId) { return sendPanTilt(zirId, 1, 1); }
int IfCamera::moveDownLeft(int zirId) { return sendPanTilt(zirId, kLeftOrDown, kLeftOrDown); }
int IfCamera::moveDownRight(int zirId) { return sendPanTilt(zirId, 1, kLeftOrDown); }
int IfCamera::zoomIn(int zirId) { return sendZoom(zirId, 1); }
int IfCamera::zoomOut(int zirId) { return sendZoom(zirId, kLeftOrDown); }

void IfCamera::stopPan(int zirId)
{
    sendPanTilt(zirId, 0, 0);
}

void IfCamera::stopTilt(int zirId)
{
    // The same request as stopPan: both axes stop.
    sendPanTilt(zirId, 0, 0);
}

void IfCamera::stopZoom(int zirId)
{
    sendZoom(zirId, 0);
}

// Run by the timer that setUsbTransferModeAndReboot starts; it takes back the rebooting state
// announced there.
void IfCamera::onStopRebooting()
{
    emit setRebooting(false);
}

int IfCamera::setPreset(int presetId, int action, int zirId)
{
    qCDebug(lcCamera) << "id" << presetId << "save" << action;
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // The action comes first, then the preset id with its low byte first: id 300 is 0x012C and
    // goes out as 2C 01. Bits above the lower 16 are dropped.
    const unsigned char bytes[3] = {static_cast<unsigned char>(action), static_cast<unsigned char>(presetId & 0xFF),
                                    static_cast<unsigned char>((presetId >> 8) & 0xFF)};
    return zir->setExProperty(kPresetSelector, bytes, sizeof(bytes), kMotionKind) == 0 ? 0 : -1;
}

int IfCamera::setHotKeyEnable(int enable, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // Zero and negative values both switch the hot keys off. The 0 answered below says only that
    // the camera was found.
    zir->enableHotKey(enable > 0);
    return 0;
}

// Asks for the three ranges one after the other and hands each out as soon as it is read. When the
// tilt or zoom range fails, the answer is -1 although the earlier outputs have already been
// written, so a caller must not use any of them after a failure. Null outputs are skipped.
int IfCamera::getPTZRange(int *panMax, int *panMin, int *tiltMax, int *tiltMin, int *zoomMax, int *zoomMin)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(UvcControl::kPan, &min, &max, &def) != 0)
        return -1;
    if (panMax)
        *panMax = max;
    if (panMin)
        *panMin = min;
    if (zir->getPropertyRange(UvcControl::kTilt, &min, &max, &def) != 0)
        return -1;
    if (tiltMax)
        *tiltMax = max;
    if (tiltMin)
        *tiltMin = min;
    if (zir->getPropertyRange(UvcControl::kZoom, &min, &max, &def) != 0)
        return -1;
    if (zoomMax)
        *zoomMax = max;
    if (zoomMin)
        *zoomMin = min;
    return 0;
}

// Works like getPTZRange: each axis is handed out as soon as it is read, so a failure at tilt or
// zoom leaves a new pan value behind together with the -1.
int IfCamera::getPTZValue(int *pan, int *tilt, int *zoom, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    int v = 0;
    if (zir->getProperty(UvcControl::kPan, &v) != 0)
        return -1;
    if (pan)
        *pan = v;
    if (zir->getProperty(UvcControl::kTilt, &v) != 0)
        return -1;
    if (tilt)
        *tilt = v;
    if (zir->getProperty(UvcControl::kZoom, &v) != 0)
        return -1;
    if (zoom)
        *zoom = v;
    return 0;
}

int IfCamera::setPTZValue(int pan, int tilt, int zoom, int zirId)
{
    std::printf("\n[%s] pan: %d, tilt: %d, zoom: %d for zir: %d", "setPTZValue", pan, tilt, zoom, zirId);
    std::fflush(stdout);
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // One kKeepPosition is enough to replace both pan and tilt by the camera's current readings;
    // an axis whose reading fails is sent as 0. Zoom has no such value and goes out as given.
    if (pan == kKeepPosition || tilt == kKeepPosition) {
        int v = 0;
        pan = zir->getProperty(UvcControl::kPan, &v) == 0 ? v : 0;
        v = 0;
        tilt = zir->getProperty(UvcControl::kTilt, &v) == 0 ? v : 0;
    }
    // All three are sent even when one fails.
    const int r1 = zir->setProperty(UvcControl::kPan, pan, 1);
    const int r2 = zir->setProperty(UvcControl::kTilt, tilt, 1);
    const int r3 = zir->setProperty(UvcControl::kZoom, zoom, 1);
    return (r1 == 0 && r2 == 0 && r3 == 0) ? 0 : -1;
}

int IfCamera::setPTZRatio(int a, int b, int c, int d, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // Four 32-bit numbers, low byte first, in the order a, b, c, d: a = 1 fills the first four
    // bytes with 01 00 00 00, and b begins at byte 4. The cast to unsigned gives negative numbers
    // their two's-complement bytes.
    unsigned char bytes[16];
    const int values[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<unsigned char>((unsigned(values[i]) >> (8 * k)) & 0xFF);
    }
    return zir->setExProperty(kRatioSelector, bytes, sizeof(bytes), kTrackingKind) == 0 ? 0 : -1;
}

// The state is a single byte, so a successful read gives 0 to 255; on failure *state keeps its old
// value.
int IfCamera::getPTZState(int *state, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    unsigned char byte = 0;
    if (zir->getExProperty(kPtzStateSelector, &byte, 1, kTrackingKind) != 0)
        return -1;
    if (state)
        *state = byte;
    return 0;
}

int IfCamera::getTrackingSensitivity(int *level, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // The exchange is 60 bytes long, although only the first byte is used as the level.
    unsigned char bytes[60] = {};
    if (zir->getExProperty(kSensitivitySelector, bytes, sizeof(bytes), kTrackingKind) != 0)
        return -1;
    if (level)
        *level = bytes[0];
    return 0;
}

// The range read must succeed before anything is written, but value itself is not checked against
// it. In contrast to writeAfterRange, a failed write is reported.
int IfCamera::setBacklightCompensation(int value, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(UvcControl::kBackLightCompensation, &min, &max, &def) != 0)
        return -1;
    return zir->setProperty(UvcControl::kBackLightCompensation, value, 1) == 0 ? 0 : -1;
}

int IfCamera::getBacklightCompensation(int *value)
{
    return readWithRange(UvcControl::kBackLightCompensation, UvcControl::kBackLightCompensation, value);
}

// Fails for a control whose maximum is 1, that is, plain on and off, while getBacklightIfSupported
// accepts the same control.
int IfCamera::getBacklightLevel(int *value, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    // Only a multi-level backlight counts.
    if (zir->getPropertyRange(UvcControl::kBackLightCompensation, &min, &max, &def) != 0 || max < 2)
        return -1;
    int v = 0;
    if (zir->getProperty(UvcControl::kBackLightCompensation, &v) != 0)
        return -1;
    if (value)
        *value = v;
    return 0;
}

int IfCamera::getBacklightIfSupported(int *value)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    // A maximum of 0 or less counts as having no backlight control; a maximum of 1 is already
    // enough here.
    if (zir->getPropertyRange(UvcControl::kBackLightCompensation, &min, &max, &def) != 0 || max <= 0)
        return -1;
    int v = 0;
    if (zir->getProperty(UvcControl::kBackLightCompensation, &v) != 0)
        return -1;
    if (value)
        *value = v;
    return 0;
}

// Scales the camera's own brightness to a step of a nine-part scale. With a range of 0 to 255 the
// span is 256: a reading of 255 gives (255 * 9 + 9) / 256 = 9, a reading of 128 gives 1161 / 256,
// truncated to 4, and a reading of 0 gives 0.
int IfCamera::getBrightness(int *step)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(UvcControl::kBrightness, &min, &max, &def) != 0)
        return -1;
    int v = 0;
    if (zir->getProperty(UvcControl::kBrightness, &v) != 0)
        return -1;
    // 64-bit: the range and value may be any the camera reports.
    const qint64 span = qint64(max) - min + 1;
    // Reached when the reported maximum is below the minimum; leaving here also keeps the division
    // below from a zero divisor.
    if (span <= 0)
        return -1;
    // Integer numerator, single-precision division, truncated; then clamped
    // to the control's own range.
    const qint64 numerator = (qint64(v) - min) * 9 + 9;
    const int s = clampedToRange(std::trunc(float(numerator) / float(span)), min, max);
    if (step)
        *step = s;
    return 0;
}

// Goes from a step to the camera's range as step * span / 9 + min - 1, truncated and clamped. With
// a range of 0 to 255, step 9 gives 255, step 5 gives 141.2 and so 141, and step 0 gives -1, which
// the clamp raises to 0. A step above 9 ends at the maximum. The result of the write itself is not
// reported.
int IfCamera::setBrightness(int step)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(UvcControl::kBrightness, &min, &max, &def) != 0)
        return -1;
    const qint64 range = qint64(max) - min + 1;
    // With a maximum below the minimum nothing is written, and the answer is still 0.
    if (range <= 0)
        return 0;
    const float span = float(range);
    float f = span * float(step);
    f = f / 9.0f;
    f = f + float(min);
    f = f + -1.0f;
    const int v = clampedToRange(std::trunc(f), min, max);
    zir->setProperty(UvcControl::kBrightness, v, 1);
    return 0;
}

int IfCamera::getSharpness(int *value) { return readWithRange(UvcControl::kSharpness, UvcControl::kSharpness, value); }
int IfCamera::setSharpness(int value) { return writeAfterRange(UvcControl::kSharpness, UvcControl::kSharpness, value); }

int IfCamera::getSaturation(int *value)
{
    int v = 0;
    if (readWithRange(UvcControl::kSaturation, UvcControl::kSaturation, &v) != 0)
        return -1;
    // Brings the reading into 1 to 9 for the caller: 12 becomes 9, and 0 or a negative reading
    // becomes 1. setSaturation has no matching limit and sends its value as given.
    if (v > 9)
        v = 9;
    else if (v < 2)
        v = 1;
    if (value)
        *value = v;
    return 0;
}

int IfCamera::setSaturation(int value) { return writeAfterRange(UvcControl::kSaturation, UvcControl::kSaturation, value); }
int IfCamera::getWhiteBalance(int *value) { return readWithRange(UvcControl::kWhiteBalance, UvcControl::kWhiteBalance, value); }
int IfCamera::setWhiteBalance(int value) { return writeAfterRange(UvcControl::kWhiteBalance, UvcControl::kWhiteBalance, value); }
// The auto switch is gated by the range of the white balance control itself, so a camera that
// reports no such range fails here without the switch being read.
int IfCamera::getAutoWhiteBalance(int *value) { return readWithRange(UvcControl::kAutoWhiteBalance, UvcControl::kWhiteBalance, value); }
// Only the low byte of the value is sent: 256 would go out as 0.
int IfCamera::setAutoWhiteBalance(int value) { return writeAfterRange(UvcControl::kAutoWhiteBalance, UvcControl::kWhiteBalance, value & 0xFF); }

// All outputs are written together once both reads have succeeded, so a failure leaves the three
// of them untouched, unlike in getPTZRange.
int IfCamera::getFocusWithRange(int *value, int *min, int *max)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int lo = 0, hi = 0, def = 0;
    if (zir->getPropertyRange(UvcControl::kFocus, &lo, &hi, &def) != 0)
        return -1;
    int v = 0;
    if (zir->getProperty(UvcControl::kFocus, &v) != 0)
        return -1;
    if (value)
        *value = v;
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return 0;
}

int IfCamera::setFocus(int value) { return writeAfterRange(UvcControl::kFocus, UvcControl::kFocus, value); }
// As with white balance, the range of the focus control decides whether the auto switch is read or
// written at all.
int IfCamera::getAutoFocus(int *value) { return readWithRange(UvcControl::kAutoFocus, UvcControl::kFocus, value); }
int IfCamera::setAutoFocus(int value) { return writeAfterRange(UvcControl::kAutoFocus, UvcControl::kFocus, value & 0xFF); }
// The low-light and power-line pairs use the plain helpers: no range is read first, and a failed
// write comes back as -1.
int IfCamera::getLowLightCompensation(int *value) { return readPlain(UvcControl::kLowLightCompensation, value); }
int IfCamera::setLowLightCompensation(int value) { return writePlain(UvcControl::kLowLightCompensation, value); }
int IfCamera::getPowerLineFrequency(int *value) { return readPlain(UvcControl::kPowerLineFrequency, value); }
int IfCamera::setPowerLineFrequency(int value) { return writePlain(UvcControl::kPowerLineFrequency, value); }

int IfCamera::setControlValue(int id, int value, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // Takes any control id without a range check. This call passes 0 as the last argument where
    // the other setProperty calls here pass 1; keep that difference when merging it with
    // writePlain.
    return zir->setProperty(id, value, 0) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Extension-unit settings

namespace {

using Setting = ExtensionSettingId;

// The id under which getUVCZirInstance gives the default camera, the same 255 that the control
// methods above pass directly.
constexpr int kDefault = 255;
// The factory-reset code that resets only the password.
constexpr int kResetPasswordCode = 0x2C;

quint32 fromLE(const unsigned char *b, int n)
{
    return ExtensionSettingTable::fromLittleEndian(b, n);
}

void toLE(unsigned char *b, int n, quint32 v)
{
    ExtensionSettingTable::toLittleEndian(b, n, v);
}

// Reads a setting as its row decodes it. The output is written only on success.
int readSetting(Setting id, int zirId, int *out)
{
    const ExtensionSetting &row = ExtensionSettingTable::row(id);
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // The row's primer goes into the read as the first byte, and the remaining bytes start as
    // zero. The exchange is row.length bytes long, so no row may be longer than kMaxBytes.
    unsigned char bytes[ExtensionSettingTable::kMaxBytes] = {row.readPrimer};
    if (zir->getExProperty(row.selector, bytes, row.length, row.kind) != 0)
        return -1;
    if (out)
        *out = ExtensionSettingTable::decode(row, bytes);
    return 0;
}

// Encodes value as the row asks and sends row.length bytes. There is no range check here; a caller
// that must refuse a value, as setAutoFrame does, has to do so beforehand.
int writeSetting(Setting id, int zirId, int value)
{
    const ExtensionSetting &row = ExtensionSettingTable::row(id);
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // Holds four bytes, so a row longer than kValueBytes must not be written through this
    // function: the request would read past the end of the array.
    unsigned char bytes[ExtensionSettingTable::kValueBytes] = {};
    ExtensionSettingTable::encode(row, value, bytes);
    return zir->setExProperty(row.selector, bytes, row.length, row.kind) == 0 ? 0 : -1;
}

// Copies a Block row's bytes out as they came.
int readBlock(Setting id, int zirId, char *out)
{
    const ExtensionSetting &row = ExtensionSettingTable::row(id);
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    char bytes[ExtensionSettingTable::kMaxBytes] = {};
    if (zir->getExProperty(row.selector, bytes, row.length, row.kind) != 0)
        return -1;
    // Copies row.length bytes and adds no terminating zero, so out must have room for the whole
    // row.
    if (out)
        std::memcpy(out, bytes, size_t(row.length));
    return 0;
}

QString deviceName(const UVCZirPtr &zir)
{
    // Without a camera the name is empty, which lets writeByModel call this before it knows
    // whether there is one.
    return zir ? zir->getDeviceInfo().name : QString();
}

// Decimal text as an integer; text that is not a number reads as 0.
int decimal(const QString &text)
{
    bool ok = false;
    // A number that does not fit an int fails the conversion too: 3000000000 reads as 0, just like
    // text.
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

// A setting the pages store in the camera's own codes: written and read
// through the model's translation.
int writeByModel(Setting id, const QString &value, int zirId, int (*toDevice)(const QString &, int))
{
    const QString name = deviceName(getUVCZirInstance(zirId));
    // With no camera the translation runs on an empty model name, but writeSetting looks the
    // camera up again and answers -1, so nothing is sent.
    return writeSetting(id, zirId, toDevice(name, decimal(value)));
}

int readByModel(Setting id, int *value, int zirId, int (*fromDevice)(const QString &, int))
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    int stored = 0;
    // stored is translated only after a successful read, so *value never receives a code made from
    // the initial 0.
    if (!zir || readSetting(id, zirId, &stored) != 0)
        return -1;
    if (value)
        *value = fromDevice(deviceName(zir), stored);
    return 0;
}

// The channel commands that a named setting takes over.
bool isChannelOf(Setting id, const QString &channel, int selector)
{
    return ExtensionSettingTable::isChannelOf(ExtensionSettingTable::row(id), channel, selector);
}

} // namespace

// Here and in the one-line pairs below, a method without a zirId argument works on the default
// camera, while one that has the argument passes it on. Outputs are written only on success, and
// null outputs are accepted.
int IfCamera::getWhiteBalanceMode(int *mode) { return readSetting(Setting::WhiteBalanceMode, kDefault, mode); }
int IfCamera::setWhiteBalanceMode(int mode) { return writeSetting(Setting::WhiteBalanceMode, kDefault, mode); }

// Both gains share one 32-bit record, red in the upper and blue in the lower 16 bits: 0x01200080
// is red 0x0120 and blue 0x0080. The unsigned cast keeps a red gain of 0x8000 or more from being
// shifted as a negative number.
int IfCamera::getWhiteBalanceRGain(int *gain, int zirId)
{
    int record = 0;
    if (readSetting(Setting::WhiteBalanceGains, zirId, &record) != 0)
        return -1;
    if (gain)
        *gain = int((quint32(record) >> 16) & 0xFFFF);
    return 0;
}

int IfCamera::getWhiteBalanceBGain(int *gain, int zirId)
{
    int record = 0;
    if (readSetting(Setting::WhiteBalanceGains, zirId, &record) != 0)
        return -1;
    // Blue is the lower half of the record, so no shift is needed; the red half is masked away.
    if (gain)
        *gain = int(quint32(record) & 0xFFFF);
    return 0;
}

// Writes both gains at once, since the record has no form for just one. To change one gain, read
// the other first and pass it back in. Each gain is cut to 16 bits, so that a large blue value
// cannot spill into red.
int IfCamera::setWhiteBalanceGains(int zirId, int red, int blue)
{
    const quint32 record = (quint32(blue) & 0xFFFF) | ((quint32(red) & 0xFFFF) << 16);
    return writeSetting(Setting::WhiteBalanceGains, zirId, int(record));
}

int IfCamera::getKespaIsue1(int *status, int zirId) { return readSetting(Setting::KespaIsue1, zirId, status); }
int IfCamera::getNoiseFilter(int *value) { return readSetting(Setting::NoiseFilter, kDefault, value); }
int IfCamera::setNoiseFilter(int value) { return writeSetting(Setting::NoiseFilter, kDefault, value); }
int IfCamera::getAspectRatio(int *value) { return readSetting(Setting::AspectRatio, kDefault, value); }
int IfCamera::setAspectRatio(int value) { return writeSetting(Setting::AspectRatio, kDefault, value); }
// The read can address any camera by id, whereas setFlip has no id and writes to the default one;
// getMirror and setMirror are paired in the same way.
int IfCamera::getFlip(int *value, int zirId) { return readSetting(Setting::Flip, zirId, value); }
int IfCamera::setFlip(int value) { return writeSetting(Setting::Flip, kDefault, value); }
int IfCamera::getMirror(int *value, int zirId) { return readSetting(Setting::Mirror, zirId, value); }
int IfCamera::setMirror(int value) { return writeSetting(Setting::Mirror, kDefault, value); }
int IfCamera::getCameraAddress(int *value) { return readSetting(Setting::CameraAddress, kDefault, value); }
int IfCamera::setCameraAddress(int value) { return writeSetting(Setting::CameraAddress, kDefault, value); }
int IfCamera::getRs485(int *value) { return readSetting(Setting::Rs485, kDefault, value); }
int IfCamera::setRs485(int value) { return writeSetting(Setting::Rs485, kDefault, value); }
int IfCamera::getControlProtocol(int *value) { return readSetting(Setting::ControlProtocol, kDefault, value); }
int IfCamera::setControlProtocol(int value) { return writeSetting(Setting::ControlProtocol, kDefault, value); }
int IfCamera::getViscaOverIp(int *value) { return readSetting(Setting::ViscaOverIp, kDefault, value); }
int IfCamera::setViscaOverIp(int value) { return writeSetting(Setting::ViscaOverIp, kDefault, value); }
int IfCamera::getBaudRate(int *value) { return readSetting(Setting::BaudRate, kDefault, value); }
int IfCamera::setBaudRate(int value) { return writeSetting(Setting::BaudRate, kDefault, value); }
int IfCamera::getH264Mode(int *value) { return readSetting(Setting::H264Mode, kDefault, value); }
int IfCamera::setH264Mode(int value) { return writeSetting(Setting::H264Mode, kDefault, value); }
int IfCamera::getCameraSelect(int *value) { return readSetting(Setting::CameraSelect, kDefault, value); }
int IfCamera::setCameraSelect(int value) { return writeSetting(Setting::CameraSelect, kDefault, value); }

// Answers the state itself rather than 0 or -1: a camera that is missing or fails to reply is
// reported as 0, the same as an unused one.
int IfCamera::isVideoUsed(int zirId)
{
    int used = 0;
    return readSetting(Setting::VideoInUse, zirId, &used) == 0 ? used : 0;
}

int IfCamera::getFov(int *value) { return readSetting(Setting::Fov, kDefault, value); }
int IfCamera::setFov(int value) { return writeSetting(Setting::Fov, kDefault, value); }
int IfCamera::getRemoteAccess(int *value) { return readSetting(Setting::RemoteAccess, kDefault, value); }
int IfCamera::setRemoteAccess(int value) { return writeSetting(Setting::RemoteAccess, kDefault, value); }
int IfCamera::getSmartFrame(int *value) { return readSetting(Setting::SmartFrame, kDefault, value); }
int IfCamera::setSmartFrame(int value, int zirId) { return writeSetting(Setting::SmartFrame, zirId, value); }
int IfCamera::getAutoFrame(int *value, int zirId) { return readSetting(Setting::AutoFrame, zirId, value); }

int IfCamera::setAutoFrame(int value)
{
    // Refused before any request is sent; 0 and larger values are passed on unchecked.
    if (value < 0)
        return -1;
    return writeSetting(Setting::AutoFrame, kDefault, value);
}

int IfCamera::getAutoFramePosition(int *value) { return readSetting(Setting::AutoFramePosition, kDefault, value); }
int IfCamera::setAutoFramePosition(int value) { return writeSetting(Setting::AutoFramePosition, kDefault, value); }
int IfCamera::getFrameTrackingSpeed(int *value, int zirId)
{
    return readSetting(Setting::FrameTrackingSpeed, zirId, value);
}
int IfCamera::setFrameTrackingSpeed(int value) { return writeSetting(Setting::FrameTrackingSpeed, kDefault, value); }
int IfCamera::getUsbDataTransferMode(int *value) { return readSetting(Setting::UsbDataTransferMode, kDefault, value); }
int IfCamera::setUsbDataTransferMode(int value) { return writeSetting(Setting::UsbDataTransferMode, kDefault, value); }
int IfCamera::getUsbAudioCapability(int *value) { return readSetting(Setting::UsbAudioCapability, kDefault, value); }
int IfCamera::getUsbAudio(int *value) { return readSetting(Setting::UsbAudio, kDefault, value); }
int IfCamera::setUsbAudio(int value) { return writeSetting(Setting::UsbAudio, kDefault, value); }
int IfCamera::getPeopleCount(int *value, int zirId) { return readSetting(Setting::PeopleCount, zirId, value); }
int IfCamera::getMeetingInterval(int *seconds, int zirId)
{
    return readSetting(Setting::MeetingInterval, zirId, seconds);
}
int IfCamera::getNoiseReduction(int *value) { return readSetting(Setting::NoiseReduction, kDefault, value); }
int IfCamera::setNoiseReduction(int value) { return writeSetting(Setting::NoiseReduction, kDefault, value); }
int IfCamera::getOnScreenMenu(int *value) { return readSetting(Setting::OnScreenMenu, kDefault, value); }
int IfCamera::setOnScreenMenu(int value) { return writeSetting(Setting::OnScreenMenu, kDefault, value); }
int IfCamera::getAutoFocusMode(int *value) { return readSetting(Setting::AutoFocusMode, kDefault, value); }
int IfCamera::setAutoFocusMode(int value) { return writeSetting(Setting::AutoFocusMode, kDefault, value); }
int IfCamera::getRemoteControlType(int *value) { return readSetting(Setting::RemoteControlType, kDefault, value); }
int IfCamera::setRemoteControlType(int value) { return writeSetting(Setting::RemoteControlType, kDefault, value); }
int IfCamera::getAudioEnable(int *value) { return readSetting(Setting::AudioEnable, kDefault, value); }
int IfCamera::setAudioEnable(int value) { return writeSetting(Setting::AudioEnable, kDefault, value); }
int IfCamera::getAudioSelect(int *value) { return readSetting(Setting::AudioSelect, kDefault, value); }
int IfCamera::setAudioSelect(int value) { return writeSetting(Setting::AudioSelect, kDefault, value); }
int IfCamera::getHomePosition(int *value, int zirId) { return readSetting(Setting::HomePosition, zirId, value); }
int IfCamera::setHomePosition(int value, int zirId) { return writeSetting(Setting::HomePosition, zirId, value); }
int IfCamera::getWallPowerSleepTime(int *index) { return readSetting(Setting::WallPowerSleepTime, kDefault, index); }
int IfCamera::setWallPowerSleepTime(int index) { return writeSetting(Setting::WallPowerSleepTime, kDefault, index); }
int IfCamera::getWallPowerSleepMinutes(int *index)
{
    return readSetting(Setting::WallPowerSleepMinutes, kDefault, index);
}
int IfCamera::setWallPowerSleepMinutes(int index)
{
    return writeSetting(Setting::WallPowerSleepMinutes, kDefault, index);
}
int IfCamera::getSleepPosition(int *value, int zirId) { return readSetting(Setting::SleepPosition, zirId, value); }
int IfCamera::setSleepPosition(int value, int zirId) { return writeSetting(Setting::SleepPosition, zirId, value); }
int IfCamera::getPhoneInJack(int *value) { return readSetting(Setting::PhoneInJack, kDefault, value); }
int IfCamera::setPhoneInJack(int value) { return writeSetting(Setting::PhoneInJack, kDefault, value); }
int IfCamera::getFastZoomTracking(int *value) { return readSetting(Setting::FastZoomTracking, kDefault, value); }
int IfCamera::setFastZoomTracking(int value) { return writeSetting(Setting::FastZoomTracking, kDefault, value); }
int IfCamera::getWallPowerSleepTime2(int *index) { return readSetting(Setting::WallPowerSleepTime2, kDefault, index); }
int IfCamera::setWallPowerSleepTime2(int index) { return writeSetting(Setting::WallPowerSleepTime2, kDefault, index); }

// No camera carries this setting any more: the pair only answers failure.
int IfCamera::getMiracast(int *)
{
    getUVCZirInstance(kDefault);
    return -1;
}

int IfCamera::setMiracast(int)
{
    getUVCZirInstance(kDefault);
    return -1;
}

// The device type selects which row holds the address. The bytes are copied as they came, so
// address32 must have room for the length of either row, and a caller that wants a text must not
// rely on a terminating zero being added.
int IfCamera::getIpAddress(char *address32, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    const Setting id = zir->getDeviceInfo().deviceType == 1 ? Setting::TypeOneIpAddress : Setting::IpAddress;
    return readBlock(id, zirId, address32);
}

int IfCamera::getMacAddress(char *block64, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // Cameras of other types fail here without being asked, and block64 stays as it was.
    if (zir->getDeviceInfo().deviceType != 1)
        return -1;
    return readBlock(Setting::MacAddress, zirId, block64);
}

// The text is read as a decimal number and translated by the model's rule before it is written.
// Text that is no number is translated as 0 and not refused.
int IfCamera::setHomePositionByModel(const QString &value, int zirId)
{
    return writeByModel(Setting::HomePosition, value, zirId, &CameraModelRules::homePositionToDevice);
}

// The counterpart of setHomePositionByModel: the stored code goes back through the model's rule,
// whereas getHomePosition gives it untranslated.
int IfCamera::getHomePositionByModel(int *value, int zirId)
{
    return readByModel(Setting::HomePosition, value, zirId, &CameraModelRules::homePositionFromDevice);
}

int IfCamera::setSleepPositionByModel(const QString &value, int zirId)
{
    return writeByModel(Setting::SleepPosition, value, zirId, &CameraModelRules::sleepPositionToDevice);
}

int IfCamera::getSleepPositionByModel(int *value, int zirId)
{
    return readByModel(Setting::SleepPosition, value, zirId, &CameraModelRules::sleepPositionFromDevice);
}

// Announces the reboot, writes the mode, waits, sends the restart report and takes the
// announcement back four seconds later. The restart follows the write because the camera needs the
// new mode before it goes down. It is sent even when the write failed, and the answer tells only
// how the write went.
int IfCamera::setUsbTransferModeAndReboot(const QString &value, int zirId)
{
    emit setRebooting(true);
    const int written = writeSetting(Setting::UsbDataTransferMode, kDefault, decimal(value));
    // The camera takes the new mode only after a moment.
    {
        const GuiStallScope pause("protocol wait", "USB transfer mode change", GuiStallScope::Allowed);
        // Blocks the calling thread for half a second; if that is the GUI thread, it handles no
        // events meanwhile.
        QThread::msleep(500);
    }
    if (UVCZirPtr zir = getUVCZirInstance(zirId)) {
        // The restart report goes out on HID 0, so that one is opened first, whichever was in use
        // before.
        zir->reOpenHid(0);
        const char restart[12] = {8, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        zir->setExHidProperty(restart, sizeof(restart));
    }
    // Started on each path, even without a camera or after a failed write, so that the true sent
    // above is followed by a false. The timer needs an event loop in this thread and does not fire
    // once this object is destroyed.
    QTimer::singleShot(4000, this, &IfCamera::onStopRebooting);
    return written == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// JSON options and channel commands

namespace {

// One tag for each kind of option exchange: a write, the read of a number and the read of a text.
// The tag sent with a request is also the one its reply is read with.
constexpr int kOptionWriteTag = 240;
constexpr int kOptionNumberTag = 241;
constexpr int kOptionTextTag = 242;

void switchHidByModel(const UVCZirPtr &zir)
{
    // HID 1 is the audio one, HID 0 the other. Methods that have already opened the right HID
    // themselves pass switchHid as false, so that this does not change it again.
    zir->reOpenHid(CameraModelRules::usesAudioHid(zir->getDeviceInfo().name) ? 1 : 0);
}

bool isDecimalInteger(const QString &text)
{
    bool ok = false;
    // Tests in 64 bits, so 3000000000 still counts as a number and goes into an option unquoted,
    // although decimal would turn it into 0.
    text.toLongLong(&ok, 10);
    return ok;
}

// The value bytes of a channel command by its length: 2 -> signed 16-bit,
// 4 -> 32-bit, otherwise the low byte.
int valueBytes(const QString &value, int length, unsigned char *bytes)
{
    const int v = decimal(value);
    if (length == 2) {
        bool ok = false;
        // Converted on its own as a short, so a number outside 16 bits is sent as 0 instead of
        // being cut: -2 gives FE FF, while 40000 gives 00 00.
        const short s = value.trimmed().toShort(&ok, 10);
        toLE(bytes, 2, quint32(quint16(ok ? s : 0)));
        return 2;
    }
    if (length == 4) {
        toLE(bytes, 4, quint32(v));
        return 4;
    }
    // Only the low byte is kept: 300 goes out as 44 and -1 as 255.
    bytes[0] = static_cast<unsigned char>(v & 0xFF);
    return 1;
}

// Two and four bytes are read as signed numbers, so FE FF is -2, but a single byte stays between 0
// and 255. A -1 written as one byte therefore reads back as 255.
int valueOfBytes(const unsigned char *bytes, int n)
{
    if (n == 2)
        return qint16(quint16(fromLE(bytes, 2)));
    if (n == 4)
        return qint32(fromLE(bytes, 4));
    return bytes[0];
}

int lengthBytes(int length)
{
    // Must follow the same rule as valueBytes: any length other than 2 or 4, such as 3 or 0, is
    // treated as one byte. The result also keeps reads within the callers' four-byte arrays.
    return (length == 2 || length == 4) ? length : 1;
}

// The tag of a tagged generic-report channel ("HIDX<tag>", "HIDVX<tag>"), or -1.
int channelTag(const QString &channel)
{
    // A copy, because remove changes the string it is called on. "HIDX5" gives 5 and "HIDVX12"
    // gives 12; a bare "HIDX" gives 0, which callers still treat as a tag, since only -1 means
    // none.
    QString c = channel;
    if (c.contains(QLatin1String("HIDX")))
        return decimal(c.remove(QStringLiteral("HIDX")));
    if (c.contains(QLatin1String("HIDVX")))
        return decimal(c.remove(QStringLiteral("HIDVX")));
    return -1;
}

} // namespace

int IfCamera::setOptionCmd(const QString &name, const QString &value, bool quoted, bool switchHid, int zirId,
                           int replyWaitMs)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // Done before the request is built, so even a name that is refused below may have switched the
    // HID.
    if (switchHid)
        switchHidByModel(zir);
    const QByteArray request = OptionJson::writeRequest(name, value, quoted);
    if (request.isEmpty()) {
        // A name outside [A-Za-z0-9_], a number form that is no number, or a
        // text the device's request buffer cannot hold.
        qCWarning(lcCamera, "setOptionCmd refused opt = %s", qPrintable(name.left(64)));
        return -1;
    }
    // The request and its reply stay together against other users of the device.
    const HidExchangeHold exchange = zir->holdHidExchange();
    if (zir->setGenHidProperty2(8, kOptionWriteTag, request.constData(), request.size()) != 0)
        return -1;
    unsigned char reply[OptionJson::kBufferBytes] = {};
    // Success needs a reply that arrives within replyWaitMs and has no "ERROR", in any letter
    // case, between its first colons. A timeout and a refusal by the device both end in the -1
    // below. Slow options therefore need a longer wait from the caller: 200 ms is used for
    // ordinary ones, 10000 ms for sys_close_func.
    if (zir->getGenHidProperty(9, kOptionWriteTag, reply, sizeof(reply), replyWaitMs) == 0) {
        QByteArray text = OptionJson::replyText(reply, sizeof(reply));
        text.replace('}', QByteArray());
        if (!OptionJson::betweenFirstColons(text).toUpper().contains("ERROR"))
            return 0;
    }
    qCDebug(lcCamera, "setOptionCmd error Selector = 0x%x opt = %s", reply[0], request.constData());
    return -1;
}

// Sends a read request and takes the number out of the JSON reply. A reply whose value is no
// number counts as success with 0, so the caller cannot tell it from a real 0; *value is left
// alone whenever the answer is -1, which getVoiceXRange relies on.
int IfCamera::getOptionCmd(const QString &name, int *value, bool switchHid, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    if (switchHid)
        switchHidByModel(zir);
    const QByteArray request = OptionJson::readRequest(name);
    if (request.isEmpty())
        return -1;
    const HidExchangeHold exchange = zir->holdHidExchange();
    zir->setHidBlocked(true);
    if (zir->setGenHidProperty2(8, kOptionNumberTag, request.constData(), request.size()) != 0)
        return -1;
    unsigned char reply[OptionJson::kBufferBytes] = {};
    if (zir->getGenHidProperty(9, kOptionNumberTag, reply, sizeof(reply), 500) != 0)
        return -1;
    QByteArray text = OptionJson::replyText(reply, sizeof(reply));
    // Cuts at the first closing brace, so that neither the brace nor anything after it reaches the
    // number conversion. A reply without a brace is used whole.
    const int brace = text.indexOf('}');
    if (brace >= 0)
        text.truncate(brace);
    const QByteArray part = OptionJson::betweenFirstColons(text);
    if (part.toUpper().contains("ERROR"))
        return -1;
    bool ok = false;
    const int number = part.trimmed().toInt(&ok, 10);
    if (value)
        *value = ok ? number : 0;
    return 0;
}

int IfCamera::getOptionStrCmd(const QString &name, QString *value, bool switchHid, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    if (switchHid)
        switchHidByModel(zir);
    const QByteArray request = OptionJson::readRequest(name);
    if (request.isEmpty())
        return -1;
    unsigned char reply[OptionJson::kBufferBytes] = {};
    if (name.contains(QLatin1String("ptz_preset_state")) || name.contains(QLatin1String("ado_coord"))) {
        // The back end looks at this buffer to choose the reader of these replies.
        std::printf("\nAssigned cmd to ack_buf: %s\n", qPrintable(name));
        std::fflush(stdout);
        // At most one byte less than the buffer is copied. The buffer began as zeros, so the name
        // stays a terminated text.
        std::memcpy(reply, request.constData(), size_t(qMin(request.size(), int(sizeof(reply)) - 1)));
    }
    const HidExchangeHold exchange = zir->holdHidExchange();
    zir->setHidBlocked(true);
    // Must stay ahead of the request and inside the lock: after the request, the next report may
    // already be its reply.
    zir->flushHidReports();
    if (zir->setGenHidProperty2(8, kOptionTextTag, request.constData(), request.size()) != 0)
        return -1;
    if (zir->getGenHidProperty(9, kOptionTextTag, reply, sizeof(reply), 500) != 0)
        return -1;
    // Unlike getOptionCmd, this also checks the tag in the first byte, so a report that belongs to
    // another exchange is not taken for the text.
    if (reply[0] != kOptionTextTag) {
        qCDebug(lcCamera, "getOptionStrCmd report error tag = 0x%x opt = %s", reply[0], request.constData());
        return -1;
    }
    QByteArray text = OptionJson::replyText(reply, sizeof(reply));
    text.replace('}', QByteArray());
    // Takes everything after the first colon, since a text may contain colons itself. A null
    // result is refused, but an empty one passes as an empty text.
    const QByteArray after = OptionJson::afterFirstColon(text);
    if (after.isNull() || after.toUpper().contains("ERROR"))
        return -1;
    if (value)
        *value = QString::fromLatin1(after);
    return 0;
}

// The first row that matches both channel and selector wins. A command that is not in the table is
// taken as one byte long, so a 2-byte or 4-byte command needs a row of its own.
int IfCamera::lookupCommandLength(const QString &channel, int selector) const
{
    for (const ChannelCommandEntry &row : m_commandList) {
        if (row.channel == channel && row.selector == selector)
            return row.length;
    }
    return 1;
}

// Takes over commands that need more than a plain write: a translation by model, a restart or a
// long wait. An answer of 1 means not handled, while 0 and -1 are final results that setUsbCommand
// returns as they are, so a handler added here must never answer a positive number.
int IfCamera::preHandleSetCommand(const QString &channel, const QString &selector, const QString &value, int zirId)
{
    // A selector that is a name, such as "sys_close_func", becomes 0 here and is then compared by
    // its text further down.
    const int sel = decimal(selector);
    if (isChannelOf(Setting::HomePosition, channel, sel))
        return setHomePositionByModel(value, zirId);
    if (isChannelOf(Setting::SleepPosition, channel, sel))
        return setSleepPositionByModel(value, zirId);
    if (isChannelOf(Setting::UsbDataTransferMode, channel, sel))
        return setUsbTransferModeAndReboot(value, zirId);
    if (selector == QLatin1String("sys_close_func"))
        return setCloseFunction(value, zirId);
    // These two options get six seconds for their reply and are sent unquoted. They are recognised
    // by name alone, whatever the channel says.
    if (selector == QLatin1String("img_stm_pip_mode") || selector == QLatin1String("img_pip_mode"))
        return setOptionCmd(selector, value, false, true, zirId, 6000);
    return 1;
}

int IfCamera::preHandleGetCommand(const QString &channel, const QString &selector, int *value, int zirId)
{
    const int sel = decimal(selector);
    if (isChannelOf(Setting::HomePosition, channel, sel))
        return getHomePositionByModel(value, zirId);
    if (isChannelOf(Setting::SleepPosition, channel, sel))
        return getSleepPositionByModel(value, zirId);
    // Not handled and failed look the same to the caller: getUsbCommand goes on with the ordinary
    // read in both cases.
    return -1;
}

// Routes a text command by its channel. Special cases go first, then "UVCX" with a kind as an
// extension-unit write, other "UVC" channels as a plain property, "HIDVO" and "HIDO" as a JSON
// option and "HIDX" or "HIDVX" with a tag as a tagged report. Anything else is written as a UAC
// HID property. Each test only looks for a part of the text, so their order matters.
int IfCamera::setUsbCommand(const QString &channel, const QString &selectorText, const QString &value,
                            const QString &valueType, int zirId)
{
    const int selector = decimal(selectorText);
    const int length = lookupCommandLength(channel, selector);
    UVCZirPtr zir = getUVCZirInstance(zirId);
    const int handled = preHandleSetCommand(channel, selectorText, value, zirId);
    if (handled <= 0)
        return handled;
    if (!zir)
        return -1;
    if (channel.contains(QLatin1String("UVC"))) {
        // Has to be tested inside the general UVC case, because "UVCX8" contains "UVC" as well.
        // The text left after removing "UVCX" is the kind, here 8.
        if (channel.contains(QLatin1String("UVCX"))) {
            QString kindText = channel;
            const int kind = decimal(kindText.remove(QStringLiteral("UVCX")));
            unsigned char bytes[4] = {};
            const int n = valueBytes(value, length, bytes);
            return zir->setExProperty(selector, bytes, n, kind);
        }
        return zir->setProperty(selector, decimal(value), 1);
    }
    // Channels with "HIDV" in their text use HID 0, all others HID 1. Since the right one is open
    // from here on, setOptionCmd below is called without its own switch.
    zir->reOpenHid(channel.contains(QLatin1String("HIDV")) ? 0 : 1);
    if (channel.contains(QLatin1String("HIDVO")) || channel.contains(QLatin1String("HIDO"))) {
        // Text that is no integer is quoted even when valueType does not say "string"; with
        // "string", a number is quoted too.
        const bool quoted = valueType == QLatin1String("string") || !isDecimalInteger(value);
        return setOptionCmd(selectorText, value, quoted, false, zirId, 200);
    }
    const int tag = channelTag(channel);
    if (tag != -1) {
        unsigned char data[30] = {};
        const int v = decimal(value);
        int code = v;
        // Normally the selector is the code and the value's low byte is the data. With a selector
        // of -1 the value itself becomes the code, and no data is sent.
        if (selector != -1) {
            data[0] = static_cast<unsigned char>(v & 0xFF);
            code = selector;
        }
        // Counts up to the first zero byte, so a value of 5 is sent with one data byte, and a
        // value whose low byte is 0 is sent with none.
        const int dataLength = int(strnlen(reinterpret_cast<const char *>(data), sizeof(data)));
        const HidExchangeHold exchange = zir->holdHidExchange();
        if (zir->setGenHidProperty(8, tag, code, data, dataLength) != 0)
            return -1;
        // The device acknowledges; what it says is not used.
        unsigned char reply[30] = {};
        // Read while the exchange lock is still held, so the acknowledgement is not left for
        // another user of the device.
        zir->getGenHidProperty(9, code, reply, sizeof(reply), 200);
        return 0;
    }
    unsigned char bytes[4] = {};
    const int n = valueBytes(value, length, bytes);
    return zir->setUACHidProperty(selector, bytes, n) == 0 ? 0 : -1;
}

// Routes a read by the same channel texts as setUsbCommand. The special reads go first, but unlike
// there only their success is final; after a -1 the ordinary route is tried.
int IfCamera::getUsbCommand(const QString &channel, const QString &selectorText, int *value, int zirId)
{
    int selector = decimal(selectorText);
    const int length = lookupCommandLength(channel, selector);
    if (preHandleGetCommand(channel, selectorText, value, zirId) == 0)
        return 0;
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    const int n = lengthBytes(length);
    if (channel.contains(QLatin1String("UVC"))) {
        if (channel.contains(QLatin1String("UVCX"))) {
            QString kindText = channel;
            const int kind = decimal(kindText.remove(QStringLiteral("UVCX")));
            unsigned char bytes[4] = {};
            if (zir->getExProperty(selector, bytes, n, kind) != 0)
                return -1;
            if (value)
                *value = valueOfBytes(bytes, n);
            return 0;
        }
        return zir->getProperty(selector, value);
    }
    zir->reOpenHid(channel.contains(QLatin1String("HIDV")) ? 0 : 1);
    // The result of this path is always a number; a text option has to be read with
    // getOptionStrCmd.
    if (channel.contains(QLatin1String("HIDVO")) || channel.contains(QLatin1String("HIDO")))
        return getOptionCmd(selectorText, value, false, zirId);
    const int tag = channelTag(channel);
    // Each way out below switches this off again: the tagged reply, the failed UAC read and the
    // successful one. A new return added after this line has to do the same.
    zir->setHidBlocked(true);
    if (tag != -1) {
        unsigned char data[30] = {};
        // Mirrors the tagged write, with 2 in the place of the value: it is the data byte beside a
        // selector, or the code itself when the selector is -1.
        int code = 2;
        if (selector != -1) {
            data[0] = 2;
            code = selector;
        }
        const int dataLength = int(strnlen(reinterpret_cast<const char *>(data), sizeof(data)));
        const HidExchangeHold exchange = zir->holdHidExchange();
        if (zir->setGenHidProperty(8, tag, code, data, dataLength) == 0) {
            unsigned char reply[30] = {};
            // The value is the second byte of the reply. When no reply comes within 200 ms, *value
            // keeps what it held before the call.
            if (zir->getGenHidProperty(9, 0, reply, sizeof(reply), 200) == 0 && value)
                *value = reply[1];
            zir->setHidBlocked(false);
            return 0;
        }
        // Reached when the tagged request could not be sent: the UAC read below is tried instead,
        // with the same code, which is 2 for a selector of -1. The exchange lock has been released
        // by then.
        selector = code;
    }
    unsigned char bytes[4] = {};
    if (zir->getUACHidProperty(selector, bytes, n) != 0) {
        zir->setHidBlocked(false);
        return -1;
    }
    if (value)
        *value = valueOfBytes(bytes, n);
    zir->setHidBlocked(false);
    return 0;
}

int IfCamera::setCloseFunction(const QString &value, int zirId)
{
    // Waits up to ten seconds for the reply, far longer than the 200 ms that setUsbCommand allows
    // for ordinary options.
    return setOptionCmd(QStringLiteral("sys_close_func"), value, false, true, zirId, 10000);
}

int IfCamera::setFactoryDefault(bool keepIp, bool keepPassword, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    const UVCZirDeviceInfo info = zir->getDeviceInfo();
    // The keep requests must come before the reset that they are meant to affect. Their results
    // are ignored, so the reset follows even when the camera refused to keep something. On cameras
    // of type 1 both flags have no effect, since no such request is sent.
    if (info.deviceType != 1) {
        if (keepIp)
            setOptionCmd(QStringLiteral("sys_keep_ip_en"), QStringLiteral("1"), false, true, zirId, 200);
        if (keepPassword)
            setOptionCmd(QStringLiteral("sys_keep_pwd_en"), QStringLiteral("1"), false, true, zirId, 200);
    }
    return writeSetting(Setting::FactoryReset, zirId, CameraModelRules::factoryResetCode(info.name, info.deviceType));
}

int IfCamera::resetPassword()
{
    // Writes to the same setting as setFactoryDefault; only the code decides how much is reset.
    return writeSetting(Setting::FactoryReset, kDefault, kResetPasswordCode);
}

namespace {
constexpr int kVoicePictureWidth = 1920;
} // namespace

int IfCamera::getVoiceXRange(int *left, int *right, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    // Opened directly, which is why the option read below is told not to switch.
    zir->reOpenHid(1);
    int x = 0;
    // The result need not be checked: a failed read leaves x at 0, and that is refused below as no
    // talker.
    getOptionCmd(QStringLiteral("ado_ai_voice_x_pos"), &x, false, zirId);
    qCDebug(lcCamera) << "=========== voice_x" << x;
    // 0 is no talker; a position outside the 1920-wide picture is no
    // position at all, and would give a range whose left passes its right.
    if (x <= 0 || x > kVoicePictureWidth)
        return -1;
    // The range reaches 4 to each side and stops at the picture's edges: 100 gives 96 to 104, 3
    // gives 0 to 7, and 1918 gives 1914 to 1920.
    if (left)
        *left = x < 5 ? 0 : x - 4;
    if (right)
        *right = x < kVoicePictureWidth - 4 ? x + 4 : kVoicePictureWidth;
    return 0;
}

// ---------------------------------------------------------------------------
// Smart-gallery rectangles, preset pictures, remote keys

namespace {
constexpr int kGalleryKind = 8;
constexpr int kGalleryStatus = 1;
constexpr int kPageBytes = 60;
// A page is a 4-byte head and seven rectangles of 8 bytes each: 4 + 7 * 8 = 60 bytes.
constexpr int kRectsPerPage = 7;
constexpr int kMaxRects = 20;
} // namespace

// Reads the status byte, fetches the pages if statusBit is set, and then writes the
// acknowledgement. The answer is the count from the first page, not the size of rects: entries
// without width or height are dropped, and no more than 20 are looked at. A missing camera or a
// failed status read answers 0.
int IfCamera::readGalleryRects(QList<QRect> &rects, int zirId, int statusBit, int selector, bool human)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return 0;
    unsigned char status = 0;
    if (zir->getExProperty(kGalleryStatus, &status, 1, kGalleryKind) != 0)
        return 0;
    int answer = 0;
    if (status & statusBit) {
        unsigned char page[kPageBytes] = {};
        // Each page is a write of the page number followed by a read with the same selector. The
        // zeroed buffer asks for page 0.
        if (zir->setExProperty(selector, page, kPageBytes, kGalleryKind) == 0
            && zir->getExProperty(selector, page, kPageBytes, kGalleryKind) == 0) {
            // Cleared only after the first page has arrived; until then, and when the status bit
            // is not set, the caller's list keeps its old content.
            rects.clear();
            answer = page[3];
            if (human) {
                std::printf("Human count%d ", answer);
                if (answer != 0)
                    std::printf("[0] w = %d\n", int(fromLE(page + 8, 2)));
                std::fflush(stdout);
            }
            int nextPage = 0;
            for (int i = 0; answer != 0; ++i) {
                // i counts over all pages, and the remainder gives the place within the current
                // one: i = 8 is entry 1 of the second page, at byte 4 + 8 * 1 = 12.
                const unsigned char *r = page + 4 + 8 * (i % kRectsPerPage);
                const int x = int(fromLE(r, 2)), y = int(fromLE(r + 2, 2));
                const int w = int(fromLE(r + 4, 2)), h = int(fromLE(r + 6, 2));
                // A dropped entry still advances i, so the ones after it are read from their right
                // places.
                if (w != 0 && h != 0)
                    rects.append(QRect(x, y, w, h));
                if ((i + 1) % kRectsPerPage == 0) {
                    // The next page is asked for in the buffer itself; a failed
                    // request leaves a zero count there, which ends the paging.
                    std::memset(page, 0, sizeof(page));
                    page[0] = static_cast<unsigned char>(++nextPage);
                    if (zir->setExProperty(selector, page, kPageBytes, kGalleryKind) == 0
                        && zir->getExProperty(selector, page, kPageBytes, kGalleryKind) != 0)
                        break;
                }
                // page[3] belongs to the page now in the buffer, while i runs across pages, so a
                // later page continues only if its count is above the total already read. The
                // other test stops after the twentieth entry.
                if (i >= kMaxRects - 1 || i + 1 >= page[3])
                    break;
            }
        }
    }
    // Written once the status has been read, even when the bit was clear or a page failed.
    const unsigned char ack = 7;
    zir->setExProperty(kGalleryStatus, &ack, 1, kGalleryKind);
    return answer;
}

int IfCamera::getSmartGalleryHumanRects(QList<QRect> &rects, int zirId)
{
    // People are announced by status bit 0 and read through selector 2; heads use bit 2 and
    // selector 4. The last argument only turns on the printed count.
    return readGalleryRects(rects, zirId, 0x01, 2, true);
}

int IfCamera::getSmartGalleryHeadRects(QList<QRect> &rects, int zirId)
{
    return readGalleryRects(rects, zirId, 0x04, 4, false);
}

// Answers 1 for a complete picture and 0 otherwise, not 0 and -1 like most of this class. Payloads
// are appended to what image already holds, and those of a pull that fails later stay in it, so
// pass an empty array and look at the answer before using the bytes.
int IfCamera::getPresetPointImage(int presetId, QByteArray &image, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return 0;
    const QString name = zir->getDeviceInfo().name;
    // Models that send no preset pictures are turned away before the HID is switched or a request
    // goes out.
    if (!CameraModelRules::sendsPresetPictures(name))
        return 0;
    if (CameraModelRules::sendsPresetPicturesOnVideoHid(name))
        zir->reOpenHid(0);
    HidPacketPull::Config c;
    c.tag = 20;
    // The limit applies to each packet, not to the whole picture, and no stop flag is set, so the
    // call can block its thread for longer than ten seconds.
    c.replyWaitMs = 10000;
    c.first[0] = 0;
    c.first[1] = static_cast<unsigned char>(presetId & 0xFF);
    // Only the low byte of the id is sent, so ids 1 and 257 would ask for the same picture.
    c.next[0] = 1;
    c.fixedLength = true;
    c.sendError = "Set CSTM_CMD2_PRESET_POINT_FRAME error";
    c.readError = "Get CSTM_CMD2_PRESET_POINT_FRAME error";
    // Used as a format string by HidPacketPull::run with four integers, the tag and three bytes;
    // orderError gets two. The placeholders must keep matching those arguments.
    c.tagError = "img report error cmdtag %d data 0x%x 0x%x 0x%x";
    c.deviceError = "img rev 0xeeee error";
    c.orderError = "img data error no = %d index =%d";
    const int total = HidPacketPull::run(*zir, c, [&image](int, const unsigned char *payload, int length, int) {
        image.append(reinterpret_cast<const char *>(payload), length);
        return true;
    });
    return total >= 0 ? 1 : 0;
}

int IfCamera::getRemoteKey(int *key, int *state, int zirId)
{
    // Stays off the device while a firmware update runs; the caller sees the same -1 as when no
    // key report came.
    if (UVCZirRegistry::instance()->firmwareUpdating.load())
        return -1;
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    unsigned char report[2] = {};
    // Sends no request and only waits up to 50 ms for a two-byte report: the key, then its state.
    // A -1 is therefore the normal answer when no key was pressed.
    if (zir->getGenHidProperty(7, 0, report, sizeof(report), 50) != 0)
        return -1;
    if (key)
        *key = report[0];
    if (state)
        *state = report[1];
    return 0;
}

// ---------------------------------------------------------------------------
// Talker-coordinate poller

bool IfCamera::startUSBMicHandler(int zirId)
{
    // Deleted before the new one is created, so two pollers never run side by side; on the first
    // call the pointer is null and delete does nothing.
    delete m_micHandler; // joins the old poller's thread
    m_micHandler = new USBMicHandler(zirId);
    // Connected before the start, so that no coordinate sent right after it is missed.
    connect(m_micHandler, &USBMicHandler::coordinateReceived, this, &IfCamera::coordinateReceived);
    // On false the handler object still exists; it is deleted by the next call or by the
    // destructor.
    return m_micHandler->startIfSupported();
}
