#pragma once

#include "sim/SimFacet.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class SimDevice;
class SimWorld;

// The Zoltlink dongle of the simulated world: sub-commands of report 2 tag 17
// ([2, 17, sub-command, data...]), its replies pushed in order as input
// reports of report id 2:
//   16 scan on (1) / off (0): [2, 16, scanning]; while scanning, each nearby
//      device found (at its "afterMs" of world time) comes as a device header
//      [2, 20, 0xFF], an address record [2, 0x01, 1, six bytes], the name's
//      first part [2, 0x0C, length, 16 bytes], a second part [2, 0x0D,
//      length, rest] when the name is longer, and one more report
//      [2, 0x30, 0]; after "scanMs" comes the scan-finished record [2, 16, 0, 1].
//   17 pairing state: [2, 17, 4 paired | 0].
//   18 paired device: [2, 18, 0, six bytes], [2, 0x82, length, 16 bytes] and,
//      for a longer name, [2, 0x92, length, rest]; [2, 18, 0] alone when none.
//   21 pair with six address bytes: [2, 21, 0]; a nearby device that
//      "pairs" becomes the paired one "pairMs" of world time later.
//   19 pair result for the same six bytes: [2, 19, 1] for a nearby device, else [2, 19, 0].
//   23 unpair: [2, 23, 1].
//
// Devices-file entry ("dongle"), every member optional:
//   { "paired": { "name": "Halo63 Room", "address": "00-1a-7d-da-71-13" },
//     "nearby": [ { "name": "Halo63 Room", "address": "00-1a-7d-da-71-13",
//                   "afterMs": 1000, "pairs": true } ],
//     "scanMs": 8000, "pairMs": 1000, "unanswered": [23] }
// State ("dongle"): whether it scans and the paired device.
class SimDongleFacet : public SimFacet
{
public:
    static const QString Key;
    static constexpr int kReportId = 2;
    static constexpr int kTag = 17;

    struct Device
    {
        QString name;
        QByteArray address; // six bytes
        int afterMs = 0;
        bool pairs = true;
    };

    static std::unique_ptr<SimDongleFacet> fromJson(const QJsonValue &config, QString *error);
    static void registerWith(SimWorld *world);
    // "0a-1b-..." to six bytes; empty when the text is not such an address.
    static QByteArray addressBytes(const QString &text);

    QString key() const override { return Key; }
    QJsonValue state() const override;
    void advanceTime(int ms) override;
    bool answerHid(int interfaceIndex, const QByteArray &report, QList<QByteArray> *replies) override;

    bool isScanning() const;
    bool isPaired() const;
    QString pairedName() const;
    QByteArray pairedAddress() const;
    // Pairing or unpairing done elsewhere (another host, the device's button).
    void setPaired(const QString &name, const QByteArray &address);
    void clearPaired();
    void setNearby(const QList<Device> &devices);
    void setUnanswered(const QSet<int> &subCommands);

private:
    static QByteArray report(std::initializer_list<int> head, const QByteArray &data = QByteArray());
    static QList<QByteArray> deviceRecords(const Device &d);
    static QList<QByteArray> nameParts(int firstTag, int secondTag, const QString &name);
    void push(const QList<QByteArray> &reports);

    mutable std::mutex m_lock;
    QList<Device> m_nearby;
    QSet<int> m_found; // nearby entries reported in this scan
    bool m_scanning = false;
    int m_scanElapsed = 0;
    int m_scanMs = 8000;
    int m_pairMs = 1000;
    int m_pendingIndex = -1; // nearby entry being paired
    int m_pendingElapsed = 0;
    bool m_paired = false;
    QString m_pairedName;
    QByteArray m_pairedAddress;
    QSet<int> m_unanswered;
};
