#include "IfCamera.h"

#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QDebug>

#include <cmath>
#include <cstdio>

namespace {

// Standard control ids of the camera interface.
enum ControlId {
    kBrightness = 1,
    kSharpness = 2,
    kSaturation = 3,
    kBacklight = 4,
    kWhiteBalance = 5,
    kAutoWhiteBalance = 6,
    kPan = 7,
    kTilt = 8,
    kZoom = 9,
    kFocus = 10,
    kAutoFocus = 11,
    kPowerLineFrequency = 13,
    kLowLightCompensation = 14,
};

// Extension-unit kinds and selectors of the PTZ requests.
constexpr int kMotionKind = 1;
constexpr int kTrackingKind = 8;
constexpr int kPanTiltSelector = 27;
constexpr int kZoomSelector = 28;
constexpr int kPresetSelector = 18;
constexpr int kRatioSelector = 5;
constexpr int kPtzStateSelector = 6;
constexpr int kSensitivitySelector = 7;
constexpr unsigned char kLeftOrDown = 0xFF;
constexpr int kKeepPosition = 0xFFFF;

int sendPanTilt(int zirId, unsigned char pan, unsigned char tilt)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    const unsigned char bytes[4] = {pan, 1, tilt, 1};
    return zir->setExProperty(kPanTiltSelector, bytes, sizeof(bytes), kMotionKind) == 0 ? 0 : -1;
}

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
    zir->setProperty(controlId, value, 1);
    return 0;
}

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
    for (const ChannelCommandEntry &row : ChannelCommandEntry::table()) {
        if (row.channel.isEmpty())
            break;
        m_commandList.append(row);
    }
    // Only the default camera object receives hot-plug and hot-key
    // callbacks; forward its signals. Without one, nothing is forwarded.
    if (UVCZirPtr master = getUVCZirInstance(255)) {
        connect(master.get(), SIGNAL(deviceAdd()), this, SIGNAL(deviceAdd()));
        connect(master.get(), SIGNAL(keyPressed(int,bool)), this, SIGNAL(keyPressed(int,bool)));
    }
}

IfCamera::~IfCamera() = default;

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

void IfCamera::onStopRebooting()
{
    emit setRebooting(false);
}

int IfCamera::setPreset(int presetId, int action, int zirId)
{
    qDebug() << "id" << presetId << "save" << action;
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    const unsigned char bytes[3] = {static_cast<unsigned char>(action), static_cast<unsigned char>(presetId & 0xFF),
                                    static_cast<unsigned char>((presetId >> 8) & 0xFF)};
    return zir->setExProperty(kPresetSelector, bytes, sizeof(bytes), kMotionKind) == 0 ? 0 : -1;
}

int IfCamera::setHotKeyEnable(int enable, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    zir->enableHotKey(enable > 0);
    return 0;
}

int IfCamera::getPTZRange(int *panMax, int *panMin, int *tiltMax, int *tiltMin, int *zoomMax, int *zoomMin)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(kPan, &min, &max, &def) != 0)
        return -1;
    if (panMax)
        *panMax = max;
    if (panMin)
        *panMin = min;
    if (zir->getPropertyRange(kTilt, &min, &max, &def) != 0)
        return -1;
    if (tiltMax)
        *tiltMax = max;
    if (tiltMin)
        *tiltMin = min;
    if (zir->getPropertyRange(kZoom, &min, &max, &def) != 0)
        return -1;
    if (zoomMax)
        *zoomMax = max;
    if (zoomMin)
        *zoomMin = min;
    return 0;
}

int IfCamera::getPTZValue(int *pan, int *tilt, int *zoom, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    int v = 0;
    if (zir->getProperty(kPan, &v) != 0)
        return -1;
    if (pan)
        *pan = v;
    if (zir->getProperty(kTilt, &v) != 0)
        return -1;
    if (tilt)
        *tilt = v;
    if (zir->getProperty(kZoom, &v) != 0)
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
    if (pan == kKeepPosition || tilt == kKeepPosition) {
        int v = 0;
        pan = zir->getProperty(kPan, &v) == 0 ? v : 0;
        v = 0;
        tilt = zir->getProperty(kTilt, &v) == 0 ? v : 0;
    }
    // All three are sent even when one fails.
    const int r1 = zir->setProperty(kPan, pan, 1);
    const int r2 = zir->setProperty(kTilt, tilt, 1);
    const int r3 = zir->setProperty(kZoom, zoom, 1);
    return (r1 == 0 && r2 == 0 && r3 == 0) ? 0 : -1;
}

int IfCamera::setPTZRatio(int a, int b, int c, int d, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    unsigned char bytes[16];
    const int values[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<unsigned char>((unsigned(values[i]) >> (8 * k)) & 0xFF);
    }
    return zir->setExProperty(kRatioSelector, bytes, sizeof(bytes), kTrackingKind) == 0 ? 0 : -1;
}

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
    unsigned char bytes[60] = {};
    if (zir->getExProperty(kSensitivitySelector, bytes, sizeof(bytes), kTrackingKind) != 0)
        return -1;
    if (level)
        *level = bytes[0];
    return 0;
}

