/*
 * Plays a USB video camera's control interface: handleRequest decodes a class request, offers
 * current-value requests to the device's other facets, then serves read hooks and finally its own
 * control table. Controls with fields are views on named values in m_values, so two controls can
 * show the same value; the others hold raw bytes, and some of those also start moves or handle
 * presets. fromJson merges a built-in profile with the given settings, and loadControls checks the
 * result. advanceTime carries out the moves that requests began. Requests and accessors share the
 * state under m_lock, with change notices sent after it is released.
 */
#include "SimUvcFacet.h"

#include "SimCameraSettings.h"
#include "SimDevice.h"
#include "SimFirmwareFacet.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Moves advance in whole ticks of this length; advanceTime carries the remainder over.
constexpr int kMoveTickMs = 100;
// Class requests to an interface, first towards the device and then back from it.
constexpr quint8 kSetRequestType = 0x21;
constexpr quint8 kGetRequestType = 0xA1;

// One number per address, ordered by unit and then selector: unit 5, selector 27 gives 0x05001B.
// Ids must fit a byte or they would collide, which loadControls checks.
quint32 controlKey(int unit, int selector)
{
    return (quint32(unit & 0xFF) << 16) | quint32(selector & 0xFF);
}

// Stops at the end of the buffer. Negative numbers come out in two's complement: -30 in four bytes
// is E2 FF FF FF.
void writeLE(QByteArray &bytes, int offset, int size, qint64 v)
{
    for (int i = 0; i < size && offset + i < bytes.size(); ++i)
        bytes[offset + i] = char((quint64(v) >> (8 * i)) & 0xFF);
}

// The caller must keep offset + size within bytes. Signed values are extended from their top bit:
// 81 FF in two bytes is -127, unsigned 65409. The size < 8 test avoids a shift by the full 64
// bits, which C++ leaves undefined.
qint64 readLE(const QByteArray &bytes, int offset, int size, bool isSigned)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v |= quint64(quint8(bytes.at(offset + i))) << (8 * i);
    if (isSigned && size < 8 && (v & (quint64(1) << (8 * size - 1))))
        v |= ~quint64(0) << (8 * size);
    return qint64(v);
}

// A step of 1 is left out because loadControls assumes it.
QJsonObject valueJson(qint64 min, qint64 max, qint64 def, int step = 1)
{
    QJsonObject o{{"min", double(min)}, {"max", double(max)}, {"def", double(def)}, {"res", 1}};
    if (step != 1)
        o.insert("step", step);
    return o;
}

// The length may exceed the field's size; encode fills the remaining bytes with zeros.
QJsonObject fieldControl(int unit, int selector, int length, const QString &value, int size)
{
    return QJsonObject{{"unit", unit},
                       {"selector", selector},
                       {"length", length},
                       {"fields", QJsonArray{QJsonObject{{"value", value}, {"offset", 0}, {"size", size}}}}};
}

QJsonObject bufferControl(int unit, int selector, int length, const QByteArray &cur = QByteArray())
{
    // resize() leaves new bytes undefined: pad with zeros explicitly.
    QByteArray bytes = cur.left(length);
    bytes.append(QByteArray(length - bytes.size(), '\0'));
    return QJsonObject{{"unit", unit}, {"selector", selector}, {"length", length},
                       {"cur", QString::fromLatin1(bytes.toHex())}};
}

QJsonObject actionControl(int unit, int selector, int length, const QString &action)
{
    return QJsonObject{{"unit", unit}, {"selector", selector}, {"length", length}, {"action", action}};
}

// The result is exactly length bytes: longer input is cut, and shorter or missing input is padded
// with zeros.
QByteArray hexBytes(const QJsonValue &v, int length)
{
    QByteArray b = QByteArray::fromHex(v.toString().toLatin1()).left(length);
    b.append(QByteArray(length - b.size(), '\0'));
    return b;
}

// The maker's extension-unit GUIDs by the unit's place after the base
// (unitOf's numbering): a unit keeps its GUID whatever the camera's base.
struct UnitGuid
{
    int offset;
    const char *guid;
};
const UnitGuid kMakerUnitGuids[] = {
    {4, "{a1340c04-5a6f-4c74-9e01-6d6f74696f6e}"},
    {5, "{a1340c05-5a6f-4c74-9e02-73657474696e}"},
    {6, "{a1340c06-5a6f-4c74-9e03-696d61676530}"},
    {7, "{a1340c07-5a6f-4c74-9e04-617564696f30}"},
    {8, "{a1340c08-5a6f-4c74-9e05-747261636b30}"},
    {11, "{a1340c0b-5a6f-4c74-9e06-6672616d6530}"},
};

