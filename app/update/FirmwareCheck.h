#pragma once

#include <QString>

// The rules of the firmware check and the upload start that need no device:
// the update configuration's reading, the version fields and the verdicts.
namespace FirmwareCheck {

// The value of key in the section of the configuration file: the section
// starts at the first line holding the code and a "[", ends at the next
// line with a "["; the first line of it holding the key gives the text
// after its first double quote up to the next one (to the line's end when
// there is none). Empty when the file, the section or the key is missing.
QString readValue(const QString &path, const QString &sectionCode, const QString &key);

// Fields of a version text: the third field is the major number, its first
// two characters the firmware type, the fourth field the minor number.
int majorNumber(const QString &version);
int minorNumber(const QString &version);
int firmwareType(const QString &version);

// Plain text order, character by character.
bool sortsBefore(const QString &current, const QString &latest);

// Whether the check offers latest to a device at current.
bool offersUpdate(const QString &deviceName, const QString &current, const QString &latest);

enum class UploadVerdict { Start, WrongFirmware, CantDowngrade };
// Whether a firmware of newVersion may go onto a device at currentVersion.
UploadVerdict uploadVerdict(const QString &deviceName, const QString &currentVersion, const QString &newVersion);

// A firmware file's version: the name less ".dat"; empty unless it holds
// at least two dots.
QString versionOfFileName(const QString &fileName);

// The start-up reminder: what the downloaded configuration and the stored
// reminder state say about the default camera.
struct ReminderFacts
{
    QString deviceName;
    QString current;        // the camera's version
    QString latest;         // the configuration's "Version"
    QString latestKnown;    // stored; "0" when none
    QString remind;         // stored; anything but "No" reminds
    QString expansion[3];   // expansion speakerphones' versions; empty: no unit
    QString latestExp;      // the configuration's expansion "Version"
    QString latestKnownExp; // stored; "0" when none
};
struct Reminder
{
    enum Offer { None, Later, Now };
    Offer offer = None;
    QString latestKnown;    // to store
    QString latestKnownExp; // to store; null: left as it is
    bool remindYes = false; // store "remind" = "Yes"
};
// Models whose expansion speakerphones count with their own version.
bool hasExpansionUnits(const QString &deviceName);
Reminder reminderFor(const ReminderFacts &facts);

// The report of an upload result; empty for success and unknown codes.
QString uploadFailureMessage(int code);
// The page text of an upload failure.
QString uploadFailurePage(int code);

} // namespace FirmwareCheck
