#pragma once

#include "SimFacet.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class SimWorld;

// The Bluetooth module of a simulated device, on one of two transports:
//
// - "hid": audio-class reports on the audio HID interface (the last one the
//   device lists), [8, 0x11, report, 0 get | 1 set, data...] answered
//   [9, 0x11, report, value...]: 21 link on (1) / off (0), 22 link state
//   (4 bytes LE), 23 module texts (61 bytes: first at 0, second at 31),
//   24 and 25 the connected names (61 bytes, UTF-8 at 31), 32 clear the
//   pair memory, 38 start pairing (1), 39 the support byte; the MAC address
//   answers the general request [8, 48, 0] as [9, 48, 0, text...] on any
//   interface.
// - "uvc": selectors of the kind-5 extension unit (unit base + 8): 1 link
//   state, 2 module texts (60 bytes), 3 link on / off, 4 and 5 the connected
//   names, 6 and 7 the pair memory (60 bytes, two 30-byte entries: flag '0'
//   UTF-8 or '1' UTF-16BE, then 29 bytes), 8 clear (1), 9 start pairing (1);
//   the module sets bit 0x0800 of the kind-1 selector 11 word when its
//   names can be read. These replace whatever else the device's table has
//   on those selectors.
//
// Pairing (state 2) ends after "pairAfterMs" of world time with the scripted
// "phone" connected (state 3, and first in the pair memory), or, without a
// phone, after "pairWindowMs" in 1 (3 while a device is still connected).
//
// Devices-file entry ("bluetooth"), every member optional:
//   { "transport": "hid", "linkState": 1, "phone": "Pixel 7",
//     "pairAfterMs": 2000, "pairWindowMs": 60000, "connected": ["Pixel 7"],
//     "remembered": [ "Pixel 7", { "name": "Ann", "flag": "1" }, "", "" ],
//     "support": 0, "info": ["BT 5.0", "v1.2.3"], "mac": "00:1a:7d:da:71:13",
//     "capability": true, "unanswered": [22] }
// State ("bluetooth"): the link state, the connected names and the pair memory.
class SimBluetoothFacet : public SimFacet
{
public:
    static const QString Key;
    enum class Transport { Hid, Uvc };
    enum LinkState { Off = 0, Idle = 1, Pairing = 2, Connected = 3 };
    static constexpr int kEntries = 4;

    struct Entry
    {
        QString name;
        char flag = '0'; // '0' UTF-8, '1' UTF-16BE, anything else: no name
    };

    static std::unique_ptr<SimBluetoothFacet> fromJson(const QJsonValue &config, const SimDevice &device, QString *error);
    static void registerWith(SimWorld *world);

    QString key() const override { return Key; }
    QJsonValue state() const override;
    void advanceTime(int ms) override;
    bool answerHid(int interfaceIndex, const QByteArray &report, QList<QByteArray> *replies) override;
    bool claimsUvc(int unit, int selector, int length) const override;
    bool handleUvc(bool set, int unit, int selector, int length, QByteArray &data) override;
    void amendUvcRead(int unit, int selector, QByteArray &data) const override;

    int linkState() const;
    void setLinkState(int state);
    QStringList connected() const;
    void setConnected(const QStringList &names);
    QList<Entry> remembered() const;
    void setRemembered(const QList<Entry> &entries);
    void setSupport(int value);
    void setCapability(bool on);
    // A selector (uvc) or report (hid) answered with these bytes instead of
    // the module's own; an empty array removes it.
    void setRawAnswer(int selectorOrReport, const QByteArray &bytes);
    // Selectors (uvc) or reports (hid) that fail from now on.
    void setUnanswered(const QSet<int> &numbers);
    // Requests that reached the module, as "set 21 01" / "get 22" texts.
    QStringList requests() const;
    void clearRequests();

private:
    QByteArray nameEntries(int selector) const;
    QByteArray moduleTexts(bool hid) const;
    bool write(int number, const QByteArray &data, bool *changed);
    void startPairing();

    mutable std::mutex m_lock;
    Transport m_transport = Transport::Hid;
    int m_audioInterface = 0;
    int m_unit = 9;       // kind-5 unit
    int m_wordUnit = 5;   // kind-1 unit of the capability word
    int m_state = Off;
    QString m_phone;
    int m_pairAfterMs = -1;
    int m_pairWindowMs = 60000;
    int m_pairElapsed = 0;
    QStringList m_connected;
    QList<Entry> m_remembered;
    int m_support = 0;
    QByteArray m_info[2];
    QByteArray m_mac;
    bool m_capability = true;
    QSet<int> m_unanswered;
    QMap<int, QByteArray> m_raw;
    QStringList m_requests;
};
