#pragma once

#include <QString>

// The model rules of the Bluetooth module, its dialogs and tooltips and the
// link dongle, as substring tests on the device name the back end reports.
// Every test here ignores letter case.
namespace BluetoothModels {

// Which question answers whether a device has a working module (command 703).
enum class SupportRule {
    None,        // no Bluetooth: 0 without a request
    ReadModule,  // the module's own support report over HID
    NoModule,    // a bar of the line without a module: 0
    Option,      // the device's "bt_support" option
};
SupportRule supportRule(const QString &name);

// The test dialog of the camera diagnostics page.
enum class Dialog { Rl21, Plus, ThirtyEight };
Dialog dialogFor(const QString &name);

// The PTZ page's pairing button follows the module's support report.
bool ptzReadsSupport(const QString &name);

// The tooltips read the names over HID for these devices.
bool infoReadsHid(const QString &name);
bool infoThirtyEightReadsHid(const QString &name);

// The link dongle ("Zoltlink").
bool isDongle(const QString &name);

// Texts of the dialogs that name their model (source texts for translation).
const char *rl21PairingText();
const char *plusStepOneText();
const char *plusStepTwoText();
const char *thirtyEightPromptText();
// The TX38 tooltip's picture.
const char *thirtyEightTooltipImage();
// The dongle page's name label before a pairing sets it.
const char *donglePairingPlaceholder();

} // namespace BluetoothModels
