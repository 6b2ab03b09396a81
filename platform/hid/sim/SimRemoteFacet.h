#pragma once

#include "sim/SimFacet.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <mutex>

class SimDevice;
class SimWorld;

// The remote control of a simulated PTZ camera: each key press comes from
// the camera as general input report 7, [7, long key, key], on its HID
// interface (the first unless "interface" says otherwise). A press falls due
// at its world time and waits there until a host has the interface open,
// then goes out.
//
// Devices-file entry ("remote"):
//   { "keys": [ { "atMs": 2000, "longKey": 0, "key": 91 },
//               { "atMs": 3000, "longKey": 1, "key": 120 } ],
//     "interface": 0 }
// State ("remote"): the last key sent, once one was
// ({ "lastPressed": { "longKey": 0, "key": 91 } }).
class SimRemoteFacet : public SimFacet
{
public:
    static const QString Key;
    static constexpr int kReportId = 7;
    static constexpr int kReportSize = 32;

    struct Press
    {
        int atMs = 0;
        int longKey = 0;
        int key = 0;
    };

    static std::unique_ptr<SimRemoteFacet> fromJson(const QJsonValue &config, QString *error);
    static void registerWith(SimWorld *world);
    static QByteArray report(int longKey, int key);

    QString key() const override { return Key; }
    QJsonValue state() const override;
    void advanceTime(int ms) override;

    // A press now (a test's remote), after the scripted ones that are due.
    void press(int longKey, int key);
    // Presses not sent yet, due or not.
    int pendingPresses() const;

private:
    // Sends what is due and can go; true when the state changed.
    bool sendDue();

    std::mutex m_sendLock;
    mutable std::mutex m_lock;
    QList<Press> m_script; // in time order
    int m_interface = 0;
    int m_elapsedMs = 0;
    bool m_pressed = false;
    Press m_last;
};
