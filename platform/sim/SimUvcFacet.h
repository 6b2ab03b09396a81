#pragma once

#include "SimFacet.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>

// The UVC side of a simulated camera: its units and selectors, answering the
// class requests of the VideoControl interface (SET_CUR, GET_CUR, GET_MIN,
// GET_MAX, GET_RES, GET_LEN, GET_INFO, GET_DEF) as the camera would, a log of
// every request that reached it, and failure injection.
//
// A control is (unit, selector, length). Its bytes either carry named values
// (fields: "pan" at offset 0, "tilt" at offset 4, ...; each value has its own
// current, minimum, maximum, default and resolution) or are a plain buffer.
// Three controls act instead of storing: continuous pan/tilt, continuous zoom
// and presets; the named values "pan", "tilt" and "zoom" are the position they
// move, one step per 100 ms of world time at speed 1, within the value's range.
//
// Devices-file entry ("uvc"):
//   { "profile": "maker" | "pro3" | "generic",   // a camera's table, optional
//     "xuBase": 1,                                // extension units at base+4..
//     "values":   { "pan": { "min": -169, "max": 169, "def": 0, "res": 1,
//                            "cur": 0, "step": 2 }, ... },
//     "controls": [ { "unit": 1, "selector": 13, "length": 60,
//                     "fields": [ { "value": "pan", "offset": 0, "size": 4 } ] },
//                   { "unit": 5, "selector": 27, "length": 4, "action": "panTilt" },
//                   { "unit": 9, "selector": 5, "length": 16, "cur": "00ff.." } ] },
//     "records":  [ { "unit": 7, "selector": 5, "length": 2, "cur": "0250" } ],
//     "units":    [ { "unit": 5, "guid": "{a1340000-...}" } ] }
// A record is a read-only answer to a GET_CUR of exactly its length, beside
// any control of the same address (a device record sharing a selector).
// Entries given here replace the profile's control of the same unit and
// selector and the profile's settings of the same value. "units" names the
// extension units' GUIDs (guidExtensionCode); a given unit replaces the
// profile's of the same id.
class SimUvcFacet : public SimFacet
{
public:
    enum Request : quint8 {
        SetCur = 0x01,
        GetCur = 0x81,
        GetMin = 0x82,
        GetMax = 0x83,
        GetRes = 0x84,
        GetLen = 0x85,
        GetInfo = 0x86,
        GetDef = 0x87,
    };

    // One request as it reached the device; data is what was sent (SET) or
    // answered (GET), empty when the request failed.
    struct LoggedRequest
    {
        quint8 bmRequestType = 0;
        quint8 bRequest = 0;
        quint16 wValue = 0;
        quint16 wIndex = 0;
        quint16 wLength = 0;
        QByteArray data;
        bool ok = false;
        int unit() const { return wIndex >> 8; }
        int selector() const { return wValue >> 8; }
    };

    // Requests matching every set member (-1 = any) fail; count -1 = always.
    struct Failure
    {
        int unit = -1;
        int selector = -1;
        int request = -1;
        int count = -1;
    };

    struct Position
    {
        QMap<QString, qint64> values; // "pan", "tilt", "zoom" as present
    };

    static std::unique_ptr<SimUvcFacet> fromJson(const QJsonValue &config, QString *error = nullptr);
    // The built-in table of a profile name, in the devices-file form.
    static QJsonObject profileJson(const QString &profile, int xuBase);

    QString key() const override { return QStringLiteral("uvc"); }
    QJsonValue state() const override;
    void advanceTime(int ms) override;

    // Answers one class request; for GET, data receives wLength bytes. False
    // is a stall: unknown unit or selector, wrong length, a value out of its
    // range, an injected failure.
    bool handleRequest(quint8 bmRequestType, quint8 bRequest, quint16 wValue, quint16 wIndex,
                       quint16 wLength, QByteArray &data);

    QList<LoggedRequest> requests() const;
    void clearRequests();
    void injectFailure(const Failure &failure);
    void clearFailures();

    bool hasControl(int unit, int selector) const;
    // Every control's address and length, by unit, then selector.
    struct ControlInfo
    {
        int unit = 0;
        int selector = 0;
        int length = 0;
    };
    QList<ControlInfo> controlTable() const;
    // The GUID the table gives an extension unit; null when it gives none.
    QUuid unitGuid(int unit) const;
    // The unit that holds the image controls (its id differs between camera
    // families); "processingUnit" in the entry, else the profile's, else 2.
    int processingUnit() const { return m_processingUnit; }
    bool hasValue(const QString &name) const;
    qint64 value(const QString &name) const;
    // The value's range; false for an unknown name.
    bool valueRange(const QString &name, qint64 *min, qint64 *max) const;
    // Sets a value directly (test set-up); false for an unknown name.
    bool setValue(const QString &name, qint64 v);
    // Current bytes of a control (plain buffers and fields alike).
    QByteArray controlBytes(int unit, int selector) const;
    QMap<int, Position> presets() const;

    // A control that answers from code instead of its stored bytes (paged
    // data, say): SET_CUR hands it the bytes sent, GET_CUR the answer to
    // fill (already of the control's length). False stalls the request. The
    // control itself must exist; the hook runs under the facet's lock and
    // must not call back into the facet. A null hook removes it.
    using ControlHook = std::function<bool(bool set, QByteArray &data)>;
    void setControlHook(int unit, int selector, ControlHook hook);
    // A GET_CUR of exactly this length at this address answered from code,
    // whether or not the table has a control there or one of another length
    // (a vendor request sharing a selector with a record). The hook fills the
    // answer, already of that length; false stalls. Same rules as the control
    // hook; a null hook removes it.
    void setReadHook(int unit, int selector, int length, ControlHook hook);
    // The device itself rewrites a plain-buffer control (a record it keeps);
    // false for an unknown control, a control of fields or a wrong length.
    bool setControlBytes(int unit, int selector, const QByteArray &bytes);
    // Direction of continuous motion per axis: 1, -1 or 0.
    int motion(const QString &axis) const;

private:
    enum class Action { None, PanTilt, Zoom, Preset };
    struct Field
    {
        QString value;
        int offset = 0;
        int size = 4;
    };
    struct Control
    {
        int unit = 0;
        int selector = 0;
        int length = 0;
        Action action = Action::None;
        QList<Field> fields;
        QByteArray cur, min, max, def, res; // plain buffers
    };
    struct Value
    {
        qint64 cur = 0, min = 0, max = 0, def = 0, res = 1;
        int step = 1;
    };

    bool loadControls(const QJsonObject &obj, QString *error);
    bool failsNow(int unit, int selector, int request);
    QByteArray encode(const Control &c, int request) const;
    bool applySet(Control &c, const QByteArray &data);
    void moveAxis(const QString &axis, int direction, int speed);
    void log(const LoggedRequest &r);

    mutable std::mutex m_lock;
    QMap<quint32, Control> m_controls; // (unit << 16) | selector
    QMap<QString, Value> m_values;
    QMap<QString, int> m_direction;
    QMap<QString, int> m_speed;
    QMap<int, Position> m_presets;
    QList<LoggedRequest> m_log;
    QList<Failure> m_failures;
    QMap<quint32, ControlHook> m_hooks;
    QMap<QPair<quint32, int>, ControlHook> m_readHooks; // (address, length)
    int m_msCarry = 0;
    int m_processingUnit = 2;
    QMap<int, QUuid> m_unitGuids; // read-only after fromJson()
};
