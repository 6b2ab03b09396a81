/*
 * Answers the diagnostics pages' questions about a device from its name alone. Display numbering
 * and the firmware-log test compare whole names, letter case included, while the layout and
 * picture rules look for a word anywhere in the name and ignore case, so the order of their tests
 * decides which rule a longer name gets. The status row picks a branch and the picture names give
 * the file to go with it. Nothing is kept between calls; the tables are constant.
 */
#include "DiagnosticModels.h"

#include "ModelTraits.h"

#include <QHash>

namespace DiagnosticModels {

namespace {

// Ties an exact device name to the text shown for it and, through counterOf, to the device name
// whose running number it shares.
struct DisplayRow
{
    const char *deviceName;
    const char *shown;
    const char *counterOf; // null: its own counter
};

const DisplayRow kDisplayRows[] = {
    {"RL46", "RL46", nullptr},
    {"RL46+", "RL46+", nullptr},
    {"OPT47", "OPT47", nullptr},
    {"OPT47 Pro", "OPT47 Pro", nullptr},
    {"OPT47 Pro2", "OPT47 Pro2", nullptr},
    {"OPT47 Pro3", "OPT47 Pro3", nullptr},
    {"RL46 Pro", "RL46 Pro", nullptr},
    {"RL46 Pro2", "RL46 Pro2", nullptr},
    {"RL46 Pro3", "RL46 Pro3", nullptr},
    {"RL21", "RL21", nullptr},
    {"OPT48", "OPT48", nullptr},
    {"HALO61", "HALO61", nullptr},
    {"HALO63", "HALO63", nullptr},
    {"HALO80", "HALO80", nullptr},
    {"Expansion HALO", "Expansion HALO", nullptr},
    {"OPT31", "OPT31", nullptr},
    {"OPT14", "OPT14", nullptr},
    {"OPT14 Content", "OPT14 Content Camera", nullptr},
    {"OPT31+", "OPT31+", nullptr},
    {"RL23", "RL23", nullptr},
    {"TX35", "TX35", nullptr},
    {"TX35+", "TX35+", nullptr},
    {"TX38", "TX38", nullptr},
    {"TX12", "TX12", nullptr},
    {"OPT49", "OPT49", nullptr},
    {"OPT49HI", "OPT49", "OPT49"},
    {"OPTGS8", "OPTGS8", nullptr},
};

const char *const kFirmwareLogModels[] = {"OPT51", "OPT53", "HALO80"};

// Finds the word anywhere in the name, so "RL46" is also found in "RL46+" and "RL46 Pro2". Tests
// that must tell these apart put the longer word first.
bool holds(const QString &name, const char *word)
{
    return name.contains(QLatin1String(word), Qt::CaseInsensitive);
}

bool holdsAny(const QString &name, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (holds(name, w))
            return true;
    }
    return false;
}

} // namespace

QStringList displayNames(const QStringList &deviceNames)
{
    QHash<QString, int> counters;
    QStringList out;
    for (const QString &name : deviceNames) {
        const DisplayRow *row = nullptr;
        for (const DisplayRow &r : kDisplayRows) {
            if (name == QLatin1String(r.deviceName)) {
                row = &r;
                break;
            }
        }
        // An unlisted name gets no number, so two equal ones stay equal. Each input still yields
        // one entry at the same index.
        if (!row) {
            out << name;
            continue;
        }
        // The key is a device name, and a new counter starts at 0. The list OPT49, OPT49HI, OPT49
        // reads 0, 1 and 2 from one counter and comes out as "OPT49", "OPT49 (2)", "OPT49 (3)".
        int &counter = counters[QLatin1String(row->counterOf ? row->counterOf : row->deviceName)];
        const QString shown = QLatin1String(row->shown);
        out << (counter == 0 ? shown : QStringLiteral("%1 (%2)").arg(shown).arg(counter + 1));
        ++counter;
    }
    return out;
}

bool keepsFirmwareLog(const QString &modelName)
{
    for (const char *m : kFirmwareLogModels) {
        if (modelName == QLatin1String(m))
            return true;
    }
    return false;
}

bool isSpeakerphone(const QString &deviceName)
{
    return deviceName.contains(ModelTraits::speakerphoneLineName(), Qt::CaseInsensitive);
}

