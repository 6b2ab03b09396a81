#pragma once

#include <QString>
#include <QtGlobal>

// The microphone models a link may name, as data: transport, port and the
// protocol each one speaks. Names are compared exactly. Constant apart from
// the test port overrides, which the application never sets.
struct MicrophoneModel
{
    enum class Transport { Tcp, WebSocket, UsbOrWebSocket };
    enum class Protocol {
        None,
        Shure,
        Sennheiser,
        YamahaBeam,    // beam direction selects the channel
        YamahaSingle,  // always channel 1
        YamahaInputs,  // one level per input, zero levels skipped
        YamahaOutputs, // one level per output
        ClearOne,
        AudioTechnica,
        Nureva,
        Halo80,
    };

    const char *name; // null for the row of unknown names
    Transport transport;
    quint16 port;
    Protocol protocol;
    const char *path = "";              // WebSocket path
    const char *deviceName = nullptr;   // Yamaha: the name the device must report
    const char *meterCommands = nullptr; // Yamaha: the meter requests of each poll, "\n"-ended
    const char *levelKey = nullptr;     // Yamaha: the key of a level line

    bool isTcp() const { return transport == Transport::Tcp; }
    bool isYamaha() const
    {
        return protocol == Protocol::YamahaBeam || protocol == Protocol::YamahaSingle
            || protocol == Protocol::YamahaInputs || protocol == Protocol::YamahaOutputs;
    }
};

namespace MicrophoneModels {

// The row of a model name; names outside the table get the TCP row on port 45
// without a protocol.
const MicrophoneModel &find(const QString &name);
// The port a manager of this model connects to (a test override, else the row's).
quint16 port(const MicrophoneModel &row);

// Tests only: the port of one model's row (an empty name: the row of
// unknown names). 0 removes the override.
void setTestPort(const QString &name, quint16 port);

// Names the protocols compare with.
QString shureMxa920Name();
QString shureMxa310Name();
QString halo80Name();
// A network camera whose system name holds this recalls with "SetDPreset".
QString dualPresetSystemNameMark();

} // namespace MicrophoneModels