int IfCamera::setBacklightCompensation(int value, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(kBacklight, &min, &max, &def) != 0)
        return -1;
    return zir->setProperty(kBacklight, value, 1) == 0 ? 0 : -1;
}

int IfCamera::getBacklightCompensation(int *value)
{
    return readWithRange(kBacklight, kBacklight, value);
}

int IfCamera::getBacklightLevel(int *value, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    // Only a multi-level backlight counts.
    if (zir->getPropertyRange(kBacklight, &min, &max, &def) != 0 || max < 2)
        return -1;
    int v = 0;
    if (zir->getProperty(kBacklight, &v) != 0)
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
    if (zir->getPropertyRange(kBacklight, &min, &max, &def) != 0 || max <= 0)
        return -1;
    int v = 0;
    if (zir->getProperty(kBacklight, &v) != 0)
        return -1;
    if (value)
        *value = v;
    return 0;
}

int IfCamera::getBrightness(int *step)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(kBrightness, &min, &max, &def) != 0)
        return -1;
    int v = 0;
    if (zir->getProperty(kBrightness, &v) != 0)
        return -1;
    const int span = max - min + 1;
    if (span <= 0)
        return -1;
    // Integer numerator, single-precision division, truncated; then clamped
    // to the control's own range.
    const int numerator = (v - min) * 9 + 9;
    int s = int(std::trunc(float(numerator) / float(span)));
    s = qBound(min, s, max);
    if (step)
        *step = s;
    return 0;
}

int IfCamera::setBrightness(int step)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int min = 0, max = 0, def = 0;
    if (zir->getPropertyRange(kBrightness, &min, &max, &def) != 0)
        return -1;
    const float span = float(max - min + 1);
    if (span <= 0.0f)
        return 0;
    float f = span * float(step);
    f = f / 9.0f;
    f = f + float(min);
    f = f + -1.0f;
    const int v = qBound(min, int(std::trunc(f)), max);
    zir->setProperty(kBrightness, v, 1);
    return 0;
}

int IfCamera::getSharpness(int *value) { return readWithRange(kSharpness, kSharpness, value); }
int IfCamera::setSharpness(int value) { return writeAfterRange(kSharpness, kSharpness, value); }

int IfCamera::getSaturation(int *value)
{
    int v = 0;
    if (readWithRange(kSaturation, kSaturation, &v) != 0)
        return -1;
    if (v > 9)
        v = 9;
    else if (v < 2)
        v = 1;
    if (value)
        *value = v;
    return 0;
}

int IfCamera::setSaturation(int value) { return writeAfterRange(kSaturation, kSaturation, value); }
int IfCamera::getWhiteBalance(int *value) { return readWithRange(kWhiteBalance, kWhiteBalance, value); }
int IfCamera::setWhiteBalance(int value) { return writeAfterRange(kWhiteBalance, kWhiteBalance, value); }
int IfCamera::getAutoWhiteBalance(int *value) { return readWithRange(kAutoWhiteBalance, kWhiteBalance, value); }
int IfCamera::setAutoWhiteBalance(int value) { return writeAfterRange(kAutoWhiteBalance, kWhiteBalance, value & 0xFF); }

int IfCamera::getFocusWithRange(int *value, int *min, int *max)
{
    UVCZirPtr zir = getUVCZirInstance(255);
    if (!zir)
        return -1;
    int lo = 0, hi = 0, def = 0;
    if (zir->getPropertyRange(kFocus, &lo, &hi, &def) != 0)
        return -1;
    int v = 0;
    if (zir->getProperty(kFocus, &v) != 0)
        return -1;
    if (value)
        *value = v;
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return 0;
}

int IfCamera::setFocus(int value) { return writeAfterRange(kFocus, kFocus, value); }
int IfCamera::getAutoFocus(int *value) { return readWithRange(kAutoFocus, kFocus, value); }
int IfCamera::setAutoFocus(int value) { return writeAfterRange(kAutoFocus, kFocus, value & 0xFF); }
int IfCamera::getLowLightCompensation(int *value) { return readPlain(kLowLightCompensation, value); }
int IfCamera::setLowLightCompensation(int value) { return writePlain(kLowLightCompensation, value); }
int IfCamera::getPowerLineFrequency(int *value) { return readPlain(kPowerLineFrequency, value); }
int IfCamera::setPowerLineFrequency(int value) { return writePlain(kPowerLineFrequency, value); }

int IfCamera::setControlValue(int id, int value, int zirId)
{
    UVCZirPtr zir = getUVCZirInstance(zirId);
    if (!zir)
        return -1;
    return zir->setProperty(id, value, 0) == 0 ? 0 : -1;
}
