#pragma once

class UiCamera;
class UiFirmwareUpdateDialog;

// Makes the hub's firmware update dialog on the calling (GUI) thread, where
// the firmware-update library is first taken, and wires it to the hub and
// its executor; outside background mode the start-up check begins.
UiFirmwareUpdateDialog *installHubFirmwareDialog(UiCamera *hub, bool backgroundMode);