// The GUIDs of the extension units a profile's controls use.
QJsonArray profileUnits(const QJsonArray &controls, int xuBase, int pu)
{
    QJsonArray units;
    QList<int> seen;
    for (const QJsonValue &c : controls) {
        const int unit = c.toObject().value("unit").toInt();
        // Unit 1 and the processing unit are not extension units, and each other unit is listed
        // once however many controls it has.
        if (unit == 1 || unit == pu || seen.contains(unit))
            continue;
        seen << unit;
        // Matched by distance from the base: with xuBase 1, unit 5 has offset 4. A unit whose
        // offset is not in the table gets no entry.
        for (const UnitGuid &g : kMakerUnitGuids)
            if (unit - xuBase == g.offset)
                units.append(QJsonObject{{"unit", unit}, {"guid", QString::fromLatin1(g.guid)}});
    }
    return units;
}

} // namespace

// Own copy of the model profiles, kept apart from the program's model table (ModelTraits) as an independent check.
QJsonObject SimUvcFacet::profileJson(const QString &profile, int xuBase)
{
    // Processing unit, pan and tilt addressing differ between the camera
    // families; everything else is common.
    int pu = 2;
    // An unknown name ends in an empty object, which fromJson reports as an error.
    if (profile == QLatin1String("pro3"))
        pu = 4;
    else if (profile == QLatin1String("generic"))
        pu = 3;
    else if (profile != QLatin1String("maker"))
        return QJsonObject();

    // Every value a control's field names must be listed here, or loadControls rejects the
    // profile.
    QJsonObject values;
    values.insert("exposure", valueJson(1, 10000, 156));
    values.insert("contrast", valueJson(0, 255, 128));
    values.insert("saturation", valueJson(1, 9, 5));
    values.insert("sharpness", valueJson(0, 15, 8));
    values.insert("whiteBalance", valueJson(2800, 6500, 4600));
    values.insert("autoWhiteBalance", valueJson(0, 1, 1));
    values.insert("focus", valueJson(0, 1023, 0));
    values.insert("autoFocus", valueJson(0, 1, 1));
    // With step 2 a move covers twice the requested speed per tick; requests can still set odd
    // positions.
    values.insert("pan", valueJson(-169, 169, 0, 2));
    values.insert("tilt", valueJson(-30, 90, 0, 2));
    values.insert("zoom", valueJson(0, 100, 0));
    values.insert("powerLineFrequency", valueJson(0, 2, 1));
    values.insert("backlightCompensation", valueJson(0, 2, 1));
    values.insert("lowLightCompensation", valueJson(0, 1, 0));

    QJsonArray controls;
    controls.append(fieldControl(1, 4, 4, "exposure", 4));
    controls.append(fieldControl(1, 3, 1, "lowLightCompensation", 1));
    controls.append(fieldControl(1, 11, 4, "zoom", 4));
    controls.append(fieldControl(pu, 3, 2, "contrast", 2));
    controls.append(fieldControl(pu, 7, 2, "saturation", 2));
    controls.append(fieldControl(pu, 8, 2, "sharpness", 2));
    controls.append(fieldControl(pu, 10, 4, "whiteBalance", 4));
    controls.append(fieldControl(pu, 11, 4, "autoWhiteBalance", 4));
    controls.append(fieldControl(pu, 5, 2, "powerLineFrequency", 2));
    controls.append(fieldControl(pu, 1, 4, "backlightCompensation", 4));

    // This family returns early, without move, preset or settings controls and without records.
    // Its autoFocus value exists but no control reaches it.
    if (profile == QLatin1String("generic")) {
        // Brightness is a signed 16-bit value on these cameras.
        values.insert("brightness", valueJson(-127, 127, 0));
        controls.append(fieldControl(pu, 2, 2, "brightness", 2));
        // An eight-byte control with the value in the first four bytes; the rest reads as zero.
        controls.append(fieldControl(1, 6, 8, "focus", 4));
        controls.append(fieldControl(1, 14, 4, "pan", 4));
        controls.append(fieldControl(9, 1, 4, "tilt", 4));
        QJsonObject o{{"values", values}, {"controls", controls}, {"processingUnit", pu},
                      {"units", profileUnits(controls, xuBase, pu)}};
        return o;
    }

    values.insert("brightness", valueJson(0, 255, 128));
    controls.append(fieldControl(pu, 2, 2, "brightness", 2));
    controls.append(fieldControl(1, 6, 2, "focus", 2));
    controls.append(fieldControl(1, 8, 1, "autoFocus", 1));
    controls.append(fieldControl(1, 14, 4, "pan", 4));
    controls.append(fieldControl(1, 15, 4, "tilt", 4));
    // Selectors 14 and 15 stay in place beside the combined control. All three refer to the same
    // pan and tilt values, so a position set through one reads back through the other.
    if (profile == QLatin1String("maker")) {
        // Absolute pan and tilt in one 60-byte control: pan, then tilt.
        controls.append(QJsonObject{{"unit", 1},
                                    {"selector", 13},
                                    {"length", 60},
                                    {"fields", QJsonArray{QJsonObject{{"value", "pan"}, {"offset", 0}, {"size", 4}},
                                                          QJsonObject{{"value", "tilt"}, {"offset", 4}, {"size", 4}}}}});
    }
    // The maker's extension units: motion and presets on base + 4, PTZ
    // ratio, PTZ state and tracking sensitivity on base + 8.
    const int motionUnit = xuBase + 4;
    const int trackingUnit = xuBase + 8;
    controls.append(actionControl(motionUnit, 27, 4, "panTilt"));
    controls.append(actionControl(motionUnit, 28, 3, "zoom"));
    controls.append(actionControl(motionUnit, 18, 3, "preset"));
    controls.append(bufferControl(trackingUnit, 5, 16));
    controls.append(bufferControl(trackingUnit, 6, 1));
    controls.append(bufferControl(trackingUnit, 7, 60, QByteArray(1, char(2))));
    // Appended last, so a setting at an address already listed takes its place when loadControls
    // fills the map by address.
    for (const QJsonValue &setting : SimCameraSettings::controls(xuBase))
        controls.append(setting);
    // The units are collected only now, so that those used by the settings controls are included.
    return QJsonObject{{"values", values},
                       {"controls", controls},
                       {"records", SimCameraSettings::records(xuBase)},
                       {"processingUnit", pu},
                       {"units", profileUnits(controls, xuBase, pu)}};
}

