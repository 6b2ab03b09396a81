#pragma once

#include <QString>
#include <QStringList>

// The model rules of the diagnostics pages and their data collector.
// Device-name tests ignore letter case unless said otherwise.
namespace DiagnosticModels {

// The display name of each video device name, in list order: a listed model
// is numbered from its second device on ("RL46", "RL46 (2)"); OPT49HI shows
// as OPT49 and shares its counter; any other name stays as it is (exact
// names, letter case counts).
QStringList displayNames(const QStringList &deviceNames);

// The models that keep a firmware log of their own (exact names).
bool keepsFirmwareLog(const QString &modelName);

// A speakerphone of the HALO line: no preview picture for the bundle.
bool isSpeakerphone(const QString &deviceName);

// The test-button layout of the page, first matching row.
enum class ButtonRow {
    Dongle,    // speakerphone R4
    AudioBar,  // camera R3, speakerphone R4 (RL46, RL23, TX35)
    Tx38,      // speakerphone R4, Bluetooth R1, TX38 info
    Opt47Pro,  // camera R4
    Opt47,     // camera R4
    Rl21,      // camera R1, speakerphone R2, Bluetooth R3, present, info
    UsbCamera, // camera R4 (OPT31, OPT49, OPTGS8)
    None       // nothing changes
};
ButtonRow buttonRow(const QString &deviceName);
bool hidesUpdateButton(const QString &deviceName);

// The connection-picture branch of the status poll, first matching row.
enum class StatusRow { Dongle, ProBar, Rl46, Opt47Pro, Opt47, Rl21, UsbCamera, Rl23, Tx35Pro, Tx35, Tx12, Opt49, Other };
StatusRow statusRow(const QString &deviceName, bool firmwareRead);
// The digits of the speakerphone whose pairing with the dongle has its own picture.
QString pairedSpeakerphoneDigits();

// The connection pictures named after a model (file names).
enum class Picture {
    DongleUnpaired,
    DonglePairedHalo63,
    ProBarMicrophones, // %1 expansion microphones
    ProBarSpeakerphones, // %1 speakerphones
    Rl23Audio,         // USB generation, %1 speakerphones
    Tx12,
    Tx12Bluetooth,
    Tx35Stem,          // the start of the TX35 picture names
};
QString pictureName(Picture picture, int number = 0, bool usb3 = false);

// The battery camera whose level the page watches.
bool watchesBattery(const QString &deviceName);

} // namespace DiagnosticModels
