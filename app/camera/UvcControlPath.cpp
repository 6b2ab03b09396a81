/*
 * Turns a control id or an extension-unit selector into calls on the camera that the binding holds
 * at that moment. Standard reads and writes go through standardRequest, which checks pan and tilt,
 * readiness, the camera and the id in that order, then hands back a table row whose member
 * pointers do the work. Ranges have a second table and ask the camera for minimum, maximum and
 * default. Extension-unit requests use neither table: they refuse speakerphones and take their
 * unit from ExtensionUnitMap. The public requests answer 0 for success and -1 for failure, and
 * each keeps its own shared pointer to the camera until it returns.
 */
#include "UvcControlPath.h"
#include "LogCategories.h"

#include "CameraModelRules.h"
#include "DeviceBinding.h"
#include "ExtensionUnitMap.h"
#include "MacCamera.h"

#include <QDebug>

#include <memory>

namespace {

// One standard control: its accessors on the camera and how it is shown.
enum ControlFlag : unsigned {
    kValue = 0,
    kBoolean = 1u << 0, // read as 0 or 1; written with the value's low byte
    kAxis = 1u << 1,    // pan, tilt and zoom: reads and writes are logged
};

// A row fills either get or getFlag, and kBoolean must agree with the choice, because getProperty
// calls the chosen pointer without a null test. A kAxis row also needs an axisName, which the log
// lines print.
struct StandardControlRow
{
    int (MacCamera::*get)();        // value controls
    bool (MacCamera::*getFlag)();   // boolean controls
    bool (MacCamera::*set)(int value);
    unsigned flags;
    const char *axisName;           // axis controls
};

// By control id, 0..14.
const StandardControlRow kStandardControls[] = {
    {&MacCamera::getContrast, nullptr, &MacCamera::setContrast, kValue, nullptr},
    {&MacCamera::getBrightness, nullptr, &MacCamera::setBrightness, kValue, nullptr},
    {&MacCamera::getSharpness, nullptr, &MacCamera::setSharpness, kValue, nullptr},
    {&MacCamera::getSaturation, nullptr, &MacCamera::setSaturation, kValue, nullptr},
    {&MacCamera::getBackLightCompensation, nullptr, &MacCamera::setBackLightCompensation, kValue, nullptr},
    {&MacCamera::getWhiteBalance, nullptr, &MacCamera::setWhiteBalance, kValue, nullptr},
    {nullptr, &MacCamera::getAutoWhiteBalance, &MacCamera::setAutoWhiteBalance, kBoolean, nullptr},
    {&MacCamera::getPan, nullptr, &MacCamera::setPan, kAxis, "Pan"},
    {&MacCamera::getTilt, nullptr, &MacCamera::setTilt, kAxis, "Tile"},
    {&MacCamera::getZoom, nullptr, &MacCamera::setZoom, kAxis, "Zoom"},
    {&MacCamera::getAbsoluteFocus, nullptr, &MacCamera::setAbsoluteFocus, kValue, nullptr},
    {nullptr, &MacCamera::getAutoFocus, &MacCamera::setAutoFocus, kBoolean, nullptr},
    {&MacCamera::getExposure, nullptr, &MacCamera::setExposure, kValue, nullptr},
    {&MacCamera::getPowerLineFrequency, nullptr, &MacCamera::setPowerLineFrequency, kValue, nullptr},
    {&MacCamera::getLowLightCompensation, nullptr, &MacCamera::setLowLightCompensation, kValue, nullptr},
};
constexpr int kStandardControlCount = int(sizeof kStandardControls / sizeof kStandardControls[0]);
// Ties the row count to the last id, 14 + 1 = 15. It checks the count only: two swapped rows would
// still compile and would drive the wrong control, so the order must be kept by hand.
static_assert(kStandardControlCount == UvcControl::kLowLightCompensation + 1, "one row per control id");

const StandardControlRow *standardControl(int controlId)
{
    return controlId >= 0 && controlId < kStandardControlCount ? &kStandardControls[controlId] : nullptr;
}

bool isPanOrTilt(int controlId) { return controlId == UvcControl::kPan || controlId == UvcControl::kTilt; }

// Range requests per control id: unit (0 = the processing unit), selector,
// length. Contrast and exposure read the selectors of their own controls.
struct RangeRow
{
    int unit;
    int selector;
    int length;
};
// The position is the control id, so the order must match UvcControl::Id. Zoom, id 9, finds {1,
// 11, 4}: unit 1, selector 11, four bytes. The table stops after id 12, so ids 13 and 14 have no
// range and getPropertyRange answers -1 for them.
const RangeRow kRanges[] = {
    {0, 3, 2}, {0, 2, 2}, {0, 8, 2}, {0, 7, 2}, {0, 1, 4}, {0, 10, 4}, {0, 11, 4},
    {1, 14, 4}, {1, 15, 4}, {1, 11, 4}, {1, 6, 2}, {1, 8, 1}, {1, 4, 4},
};
constexpr int kRangeCount = int(sizeof kRanges / sizeof kRanges[0]);

enum Access { kRead, kWrite };

// The bound camera for a standard-control request, with the pan and tilt
// checks done first.
std::shared_ptr<MacCamera> panTiltChecked(DeviceBinding &binding, int controlId, Access access)
{
    const std::shared_ptr<MacCamera> c = binding.currentControl();
    if (!isPanOrTilt(controlId))
        return c;
    const char *operation = access == kRead ? "getProperty" : "setProperty";
    const int id = binding.deviceIdValue();
    // Pan and tilt without a camera of its own: the back end counts as set up
    // but answers failure below, rather than moving whichever camera comes
    // first, which may be another index's device.
    if (c) {
        qCDebug(lcCamera, "[%s %d] camera name: %s", operation, id, qPrintable(binding.nameValue()));
        return c;
    }
    if (access == kRead)
        qCDebug(lcCamera, "[%s %d] camera == nil", operation, id);
    else
        qCDebug(lcCamera, "[%s %d] camera == nil ", operation, id);
    binding.markInitialized();
    return c;
}

// The camera and the row of a standard-control request, or null (logged).
const StandardControlRow *standardRequest(DeviceBinding &binding, int controlId, Access access,
                                          std::shared_ptr<MacCamera> *control)
{
    const char *operation = access == kRead ? "getProperty" : "setProperty";
    const int id = binding.deviceIdValue();
    // Must run before the isInitialized test, since a pan or tilt request without a camera marks
    // the binding as initialized. Such a request is then turned down by the null camera test
    // below.
    const std::shared_ptr<MacCamera> c = panTiltChecked(binding, controlId, access);
    if (!binding.isInitialized()) {
        qCDebug(lcCamera, "[%s %d] initialized == false", operation, id);
        return nullptr;
    }
    if (!c) {
        qCDebug(lcCamera, "[%s %d] camera == nil", operation, id);
        return nullptr;
    }
    // An id outside 0..14 is noticed only here, after the readiness and camera tests, so a bad id
    // without a camera is logged as a missing camera.
    const StandardControlRow *row = standardControl(controlId);
    if (!row) {
        qCDebug(lcCamera, "[%s] unknown control: %d then returned.", operation, controlId);
        return nullptr;
    }
    *control = c;
    // The camera is handed out only together with a row. Callers test the row alone and may then
    // dereference the camera.
    return row;
}

} // namespace

