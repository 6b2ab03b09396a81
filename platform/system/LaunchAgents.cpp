/*
 * Maps an agent's label to a job and hands that job to the backend reached through one
 * process-wide slot. The calls by label build the job afresh each time and go on to the virtual
 * load or unload only when it names a program.
 */
#include "LaunchAgents.h"

#include "Paths.h"
#include "backend/BackendSlot.h"

namespace {
BackendSlot<LaunchAgents> s_slot("launch agents");
} // namespace

LaunchAgents::~LaunchAgents() = default;

void LaunchAgents::install(Factory factory) { s_slot.install(factory); }

LaunchAgents *LaunchAgents::shared() { return s_slot.get(); }

void LaunchAgents::setOverride(LaunchAgents *backend) { s_slot.setOverride(backend); }

QString LaunchAgents::rtspAssistantLabel() { return QStringLiteral("com.Zolt.Orbicon.VirtualCamera.Assistant"); }

LaunchAgentJob LaunchAgents::jobForLabel(const QString &label)
{
    LaunchAgentJob job;
    // The tilde is kept literally; nothing here expands it to the home folder.
    job.plistPath = QStringLiteral("~/Library/LaunchAgents/") + label + QStringLiteral(".plist");
    if (label == rtspAssistantLabel())
        job.program = Paths::executableDir() + QStringLiteral("/ZoltRTSPAssistant");
    return job;
}

void LaunchAgents::loadLabel(const QString &label)
{
    const LaunchAgentJob job = jobForLabel(label);
    if (!job.program.isEmpty())
        load(job);
}

void LaunchAgents::unloadLabel(const QString &label)
{
    const LaunchAgentJob job = jobForLabel(label);
    if (!job.program.isEmpty())
        unload(job);
}
