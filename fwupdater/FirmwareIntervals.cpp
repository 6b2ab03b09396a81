/*
 * Scales a copy of the wait table and leaves the original unchanged.
 */
#include "FirmwareIntervals.h"

#include <algorithm>
#include <cmath>

FirmwareIntervals FirmwareIntervals::scaled(double factor) const
{
    FirmwareIntervals s = *this;
    // An interval missing here stays unscaled. With factor 0.001, 50 ms rounds to 0 and is raised
    // to 1.
    for (int *v : {&s.portCheckMs, &s.autoResetMs, &s.openRetryMs, &s.writeMs, &s.md5WaitMs, &s.triggerWaitMs,
                   &s.progressWaitMs, &s.pauseMs, &s.md5ToTriggerMs, &s.triggerToPollMs, &s.pollMs, &s.rebootMs,
                   &s.tarStartMs, &s.tarFinishMs, &s.tarKillMs})
        *v = std::max(1, int(std::lround(*v * factor)));
    return s;
}