UvcControlPath::UvcControlPath(DeviceBinding &b) : binding(b) {}

int UvcControlPath::getExProperty(const UVCZirDeviceInfo &record, int selector, void *buffer, int length, int kind)
{
    if (CameraModelRules::isSpeakerphone(record.name))
        return -1;
    if (!binding.isInitialized())
        return -1;
    const std::shared_ptr<MacCamera> c = binding.currentControl();
    if (!c) {
        qCDebug(lcCamera, "camera == nil");
        return -1;
    }
    // The unit depends on the name in the record passed in, not on the binding's name, so the
    // record must describe the bound device. Only the low 16 bits of the selector reach the
    // camera: 0x1001B goes out as 0x1B.
    const int unit = ExtensionUnitMap::unitForRead(kind, record.name);
    if (!c->getStructDataFor(UVCCameraControl::UVC_GET_CUR, length, selector & 0xFFFF, unit, buffer))
        return -1;
    // The length test guards the log line, which reads four bytes from the caller's buffer.
    if (selector == 27 && length >= 4) {
        const unsigned char *p = static_cast<const unsigned char *>(buffer);
        qCDebug(lcCamera, "[%s %d] get pantilt value: %d %d %d %d", "getExProperty", binding.deviceIdValue(), p[0], p[1], p[2],
               p[3]);
    }
    return 0;
}

