/*
 * Turns a model name into the choices of a firmware update: how the file is written, which part
 * and progress window it uses, which configuration section applies and how the dialog behaves. The
 * upload plan yields a part name, and the ISP window recognises such part names as well as its
 * defaults for anything else. Most of the rules search for words inside the name, so a short word
 * also covers the longer models that hold it and the order of tests matters. All functions are
 * stateless and read constant tables.
 */
#include "FirmwareModels.h"

#include <QStringList>

namespace FirmwareModels {

namespace {

bool holds(const QString &name, const char *part)
{
    return name.contains(QLatin1String(part), Qt::CaseInsensitive);
}

bool holdsAny(const QString &name, std::initializer_list<const char *> parts)
{
    for (const char *p : parts) {
        if (holds(name, p))
            return true;
    }
    return false;
}

// Shared by uploadPlan and showsUpdatingPage, so an entry added here changes both. A new model
// without a branch of its own in uploadPlan gets the Images road.
const std::initializer_list<const char *> kReprogramModels = {
    "OPT31", "RL23", "TX35", "TX38", "TX12", "OPT14", "OPT49", "OPT51",
    "OPT53", "OPTGS8", "OPT47 Pro", "RL46 Pro", "HALO63", "HALO80", "Expansion HALO"};

} // namespace

// Works in two stages: the models of the first inner group return early, and the rest go on to the
// flushed and image roads. "RL46" is not in the list and keeps the default IspFile plan, whereas
// "RL46 Pro2" holds "RL46 Pro" and becomes VideoPart with RLV46.
UploadPlan uploadPlan(const QString &name)
{
    UploadPlan plan;
    if (!holdsAny(name, kReprogramModels))
        return plan;
    // HALO80 is the one listed model whose file is used without unpacking; further down it also
    // keeps the file name unchanged.
    plan.extract = !holds(name, "HALO80");
    if (holdsAny(name, {"RL23", "TX35", "TX12", "RL46 Pro", "HALO63", "HALO80", "Expansion HALO"})) {
        if (holdsAny(name, {"HALO63", "HALO80", "Expansion HALO"})) {
            plan.road = UploadRoad::AudioPart;
            plan.part = QStringLiteral("HALOA63");
            plan.audioFileName = !holds(name, "HALO80");
        } else if (holds(name, "RL46 Pro")) {
            plan.road = UploadRoad::VideoPart;
            plan.part = QStringLiteral("RLV46");
        } else if (holds(name, "TX12")) {
            plan.road = UploadRoad::VideoPart;
            plan.part = QStringLiteral("RLV14");
        } else if (holdsAny(name, {"TX35+", "TX35 Pro"})) {
            plan.road = UploadRoad::VideoPart;
            plan.part = QStringLiteral("RLV35+");
        } else {
            plan.road = UploadRoad::AudioImages;
            plan.part = QStringLiteral("RLA23");
            plan.audioFileName = true;
            // RL23 is limited to 65536 for image 2, while TX35 gets 125440, the same as the plan's
            // default.
            plan.image2MaxSize = holds(name, "RL23") ? 65536 : 125440;
        }
        return plan;
    }
    if (holds(name, "OPT47 Pro")) {
        plan.road = UploadRoad::FlushedPart;
        plan.part = QStringLiteral("RLV46");
    } else if (holds(name, "OPT14")) {
        plan.road = UploadRoad::FlushedPart;
        plan.part = QStringLiteral("RLV14");
    } else if (holds(name, "TX38")) {
        plan.road = UploadRoad::FlushedPart;
        plan.part = QStringLiteral("RLV38");
    } else if (holdsAny(name, {"OPT49HI", "OPT51", "OPT53"})) {
        // OPT49HI has to be caught here, since the OPT49 test below would match it too and send it
        // down ImagesWithMcu.
        plan.road = UploadRoad::FlushedPart;
        plan.part = QStringLiteral("RLV49");
        plan.highFileName = holds(name, "OPT49HI");
    } else if (holds(name, "OPT49")) {
        plan.road = UploadRoad::ImagesWithMcu;
    } else {
        plan.road = UploadRoad::Images;
    }
    return plan;
}

// The words are those of the plan's parts: RLA23 gives the audio interface and 50 to 70, RLV35+
// gives 0 to 40. A name with none of them keeps the defaults, 0 to 100 without the audio
// interface.
IspWindow ispWindow(const QString &name)
{
    if (holds(name, "RLA"))
        return {true, 50, 70};
    if (holdsAny(name, {"RLV35", "RLV14", "RLV46"}))
        return {false, 0, 40};
    if (holdsAny(name, {"RLV49", "RLV38", "HALOA63"}))
        return {false, 0, 50};
    return {};
}

// "Pro" is looked for in any letter case, the model words only as written. It rules out RL46 and
// OPT47 variants alone; "RL46+" still counts as small.
bool hasSmallIspBlocks(const QString &name)
{
    const bool pro = name.contains(QLatin1String("Pro"), Qt::CaseInsensitive);
    return (name.contains(QLatin1String("RL46")) && !pro) || (name.contains(QLatin1String("OPT47")) && !pro)
           || name.contains(QLatin1String("OPT48")) || name.contains(QLatin1String("RL21"));
}

// Compares list entries as a whole, so "RL46+" and "OPT47 Pro" do not match.
bool dropsHidReadsOnOldFirmware(const QString &name)
{
    return QStringList{QStringLiteral("OPT47"), QStringLiteral("RL46"), QStringLiteral("OPT48"), QStringLiteral("RL21")}
        .contains(name);
}

bool readsVersionOverAudioHid(const QString &name) { return name.contains(QLatin1String("HALO")); }

bool hasShiftedImageCodes(const QString &modelName) { return modelName == QLatin1String("OPTGS8"); }

int image2ChecksumTag(const QString &name) { return holds(name, "OPT49") ? 88 : 0; }

namespace {

struct SectionRow
{
    const char *model;
    const char *code;
};

// Longer names first where one holds another (OPT31+ before OPT31).
const SectionRow kSections[] = {
    {"HALO61", "W6D2"},        {"HALO63", "W142"},    {"HALO80", "W752"},     {"Expansion HALO", "EW132"},
    {"OPT31+", "W432"},        {"OPT31", "W6E2"},     {"RL23", "W1C3"},       {"TX35+", "W442"},
    {"TX35 Pro", "W443"},      {"TX35", "W6F2"},      {"TX38", "W452"},       {"TX12", "W482"},
    {"OPT14 Content", "W492C"}, {"OPT14", "W492"},    {"OPT49", "W422"},      {"OPT51", "W423"},
    {"OPT53", "W472"},         {"OPTGS8", "M38F"},    {"OPT47 Pro2", "W463"}, {"OPT47 Pro3", "W465"},
    {"RL46 Pro2", "W133"},     {"RL46 Pro3", "W134"}, {"OPT47 Pro", "W462"},  {"RL46 Pro", "W132"},
};

} // namespace

QString firmwareFamily(bool kespaDevice)
{
    return kespaDevice ? QStringLiteral("Kespa") : QStringLiteral("RL");
}

// "RL46", "OPT47", "OPT48" and "RL21" have no row and get a default by type: 20 gives Q7M0, 10
// gives Q7N0E, any other Q7N0. "OPT49HI" takes the OPT49 row.
QString sectionCode(const QString &deviceName, int firmwareType)
{
    for (const SectionRow &row : kSections) {
        if (holds(deviceName, row.model))
            return QLatin1String(row.code);
    }
    if (firmwareType == 20)
        return QStringLiteral("Q7M0");
    if (firmwareType == 10)
        return QStringLiteral("Q7N0E");
    return QStringLiteral("Q7N0");
}

bool showsUpdatingPage(const QString &deviceName) { return holdsAny(deviceName, kReprogramModels); }
bool hasExpansionUnits(const QString &deviceName) { return holdsAny(deviceName, {"HALO63", "RL46 Pro"}); }
bool showsUpdatingDots(const QString &deviceName)
{
    return showsUpdatingPage(deviceName) && !holdsAny(deviceName, {"OPT51", "OPT53", "HALO80"});
}
bool isSpeakerphone(const QString &deviceName) { return holds(deviceName, "HALO"); }
bool hasHalo61Rules(const QString &deviceName) { return holds(deviceName, "HALO61"); }
bool isExpansionHalo(const QString &deviceName) { return holds(deviceName, "Expansion HALO"); }
bool takesArchiveFiles(const QString &deviceName) { return holds(deviceName, "OPTGS8"); }

namespace {
// Indexed by the DialogSet value, so the rows must keep the enum's order and number.
const std::initializer_list<const char *> kDialogSets[] = {
    {"OPT47", "RL46", "TX38"},
    {"OPT31", "OPTGS8"},
    {"OPT49"},
    {"OPT49HI"},
    {"RL23", "TX35", "TX38", "TX12", "OPT14", "OPT49HI", "OPT51", "OPT53", "OPT47 Pro", "RL46 Pro", "HALO63", "HALO80", "Expansion HALO"},
    {"OPT49HI", "OPT51", "OPT53", "TX38", "HALO63", "HALO80", "Expansion HALO"},
    {"RL23", "TX"},
    {"TX35", "TX12"},
    {"OPT47 Pro", "OPT14"},
    {"RL46 Pro"},
    {"TX35+", "TX35 Pro", "TX12"},
    {"RL46 Pro", "HALO63", "HALO80", "Expansion HALO"},
    {"HALO61", "HALO63", "Expansion HALO"},
    {"HALO80"},
    {"RL46 Pro", "OPT47 Pro", "OPT51", "OPT53", "TX12", "TX35 Pro", "TX38", "OPT14"},
    {"RL23", "TX35", "OPT49HI"},
};
} // namespace

// The set is not range-checked; it must be one of the enum's values. Words match inside names, so
// S2 also accepts OPT49HI.
bool inDialogSet(const QString &deviceName, DialogSet set)
{
    return holdsAny(deviceName, kDialogSets[int(set)]);
}

QString manualWarningModel(const QString &model)
{
    return holds(model, "OPT49HI") ? QStringLiteral("OPT49") : model;
}

} // namespace FirmwareModels
