#pragma once

#include "SimFacet.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

class SimWorld;

// The RL21's presentation input on its kind-3 extension unit (unit base +
// 6): selector 1 the HDMI input's record and 2 the HDMI output's (44 bytes:
// a 32-byte UTF-8 name, then width, height and frame rate as little-endian
// int32), 3 present mode (1 byte, 1 in / 0 out), 4 the active source (1
// byte: 0 camera picture, 1 HDMI input, 2 Miracast). These selectors replace
// whatever the camera's table has there, whatever the length asked (the
// maker profile shares the unit with kinds 6 and 7). A plugged input sets
// bit 0x100, a plugged output bit 0x200 of the kind-1 selector 11 word.
//
// Devices-file entry ("present"), every member optional:
//   { "presentMode": 0, "source": 1,
//     "input":  { "name": "HDMI 1", "width": 1920, "height": 1080, "frameRate": 60, "plugged": true },
//     "output": { "name": "Room TV", "width": 3840, "height": 2160, "frameRate": 30, "plugged": true } }
// State ("present"): present mode, the source and both records.
class SimPresentFacet : public SimFacet
{
public:
    static const QString Key;
    static constexpr int kRecordLength = 44;
    static constexpr int kNameLength = 32;
    static constexpr quint16 kInputPlugged = 0x100;
    static constexpr quint16 kOutputPlugged = 0x200;

    struct Signal
    {
        QByteArray name; // UTF-8, at most 32 bytes are sent
        int width = 0;
        int height = 0;
        int frameRate = 0;
        bool plugged = false;
    };

    static std::unique_ptr<SimPresentFacet> fromJson(const QJsonValue &config, const SimDevice &device, QString *error);
    static void registerWith(SimWorld *world);
    static QByteArray record(const Signal &signal);

    QString key() const override { return Key; }
    QJsonValue state() const override;
    bool claimsUvc(int unit, int selector, int length) const override;
    bool handleUvc(bool set, int unit, int selector, int length, QByteArray &data) override;
    void amendUvcRead(int unit, int selector, QByteArray &data) const override;

    bool presentMode() const;
    int source() const;
    // The device switching by itself (a Miracast stream arriving).
    void setSource(int source);
    void setInput(const Signal &signal);
    void setOutput(const Signal &signal);

private:
    mutable std::mutex m_lock;
    int m_unit = 7;
    int m_wordUnit = 5;
    bool m_presentMode = false;
    int m_source = 1;
    Signal m_input;
    Signal m_output;
};