// Gives null with *error filled on bad input; error may be null. Without a profile the merge
// starts from nothing and the given entries stand alone.
std::unique_ptr<SimUvcFacet> SimUvcFacet::fromJson(const QJsonValue &config, QString *error)
{
    if (!config.isObject()) {
        if (error)
            *error = QStringLiteral("not an object");
        return nullptr;
    }
    const QJsonObject obj = config.toObject();
    QJsonObject merged;
    if (obj.contains("profile")) {
        const QString name = obj.value("profile").toString();
        merged = profileJson(name, obj.value("xuBase").toInt(1));
        if (merged.isEmpty()) {
            if (error)
                *error = QStringLiteral("unknown profile \"%1\"").arg(name);
            return nullptr;
        }
    }
    // Values: per name, the given settings replace the profile's.
    QJsonObject values = merged.value("values").toObject();
    // Merged member by member: { "zoom": { "cur": 50 } } keeps the profile's 0 to 100 range and
    // default and only changes the starting position. Unknown names are added as new values.
    const QJsonObject givenValues = obj.value("values").toObject();
    for (auto it = givenValues.begin(); it != givenValues.end(); ++it) {
        QJsonObject v = values.value(it.key()).toObject();
        const QJsonObject g = it.value().toObject();
        for (auto f = g.begin(); f != g.end(); ++f)
            v.insert(f.key(), f.value());
        values.insert(it.key(), v);
    }
    // Controls: a given control replaces the profile's of the same address.
    QJsonArray controls = merged.value("controls").toArray();
    for (const QJsonValue &c : obj.value("controls").toArray()) {
        const QJsonObject co = c.toObject();
        bool replaced = false;
        for (int i = 0; i < controls.size(); ++i) {
            const QJsonObject p = controls.at(i).toObject();
            // Unit and selector decide the match. The whole control is exchanged, so members the
            // new one omits are not taken from the profile.
            if (p.value("unit").toInt() == co.value("unit").toInt()
                && p.value("selector").toInt() == co.value("selector").toInt()) {
                controls.replace(i, co);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            controls.append(co);
    }
    // Records: a given record replaces the profile's of the same address and length.
    QJsonArray records = merged.value("records").toArray();
    for (const QJsonValue &r : obj.value("records").toArray()) {
        const QJsonObject ro = r.toObject();
        // Runs backwards because removeAt shifts the later entries. Records of other lengths at
        // the same address stay, since the length is part of their identity.
        for (int i = records.size() - 1; i >= 0; --i) {
            const QJsonObject p = records.at(i).toObject();
            if (p.value("unit").toInt() == ro.value("unit").toInt()
                && p.value("selector").toInt() == ro.value("selector").toInt()
                && p.value("length").toInt() == ro.value("length").toInt())
                records.removeAt(i);
        }
        records.append(ro);
    }
    auto facet = std::unique_ptr<SimUvcFacet>(new SimUvcFacet);
    // Profile and given entries pass through the same checks, because only the merged set is
    // loaded.
    if (!facet->loadControls(QJsonObject{{"values", values}, {"controls", controls}, {"records", records}}, error))
        return nullptr;
    // The given number wins, then the profile's, then 2.
    facet->m_processingUnit = obj.value("processingUnit").toInt(merged.value("processingUnit").toInt(2));
    // Units: a given unit's GUID replaces the profile's.
    for (const QJsonArray &list : {merged.value("units").toArray(), obj.value("units").toArray()}) {
        for (const QJsonValue &u : list) {
            const QJsonObject uo = u.toObject();
            const int unit = uo.value("unit").toInt(-1);
            const QUuid guid(uo.value("guid").toString());
            // A missing id reads as -1 and an unparsable GUID as null; either one rejects the
            // whole configuration.
            if (unit < 1 || unit > 255 || guid.isNull()) {
                if (error)
                    *error = QStringLiteral("a unit needs an id and a GUID");
                return nullptr;
            }
            facet->m_unitGuids.insert(unit, guid);
        }
    }
    return facet;
}

// Values are loaded before controls because each field is checked against m_values. A failure can
// leave the facet partly filled; fromJson then discards it.
bool SimUvcFacet::loadControls(const QJsonObject &obj, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QJsonObject values = obj.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonObject v = it.value().toObject();
        Value value;
        value.min = qint64(v.value("min").toDouble());
        value.max = qint64(v.value("max").toDouble());
        // Defaults chain: def falls back to min and cur to def, so { "min": 10, "max": 20 } starts
        // at 10.
        value.def = qint64(v.value("def").toDouble(double(value.min)));
        value.res = qint64(v.value("res").toDouble(1));
        value.cur = qint64(v.value("cur").toDouble(double(value.def)));
        value.step = v.value("step").toInt(1);
        if (value.min > value.max || value.cur < value.min || value.cur > value.max)
            return fail(QStringLiteral("value \"%1\" outside its range").arg(it.key()));
        m_values.insert(it.key(), value);
    }
    for (const QJsonValue &entry : obj.value("controls").toArray()) {
        const QJsonObject c = entry.toObject();
        Control control;
        control.unit = c.value("unit").toInt(-1);
        control.selector = c.value("selector").toInt(-1);
        control.length = c.value("length").toInt(0);
        // The upper limit of 255 keeps ids distinct in controlKey, which keeps only their low
        // byte.
        if (control.unit < 0 || control.unit > 255 || control.selector < 0 || control.selector > 255
            || control.length <= 0 || control.length > 1024)
            return fail(QStringLiteral("a control needs unit, selector and length"));
        const QString action = c.value("action").toString();
        if (action == QLatin1String("panTilt"))
            control.action = Action::PanTilt;
        else if (action == QLatin1String("zoom"))
            control.action = Action::Zoom;
        else if (action == QLatin1String("preset"))
            control.action = Action::Preset;
        else if (!action.isEmpty())
            return fail(QStringLiteral("unknown action \"%1\"").arg(action));
        for (const QJsonValue &fv : c.value("fields").toArray()) {
            const QJsonObject f = fv.toObject();
            Field field;
            field.value = f.value("value").toString();
            field.offset = f.value("offset").toInt(0);
            field.size = f.value("size").toInt(4);
            if (!m_values.contains(field.value))
                return fail(QStringLiteral("control %1/%2: unknown value \"%3\"")
                                .arg(control.unit).arg(control.selector).arg(field.value));
            // This check lets encode and applySet use offsets without testing them again. The size
            // defaults to 4, so a field in a two-byte control must state its size.
            if ((field.size != 1 && field.size != 2 && field.size != 4) || field.offset < 0
                || field.offset + field.size > control.length)
                return fail(QStringLiteral("control %1/%2: bad field").arg(control.unit).arg(control.selector));
            control.fields.append(field);
        }
        control.cur = hexBytes(c.value("cur"), control.length);
        control.min = hexBytes(c.value("min"), control.length);
        control.max = hexBytes(c.value("max"), control.length);
        // Without its own default a control reports its starting bytes; min, max and res fall back
        // to zeros.
        control.def = c.contains("def") ? hexBytes(c.value("def"), control.length) : control.cur;
        control.res = hexBytes(c.value("res"), control.length);
        m_controls.insert(controlKey(control.unit, control.selector), control);
    }
    for (const QJsonValue &entry : obj.value("records").toArray()) {
        const QJsonObject r = entry.toObject();
        const int unit = r.value("unit").toInt(-1);
        const int selector = r.value("selector").toInt(-1);
        const int length = r.value("length").toInt(0);
        if (unit < 0 || unit > 255 || selector < 0 || selector > 255 || length <= 0 || length > 1024)
            return fail(QStringLiteral("a record needs unit, selector and length"));
        const QByteArray bytes = hexBytes(r.value("cur"), length);
        // A record becomes a read hook for its exact length, so one address can give different
        // answers to different lengths, even without an entry in the control table. The bytes are
        // captured by copy, because this loop's variables are gone when the hook runs.
        m_readHooks.insert(qMakePair(controlKey(unit, selector), length), [bytes](bool, QByteArray &data) {
            data = bytes;
            return true;
        });
    }
    return true;
}

// Call with m_lock held. GetLen and GetInfo are answered by handleRequest and do not come here.
QByteArray SimUvcFacet::encode(const Control &c, int request) const
{
    if (c.fields.isEmpty()) {
        switch (request) {
        case GetMin: return c.min;
        case GetMax: return c.max;
        case GetDef: return c.def;
        case GetRes: return c.res;
        default: return c.cur;
        }
    }
    // Bytes outside the fields read as zero.
    QByteArray bytes(c.length, '\0');
    // Built afresh from the named values, so moves, presets and setValue show up in the next read
    // without any bytes to keep in step.
    for (const Field &f : c.fields) {
        const Value &v = m_values[f.value];
        qint64 n = v.cur;
        if (request == GetMin)
            n = v.min;
        else if (request == GetMax)
            n = v.max;
        else if (request == GetDef)
            n = v.def;
        else if (request == GetRes)
            n = v.res;
        writeLE(bytes, f.offset, f.size, n);
    }
    return bytes;
}

// Call with m_lock held and with data exactly c.length bytes long. False means that nothing was
// changed.
bool SimUvcFacet::applySet(Control &c, const QByteArray &data)
{
    if (!c.fields.isEmpty()) {
        QMap<QString, qint64> next;
        for (const Field &f : c.fields) {
            const Value &v = m_values[f.value];
            // The sign comes from the range: pan -2 arrives as FE FF FF FF, which read unsigned
            // would be 4294967294 and be refused.
            const qint64 n = readLE(data, f.offset, f.size, v.min < 0);
            if (n < v.min || n > v.max)
                return false; // out of range: the device refuses the whole request
            next.insert(f.value, n);
        }
        // Stored only after all fields have passed, so a valid pan sent together with an invalid
        // tilt moves neither axis.
        for (auto it = next.begin(); it != next.end(); ++it) {
            m_values[it.key()].cur = it.value();
            // An absolute position ends a continuous move of that axis.
            m_direction.remove(it.key());
        }
        return true;
    }
    // Action controls keep the sent bytes too, so a later read returns the last command.
    c.cur = data;
    // 1 moves up, 0xFF moves down, and any other byte stops the axis.
    auto direction = [](quint8 b) { return b == 1 ? 1 : (b == 0xFF ? -1 : 0); };
    switch (c.action) {
    // Each axis has a direction byte and a speed byte: 01 05 FF 03 moves pan up at speed 5 and
    // tilt down at speed 3.
    case Action::PanTilt:
        moveAxis(QStringLiteral("pan"), direction(quint8(data.at(0))), quint8(data.at(1)));
        moveAxis(QStringLiteral("tilt"), direction(quint8(data.at(2))), quint8(data.at(3)));
        break;
    // The speed is taken from byte 2; byte 1 plays no part.
    case Action::Zoom:
        moveAxis(QStringLiteral("zoom"), direction(quint8(data.at(0))), quint8(data.at(2)));
        break;
    case Action::Preset: {
        const int action = quint8(data.at(0));
        // The id is little endian after the action byte: 00 2C 01 stores the current position as
        // preset 300.
        const int id = quint8(data.at(1)) | (quint8(data.at(2)) << 8);
        // 0 stores, 1 recalls and 2 removes. Storing under an existing id overwrites it and only
        // covers axes the camera has.
        if (action == 0) {
            Position p;
            for (const char *axis : {"pan", "tilt", "zoom"}) {
                if (m_values.contains(axis))
                    p.values.insert(axis, m_values[axis].cur);
            }
            m_presets.insert(id, p);
        } else if (action == 1) {
            // Recalling an unknown id changes nothing, yet the request succeeds.
            if (m_presets.contains(id)) {
                const Position p = m_presets.value(id);
                for (auto it = p.values.begin(); it != p.values.end(); ++it) {
                    // A recall jumps to the position at once and ends any move of that axis, which
                    // would otherwise carry it away again at the next tick.
                    m_values[it.key()].cur = it.value();
                    m_direction.remove(it.key());
                }
            }
        } else if (action == 2) {
            m_presets.remove(id);
        }
        break;
    }
    case Action::None:
        break;
    }
    return true;
}

// Only records the move; advanceTime changes the value. Axes the camera lacks are ignored, so the
// request as a whole still succeeds.
void SimUvcFacet::moveAxis(const QString &axis, int direction, int speed)
{
    if (!m_values.contains(axis))
        return;
    if (direction == 0) {
        m_direction.remove(axis);
        m_speed.remove(axis);
    } else {
        m_direction.insert(axis, direction);
        m_speed.insert(axis, speed);
    }
}

// Negative members match everything. A match uses up one count, so a failure with count 2 hits two
// requests and is then removed; a count of 0 or less lasts until clearFailures. Ask once per
// request, or one request would use up several counts.
bool SimUvcFacet::failsNow(int unit, int selector, int request)
{
    for (int i = 0; i < m_failures.size(); ++i) {
        Failure &f = m_failures[i];
        if ((f.unit < 0 || f.unit == unit) && (f.selector < 0 || f.selector == selector)
            && (f.request < 0 || f.request == request)) {
            // The entry may be gone after this line, so f must not be used again.
            if (f.count > 0 && --f.count == 0)
                m_failures.removeAt(i);
            return true;
        }
    }
    return false;
}

void SimUvcFacet::log(const LoggedRequest &r)
{
    m_log.append(r);
}

bool SimUvcFacet::handleRequest(quint8 bmRequestType, quint8 bRequest, quint16 wValue, quint16 wIndex,
                                quint16 wLength, QByteArray &data)
{
    // Both ids sit in the high bytes: wIndex 0x0500 is unit 5 and wValue 0x1B00 is selector 27.
    const int unit = wIndex >> 8;
    const int selector = wValue >> 8;
    LoggedRequest entry{bmRequestType, bRequest, wValue, wIndex, wLength, QByteArray(), false};
    bool changed = false;
    bool readHookAnswered = false;
    // Other facets of the device (its firmware side, its Bluetooth module)
    // answer the requests they claim, outside this facet's lock.
    const bool isCurRequest = (bmRequestType == kSetRequestType && bRequest == SetCur)
                              || (bmRequestType == kGetRequestType && bRequest == GetCur);
    const bool isGetCur = bmRequestType == kGetRequestType && bRequest == GetCur;
    const std::vector<SimFacet *> others = device() ? device()->facets() : std::vector<SimFacet *>();
    const auto amend = [&](QByteArray &answer) {
        for (SimFacet *f : others) {
            if (f != this)
                f->amendUvcRead(unit, selector, answer);
        }
    };
    SimFacet *claimer = nullptr;
    if (isCurRequest) {
        for (SimFacet *f : others) {
            // The first claiming facet in the device's order gets the request, even if it then
            // refuses it; the own table is not tried afterwards.
            if (f != this && f->claimsUvc(unit, selector, wLength)) {
                claimer = f;
                break;
            }
        }
    }
    if (claimer) {
        const bool set = bRequest == SetCur;
        // Surplus bytes are dropped; too few fail the size test below.
        if (set)
            data = data.left(wLength);
        bool ok = (!set || data.size() == wLength) && !failsNow(unit, selector, bRequest);
        // Runs without m_lock: the facet may send a change notice, and a listener reading this
        // facet's state() would need that lock. A successful answer must still be exactly wLength
        // bytes.
        if (ok)
            ok = claimer->handleUvc(set, unit, selector, wLength, data) && data.size() == wLength;
        if (ok && !set)
            amend(data);
        entry.ok = ok;
        if (ok)
            entry.data = data;
        std::lock_guard<std::mutex> guard(m_lock);
        // Refused requests are logged too, with ok false and no data.
        log(entry);
        return ok;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_controls.find(controlKey(unit, selector));
        const bool isSet = bmRequestType == kSetRequestType && bRequest == SetCur;
        const bool isGet = bmRequestType == kGetRequestType
                           && (bRequest == GetCur || bRequest == GetMin || bRequest == GetMax || bRequest == GetRes
                               || bRequest == GetLen || bRequest == GetInfo || bRequest == GetDef);
        // Looked up by length as well and served before the table, so a record can answer for an
        // address that has no control, or for another length of one that has.
        auto readHook = m_readHooks.find(qMakePair(controlKey(unit, selector), int(wLength)));
        if (bmRequestType == kGetRequestType && bRequest == GetCur && readHook != m_readHooks.end()) {
            QByteArray answer(wLength, '\0');
            // The hook starts with wLength zeros, and the read fails if it leaves a different
            // size.
            entry.ok = !failsNow(unit, selector, bRequest) && (*readHook)(false, answer) && answer.size() == wLength;
            if (entry.ok) {
                data = answer;
                entry.data = answer;
            }
            log(entry);
            readHookAnswered = true;
        }
        // The failure test stands last so that a request to an address without a control does not
        // use up an injected failure.
        bool ok = !readHookAnswered && (isSet || isGet) && it != m_controls.end() && !failsNow(unit, selector, bRequest);
        if (readHookAnswered) {
            ok = entry.ok;
        } else if (ok && isSet) {
            // The length must match the control exactly, while surplus data is cut.
            if (wLength != it->length || data.size() < wLength) {
                ok = false;
            } else {
                QByteArray sent = data.left(wLength);
                auto hook = m_hooks.find(controlKey(unit, selector));
                // A hook takes the place of applySet, so the values and stored bytes stay as they
                // are. Hooks run with m_lock held; calling this facet's locking methods from one
                // would deadlock.
                ok = hook != m_hooks.end() ? (*hook)(true, sent) : applySet(*it, sent);
                if (ok) {
                    entry.data = sent;
                    // Set for every accepted write, even when it repeats the current value.
                    changed = true;
                }
            }
        } else if (ok && isGet) {
            QByteArray answer;
            // The length itself is answered in two bytes: a 60-byte control gives 3C 00.
            if (bRequest == GetLen) {
                answer = QByteArray(2, '\0');
                writeLE(answer, 0, 2, it->length);
            } else if (bRequest == GetInfo) {
                answer = QByteArray(1, char(0x03)); // supports GET and SET
            } else {
                answer = encode(*it, bRequest);
                auto hook = m_hooks.find(controlKey(unit, selector));
                // Only current-value reads pass through the hook, which receives the encoded
                // answer and may alter it. When it refuses, the emptied answer fails the length
                // test that follows.
                if (bRequest == GetCur && hook != m_hooks.end() && !(*hook)(false, answer))
                    answer.clear();
            }
            if (wLength != answer.size()) {
                ok = false;
            } else {
                data = answer;
                entry.data = answer;
            }
        }
        // A request answered by a read hook was already logged above.
        if (!readHookAnswered) {
            entry.ok = ok;
            log(entry);
        }
        if (!ok)
            return false;
    }
    // Other facets take their own locks in amendUvcRead, so this waits until m_lock is free. The
    // log keeps the answer as it was before their changes.
    if (isGetCur)
        amend(data);
    if (changed)
        notifyChanged();
    return true;
}

void SimUvcFacet::advanceTime(int ms)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Leftover time counts towards the next call: 250 ms gives two ticks and keeps 50, and
        // another 50 ms completes a third.
        m_msCarry += ms;
        const int ticks = m_msCarry / kMoveTickMs;
        m_msCarry %= kMoveTickMs;
        // With no axis moving the remainder is dropped, so a later move does not get its first
        // tick early.
        if (m_direction.isEmpty())
            m_msCarry = 0;
        for (int t = 0; t < ticks; ++t) {
            for (auto it = m_direction.begin(); it != m_direction.end(); ++it) {
                Value &v = m_values[it.key()];
                // Each tick adds direction times speed times step: pan at speed 5 with step 2
                // moves 10. The end stops clamp it, so zoom at 98 with speed 3 lands on 100. The
                // direction stays recorded there, and the axis still counts as moving.
                const qint64 next = std::clamp(v.cur + qint64(it.value()) * m_speed.value(it.key(), 1) * v.step,
                                               v.min, v.max);
                if (next != v.cur) {
                    v.cur = next;
                    changed = true;
                }
            }
        }
    }
    if (changed)
        notifyChanged();
}