int UvcControlPath::setExProperty(const UVCZirDeviceInfo &record, int selector, const void *data, int length, int kind)
{
    if (CameraModelRules::isSpeakerphone(record.name) || !binding.isInitialized())
        return -1;
    const std::shared_ptr<MacCamera> c = binding.currentControl();
    if (!c)
        return -1;
    const int unit = ExtensionUnitMap::unitForWrite(kind, record.name);
    // A negative unit means the map has no unit to write to for this kind and model, so nothing is
    // sent to the camera.
    if (unit < 0) {
        qCDebug(lcCamera, "[%s] Not handle extNum: %d, for ctrlSelector: %d", "setExProperty", kind, selector);
        return -1;
    }
    return c->setStructData(data, length, selector & 0xFFFF, unit) ? 0 : -1;
}

int UvcControlPath::getProperty(int controlId, int *value)
{
    std::shared_ptr<MacCamera> c;
    const StandardControlRow *row = standardRequest(binding, controlId, kRead, &c);
    if (!row)
        return -1;
    // A bool getter has no spare value to report a failed read, so a boolean control answers 0 as
    // soon as its row is found.
    if (row->flags & kBoolean) {
        if (value)
            *value = ((*c).*(row->getFlag))() ? 1 : 0;
        return 0;
    }
    const int v = ((*c).*(row->get))();
    if (row->flags & kAxis)
        qCDebug(lcCamera, "[%s %d] value for %s : %d", "getProperty", binding.deviceIdValue(), row->axisName, v);
    // kNoValue marks a failed read and is never stored, so the caller's variable keeps its old
    // content. A null value pointer is allowed and makes the call a mere test of whether the
    // control can be read.
    if (v == UVCCameraControl::kNoValue)
        return -1;
    if (value)
        *value = v;
    return 0;
}

int UvcControlPath::setProperty(int controlId, int value, int flag)
{
    Q_UNUSED(flag);
    std::shared_ptr<MacCamera> c;
    const StandardControlRow *row = standardRequest(binding, controlId, kWrite, &c);
    if (!row)
        return -1;
    // Only the low byte counts for a boolean control: 256 becomes 0 and 257 becomes 1. Other
    // controls get the value unchanged, with no check against their range here.
    const bool ok = ((*c).*(row->set))((row->flags & kBoolean) ? (value & 0xFF) : value);
    if (row->flags & kAxis)
        qCDebug(lcCamera, "[%s %d] %d is for %s value(%d) set success (%d)", "setProperty", binding.deviceIdValue(), controlId,
               row->axisName, value, int(ok));
    return ok ? 0 : -1;
}

// Brightness can stand for the whole processing unit because its row names that unit in each
// control table: 4 for Pro3, 2 for the maker's cameras, 3 for the rest.
int UvcControlPath::rangeProcessingUnit(const MacCamera &c)
{
    // The processing unit of the camera's own control table, so the Pro3
    // models of both lines read their ranges where their controls are.
    return c.controls().brightness.unit;
}

int UvcControlPath::getPropertyRange(int controlId, int *min, int *max, int *def)
{
    const std::shared_ptr<MacCamera> c = binding.currentControl();
    if (!binding.isInitialized() || !c || controlId < 0 || controlId >= kRangeCount)
        return -1;
    const RangeRow &row = kRanges[controlId];
    // Unit 0 in a row is a placeholder, resolved per camera. Brightness, id 1, has {0, 2, 2}, so a
    // camera with the Pro3 table is asked for unit 4, selector 2, two bytes.
    const int unit = row.unit == 0 ? rangeProcessingUnit(*c) : row.unit;
    bool okMin = false, okMax = false, okDef = false;
    const int lo = c->getDataFor(UVCCameraControl::UVC_GET_MIN, row.length, row.selector, unit, &okMin);
    const int hi = c->getDataFor(UVCCameraControl::UVC_GET_MAX, row.length, row.selector, unit, &okMax);
    const int dv = c->getDataFor(UVCCameraControl::UVC_GET_DEF, row.length, row.selector, unit, &okDef);
    // All three requests must succeed before any output is written, so the caller gets a full set
    // or nothing. A range with equal ends, such as 0 to 0, leaves nothing to adjust and counts as
    // a failure.
    if (!okMin || !okMax || !okDef || lo >= hi)
        return -1;
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    if (def)
        *def = dv;
    return 0;
}
