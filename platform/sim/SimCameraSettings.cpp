#include "SimCameraSettings.h"

#include <QJsonObject>

namespace {

struct Setting
{
    int kind;
    int selector;
    int length;
    const char *cur; // hex, zero-filled to the length
};

// Unit of a kind for extension units numbered from base.
int unitOf(int kind, int base)
{
    switch (kind) {
    case 1: return base + 4;
    case 2: return base + 5;
    case 3:
    case 6:
    case 7: return base + 6;
    case 4: return base + 7;
    case 5:
    case 8: return base + 8;
    case 9: return base + 11;
    default: return 8;
    }
}

// Where one selector serves two generations of cameras, the newer form is
// the one kept (the sleep timer in seconds, the remote-access byte).
const Setting kSettings[] = {
    {1, 11, 2, ""},       // video-in-use status word
    {1, 13, 2, "0100"},   // white-balance preset
    {1, 14, 1, ""},       // noise filter
    {1, 15, 1, ""},       // flip
    {1, 16, 1, ""},       // mirror
    {1, 17, 1, ""},       // aspect ratio
    {1, 21, 1, ""},       // serial control protocol
    {1, 22, 1, "01"},     // serial camera address
    {1, 23, 1, ""},       // baud rate
    {1, 24, 1, ""},       // RS-485
    {1, 25, 1, ""},       // camera select
    {1, 26, 1, ""},       // factory reset and password reset
    {1, 29, 1, ""},       // H.264 mode
    {1, 30, 1, ""},       // VISCA over IP
    {2, 7, 4, "00040004"}, // white-balance gains: blue, red
    {2, 16, 1, ""},       // auto-focus mode
    {2, 20, 1, ""},       // on-screen menu
    {2, 21, 1, ""},       // remote-control type
    {2, 23, 1, "01"},     // audio enable
    {2, 24, 1, ""},       // audio select
    {2, 25, 1, ""},       // home position
    {2, 26, 4, ""},       // sleep timer
    {2, 27, 1, ""},       // sleep position
    {2, 28, 1, ""},       // phone-in jack
    {2, 29, 1, ""},       // fast zoom tracking
    {2, 30, 4, ""},       // sleep timer, second form
    {6, 2, 1, ""},        // USB data transfer mode
    {6, 4, 1, "01"},      // USB audio capability
    {6, 5, 1, ""},        // USB audio
    {6, 6, 1, ""},        // smart framing
    {6, 7, 1, ""},        // people count
    {6, 8, 4, ""},        // meeting interval
    {6, 9, 1, ""},        // auto framing
    {6, 10, 1, ""},       // field of view
    {6, 12, 1, ""},       // remote access
    {6, 13, 32, ""},      // IP address text
    {6, 14, 1, ""},       // framing position
    {6, 15, 1, ""},       // frame tracking speed
    {7, 3, 1, ""},        // noise reduction
    {8, 1, 1, ""},        // smart-gallery status
    {8, 2, 60, ""},       // body rectangles
    {8, 3, 60, ""},       // frame rectangles
    {8, 4, 60, ""},       // head rectangles
    {9, 26, 64, ""},      // network block
    {10, 14, 8, ""},      // professional-line status
};

} // namespace

QJsonArray SimCameraSettings::controls(int xuBase)
{
    QJsonArray list;
    for (const Setting &s : kSettings) {
        QByteArray cur = QByteArray::fromHex(s.cur).left(s.length);
        cur.append(QByteArray(s.length - cur.size(), '\0'));
        list.append(QJsonObject{{"unit", unitOf(s.kind, xuBase)},
                                {"selector", s.selector},
                                {"length", s.length},
                                {"cur", QString::fromLatin1(cur.toHex())}});
    }
    return list;
}

QJsonArray SimCameraSettings::records(int xuBase)
{
    // Lens: barcode PI zoom 1100, barcode PI focus 1200, PI zoom 1300, PI focus
    // 1400, F value 18, backlash 5, seven points 1..7, focus count 4242,
    // operation duration 86400 s (all little endian).
    const char *lens = "0000" "4c04" "b004" "1405" "7805" "1200" "0500"
                       "0100" "0200" "0300" "0400" "0500" "0600" "0700"
                       "0000" "92100000" "80510100";
    return QJsonArray{QJsonObject{{"unit", unitOf(2, xuBase)}, {"selector", 22}, {"length", 38}, {"cur", lens}},
                      QJsonObject{{"unit", unitOf(3, xuBase)}, {"selector", 5}, {"length", 2}, {"cur", "0000"}}};
}