// The first match wins: "RL46 Pro" and "TX35 Pro" end at AudioBar through their shorter words,
// while "OPT47 Pro2" must meet the "OPT47 Pro" test before the plain "OPT47" one. Names such as
// HALO63 or TX12 match nothing and give None.
ButtonRow buttonRow(const QString &name)
{
    if (holds(name, "Zoltlink"))
        return ButtonRow::Dongle;
    if (holdsAny(name, {"RL46", "RL23", "TX35"}))
        return ButtonRow::AudioBar;
    if (holds(name, "TX38"))
        return ButtonRow::Tx38;
    if (holds(name, "OPT47 Pro"))
        return ButtonRow::Opt47Pro;
    if (holdsAny(name, {"OPT47", "OPT48"}))
        return ButtonRow::Opt47;
    if (holds(name, "RL21"))
        return ButtonRow::Rl21;
    if (holdsAny(name, {"OPT31", "OPT49", "OPTGS8"}))
        return ButtonRow::UsbCamera;
    return ButtonRow::None;
}

bool hidesUpdateButton(const QString &name)
{
    return holdsAny(name, {"OPTGS8", "Zoltlink"});
}

// Rows tested together with fw are skipped while it is false, and no later row catches those
// names, so they end at Other. "OPT47 Pro" without firmware gives Other, not Opt47; "RL46 Pro"
// gives ProBar either way.
StatusRow statusRow(const QString &name, bool fw)
{
    if (holds(name, "Zoltlink"))
        return StatusRow::Dongle;
    if (holdsAny(name, {"RL46 Pro", "HALO63"}))
        return StatusRow::ProBar;
    if (holds(name, "RL46"))
        return StatusRow::Rl46;
    if (holds(name, "OPT47 Pro") && fw)
        return StatusRow::Opt47Pro;
    if (holdsAny(name, {"OPT47", "OPT48"}) && fw)
        return StatusRow::Opt47;
    if (holds(name, "RL21") && fw)
        return StatusRow::Rl21;
    if (holdsAny(name, {"OPT31", "OPTGS8"}) && fw)
        return StatusRow::UsbCamera;
    if (holds(name, "RL23"))
        return StatusRow::Rl23;
    // Must come before the plain TX35 test, which would otherwise take "TX35 Pro" once fw is true.
    if (holdsAny(name, {"TX35 Pro", "TX38"}))
        return StatusRow::Tx35Pro;
    if (holds(name, "TX35") && fw)
        return StatusRow::Tx35;
    if (holds(name, "TX12") && fw)
        return StatusRow::Tx12;
    if (holds(name, "OPT49") && fw)
        return StatusRow::Opt49;
    return StatusRow::Other;
}

QString pairedSpeakerphoneDigits()
{
    return QStringLiteral("63");
}

// Only the microphone, speakerphone and RL23 pictures use number, and only RL23 uses usb3: number
// 2 with usb3 gives "connectionRL23Usb3Audio2.png".
QString pictureName(Picture picture, int number, bool usb3)
{
    switch (picture) {
    case Picture::DongleUnpaired: return QStringLiteral("connectionZoltlinkUnpaired.png");
    case Picture::DonglePairedHalo63: return QStringLiteral("connectionZoltlinkHalo63Paired.png");
    case Picture::ProBarMicrophones: return QStringLiteral("connectionRL46ProMic%1.png").arg(number);
    case Picture::ProBarSpeakerphones: return QStringLiteral("connectionRL46ProHalo%1.png").arg(number);
    case Picture::Rl23Audio:
        return QStringLiteral("connectionRL23%1Audio%2.png").arg(usb3 ? QStringLiteral("Usb3") : QStringLiteral("Usb2")).arg(number);
    case Picture::Tx12: return QStringLiteral("connectionTX38.png");
    case Picture::Tx12Bluetooth: return QStringLiteral("connectionTX38BT.png");
    // No extension here: the caller has to complete the name.
    case Picture::Tx35Stem: return QStringLiteral("connectionTX35");
    }
    // Reached only by a value outside the enum; the result is then a null string.
    return QString();
}

bool watchesBattery(const QString &name)
{
    return holds(name, "RL21");
}

} // namespace DiagnosticModels
