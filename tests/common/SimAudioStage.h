#pragma once

// The simulated audio system and PCM back end on the simulated world, the
// process's shared ones from start() to stop().
#include "audio/AudioObjectSystem.h"
#include "audio/PcmBackend.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "sim/SimWorld.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct SimAudioStage
{
    enum class Pcm { Own, Shared };

    // Made over the world `world`; with Pcm::Shared the back end is also
    // PcmBackend's shared one. False, with the reason in `error`, when the
    // world is not valid.
    bool start(const QByteArray &world, Pcm share, QString *error)
    {
        if (!SimWorld::instance()->resetFromJson(world, error))
            return false;
        system.reset(new SimAudioSystem(SimWorld::instance()));
        AudioObjectSystem::setShared(system.get());
        pcm.reset(new SimPcmBackend(system.get()));
        pcm->setFolder(QString());
        sharedPcm = share == Pcm::Shared;
        if (sharedPcm)
            PcmBackend::setShared(pcm.get());
        return true;
    }

    void stop()
    {
        if (sharedPcm)
            PcmBackend::setShared(nullptr);
        sharedPcm = false;
        pcm.reset();
        AudioObjectSystem::setShared(nullptr);
        system.reset();
    }

    std::unique_ptr<SimAudioSystem> system;
    std::unique_ptr<SimPcmBackend> pcm;

private:
    bool sharedPcm = false;
};