// Positions repeat the axis values for convenience, and axes the camera lacks are left out.
QJsonValue SimUvcFacet::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QJsonObject values;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        values.insert(it.key(), double(it->cur));
    QJsonObject position;
    QJsonObject motion;
    for (const char *axis : {"pan", "tilt", "zoom"}) {
        if (m_values.contains(axis)) {
            position.insert(axis, double(m_values[axis].cur));
            motion.insert(axis, m_direction.value(axis, 0));
        }
    }
    QJsonObject presets;
    for (auto it = m_presets.begin(); it != m_presets.end(); ++it) {
        QJsonObject p;
        for (auto v = it->values.begin(); v != it->values.end(); ++v)
            p.insert(v.key(), double(v.value()));
        presets.insert(QString::number(it.key()), p);
    }
    QJsonObject buffers;
    for (const Control &c : m_controls) {
        // Only plain buffers are listed, keyed as "unit/selector": field controls already appear
        // as values, and action controls hold just the last command.
        if (c.fields.isEmpty() && c.action == Action::None)
            buffers.insert(QStringLiteral("%1/%2").arg(c.unit).arg(c.selector), QString::fromLatin1(c.cur.toHex()));
    }
    QJsonObject o{{"values", values}, {"position", position}, {"motion", motion}, {"presets", presets}};
    if (!buffers.isEmpty())
        o.insert("buffers", buffers);
    return o;
}

