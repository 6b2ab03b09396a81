/*
 * Holds the table that ties UVC selectors to V4L2 controls and converts values both ways. find()
 * picks the row for a unit kind and selector; encode() then builds the bytes of an answer from the
 * V4L2 values, and decode() reads the values out of a SET_CUR. Both walk the row's fields in
 * order, so the value at position i belongs to field i. The table does not change once built, and
 * the conversions keep no state.
 */
#include "UvcV4l2Map.h"

#include <linux/usb/video.h>
#include <linux/videodev2.h>

namespace UvcV4l2Map {

namespace {

// uvcvideo's AE mode menu: index 0 auto, 1 manual, 2 shutter priority,
// 3 aperture priority, each one bit of the UVC mask.
const quint8 kAeModeBits[] = {0x02, 0x01, 0x04, 0x08};

Field integer(quint32 cid, int offset, int size, bool isSigned)
{
    return Field{cid, offset, size, isSigned, Conversion::Integer};
}

Mapping row(UnitKind kind, int selector, int size, QList<Field> fields)
{
    return Mapping{kind, selector, size, std::move(fields)};
}

// Each row gives the unit kind, the selector, the control's length in bytes and its fields. A
// control with two values has two fields at different offsets: white balance components keep blue
// at 0 and red at 2. Two selectors may share one V4L2 control, as both automatic white balance
// rows do.
QList<Mapping> makeTable()
{
    const UnitKind ct = UnitKind::CameraTerminal;
    const UnitKind pu = UnitKind::ProcessingUnit;
    return {
        row(pu, UVC_PU_BACKLIGHT_COMPENSATION_CONTROL, 2, {integer(V4L2_CID_BACKLIGHT_COMPENSATION, 0, 2, false)}),
        row(pu, UVC_PU_BRIGHTNESS_CONTROL, 2, {integer(V4L2_CID_BRIGHTNESS, 0, 2, true)}),
        row(pu, UVC_PU_CONTRAST_CONTROL, 2, {integer(V4L2_CID_CONTRAST, 0, 2, false)}),
        row(pu, UVC_PU_GAIN_CONTROL, 2, {integer(V4L2_CID_GAIN, 0, 2, false)}),
        row(pu, UVC_PU_POWER_LINE_FREQUENCY_CONTROL, 1, {integer(V4L2_CID_POWER_LINE_FREQUENCY, 0, 1, false)}),
        row(pu, UVC_PU_HUE_CONTROL, 2, {integer(V4L2_CID_HUE, 0, 2, true)}),
        row(pu, UVC_PU_SATURATION_CONTROL, 2, {integer(V4L2_CID_SATURATION, 0, 2, false)}),
        row(pu, UVC_PU_SHARPNESS_CONTROL, 2, {integer(V4L2_CID_SHARPNESS, 0, 2, false)}),
        row(pu, UVC_PU_GAMMA_CONTROL, 2, {integer(V4L2_CID_GAMMA, 0, 2, false)}),
        row(pu, UVC_PU_WHITE_BALANCE_TEMPERATURE_CONTROL, 2,
            {integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 0, 2, false)}),
        row(pu, UVC_PU_WHITE_BALANCE_TEMPERATURE_AUTO_CONTROL, 1, {integer(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, false)}),
        row(pu, UVC_PU_WHITE_BALANCE_COMPONENT_CONTROL, 4,
            {integer(V4L2_CID_BLUE_BALANCE, 0, 2, true), integer(V4L2_CID_RED_BALANCE, 2, 2, true)}),
        row(pu, UVC_PU_WHITE_BALANCE_COMPONENT_AUTO_CONTROL, 1, {integer(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, false)}),
        row(pu, UVC_PU_HUE_AUTO_CONTROL, 1, {integer(V4L2_CID_HUE_AUTO, 0, 1, false)}),
        row(ct, UVC_CT_AE_MODE_CONTROL, 1, {Field{V4L2_CID_EXPOSURE_AUTO, 0, 1, false, Conversion::BitmaskMenu}}),
        row(ct, UVC_CT_AE_PRIORITY_CONTROL, 1, {integer(V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0, 1, false)}),
        row(ct, UVC_CT_EXPOSURE_TIME_ABSOLUTE_CONTROL, 4, {integer(V4L2_CID_EXPOSURE_ABSOLUTE, 0, 4, false)}),
        row(ct, UVC_CT_FOCUS_ABSOLUTE_CONTROL, 2, {integer(V4L2_CID_FOCUS_ABSOLUTE, 0, 2, false)}),
        row(ct, UVC_CT_FOCUS_AUTO_CONTROL, 1, {integer(V4L2_CID_FOCUS_AUTO, 0, 1, false)}),
        row(ct, UVC_CT_IRIS_ABSOLUTE_CONTROL, 2, {integer(V4L2_CID_IRIS_ABSOLUTE, 0, 2, false)}),
        row(ct, UVC_CT_IRIS_RELATIVE_CONTROL, 1, {integer(V4L2_CID_IRIS_RELATIVE, 0, 1, true)}),
        row(ct, UVC_CT_ZOOM_ABSOLUTE_CONTROL, 2, {integer(V4L2_CID_ZOOM_ABSOLUTE, 0, 2, false)}),
        // bZoom, bDigitalZoom, bSpeed: the direction's speed is the third byte.
        row(ct, UVC_CT_ZOOM_RELATIVE_CONTROL, 3, {Field{V4L2_CID_ZOOM_CONTINUOUS, 0, 3, true, Conversion::Direction}}),
        // dwPanAbsolute then dwTiltAbsolute, both signed arc seconds.
        row(ct, UVC_CT_PANTILT_ABSOLUTE_CONTROL, 8,
            {integer(V4L2_CID_PAN_ABSOLUTE, 0, 4, true), integer(V4L2_CID_TILT_ABSOLUTE, 4, 4, true)}),
        row(ct, UVC_CT_PANTILT_RELATIVE_CONTROL, 4,
            {Field{V4L2_CID_PAN_SPEED, 0, 2, true, Conversion::Direction},
             Field{V4L2_CID_TILT_SPEED, 2, 2, true, Conversion::Direction}}),
        row(ct, UVC_CT_PRIVACY_CONTROL, 1, {integer(V4L2_CID_PRIVACY, 0, 1, false)}),
    };
}

// Writes the low byte first and stops at the end of the buffer, so an answer shorter than the
// control is cut off and not overrun.
void putLE(QByteArray &out, int offset, int size, quint64 v)
{
    for (int i = 0; i < size && offset + i < out.size(); ++i)
        out[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// Fails without touching the value when the field reaches past the data.
bool getLE(const QByteArray &in, int offset, int size, bool isSigned, qint64 *value)
{
    if (offset + size > in.size())
        return false;
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(in.at(offset + i));
    // Extends the sign bit of a short field: the 2 bytes FF FF read as 0xFFFF, bit 15 is set, and
    // the result is -1. An 8-byte field needs no extension, and a shift by 64 would be undefined.
    if (isSigned && size < 8 && (v & (quint64(1) << (8 * size - 1))))
        v |= ~quint64(0) << (8 * size);
    *value = qint64(v);
    return true;
}

// Where the speed byte of a relative field sits: zoom keeps bDigitalZoom
// between direction and speed.
int speedOffset(const Field &f) { return f.cid == V4L2_CID_ZOOM_CONTINUOUS ? f.offset + 2 : f.offset + 1; }

} // namespace

const QList<Mapping> &table()
{
    // Built at the first call, once even with several threads, and kept until the program ends, so
    // the pointers find() returns stay valid.
    static const QList<Mapping> t = makeTable();
    return t;
}

const Mapping *find(UnitKind kind, int selector)
{
    for (const Mapping &m : table())
        if (m.kind == kind && m.selector == selector)
            return &m;
    return nullptr;
}

QByteArray encode(const Mapping &mapping, quint8 request, const QList<qint64> &values, int length)
{
    // Zero-filled to the length asked for, so bytes that no field covers read as 0.
    QByteArray out(qMax(0, length), '\0');
    for (int i = 0; i < mapping.fields.size() && i < values.size(); ++i) {
        const Field &f = mapping.fields.at(i);
        const qint64 v = values.at(i);
        switch (f.conversion) {
        case Conversion::Integer:
            putLE(out, f.offset, f.size, quint64(v));
            break;
        // For requests other than GET_RES the value is a menu index and becomes its mode bit:
        // index 3 gives 0x08. An index outside the four known modes gives 0.
        case Conversion::BitmaskMenu:
            // The resolution of a menu is the mask of every mode it offers.
            if (request == UVC_GET_RES)
                putLE(out, f.offset, f.size, quint64(v));
            else
                putLE(out, f.offset, f.size, (v >= 0 && v < qint64(sizeof kAeModeBits)) ? kAeModeBits[v] : 0);
            break;
        case Conversion::Direction:
            // Only the current value has a direction. A pan speed of -5 is written as FF 05, and a
            // zoom speed of -5 as FF 00 05.
            if (request == UVC_GET_CUR)
                putLE(out, f.offset, 1, v == 0 ? 0 : (v > 0 ? 1 : 0xFF));
            // The speed has one byte, so a magnitude such as 300 is capped at 255 and does not
            // wrap around.
            putLE(out, speedOffset(f), 1, quint64(qMin<qint64>(qAbs(v), 0xFF)));
            break;
        }
    }
    return out;
}

bool decode(const Mapping &mapping, const QByteArray &bytes, QList<qint64> *values)
{
    // Collected locally and handed over at the end, so the caller's list is unchanged on failure.
    QList<qint64> out;
    for (const Field &f : mapping.fields) {
        qint64 v = 0;
        switch (f.conversion) {
        case Conversion::Integer:
            if (!getLE(bytes, f.offset, f.size, f.isSigned, &v))
                return false;
            break;
        case Conversion::BitmaskMenu: {
            qint64 mask = 0;
            if (!getLE(bytes, f.offset, f.size, false, &mask))
                return false;
            // The mask must equal exactly one mode bit: 0x08 gives index 3, while 0x03, two modes
            // at once, is refused.
            v = -1;
            for (int i = 0; i < int(sizeof kAeModeBits); ++i)
                if (mask == kAeModeBits[i])
                    v = i;
            if (v < 0)
                return false;
            break;
        }
        case Conversion::Direction: {
            qint64 direction = 0, speed = 0;
            if (!getLE(bytes, f.offset, 1, true, &direction) || !getLE(bytes, speedOffset(f), 1, false, &speed))
                return false;
            // The direction byte is read as signed, so FF is -1: the pan bytes FF 05 give -5. A
            // direction of 0 means stop, whatever the speed byte says.
            v = direction == 0 ? 0 : (direction > 0 ? speed : -speed);
            break;
        }
        }
        out.append(v);
    }
    *values = out;
    return true;
}

} // namespace UvcV4l2Map
