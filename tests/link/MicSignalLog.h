#pragma once

#include "MicrophoneConnectionManager.h"

#include <QStringList>
#include <QThread>

// Every signal of a manager, in order, in the recording sink's words:
// "preset <channel> <status>", "ptz <x> <y> <z> <area> <unit>", "voicestop",
// "tracking <n>", "join", "leave". Preset reports check the address and model;
// the signals are taken where they are emitted, so one from another thread
// than the manager's shows as "off-thread".
class MicSignalLog : public QObject
{
public:
    explicit MicSignalLog(MicrophoneConnectionManager &m) : m_manager(m)
    {
        using M = MicrophoneConnectionManager;
        const auto direct = Qt::DirectConnection;
        connect(&m, &M::TriggerGoPreset, this, [this](QString ip, QString model, int c, QString s) {
            if (ip != m_manager.getIp() || model != m_manager.getModel())
                acts << QStringLiteral("preset from %1 %2").arg(ip, model);
            mark();
            acts << QStringLiteral("preset %1 %2").arg(c).arg(s);
        }, direct);
        connect(&m, &M::TriggerGoPTZ, this, [this](QString ip, int x, int y, int z, int a, int u) {
            if (ip != m_manager.getIp())
                acts << QStringLiteral("ptz from %1").arg(ip);
            mark();
            acts << QStringLiteral("ptz %1 %2 %3 %4 %5").arg(x).arg(y).arg(z).arg(a).arg(u);
        }, direct);
        connect(&m, &M::VoiceStop, this, [this] { mark(); acts << QStringLiteral("voicestop"); }, direct);
        connect(&m, &M::ThreeDAudioTracking, this, [this](int n) { mark(); acts << QStringLiteral("tracking %1").arg(n); }, direct);
        connect(&m, &M::connectMulticast, this, [this] { mark(); acts << QStringLiteral("join"); }, direct);
        connect(&m, &M::disconnectMulticast, this, [this] { mark(); acts << QStringLiteral("leave"); }, direct);
    }
    QStringList take()
    {
        const QStringList out = acts;
        acts.clear();
        return out;
    }
    QStringList acts;

private:
    void mark()
    {
        if (QThread::currentThread() != m_manager.thread())
            acts << QStringLiteral("off-thread");
    }
    MicrophoneConnectionManager &m_manager;
};