QList<SimUvcFacet::LoggedRequest> SimUvcFacet::requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

void SimUvcFacet::clearRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.clear();
}

// Failures are tried in the order they were added, and the first match decides.
void SimUvcFacet::injectFailure(const Failure &failure)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failures.append(failure);
}

void SimUvcFacet::clearFailures()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failures.clear();
}

// Looks only at the control table, so addresses served by a record or by another facet give false.
bool SimUvcFacet::hasControl(int unit, int selector) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_controls.contains(controlKey(unit, selector));
}

QList<SimUvcFacet::ControlInfo> SimUvcFacet::controlTable() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QList<ControlInfo> table;
    for (const Control &c : m_controls) // keyed (unit << 16) | selector: already in order
        table << ControlInfo{c.unit, c.selector, c.length};
    return table;
}

// Needs no lock, because fromJson fills the map before handing the facet out. An unknown unit
// gives a null GUID.
QUuid SimUvcFacet::unitGuid(int unit) const
{
    return m_unitGuids.value(unit);
}

bool SimUvcFacet::hasValue(const QString &name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_values.contains(name);
}

// An unknown name yields the cur of a default Value, not an error; hasValue tells the two apart.
qint64 SimUvcFacet::value(const QString &name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_values.value(name).cur;
}

// Both pointers must be valid; they are left untouched when the name is unknown.
bool SimUvcFacet::valueRange(const QString &name, qint64 *min, qint64 *max) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_values.constFind(name);
    if (it == m_values.constEnd())
        return false;
    *min = it->min;
    *max = it->max;
    return true;
}

