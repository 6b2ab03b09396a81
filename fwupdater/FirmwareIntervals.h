#pragma once

#include "KespaZirFWUpdaterGlobal.h"

// Every wait of the library in one table, in milliseconds. The defaults are
// the device family's timings; tests hand scaled copies to the objects they
// build, so the logic runs unchanged in less time.
struct KESPAZIRFWUPDATER_EXPORT FirmwareIntervals
{
    // Update manager.
    int portCheckMs = 5000;  // between port searches
    int autoResetMs = 3000;  // an end shown before Idle again
    // Serial transfer.
    int openRetryMs = 1000;      // sleep between open attempts
    int writeMs = 6000;          // a packet written
    int md5WaitMs = 60000;       // end packet written, MD5 reply awaited
    int triggerWaitMs = 360000;  // trigger written, first progress awaited
    int progressWaitMs = 10000;  // progress request written, reply awaited
    int pauseMs = 50;            // after every 10000th data packet
    int md5ToTriggerMs = 1000;   // MD5 matched, trigger sent
    int triggerToPollMs = 5000;  // trigger reply, first progress request
    int pollMs = 3000;           // between progress requests
    int rebootMs = 30000;        // the camera's reboot
    // Package check.
    int tarStartMs = 30000;
    int tarFinishMs = 300000;
    int tarKillMs = 5000;

    // Every value multiplied by factor (at least 1 ms each).
    FirmwareIntervals scaled(double factor) const;
};
