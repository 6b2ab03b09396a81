#pragma once

#include "SimFacet.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

class SimWorld;

// The speakerphone side of a simulated device: its audio-class HID reports
// ([8, 0x11, report, 0 get | 1 set, value...], answered [9, 0x11, report,
// value...]) and the audio dump over vendor reports (0x16 start, 0x18
// readiness, 0x19 file packets [9, 0x19, length lo, length hi, payload]).
//
// Reports: 1 the status word (4 bytes); 2-9, 35-37, 45, 46 one stored byte
// each, 34 the remote-control binding; 10 (value 1) and 49 (value 0) restore
// the defaults; 11 starts (1) or stops (0) the auto tune, whose progress
// (12) rises with world time over "tuneMs" and whose result (13) is
// "tuneResult" once it reached 100 (1, not finished, before); 41 the address
// text (32 bytes); 43 (value 44) the web password reset; 44 a remote-control
// key forwarded from a camera ([8, 0x11, 0x2c, long key, key], acknowledged
// with an empty report 9). Every other audio-class report, and those listed
// in "unanswered", get no reply.
//
// Devices-file entry ("speakerphone"), every member optional:
//   { "values": { "2": 1, "4": 30 }, "status": "0x4003", "ip": "10.0.0.9",
//     "tuneMs": 10000, "tuneResult": 0, "dumpReadyAfter": 3,
//     "dumpSize": 1500, "dumpStatus": 0, "unanswered": [5] }
// State ("speakerphone"): the stored values, the tuning flag, whether the
// web password was reset and, once one came, the last forwarded remote key
// ("remoteKey": { "longKey": 0, "key": 91 }).
class SimSpeakerphoneFacet : public SimFacet
{
public:
    static const QString Key;
    static constexpr int kPacketPayload = 508;

    struct RemoteKeyPress
    {
        int longKey = -1;
        int key = -1; // -1: no key forwarded yet
    };

    static std::unique_ptr<SimSpeakerphoneFacet> fromJson(const QJsonValue &config, QString *error);
    static void registerWith(SimWorld *world);
    // The stored bytes a device starts with and restores on a factory default.
    static QMap<int, int> defaultValues();

    QString key() const override { return Key; }
    QJsonValue state() const override;
    void advanceTime(int ms) override;
    bool answerHid(int interfaceIndex, const QByteArray &report, QList<QByteArray> *replies) override;

    int value(int report) const;
    void setValue(int report, int value);
    void setStatusWord(quint32 status);
    void setIpAddress(const QByteArray &text);
    void setTuneResult(int result);
    bool isTuning() const;
    int tuneProgress() const;
    bool passwordWasReset() const;
    // The file the dump hands out and the readiness polls answered 0 first.
    void setDumpFile(const QByteArray &file);
    QByteArray dumpFile() const;
    void setDumpReadyAfter(int polls);
    // Status the dump start answers (0: started).
    void setDumpStartStatus(int status);
    // Reports that get no reply from now on (failures of the device).
    void setUnanswered(const QSet<int> &reports);
    RemoteKeyPress lastRemoteKey() const;

private:
    bool audioClass(const QByteArray &report, QList<QByteArray> *replies, bool *changed);
    bool dump(int tag, QList<QByteArray> *replies);

    mutable std::mutex m_lock;
    QMap<int, int> m_values = defaultValues();
    quint32 m_status = 0;
    QByteArray m_ip;
    int m_tuneMs = 10000;
    int m_tuneResult = 0;
    bool m_tuning = false;
    int m_tuneElapsed = 0;
    bool m_passwordReset = false;
    QByteArray m_dumpFile;
    int m_dumpReadyAfter = 0;
    int m_dumpPolls = 0;
    int m_dumpStatus = 0;
    int m_dumpSent = -1; // bytes of the file handed out; -1: no dump under way
    QSet<int> m_unanswered;
    RemoteKeyPress m_remoteKey;
};
