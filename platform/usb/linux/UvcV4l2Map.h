#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Which UVC camera-terminal and processing-unit controls uvcvideo offers as
// V4L2 controls, and how a control's bytes and the V4L2 values convert, the
// way uvcvideo maps them. One table; the back end asks it, tests read it.
namespace UvcV4l2Map {

enum class UnitKind { CameraTerminal, ProcessingUnit };

// How one V4L2 value sits in the control's bytes.
enum class Conversion {
    Integer,       // little-endian integer of `size` bytes at `offset`
    Direction,     // relative motion: a direction byte (1, 0xff, 0) then a speed byte
    BitmaskMenu,   // a menu index whose UVC form is one bit of a mask
};

struct Field
{
    quint32 cid = 0;
    int offset = 0; // bytes
    int size = 0;   // bytes
    bool isSigned = false;
    Conversion conversion = Conversion::Integer;
};

struct Mapping
{
    UnitKind kind = UnitKind::CameraTerminal;
    int selector = 0;
    // The control's length as uvcvideo asks it of the device.
    int controlSize = 0;
    QList<Field> fields;
};

// The row of (unit kind, selector), null when uvcvideo has none.
const Mapping *find(UnitKind kind, int selector);
const QList<Mapping> &table();

// The bytes of one answer (wLength of them) from the fields' V4L2 values,
// in field order. `request` is the UVC request code: the limits of a
// relative control carry no direction.
QByteArray encode(const Mapping &mapping, quint8 request, const QList<qint64> &values, int length);
// The fields' V4L2 values from the bytes of a SET_CUR; false when the bytes
// are shorter than a field or hold no value the control takes.
bool decode(const Mapping &mapping, const QByteArray &bytes, QList<qint64> *values);

} // namespace UvcV4l2Map
