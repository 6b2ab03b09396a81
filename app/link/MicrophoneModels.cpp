/*
 * Looks up a model's transport, port and protocol in a constant table by exact name, and lets a
 * mutex-guarded map of test ports override the port. Callers keep references to the rows, which
 * stay valid because the table is static.
 */
#include "MicrophoneModels.h"

#include <QHash>
#include <QMutex>

namespace {

using T = MicrophoneModel::Transport;
using P = MicrophoneModel::Protocol;

// Fields follow the declaration order of MicrophoneModel, so the Yamaha rows must give an empty
// path to reach deviceName and the fields after it.
const MicrophoneModel kRows[] = {
    {"Shure (MXA310/710/910)", T::Tcp, 2202, P::Shure},
    {"Sennheiser (TCC2)", T::Tcp, 45, P::Sennheiser},
    {"Yamaha RM-CG", T::Tcp, 49280, P::YamahaBeam, "", "RM-CG",
     "mtrstart RM:BeamDirection 1000\n" "mtrstart RM:OutputPort 1000\n", "OutputPort"},
    {"Yamaha RM-TT", T::Tcp, 49280, P::YamahaSingle, "", "RM-TT", "mtrstart RM:OutputPort 1000\n", "OutputPort"},
    {"Yamaha RM-CR", T::Tcp, 49280, P::YamahaInputs, "", "RM-CR", "mtrstart RM:InputPort 1000\n", "InputPort"},
    {"Yamaha RM-W Series", T::Tcp, 49280, P::YamahaOutputs, "", "RM-WAP-8", "mtrstart RM:OutputPort 1000\n",
     "OutputPort"},
    {"BMA360", T::Tcp, 23, P::ClearOne},
    {"ATND1061", T::Tcp, 17300, P::AudioTechnica},
    {"nureva HDL300", T::WebSocket, 8931, P::Nureva},
    {"HALO80", T::UsbOrWebSocket, 9189, P::Halo80, "/remoteCtrl"},
};

// Its transport is TCP, so a link with an unknown name still opens a connection.
const MicrophoneModel kUnknown = {nullptr, T::Tcp, 45, P::None};

QMutex g_testPortsLock;
QHash<QString, quint16> g_testPorts;

} // namespace

namespace MicrophoneModels {

const MicrophoneModel &find(const QString &name)
{
    for (const MicrophoneModel &row : kRows)
        if (name == QLatin1String(row.name))
            return row;
    return kUnknown;
}

quint16 port(const MicrophoneModel &row)
{
    QMutexLocker locker(&g_testPortsLock);
    if (!g_testPorts.isEmpty()) {
        // The unknown row has a null name and is looked up under the empty string. A missing entry
        // gives 0, which falls back to the row's own port.
        const quint16 p = g_testPorts.value(row.name ? QString::fromLatin1(row.name) : QString());
        if (p)
            return p;
    }
    return row.port;
}

void setTestPort(const QString &name, quint16 port)
{
    QMutexLocker locker(&g_testPortsLock);
    if (port)
        g_testPorts.insert(name, port);
    else
        g_testPorts.remove(name);
}

QString shureMxa920Name() { return QStringLiteral("Shure (MXA920)"); }
QString shureMxa310Name() { return QStringLiteral("Shure (MXA310/710/910)"); }
QString halo80Name() { return QStringLiteral("HALO80"); }
QString dualPresetSystemNameMark() { return QStringLiteral("TX"); }

} // namespace MicrophoneModels
