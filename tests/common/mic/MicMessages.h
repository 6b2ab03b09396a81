#pragma once

// The messages the simulated microphones send, as each vendor's device
// writes them (tests build their expectations from the same texts).

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVector>

namespace MicMessages {

inline QByteArray num(int v) { return QByteArray::number(v); }

namespace Shure {
inline QByteArray model(const QByteArray &name) { return "< REP MODEL " + name + " >"; }
inline QByteArray mute(bool on) { return QByteArray("< REP DEVICE_AUDIO_MUTE ") + (on ? "ON" : "OFF") + " >"; }
inline QByteArray coverage(bool on) { return QByteArray("< REP AUTO_COVERAGE ") + (on ? "ON" : "OFF") + " >"; }
// A lobe gate of the ceiling arrays: the channel digit at position 5.
inline QByteArray gate(int channel, const QByteArray &state)
{
    return "< REP " + num(channel) + " AUTOMXR_GATE " + state + " >";
}
// A coverage-area gate of the MXA920: two channel digits.
inline QByteArray gate920(int channel, const QByteArray &keyword, const QByteArray &state)
{
    return "< REP " + QByteArray::number(channel).rightJustified(2, '0') + " " + keyword + " " + state + " >";
}
inline QByteArray talker(int area, int x, int y, int z)
{
    return "< REP 1 TALKER_POSITIONS " + num(area) + " " + num(x) + " " + num(y) + " " + num(z) + " >";
}
} // namespace Shure

namespace Sennheiser {
inline QByteArray azimuth(int degrees) { return "{\"m\":{\"beam\":{\"azimuth\":" + num(degrees) + "}}}\r\n"; }
inline QByteArray peak(int level) { return "{\"m\":{\"in1\":{\"peak\":" + num(level) + "}}}\r\n"; }
inline QByteArray azimuthQuery() { return "{\"m\":{\"beam\":{\"azimuth\":null}}}\r\n"; }
inline QByteArray peakQuery() { return "{\"m\":{\"in1\":{\"peak\":null}}}\r\n"; }
} // namespace Sennheiser

namespace Yamaha {
inline QByteArray hex(int v) { return QByteArray::number(v, 16).toUpper().rightJustified(2, '0'); }
inline QByteArray runmode() { return "OK devstatus runmode normal\n"; }
inline QByteArray deviceName(const QByteArray &name) { return "OK devinfo devicename \"" + name + "\"\n"; }
inline QByteArray peripheral(int n, const QByteArray &address)
{
    return "OK event rm:getperipheralipaddress " + num(n) + " \"" + num(n) + ":" + address + "\"\n";
}
// Half the angle, in hexadecimal.
inline QByteArray beam(int halfAngle) { return "NOTIFY mtr RM:BeamDirection raw " + hex(halfAngle) + " 00 00\n"; }
inline QByteArray output(int raw) { return "NOTIFY mtr RM:OutputPort level " + hex(raw) + " 00\n"; }
inline QByteArray outputs(const QVector<int> &raw)
{
    QByteArray line = "NOTIFY mtr RM:OutputPort level ";
    for (int i = 0; i < raw.size(); ++i)
        line += (i ? " " : "") + hex(raw.at(i));
    return line + "\n";
}
inline QByteArray inputs(const QVector<int> &raw)
{
    QByteArray line = "NOTIFY mtr RM:InputPort level 00 00 00 00 00 00 00 00 00 00 ";
    for (int i = 0; i < raw.size(); ++i)
        line += (i ? " " : "") + hex(raw.at(i));
    return line + "\n";
}
// A raw meter value for a level (the device adds 126).
inline int raw(int level) { return level + 126; }
} // namespace Yamaha

namespace ClearOne {
inline QByteArray prompt() { return "\r\n=> "; }
inline QByteArray reply(const QByteArray &text) { return text + prompt(); }
// Beams 8 to 1 as "1"/"0" from the left, at positions 4 to 11 of field 6.
inline QByteArray beamReport(const QByteArray &beams8to1)
{
    return "BEAMREPORT BMA_360_128V_1_01 30 1 0 0 0000" + beams8to1 + " 0 0" + prompt();
}
} // namespace ClearOne

namespace AudioTechnica {
inline QByteArray firmware() { return "g_firmware_version O 0000 00 1.2.0 NC \r"; }
inline QByteArray network(const QByteArray &group, int port)
{
    return "g_network O 0000 00 1,192.168.0.20,255.255.255.0,192.168.0.1,0,0,0,0,0," + group + "," + num(port)
        + " NC \r";
}
inline QByteArray notice(int on, int zir)
{
    return "MD camera_control_notice O 0000 00 " + num(on) + ",2,90,0," + num(zir) + " NC \r";
}
} // namespace AudioTechnica

namespace Nureva {
inline QString audioLocation(const QJsonValue &azimuth, const QJsonValue &power)
{
    const QJsonObject o{{"request", "v1/devices/audioLocation"},
                        {"requestId", "1"},
                        {"body", QJsonObject{{"azimuth", azimuth}, {"powerLevel", power}}}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace Nureva

namespace Halo80 {
struct Unit
{
    int x, y, z, vollv;
};
// The inner report: four units, each a JSON object in a string member.
inline QString inner(const QVector<Unit> &units)
{
    QJsonObject o;
    for (int i = 0; i < units.size(); ++i) {
        const Unit &u = units.at(i);
        const QJsonObject unit{{"x", u.x}, {"y", u.y}, {"z", u.z}, {"vollv", u.vollv}};
        o.insert(QStringLiteral("spkphone%1").arg(i), QString::fromUtf8(QJsonDocument(unit).toJson(QJsonDocument::Compact)));
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
// An inner report naming one unit only (the others read as silent): short
// enough for one USB reply.
inline QString innerOne(int index, const Unit &u)
{
    const QJsonObject unit{{"x", u.x}, {"y", u.y}, {"z", u.z}, {"vollv", u.vollv}};
    const QJsonObject o{{QStringLiteral("spkphone%1").arg(index),
                         QString::fromUtf8(QJsonDocument(unit).toJson(QJsonDocument::Compact))}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
inline QString report(const QVector<Unit> &units)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"value", inner(units)}}).toJson(QJsonDocument::Compact));
}
inline QString tracking(const QJsonValue &value)
{
    const QJsonObject o{{"name", "ado_3d_tracking_en"}, {"value", value}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
// The USB reader's text: the reply after its first colon.
inline QString usb(const QVector<Unit> &units)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"v", inner(units)}}).toJson(QJsonDocument::Compact))
        .mid(5);
}
} // namespace Halo80

} // namespace MicMessages
