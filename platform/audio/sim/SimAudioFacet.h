#pragma once

#include "audio/AudioTypes.h"
#include "sim/SimFacet.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class SimDevice;
class SimWorld;

// The audio endpoints of a simulated device ("audio" in the devices file):
//   "audio": { "endpoints": [ { "uid": "...", "name": "...",
//       "input": { "channels": 1, "volume": 0.5, "mute": false, "level": -20 },
//       "output": { "channels": 2, "volume": 0.7, "mute": false },
//       "hasVolume": true, "volumeSettable": true, "hasMute": true,
//       "muteSettable": true, "readFails": false } ] }
// A direction may add "mainVolume": false (no volume control on the main
// element), "channelVolumes": [0.5, null, ...] (per channel; null: no
// control there) and "balance": 0.5 (a virtual main balance). "inputName"
// and "outputName" are the names the PCM stream lists show (default: name);
// "loopback": true plays what is written to the output on the input.
// "audio": true gives one endpoint with input and output whose uid carries
// the device's name, serial number and location.
class SimAudioFacet : public SimFacet
{
public:
    struct Direction
    {
        int channels = 0; // 0: the endpoint has no such direction
        float volume = 0.5f;
        bool mute = false;
        double levelDb = -20; // input only: the average power the device picks up
        bool mainVolume = true;      // a volume control on the main element (its value: volume)
        QList<float> channelVolumes; // channel 1.. ; negative: that channel has no control
        bool hasBalance = false;
        float balance = 0.5f;
    };
    struct Endpoint
    {
        QString uid;
        QString name;
        Direction input;
        Direction output;
        bool hasVolume = true;
        bool volumeSettable = true;
        bool hasMute = true;
        bool muteSettable = true;
        bool readFails = false;
        QString inputName;  // as the PCM input list shows it; empty: name
        QString outputName; // as the PCM output list shows it; empty: name
        bool loopback = false;
    };

    static const QString Key;
    static std::unique_ptr<SimAudioFacet> fromJson(const QJsonValue &config, const SimDevice &device, QString *error);
    static void registerWith(SimWorld *world);
    static QString defaultUid(const SimDevice &device);

    SimAudioFacet() = default;
    explicit SimAudioFacet(const QList<Endpoint> &endpoints) : m_endpoints(endpoints) {}

    QString key() const override { return Key; }
    QJsonValue state() const override;

    QList<Endpoint> endpoints() const;
    bool endpoint(const QString &uid, Endpoint *out) const;
    // Changes one endpoint (found by uid) under the facet's lock; false when missing.
    bool update(const QString &uid, const std::function<void(Endpoint &)> &change);
    void addEndpoint(const Endpoint &e);

private:
    mutable std::mutex m_lock;
    QList<Endpoint> m_endpoints;
};