// Sets the value as if the camera had changed it: the range is not checked and a running move goes
// on from the new position.
bool SimUvcFacet::setValue(const QString &name, qint64 v)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_values.contains(name))
            return false;
        m_values[name].cur = v;
    }
    notifyChanged();
    return true;
}

// Gives the table's own bytes, without hooks or the changes other facets make to a read. An
// unknown address gives an empty array.
QByteArray SimUvcFacet::controlBytes(int unit, int selector) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_controls.find(controlKey(unit, selector));
    return it == m_controls.end() ? QByteArray() : encode(*it, GetCur);
}

QMap<int, SimUvcFacet::Position> SimUvcFacet::presets() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_presets;
}

int SimUvcFacet::motion(const QString &axis) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_direction.value(axis, 0);
}

// Shares its map with the records, so a hook for the same address and length replaces the record,
// and an empty hook removes whichever is there.
void SimUvcFacet::setReadHook(int unit, int selector, int length, ControlHook hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto key = qMakePair(controlKey(unit, selector), length);
    if (hook)
        m_readHooks.insert(key, std::move(hook));
    else
        m_readHooks.remove(key);
}

// Works for plain buffers of exactly the right size. Field controls are refused because their
// bytes come from the values, and action controls because storing bytes would not carry out the
// command.
bool SimUvcFacet::setControlBytes(int unit, int selector, const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_controls.find(controlKey(unit, selector));
        if (it == m_controls.end() || !it->fields.isEmpty() || it->action != Action::None
            || bytes.size() != it->length)
            return false;
        it->cur = bytes;
    }
    notifyChanged();
    return true;
}

// The address must also be in the control table for the hook to be called. An empty hook restores
// the normal handling.
void SimUvcFacet::setControlHook(int unit, int selector, ControlHook hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (hook)
        m_hooks.insert(controlKey(unit, selector), std::move(hook));
    else
        m_hooks.remove(controlKey(unit, selector));
}
