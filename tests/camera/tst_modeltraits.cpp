/*
 * Compares the answers of the model lookups and rules (product ids, unit numbers, capabilities,
 * combo texts, HID and hub behaviour) with expected values written out in tables. In the
 * table-driven tests, Qt Test first runs the _data function, which adds one data row per table
 * entry holding a pointer to it, and then runs the test function of the same name once per data
 * row. Such a test turns the entry's name into a QString, asks the rules and compares the answers
 * one at a time. The remaining tests loop over short lists or walk the ModelTraits table itself.
 * No test relies on state left by another.
 */
#include "TestMain.h"

#include "CameraCapabilities.h"
#include "CameraModelRules.h"
#include "CameraModels.h"
#include "DeviceComboNames.h"
#include "ExtensionUnitMap.h"
#include "MacHidDevice.h"
#include "ModelTraits.h"

// The model rules used to be substring tests spread over the program; they
// now answer from one table. The rows below were taken from the answers of
// the old code, run once per name (the table's names, the combo's names, a
// type-1 name, names of models newer than the table, capture and HID
// product texts), so these tests show the table keeps every answer. Rows
// marked "decided" differ from the old code on purpose.
namespace {

// Expected answers for one name. Runs of answers are kept as comma-joined text, so one comparison
// covers a whole range of arguments and a failure shows the full run. The rows are filled by
// position: a new field needs a value at the same place in each row, because a value left off at
// the end becomes zero or null without an error.
struct RuleRow
{
    // Passed to the rules exactly as written, case and prefix included. "RL46 Pro3" and "Zolt RL46
    // Pro3" are separate cases with different answers: the first expects preset pictures, the
    // second doesn't.
    const char *name;
    // Zero means that the name alone leads to no product id. RL46+ expects 0 here although
    // kProductRows pairs it with 0x0101, since that id leads back to RL46.
    quint16 productId;
    // Not a matter of the TX prefix alone: TX33 expects true, while TX38 and TX38E expect false.
    bool audioHid;
    // Models either pass the index through or map it. For TX35, "11,10,0,255" means that index 0
    // is sent as 11, 1 as 10, 2 as 0, and 3, which has no position of its own, as 255.
    const char *homeTo;      // index 0..3
    // The way back from homeTo. For TX35, "2,1,0,0" turns stored 0 into index 2, 10 into 1 and 11
    // into 0, so indexes 0 to 2 survive a round trip. The last probe, 5, is no stored position and
    // falls back to index 0.
    const char *homeFrom;    // stored 0, 10, 11, 5
    // OPT49 is the one row that maps these: 0 goes out as 10, 1 as 9, and 2 as 255. The
    // near-identical name OPT49HI passes the values through, so the rule must not match on the
    // shared start of the names.
    const char *sleepTo;     // value 0..2
    // The way back from sleepTo. OPT49 reads 9 as 1 and 10 as 0, which undoes its mapping, and
    // reads the unmapped 0 as 0. The other rows return the stored value unchanged.
    const char *sleepFrom;   // stored 9, 10, 0
    // Depends on the model for device type 0: RL46 expects 0x5A, RL46 Pro expects 0x5B, and names
    // the table doesn't know, such as Webcam, expect 0x5B too.
    int resetCode;           // device type 0
    // 0x5A in each row: for device type 1 the model name must make no difference, even where type
    // 0 expects 0x5B.
    int resetCodeType1;
    // Needs the exact model here: TX38 expects true, but the longer TX38E expects false, although
    // both share the home position mapping.
    bool presetPictures;
    // True for OPT51 and OPT53 only, the same two that HubRow::stopsWideStream marks; both answers
    // have to move together.
    bool wideView;
    // In milliseconds. OPT31 and OPT31+ are asked every 8000, the other names every 2000.
    int videoUsedPollMs;
    // Only HALO80 expects true; the other speakerphones don't.
    bool talkerCoordinates;
    // Shifts the unit numbers in the two lists below. The five rows with base 0 are OPT31, RL23,
    // TX35, OPT49 and OPT31+.
    int unitBase;
    // Kinds 1 to 9 follow the base: kind 1 is unit 5 with base 1 and unit 4 with base 0, kind 9 is
    // 12 or 11. Kinds 0, 10 and 11 stay at unit 8 with either base.
    const char *readUnits;   // kinds 0..11
    // Equal to the read list except at both ends: kinds 0 and 11 give -1, so they have a unit to
    // read from but none to write to. Kind 10 can be written, to unit 8.
    const char *writeUnits;  // kinds 0..11
};

// The names after Zoltlink cover aliases, longer spellings and names without a table row. A name
// that merely holds a known model can still take over some of its answers: "zolt opt47 pro2"
// expects the home mapping of OPT47 Pro2 but product id 0. OPT99, in contrast, expects the same
// answers as Webcam.
const RuleRow kRuleRows[] = {
    {"RL46", 0x0101, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT47", 0x0102, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"RL21", 0x0103, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT48", 0x0104, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT31", 0x0105, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 8000, false, 0, "8,4,5,6,7,8,6,6,8,11,8,8", "-1,4,5,6,7,8,6,6,8,11,8,-1"},
    {"RL23", 0x0106, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 0, "8,4,5,6,7,8,6,6,8,11,8,8", "-1,4,5,6,7,8,6,6,8,11,8,-1"},
    {"TX35", 0x0107, true, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 0, "8,4,5,6,7,8,6,6,8,11,8,8", "-1,4,5,6,7,8,6,6,8,11,8,-1"},
    {"OPT49", 0x0108, false, "11,10,0,255", "2,1,0,0", "10,9,255", "1,0,0", 0x5A, 0x5A, false, false, 2000, false, 0, "8,4,5,6,7,8,6,6,8,11,8,8", "-1,4,5,6,7,8,6,6,8,11,8,-1"},
    {"OPT31+", 0x0109, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 8000, false, 0, "8,4,5,6,7,8,6,6,8,11,8,8", "-1,4,5,6,7,8,6,6,8,11,8,-1"},
    {"TX35+", 0x010a, true, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT49HI", 0x010b, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT47 Pro", 0x010c, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"RL46 Pro", 0x010d, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"TX38", 0x010e, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, true, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"TX12", 0x010f, true, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT14", 0x0110, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT47 Pro2", 0x0111, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"RL46 Pro2", 0x0112, true, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT14 Content Camera", 0x0113, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT51", 0x0114, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, true, true, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT53", 0x0115, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, true, true, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"TX35 Pro", 0x0116, true, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, true, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT47 Pro3", 0x0117, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, true, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"RL46 Pro3", 0x0118, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, true, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"HALO63", 0x0201, true, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"Expansion HALO", 0x0202, true, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"HALO61", 0x0203, true, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"HALO80", 0x0204, true, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, true, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"Zoltlink", 0x0205, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"RL46+", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT14 Content", 0x0113, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"}, // decided: alias of OPT14 Content Camera
    {"TX38E", 0x0000, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPTGS8", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"VX1", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"Webcam", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"TX33", 0x0000, true, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"RL99", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT99", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"HALOA63", 0x0000, true, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"OPT14CT", 0x0000, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5A, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"zolt opt47 pro2", 0x0000, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"Zolt RL46 Pro3", 0x0000, false, "11,10,0,255", "2,1,0,0", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
    {"Zolt K27", 0x0000, false, "0,1,2,3", "0,10,11,5", "0,1,2", "9,10,0", 0x5B, 0x5A, false, false, 2000, false, 1, "8,5,6,7,8,9,7,7,9,12,8,8", "-1,5,6,7,8,9,7,7,9,12,8,-1"},
};

// Expected support levels for one name, plus its combo text. The levels are plain numbers compared
// for equality, so a rule that returns a higher level than before fails just like one that returns
// a lower level.
struct CapabilityRow
{
    const char *name;
    // The second value is asked with device type 1 and is 3 in each row, whatever the model. With
    // type 0 it varies: 0 for HALO63, 2 for HALO80, 1 for RL46.
    int video, videoType1;
    // The probe changes the answer only for OPT31 and OPT31+, where 2 becomes the probe's 3. A
    // model with a settled answer must ignore the probe: RL46 stays at 1 and OPT47 at 0.
    int audio, audioProbed; // without a probe, with a probe answering 3
    // Type 1 lifts a 0 to 1 and leaves 1 and 2 alone: RL46 goes from 0 to 1, HALO63 stays at 1,
    // HALO80 stays at 2.
    int network, networkType1;
    // presetLevel is 0 for RL21, HALO63 and HALO61 and 1 elsewhere, also for names without a table
    // row.
    int ai, presetLevel;
    // Type 1 expects 0 in each row, even where the model's own answer is 1.
    int diag, diagType1;
    // Finer than ai: OPT14 has ai 1 with level 0, OPT14 Content Camera has ai 1 with level 1, and
    // OPT47 Pro2 reaches 3. No row has a level above 0 while ai is 0.
    int aiLevel;
    // Empty when the name gets no combo entry. The text can differ from the name: OPT49HI is shown
    // as OPT49, and OPT14 Content as OPT14 Content Camera.
    const char *comboText;
};

// Names without a table row still differ by family, which a single default would lose: RL99 and
// TX33 expect audio 1 where Webcam expects 0, OPT99 expects diag 0 where Webcam expects 1, and
// HALOA63 expects video 0 where Webcam expects 1.
const CapabilityRow kCapabilityRows[] = {
    {"RL46", 1, 3, 1, 1, 0, 1, 0, 1, 1, 0, 0, "RL46"},
    {"OPT47", 1, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, "OPT47"},
    {"RL21", 1, 3, 1, 1, 0, 1, 0, 0, 1, 0, 0, "RL21"},
    {"OPT48", 1, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, "OPT48"},
    {"OPT31", 1, 3, 2, 3, 0, 1, 0, 1, 0, 0, 0, "OPT31"},
    {"RL23", 1, 3, 1, 1, 0, 1, 0, 1, 1, 0, 0, "RL23"},
    {"TX35", 1, 3, 1, 1, 0, 1, 0, 1, 1, 0, 0, "TX35"},
    {"OPT49", 1, 3, 0, 0, 0, 1, 1, 1, 0, 0, 0, "OPT49"},
    {"OPT31+", 1, 3, 2, 3, 0, 1, 0, 1, 0, 0, 0, "OPT31+"},
    {"TX35+", 1, 3, 1, 1, 0, 1, 1, 1, 1, 0, 0, "TX35+"},
    {"OPT49HI", 1, 3, 0, 0, 0, 1, 1, 1, 0, 0, 0, "OPT49"},
    {"OPT47 Pro", 1, 3, 0, 0, 2, 2, 1, 1, 0, 0, 0, "OPT47 Pro"},
    {"RL46 Pro", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 0, "RL46 Pro"},
    {"TX38", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 2, "TX38"},
    {"TX12", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 0, "TX12"},
    {"OPT14", 1, 3, 3, 3, 0, 1, 1, 1, 0, 0, 0, "OPT14"},
    {"OPT47 Pro2", 1, 3, 0, 0, 2, 2, 1, 1, 0, 0, 3, "OPT47 Pro2"},
    {"RL46 Pro2", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 3, "RL46 Pro2"},
    {"OPT14 Content Camera", 1, 3, 3, 3, 0, 1, 1, 1, 0, 0, 1, "OPT14 Content Camera"}, // decided: gets its combo entry
    {"OPT51", 1, 3, 0, 0, 2, 2, 1, 1, 0, 0, 2, "OPT51"},
    {"OPT53", 1, 3, 3, 3, 2, 2, 1, 1, 0, 0, 2, "OPT53"},
    {"TX35 Pro", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 2, "TX35 Pro"},
    {"OPT47 Pro3", 1, 3, 0, 0, 2, 2, 1, 1, 0, 0, 2, "OPT47 Pro3"},
    {"RL46 Pro3", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 2, "RL46 Pro3"},
    {"HALO63", 0, 3, 1, 1, 1, 1, 0, 0, 1, 0, 0, "HALO63"},
    {"Expansion HALO", 0, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, "Expansion HALO"},
    {"HALO61", 0, 3, 0, 0, 0, 1, 0, 0, 1, 0, 0, "HALO61"},
    {"HALO80", 2, 3, 1, 1, 2, 2, 0, 1, 0, 0, 0, "HALO80"},
    {"Zoltlink", 1, 3, 0, 0, 0, 1, 0, 1, 1, 0, 0, "Zoltlink"},
    {"RL46+", 1, 3, 1, 1, 0, 1, 0, 1, 1, 0, 0, "RL46+"},
    {"OPT14 Content", 1, 3, 3, 3, 0, 1, 1, 1, 0, 0, 1, "OPT14 Content Camera"},
    {"TX38E", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 2, "TX38E"},
    {"OPTGS8", 1, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, "OPTGS8"},
    {"VX1", 1, 3, 0, 0, 0, 1, 0, 1, 1, 0, 0, ""},
    {"Webcam", 1, 3, 0, 0, 0, 1, 0, 1, 1, 0, 0, ""},
    {"", 1, 3, 0, 0, 0, 1, 0, 1, 1, 0, 0, ""},
    {"TX33", 1, 3, 1, 1, 0, 1, 0, 1, 1, 0, 0, ""},
    {"RL99", 1, 3, 1, 1, 0, 1, 0, 1, 1, 0, 0, ""},
    {"OPT99", 1, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, ""},
    {"HALOA63", 0, 3, 0, 0, 0, 1, 0, 1, 1, 0, 0, ""},
    {"OPT14CT", 1, 3, 3, 3, 0, 1, 1, 1, 0, 0, 0, ""},
    {"zolt opt47 pro2", 1, 3, 0, 0, 2, 2, 1, 1, 0, 0, 3, ""},
    {"Zolt RL46 Pro3", 1, 3, 1, 1, 2, 2, 1, 1, 1, 0, 2, ""},
    {"Zolt K27", 1, 3, 0, 0, 0, 1, 0, 1, 1, 0, 0, ""},
};

// The rules that sat in the hub and the agent.
struct HubRow
{
    // Used in two ways: most columns are asked of this name directly, cameraSelect of the combo
    // text that belongs to it.
    const char *name;
    // The text starts with a comma and holds three shares that add up to 100, as in ",10,90,0".
    // OPT49 and OPT49HI differ here although the combo shows them alike, and so do OPT51 and
    // OPT53.
    const char *updateProportion; // empty: the default split
    // An index into the sources array in hubRulesAsBefore, not the value of the enum itself. It
    // has to stay within 0 to 2.
    int ipSource;                 // 0 speakerphone page, 1 camera call, 2 option text
    // True for RL46, OPT47, OPT48 and RL46+. The later Pro models expect false, so a test for the
    // text "RL46" or "OPT47" inside a name would give wrong answers.
    bool cameraSelect;            // asked of the combo text
    bool stopsWideStream;         // when such a device goes
    // Compared with the kind of the row, so it must be false for speakerphones as well as for
    // cameras.
    bool linkDongle;
    // Marks the names for which comboVariant may answer OPT49HI. It is true for both members,
    // since either one combined with an OPT49HI unique id has to end up as OPT49HI.
    bool opt49Family;             // told apart from OPT49HI by the unique id
    // The name in upper case, without spaces and with "+" written as PLUS: "OPT31+" gives
    // OPT31PLUS. OPT14 Content Camera breaks the pattern with OPT14CT, and OPT14 Content shares
    // that key, so a key does not lead back to a single name.
    const char *modelKey;
};

// Zolt K27 expects the answers of an unknown name here, with the plain key ZOLTK27. Its tie to
// HALO80 holds only in the places tested by hidDeviceNames, speakerphoneAudioDevice and
// lookupsFindEachRow.
const HubRow kHubRows[] = {
    {"RL46", "", 2, true, false, false, false, "RL46"},
    {"OPT47", "", 1, true, false, false, false, "OPT47"},
    {"RL21", "", 2, false, false, false, false, "RL21"},
    {"OPT48", "", 1, true, false, false, false, "OPT48"},
    {"OPT31", ",10,90,0", 1, false, false, false, false, "OPT31"},
    {"RL23", "", 2, false, false, false, false, "RL23"},
    {"TX35", "", 2, false, false, false, false, "TX35"},
    {"OPT49", ",10,90,0", 1, false, false, false, true, "OPT49"},
    {"OPT31+", ",10,90,0", 1, false, false, false, false, "OPT31PLUS"},
    {"TX35+", ",30,30,40", 2, false, false, false, false, "TX35PLUS"},
    {"OPT49HI", ",30,30,40", 1, false, false, false, true, "OPT49HI"},
    {"OPT47 Pro", "", 2, false, false, false, false, "OPT47PRO"},
    {"RL46 Pro", "", 2, false, false, false, false, "RL46PRO"},
    {"TX38", "", 2, false, false, false, false, "TX38"},
    {"TX12", "", 2, false, false, false, false, "TX12"},
    {"OPT14", "", 1, false, false, false, false, "OPT14"},
    {"OPT47 Pro2", "", 2, false, false, false, false, "OPT47PRO2"},
    {"RL46 Pro2", "", 2, false, false, false, false, "RL46PRO2"},
    {"OPT14 Content Camera", "", 1, false, false, false, false, "OPT14CT"},
    {"OPT51", ",30,30,40", 1, false, true, false, false, "OPT51"},
    {"OPT53", "", 1, false, true, false, false, "OPT53"},
    {"TX35 Pro", "", 2, false, false, false, false, "TX35PRO"},
    {"OPT47 Pro3", "", 2, false, false, false, false, "OPT47PRO3"},
    {"RL46 Pro3", "", 2, false, false, false, false, "RL46PRO3"},
    {"HALO63", "", 0, false, false, false, false, "HALO63"},
    {"Expansion HALO", "", 0, false, false, false, false, "EXPANSIONHALO"},
    {"HALO61", "", 0, false, false, false, false, "HALO61"},
    {"HALO80", "", 0, false, false, false, false, "HALO80"},
    {"Zoltlink", "", 2, false, false, true, false, "ZOLTLINK"},
    {"RL46+", "", 2, true, false, false, false, "RL46PLUS"},
    {"OPT14 Content", "", 1, false, false, false, false, "OPT14CT"}, // decided: alias of OPT14 Content Camera
    {"TX38E", "", 2, false, false, false, false, "TX38E"},
    {"OPTGS8", "", 1, false, false, false, false, "OPTGS8"},
    {"VX1", "", 2, false, false, false, false, "VX1"},
    {"Webcam", "", 2, false, false, false, false, "WEBCAM"},
    {"", "", 2, false, false, false, false, ""},
    {"TX33", "", 2, false, false, false, false, "TX33"},
    {"RL99", "", 2, false, false, false, false, "RL99"},
    {"OPT99", "", 1, false, false, false, false, "OPT99"},
    {"HALOA63", "", 0, false, false, false, false, "HALOA63"},
    {"OPT14CT", "", 1, false, false, false, false, "OPT14CT"},
    {"zolt opt47 pro2", "", 2, false, false, false, false, "ZOLTOPT47PRO2"},
    {"Zolt RL46 Pro3", "", 2, false, false, false, false, "ZOLTRL46PRO3"},
    {"Zolt K27", "", 2, false, false, false, false, "ZOLTK27"},
};

// The rules on HID product texts (device side).
struct HidRow
{
    // Tried with and without the "Zolt " prefix, because the product text of a HID device may hold
    // the maker's name. Names that already start with it get it a second time, which must not
    // upset the match.
    const char *product;
    // True for OPT53 alone, with or without the prefix.
    bool playThrough;
    // Goes by family, so TX33, RL99 and OPT99 count as cameras without a table row. Zoltlink, VX1
    // and Webcam do not.
    bool camera;
    // Depends on how the text begins: "HALO63" qualifies, but "Zolt HALO63" and "Expansion HALO"
    // don't, although they belong to the family.
    bool speakerphoneReady; // a speakerphone whose removal needs no ready call
    // Wider than speakerphoneReady: the family name may stand anywhere in the text, so the
    // prefixed forms and "Expansion HALO" count too.
    bool speakerphoneFamily;
};

// "Zolt K27" expects false throughout, so forName must not treat this text as HALO80, whereas
// byAnyName has to (see lookupsFindEachRow). Merging the two lookups would break one of these
// tests.
const HidRow kHidRows[] = {
    {"RL46", false, true, false, false},
    {"Zolt RL46", false, true, false, false},
    {"OPT47", false, true, false, false},
    {"Zolt OPT47", false, true, false, false},
    {"RL21", false, true, false, false},
    {"Zolt RL21", false, true, false, false},
    {"OPT48", false, true, false, false},
    {"Zolt OPT48", false, true, false, false},
    {"OPT31", false, true, false, false},
    {"Zolt OPT31", false, true, false, false},
    {"RL23", false, true, false, false},
    {"Zolt RL23", false, true, false, false},
    {"TX35", false, true, false, false},
    {"Zolt TX35", false, true, false, false},
    {"OPT49", false, true, false, false},
    {"Zolt OPT49", false, true, false, false},
    {"OPT31+", false, true, false, false},
    {"Zolt OPT31+", false, true, false, false},
    {"TX35+", false, true, false, false},
    {"Zolt TX35+", false, true, false, false},
    {"OPT49HI", false, true, false, false},
    {"Zolt OPT49HI", false, true, false, false},
    {"OPT47 Pro", false, true, false, false},
    {"Zolt OPT47 Pro", false, true, false, false},
    {"RL46 Pro", false, true, false, false},
    {"Zolt RL46 Pro", false, true, false, false},
    {"TX38", false, true, false, false},
    {"Zolt TX38", false, true, false, false},
    {"TX12", false, true, false, false},
    {"Zolt TX12", false, true, false, false},
    {"OPT14", false, true, false, false},
    {"Zolt OPT14", false, true, false, false},
    {"OPT47 Pro2", false, true, false, false},
    {"Zolt OPT47 Pro2", false, true, false, false},
    {"RL46 Pro2", false, true, false, false},
    {"Zolt RL46 Pro2", false, true, false, false},
    {"OPT14 Content Camera", false, true, false, false},
    {"Zolt OPT14 Content Camera", false, true, false, false},
    {"OPT51", false, true, false, false},
    {"Zolt OPT51", false, true, false, false},
    {"OPT53", true, true, false, false},
    {"Zolt OPT53", true, true, false, false},
    {"TX35 Pro", false, true, false, false},
    {"Zolt TX35 Pro", false, true, false, false},
    {"OPT47 Pro3", false, true, false, false},
    {"Zolt OPT47 Pro3", false, true, false, false},
    {"RL46 Pro3", false, true, false, false},
    {"Zolt RL46 Pro3", false, true, false, false},
    {"HALO63", false, false, true, true},
    {"Zolt HALO63", false, false, false, true},
    {"Expansion HALO", false, false, false, true},
    {"Zolt Expansion HALO", false, false, false, true},
    {"HALO61", false, false, true, true},
    {"Zolt HALO61", false, false, false, true},
    {"HALO80", false, false, true, true},
    {"Zolt HALO80", false, false, false, true},
    {"Zoltlink", false, false, false, false},
    {"Zolt Zoltlink", false, false, false, false},
    {"RL46+", false, true, false, false},
    {"Zolt RL46+", false, true, false, false},
    {"OPT14 Content", false, true, false, false},
    {"Zolt OPT14 Content", false, true, false, false},
    {"TX38E", false, true, false, false},
    {"Zolt TX38E", false, true, false, false},
    {"OPTGS8", false, true, false, false},
    {"Zolt OPTGS8", false, true, false, false},
    {"VX1", false, false, false, false},
    {"Zolt VX1", false, false, false, false},
    {"Webcam", false, false, false, false},
    {"Zolt Webcam", false, false, false, false},
    {"", false, false, false, false},
    {"TX33", false, true, false, false},
    {"Zolt TX33", false, true, false, false},
    {"RL99", false, true, false, false},
    {"Zolt RL99", false, true, false, false},
    {"OPT99", false, true, false, false},
    {"Zolt OPT99", false, true, false, false},
    {"HALOA63", false, false, true, true},
    {"Zolt HALOA63", false, false, false, true},
    {"OPT14CT", false, true, false, false},
    {"Zolt OPT14CT", false, true, false, false},
    {"zolt opt47 pro2", false, true, false, false},
    {"Zolt zolt opt47 pro2", false, true, false, false},
    {"Zolt RL46 Pro3", false, true, false, false},
    {"Zolt Zolt RL46 Pro3", false, true, false, false},
    {"Zolt K27", false, false, false, false},
    {"Zolt Zolt K27", false, false, false, false},
};

// The back end's rules on a record's model name (HID reads, UVC requests,
// microphone test, release). Old rules were substring tests on the name.
struct BackEndRow
{
    // Includes the bare family texts HALO, TX, RL and OPT, which show what a name gets from its
    // family alone. Only HALO gets anything: speakerphone and audioClassHid.
    const char *name;
    bool speakerphone;
    bool linkDongle;
    // Matches inside longer names: OPT14CT follows OPT14 and "Zolt RL46 Pro3" follows RL46 Pro3.
    // RL46 Pro2 is near to the latter but expects false.
    bool pacedHidReplies;
    // Narrower than pacedHidReplies: each row that is true here is true there, but OPT14, OPT51
    // and OPT53 are paced without the long wait.
    bool longHidStatusWait;
    // Limited to HALO63 and Expansion HALO; the rest of the speakerphones expect the status to be
    // used.
    bool skipsTag13Status;
    bool audioClassHid;
    // Set only in rows that also have audioClassHid. It is independent of RuleRow::audioHid: RL46
    // Pro is true here and false there, TX35 the other way round, so neither can stand in for the
    // other.
    bool audioClassOnAudioHid;
    // RL46+ only. RL46 expects false, so the plus sign has to count in the match.
    bool extensionOverHidOnlySelector3;
    // TX35 Pro only, the one model in kRuleRows that both sends preset pictures and uses the audio
    // HID; this answer makes the pictures an exception to that route.
    bool presetPicturesOnVideoHid;
};

// The same name can meet different matching rules here and in kRuleRows: "Zolt RL46 Pro3" gets the
// paced replies and the long wait of RL46 Pro3 in this table, but not its preset pictures in the
// other.
const BackEndRow kBackEndRows[] = {
    {"RL46", false, false, false, false, false, false, false, false, false},
    {"OPT47", false, false, false, false, false, false, false, false, false},
    {"RL21", false, false, false, false, false, false, false, false, false},
    {"OPT48", false, false, false, false, false, false, false, false, false},
    {"OPT31", false, false, false, false, false, false, false, false, false},
    {"RL23", false, false, false, false, false, true, false, false, false},
    {"TX35", false, false, false, false, false, true, false, false, false},
    {"OPT49", false, false, false, false, false, false, false, false, false},
    {"OPT31+", false, false, false, false, false, false, false, false, false},
    {"TX35+", false, false, false, false, false, true, true, false, false},
    {"OPT49HI", false, false, false, false, false, false, false, false, false},
    {"OPT47 Pro", false, false, false, false, false, false, false, false, false},
    {"RL46 Pro", false, false, false, false, false, true, true, false, false},
    {"TX38", false, false, false, false, false, true, false, false, false},
    {"TX12", false, false, false, false, false, true, true, false, false},
    {"OPT14", false, false, true, false, false, false, false, false, false},
    {"OPT47 Pro2", false, false, false, false, false, false, false, false, false},
    {"RL46 Pro2", false, false, false, false, false, true, true, false, false},
    {"OPT14 Content Camera", false, false, true, false, false, false, false, false, false},
    {"OPT51", false, false, true, false, false, false, false, false, false},
    {"OPT53", false, false, true, false, false, false, false, false, false},
    {"TX35 Pro", false, false, true, true, false, true, true, false, true},
    {"OPT47 Pro3", false, false, true, true, false, false, false, false, false},
    {"RL46 Pro3", false, false, true, true, false, true, true, false, false},
    {"HALO63", true, false, false, false, true, true, false, false, false},
    {"Expansion HALO", true, false, false, false, true, true, false, false, false},
    {"HALO61", true, false, false, false, false, true, false, false, false},
    {"HALO80", true, false, true, true, false, true, false, false, false},
    {"Zoltlink", false, true, false, false, false, false, false, false, false},
    {"RL46+", false, false, false, false, false, false, false, true, false},
    {"OPT14 Content", false, false, true, false, false, false, false, false, false},
    {"TX38E", false, false, false, false, false, true, false, false, false},
    {"OPTGS8", false, false, false, false, false, false, false, false, false},
    {"HALO", true, false, false, false, false, true, false, false, false},
    {"TX", false, false, false, false, false, false, false, false, false},
    {"RL", false, false, false, false, false, false, false, false, false},
    {"OPT", false, false, false, false, false, false, false, false, false},
    {"VX1", false, false, false, false, false, false, false, false, false},
    {"Webcam", false, false, false, false, false, false, false, false, false},
    {"", false, false, false, false, false, false, false, false, false},
    {"TX33", false, false, false, false, false, false, false, false, false},
    {"RL99", false, false, false, false, false, false, false, false, false},
    {"OPT99", false, false, false, false, false, false, false, false, false},
    {"HALOA63", true, false, false, false, false, true, false, false, false},
    {"OPT14CT", false, false, true, false, false, false, false, false, false},
    {"zolt opt47 pro2", false, false, false, false, false, false, false, false, false},
    {"Zolt RL46 Pro3", false, false, true, true, false, true, true, false, false},
    {"Zolt K27", false, false, false, false, false, false, false, false, false},
};

// The back end's rules on a HID device's product text, ignoring case.
struct HidNameRow
{
    const char *product;
    // The family name counts in any position and any case, so "zolt halo63" and "Zolt HALO" are
    // both true. This is looser than HidRow::speakerphoneReady, which looks at the start of the
    // text.
    bool speakerphone;
    // Needs the whole word. The bare maker prefix "Zolt " is the start of Zoltlink but must not
    // match, while "zolt zoltlink" does.
    bool linkDongle;
};

// The mixed-case entries at the end carry the case-insensitive part of the check; the last one is
// a maker's text that names no known model and must stay false in both columns.
const HidNameRow kHidNameRows[] = {
    {"RL46", false, false},
    {"Zolt RL46", false, false},
    {"OPT47", false, false},
    {"Zolt OPT47", false, false},
    {"RL21", false, false},
    {"Zolt RL21", false, false},
    {"OPT48", false, false},
    {"Zolt OPT48", false, false},
    {"OPT31", false, false},
    {"Zolt OPT31", false, false},
    {"RL23", false, false},
    {"Zolt RL23", false, false},
    {"TX35", false, false},
    {"Zolt TX35", false, false},
    {"OPT49", false, false},
    {"Zolt OPT49", false, false},
    {"OPT31+", false, false},
    {"Zolt OPT31+", false, false},
    {"TX35+", false, false},
    {"Zolt TX35+", false, false},
    {"OPT49HI", false, false},
    {"Zolt OPT49HI", false, false},
    {"OPT47 Pro", false, false},
    {"Zolt OPT47 Pro", false, false},
    {"RL46 Pro", false, false},
    {"Zolt RL46 Pro", false, false},
    {"TX38", false, false},
    {"Zolt TX38", false, false},
    {"TX12", false, false},
    {"Zolt TX12", false, false},
    {"OPT14", false, false},
    {"Zolt OPT14", false, false},
    {"OPT47 Pro2", false, false},
    {"Zolt OPT47 Pro2", false, false},
    {"RL46 Pro2", false, false},
    {"Zolt RL46 Pro2", false, false},
    {"OPT14 Content Camera", false, false},
    {"Zolt OPT14 Content Camera", false, false},
    {"OPT51", false, false},
    {"Zolt OPT51", false, false},
    {"OPT53", false, false},
    {"Zolt OPT53", false, false},
    {"TX35 Pro", false, false},
    {"Zolt TX35 Pro", false, false},
    {"OPT47 Pro3", false, false},
    {"Zolt OPT47 Pro3", false, false},
    {"RL46 Pro3", false, false},
    {"Zolt RL46 Pro3", false, false},
    {"HALO63", true, false},
    {"Zolt HALO63", true, false},
    {"Expansion HALO", true, false},
    {"Zolt Expansion HALO", true, false},
    {"HALO61", true, false},
    {"Zolt HALO61", true, false},
    {"HALO80", true, false},
    {"Zolt HALO80", true, false},
    {"Zoltlink", false, true},
    {"Zolt Zoltlink", false, true},
    {"RL46+", false, false},
    {"Zolt RL46+", false, false},
    {"OPT14 Content", false, false},
    {"Zolt OPT14 Content", false, false},
    {"TX38E", false, false},
    {"Zolt TX38E", false, false},
    {"OPTGS8", false, false},
    {"Zolt OPTGS8", false, false},
    {"HALO", true, false},
    {"Zolt HALO", true, false},
    {"TX", false, false},
    {"Zolt TX", false, false},
    {"RL", false, false},
    {"Zolt RL", false, false},
    {"OPT", false, false},
    {"Zolt OPT", false, false},
    {"VX1", false, false},
    {"Zolt VX1", false, false},
    {"Webcam", false, false},
    {"Zolt Webcam", false, false},
    {"", false, false},
    {"Zolt ", false, false},
    {"TX33", false, false},
    {"Zolt TX33", false, false},
    {"RL99", false, false},
    {"Zolt RL99", false, false},
    {"OPT99", false, false},
    {"Zolt OPT99", false, false},
    {"HALOA63", true, false},
    {"Zolt HALOA63", true, false},
    {"OPT14CT", false, false},
    {"Zolt OPT14CT", false, false},
    {"zolt opt47 pro2", false, false},
    {"Zolt zolt opt47 pro2", false, false},
    {"Zolt Zolt RL46 Pro3", false, false},
    {"Zolt K27", false, false},
    {"Zolt Zolt K27", false, false},
    {"zolt halo63", true, false},
    {"ZOLT HALO61", true, false},
    {"zolt zoltlink", false, true},
    {"Zolt USB VZir", false, false},
};

// Expected results for a product id together with a capture name. Both are needed, since one id
// can stand for two models: 0x0101 gives RL46 with "Zolt RL46" and RL46+ with "Zolt RL46+".
struct ProductRow
{
    quint16 productId;
    const char *captureName;
    // Empty when the pair gives no camera model, as for the speakerphones and the link dongle;
    // hidOnlyModelName and linkDongleModelName supply those names instead.
    const char *modelName;
    // Goes by a range of ids: 0x0801 and 0x08ff are inside, while 0x07ff and 0x0900, the ids just
    // outside the 0x08 block, are not.
    bool type1;
    // True for 0x0117 and 0x0118, the two models whose names end in Pro3.
    bool pro3;
};

// Type-1 products need no table row: their model name is built from the capture name by dropping
// the maker's prefix and the space, so "Zolt VX 9" becomes "VX9". The "Zolt X" entries show that
// an unlisted id outside that range yields an empty name instead.
const ProductRow kProductRows[] = {
    {0x0101, "Zolt RL46", "RL46", false, false},
    {0x0102, "Zolt OPT47", "OPT47", false, false},
    {0x0103, "Zolt RL21", "RL21", false, false},
    {0x0104, "Zolt OPT48", "OPT48", false, false},
    {0x0105, "Zolt OPT31", "OPT31", false, false},
    {0x0106, "Zolt RL23", "RL23", false, false},
    {0x0107, "Zolt TX35", "TX35", false, false},
    {0x0108, "Zolt OPT49", "OPT49", false, false},
    {0x0109, "Zolt OPT31+", "OPT31+", false, false},
    {0x010a, "Zolt TX35+", "TX35+", false, false},
    {0x010b, "Zolt OPT49HI", "OPT49HI", false, false},
    {0x010c, "Zolt OPT47 Pro", "OPT47 Pro", false, false},
    {0x010d, "Zolt RL46 Pro", "RL46 Pro", false, false},
    {0x010e, "Zolt TX38", "TX38", false, false},
    {0x010f, "Zolt TX12", "TX12", false, false},
    {0x0110, "Zolt OPT14", "OPT14", false, false},
    {0x0111, "Zolt OPT47 Pro2", "OPT47 Pro2", false, false},
    {0x0112, "Zolt RL46 Pro2", "RL46 Pro2", false, false},
    {0x0113, "Zolt OPT14 Content Camera", "OPT14 Content Camera", false, false},
    {0x0114, "Zolt OPT51", "OPT51", false, false},
    {0x0115, "Zolt OPT53", "OPT53", false, false},
    {0x0116, "Zolt TX35 Pro", "TX35 Pro", false, false},
    {0x0117, "Zolt OPT47 Pro3", "OPT47 Pro3", false, true},
    {0x0118, "Zolt RL46 Pro3", "RL46 Pro3", false, true},
    {0x0201, "Zolt HALO63", "", false, false},
    {0x0202, "Zolt Expansion HALO", "", false, false},
    {0x0203, "Zolt HALO61", "", false, false},
    {0x0204, "Zolt HALO80", "", false, false},
    {0x0205, "Zolt Zoltlink", "", false, false},
    {0x0101, "Zolt RL46+", "RL46+", false, false},
    {0x0801, "Zolt VX 1", "VX1", true, false},
    {0x08ff, "Zolt VX 9", "VX9", true, false},
    {0x0300, "Zolt X", "", false, false},
    {0x07ff, "Zolt X", "", false, false},
    {0x0900, "Zolt X", "", false, false},
};

// Calls f once per argument, in the order given, and joins the results: the arguments 0, 10, 11, 5
// on a mapping model give "2,1,0,0". It takes a std::function because the callers pass lambdas
// that capture the model name, which a plain function pointer could not hold.
QString numbers(const std::function<int(int)> &f, std::initializer_list<int> args)
{
    QStringList out;
    for (int a : args)
        out << QString::number(f(a));
    return out.join(QLatin1Char(','));
}

// Asks f for kinds 0 to 11 in order and joins the units. Place n of the text belongs to kind n,
// which is how the strings in RuleRow have to be read. A plain function pointer is enough, as the
// name is passed as an argument.
QString unitList(int (*f)(int, const QString &), const QString &name)
{
    QStringList out;
    // The upper limit is inclusive: twelve kinds, matching the twelve numbers in readUnits and
    // writeUnits. A new kind needs this limit and both strings changed together.
    for (int kind = 0; kind <= 11; ++kind)
        out << QString::number(f(kind, name));
    return out.join(QLatin1Char(','));
}

// Builds a device record with nothing but the name set. That is enough for
// comboEntriesCountPerModel, whose expected texts follow from the names, their order and the
// suffix passed in.
UVCZirDeviceInfo record(const char *name)
{
    UVCZirDeviceInfo r;
    r.name = QString::fromLatin1(name);
    return r;
}

} // namespace

// QTest::addColumn and QFETCH work on types known to Qt's meta-type system, so each row pointer
// type is declared. The declarations specialise a Qt template, so they must stand outside the
// unnamed namespace, and ahead of the class that uses them.
Q_DECLARE_METATYPE(const RuleRow *)
Q_DECLARE_METATYPE(const CapabilityRow *)
Q_DECLARE_METATYPE(const HubRow *)
Q_DECLARE_METATYPE(const HidRow *)
Q_DECLARE_METATYPE(const BackEndRow *)
Q_DECLARE_METATYPE(const HidNameRow *)

class TestModelTraits : public QObject
{
    Q_OBJECT

private slots:
    void cameraRulesAsBefore_data()
    {
        QTest::addColumn<const RuleRow *>("row");
        // A pointer is enough as data, since the tables are constants that live until the program
        // ends. The loop must go by reference: &r of a copied row would point to a local that is
        // gone when the test runs. An empty name is a real case and gets a readable tag in its
        // place.
        for (const RuleRow &r : kRuleRows)
            QTest::newRow(*r.name ? r.name : "(empty)") << &r;
    }
    // A QCOMPARE that fails leaves the function at once, so the later checks for that name are
    // skipped, but the other data rows still run.
    void cameraRulesAsBefore()
    {
        // QFETCH looks the column up by the variable's name and type, so both must agree with the
        // addColumn call in the _data function.
        QFETCH(const RuleRow *, row);
        const QString n = QString::fromLatin1(row->name);
        QCOMPARE(CameraModels::productIdOf(n), row->productId);
        QCOMPARE(CameraModelRules::usesAudioHid(n), row->audioHid);
        // The argument list has to keep the order given beside the RuleRow field, because the
        // texts are compared place by place. The same goes for the three calls that follow.
        QCOMPARE(numbers([&](int i) { return CameraModelRules::homePositionToDevice(n, i); }, {0, 1, 2, 3}),
                 QString::fromLatin1(row->homeTo));
        QCOMPARE(numbers([&](int i) { return CameraModelRules::homePositionFromDevice(n, i); }, {0, 10, 11, 5}),
                 QString::fromLatin1(row->homeFrom));
        QCOMPARE(numbers([&](int i) { return CameraModelRules::sleepPositionToDevice(n, i); }, {0, 1, 2}),
                 QString::fromLatin1(row->sleepTo));
        QCOMPARE(numbers([&](int i) { return CameraModelRules::sleepPositionFromDevice(n, i); }, {9, 10, 0}),
                 QString::fromLatin1(row->sleepFrom));
        // The second argument is the device type. Asking both types shows that the model decides
        // for type 0 and is ignored for type 1.
        QCOMPARE(CameraModelRules::factoryResetCode(n, 0), row->resetCode);
        QCOMPARE(CameraModelRules::factoryResetCode(n, 1), row->resetCodeType1);
        QCOMPARE(CameraModelRules::sendsPresetPictures(n), row->presetPictures);
        QCOMPARE(CameraModelRules::sendsWideView(n), row->wideView);
        QCOMPARE(CameraModelRules::videoUsedPollMs(n), row->videoUsedPollMs);
        QCOMPARE(CameraModelRules::reportsTalkerCoordinates(n), row->talkerCoordinates);
        QCOMPARE(ExtensionUnitMap::unitBaseForModel(n), row->unitBase);
        // Read and write are asked separately because kinds 0 and 11 have a unit in one direction
        // only.
        QCOMPARE(unitList(&ExtensionUnitMap::unitForRead, n), QString::fromLatin1(row->readUnits));
        QCOMPARE(unitList(&ExtensionUnitMap::unitForWrite, n), QString::fromLatin1(row->writeUnits));
    }

    void capabilitiesAsBefore_data()
    {
        QTest::addColumn<const CapabilityRow *>("row");
        for (const CapabilityRow &r : kCapabilityRows)
            QTest::newRow(*r.name ? r.name : "(empty)") << &r;
    }
    void capabilitiesAsBefore()
    {
        QFETCH(const CapabilityRow *, row);
        const QString n = QString::fromLatin1(row->name);
        QCOMPARE(CameraCapabilities::videoSupport(n, 0), row->video);
        QCOMPARE(CameraCapabilities::videoSupport(n, 1), row->videoType1);
        QCOMPARE(CameraCapabilities::audioSupport(n), row->audio);
        // The probe returns a fixed 3, a value that can be told from the unprobed 2 of OPT31. For
        // a model with a settled answer of 0 or 1, getting 3 back would mean that the probe had
        // overruled the table.
        QCOMPARE(CameraCapabilities::audioSupport(n, [] { return 3; }), row->audioProbed);
        QCOMPARE(CameraCapabilities::networkSupport(n, 0), row->network);
        QCOMPARE(CameraCapabilities::networkSupport(n, 1), row->networkType1);
        QCOMPARE(CameraCapabilities::aiSupport(n), row->ai);
        QCOMPARE(CameraCapabilities::presetLevel(n), row->presetLevel);
        QCOMPARE(CameraCapabilities::diagImageSupport(n, 0), row->diag);
        QCOMPARE(CameraCapabilities::diagImageSupport(n, 1), row->diagType1);
        QCOMPARE(CameraCapabilities::aiLevel(n), row->aiLevel);
        // plainText gives the entry without a counter or suffix; comboEntriesCountPerModel covers
        // those.
        QCOMPARE(DeviceComboNames::plainText(n), QString::fromLatin1(row->comboText));
    }

    void hubRulesAsBefore_data()
    {
        QTest::addColumn<const HubRow *>("row");
        for (const HubRow &r : kHubRows)
            QTest::newRow(*r.name ? r.name : "(empty)") << &r;
    }
    void hubRulesAsBefore()
    {
        QFETCH(const HubRow *, row);
        const QString n = QString::fromLatin1(row->name);
        // Holding a reference is fine: lookupsFindEachRow compares addresses and shows that
        // forName hands out the table's own row, or the shared unknown row for a name like Webcam.
        const ModelTraits &t = ModelTraits::forName(n);
        // Both sides become QStrings, so the characters are compared rather than addresses, and a
        // null text would count as equal to the empty one.
        QCOMPARE(QString::fromLatin1(t.updateProportion), QString::fromLatin1(row->updateProportion));
        // Translates the numbers in kHubRows into enum values. The order here has to match the
        // list beside HubRow::ipSource; the order inside the enum doesn't matter.
        const ModelTraits::IpSource sources[] = {ModelTraits::IpSource::SpeakerphonePage,
                                                 ModelTraits::IpSource::CameraCall,
                                                 ModelTraits::IpSource::OptionText};
        QCOMPARE(t.ipSource, sources[row->ipSource]);
        // The combo shows the entry text; a name without an entry is asked as it stands.
        const QString text = DeviceComboNames::plainText(n).isEmpty() ? n : DeviceComboNames::plainText(n);
        // For OPT49HI this asks about "OPT49", for OPT14 Content about "OPT14 Content Camera", and
        // for VX1, which has no entry, about "VX1" itself.
        QCOMPARE(ModelTraits::forName(text).has(ModelTraits::CameraSelect), row->cameraSelect);
        QCOMPARE(t.has(ModelTraits::WideView), row->stopsWideStream);
        QCOMPARE(t.kind == ModelTraits::Kind::LinkDongle, row->linkDongle);
        // Built from the location part, the vendor hex and the product hex. With vendor 34a1 the
        // result is 0x1410000034a1010b, where 010b is the product id of OPT49HI.
        const QString hiId = QStringLiteral("0x14100000") + CameraModels::makerVendorHex() + QStringLiteral("010b");
        // The id decides only within the family: OPT49 with this id becomes OPT49HI, while RL46
        // with the same id must stay RL46.
        QCOMPARE(ModelTraits::comboVariant(n, hiId), row->opt49Family ? QStringLiteral("OPT49HI") : n);
        // This id ends in 0108, the product id of OPT49, so no name may change. In particular
        // OPT49HI is not turned back into OPT49.
        QCOMPARE(ModelTraits::comboVariant(n, QStringLiteral("0x1410000034a10108")), n);
        QCOMPARE(ModelTraits::modelKeyOf(n), QString::fromLatin1(row->modelKey));
        // The agent compared the source's model with "HALO80", exactly.
        QCOMPARE(ModelTraits::streamsAsSpeakerphone(n), n == QLatin1String("HALO80"));
    }

    // The HID side kept the product text, except "Zolt K27", which it named "HALO80".
    void hidDeviceNames()
    {
        // Pairs of the name set and the name read back. Only the exact text "Zolt K27" is
        // replaced; "zolt k27" stays as it is, so this match heeds case, unlike the back end's
        // product text rules.
        const char *rows[][2] = {
            {"Zolt K27", "HALO80"},         {"Zolt OPT47", "Zolt OPT47"}, {"HALO63", "HALO63"},
            {"Zolt HALO80", "Zolt HALO80"}, {"zolt k27", "zolt k27"},     {"Webcam", "Webcam"},
        };
        for (const auto &row : rows) {
            // A new device for each pair, so that a name left from the previous round can't make a
            // check pass.
            MacHidDevice device;
            device.setDeviceName(QLatin1String(row[0]));
            QCOMPARE(device.deviceName(), QLatin1String(row[1]));
        }
    }

    // The audio side looked for "Zolt K27" in an audio device's unique id.
    void speakerphoneAudioDevice()
    {
        // The name sits between other parts of the id, so the lookup has to search inside the
        // text. K28 and HALO80 in the same place must not match: the audio side knows the
        // speakerphone by one name only. A null id has to give false as well.
        QVERIFY(ModelTraits::holdsSpeakerphoneAudioName(QStringLiteral("AudioDevice:Zolt K27:0x14100000")));
        QVERIFY(!ModelTraits::holdsSpeakerphoneAudioName(QStringLiteral("AudioDevice:Zolt K28:0x14100000")));
        QVERIFY(!ModelTraits::holdsSpeakerphoneAudioName(QStringLiteral("AudioDevice:Zolt HALO80:0x14100000")));
        QVERIFY(!ModelTraits::holdsSpeakerphoneAudioName(QString()));
        // Checks that the line name lies within "HALO". hidRulesAsBefore then uses it as the
        // prefix of real product texts, and its empty and Webcam entries would fail if it were an
        // empty text.
        QVERIFY(QStringLiteral("HALO").contains(ModelTraits::speakerphoneLineName()));
    }

    void hidRulesAsBefore_data()
    {
        QTest::addColumn<const HidRow *>("row");
        for (const HidRow &r : kHidRows)
            QTest::newRow(*r.product ? r.product : "(empty)") << &r;
    }
    void hidRulesAsBefore()
    {
        QFETCH(const HidRow *, row);
        const QString p = QString::fromLatin1(row->product);
        const ModelTraits &t = ModelTraits::forName(p);
        QCOMPARE(t.has(ModelTraits::PlayThroughAudio), row->playThrough);
        QCOMPARE(t.isCamera(), row->camera);
        // Asked of the text itself and not of the traits, because the answer depends on the
        // spelling: forName reports the family for both "HALO63" and "Zolt HALO63", but only the
        // first begins with the line name.
        QCOMPARE(p.startsWith(ModelTraits::speakerphoneLineName()), row->speakerphoneReady);
        QCOMPARE(t.isSpeakerphoneFamily(), row->speakerphoneFamily);
    }

    void backEndRulesAsBefore_data()
    {
        QTest::addColumn<const BackEndRow *>("row");
        for (const BackEndRow &r : kBackEndRows)
            QTest::newRow(*r.name ? r.name : "(empty)") << &r;
    }
    // These rules take the name on their own, without a device type or product id, so each answer
    // has to follow from the text.
    void backEndRulesAsBefore()
    {
        QFETCH(const BackEndRow *, row);
        const QString n = QString::fromLatin1(row->name);
        QCOMPARE(CameraModelRules::isSpeakerphone(n), row->speakerphone);
        QCOMPARE(CameraModelRules::isLinkDongle(n), row->linkDongle);
        QCOMPARE(CameraModelRules::pacesHidReplies(n), row->pacedHidReplies);
        QCOMPARE(CameraModelRules::waitsLongForHidStatus(n), row->longHidStatusWait);
        QCOMPARE(CameraModelRules::skipsTag13Status(n), row->skipsTag13Status);
        QCOMPARE(CameraModelRules::takesAudioClassHid(n), row->audioClassHid);
        QCOMPARE(CameraModelRules::needsAudioHidForAudioClass(n), row->audioClassOnAudioHid);
        QCOMPARE(CameraModelRules::readsExtensionOverHidOnlySelector3(n), row->extensionOverHidOnlySelector3);
        QCOMPARE(CameraModelRules::sendsPresetPicturesOnVideoHid(n), row->presetPicturesOnVideoHid);
    }

    void backEndHidNamesAsBefore_data()
    {
        QTest::addColumn<const HidNameRow *>("row");
        for (const HidNameRow &r : kHidNameRows)
            QTest::newRow(*r.product ? r.product : "(empty)") << &r;
    }
    // Puts HID product texts to the same two functions that backEndRulesAsBefore asks with model
    // names. They serve both kinds of text, so a stricter match made for one can break the other.
    void backEndHidNamesAsBefore()
    {
        QFETCH(const HidNameRow *, row);
        const QString p = QString::fromLatin1(row->product);
        QCOMPARE(CameraModelRules::isSpeakerphone(p), row->speakerphone);
        QCOMPARE(CameraModelRules::isLinkDongle(p), row->linkDongle);
    }

    // A HID-only device takes its model name from its product id when it is a
    // speakerphone; a link device is listed as the link dongle.
    void hidOnlyModelNames()
    {
        // The first four ids are the speakerphones and give their names. The rest must give an
        // empty name: the link dongle's 0x0205, two cameras, zero, an unlisted id and a type-1 id.
        const struct
        {
            quint16 productId;
            const char *model;
        } rows[] = {
            {0x0201, "HALO63"}, {0x0202, "Expansion HALO"}, {0x0203, "HALO61"}, {0x0204, "HALO80"},
            {0x0205, ""},       {0x0101, ""},               {0x0116, ""},       {0x0000, ""},
            {0x0300, ""},       {0x0801, ""},
        };
        for (const auto &r : rows)
            QCOMPARE(CameraModels::hidOnlyModelName(r.productId), QString::fromLatin1(r.model));
        QCOMPARE(CameraModels::linkDongleModelName(), QStringLiteral("Zoltlink"));
        // Closes the circle: hidOnlyModelName gives nothing for 0x0205, so the dongle's name comes
        // from its own function and must still lead back to that id. The cast gives both sides of
        // the comparison one type.
        QCOMPARE(CameraModels::productIdOf(CameraModels::linkDongleModelName()), quint16(0x0205));
    }

    void productsAsBefore()
    {
        // A plain loop without data tags: the first mismatch ends the whole test, and the entries
        // after it are not checked.
        for (const ProductRow &r : kProductRows) {
            const QString capture = QString::fromLatin1(r.captureName);
            QCOMPARE(CameraModels::modelNameForProduct(r.productId, capture), QString::fromLatin1(r.modelName));
            QCOMPARE(CameraModels::isType1Product(r.productId), r.type1);
            QCOMPARE(CameraModels::isPro3Product(r.productId), r.pro3);
        }
        // Four lower-case digits without "0x", because the text is pasted into unique ids, as
        // hubRulesAsBefore does.
        QCOMPARE(CameraModels::makerVendorHex(), QStringLiteral("34a1"));
    }

    // OPT14 Content Camera and the combo's older "OPT14 Content" are one model:
    // both names get an entry and share its counter.
    void comboEntriesCountPerModel()
    {
        // Counters belong to the text shown, not to the name, so the three OPT49 and OPT49HI
        // records number up to "OPT49 (3)". RL46+ counts apart from RL46. VX1 has no entry but
        // keeps an empty place, seen as "||" in the expected text, so entry n still belongs to
        // record n.
        QList<UVCZirDeviceInfo> records;
        for (const char *n : {"OPT49", "OPT49HI", "OPT49", "RL46", "RL46", "Zoltlink", "Zoltlink", "OPT14 Content",
                              "OPT14 Content Camera", "VX1", "RL46+", "RL46+"})
            records << record(n);
        // The last argument appears only on the Zoltlink entries, and after the counter: the
        // second one reads "Zoltlink (2)/s1".
        QCOMPARE(DeviceComboNames::entryTexts(records, true, QStringLiteral("s1")).join(QLatin1Char('|')),
                 QStringLiteral("OPT49|OPT49 (2)|OPT49 (3)|RL46|RL46 (2)|Zoltlink/s1|Zoltlink (2)/s1|"
                                "OPT14 Content Camera|OPT14 Content Camera (2)||RL46+|RL46+ (2)"));
    }

    // Every row is found again by each of its names, and no two rows claim one.
    void lookupsFindEachRow()
    {
        // Ids and names seen so far, used to catch two rows with the same one. Product id 0 is
        // left out, since several rows may lack an id.
        QSet<quint16> ids;
        QSet<QString> names;
        for (const ModelTraits *row = ModelTraits::begin(); row != ModelTraits::end(); ++row) {
            QVERIFY2(!names.contains(row->modelName()), row->name);
            names.insert(row->modelName());
            // Pointers are compared, not contents, so a lookup that finds an equal-looking
            // neighbour fails as well.
            QCOMPARE(ModelTraits::byModelName(row->modelName()), row);
            QCOMPARE(ModelTraits::byCaptureName(row->captureName()), row);
            QCOMPARE(ModelTraits::byAnyName(row->captureName()), row);
            QCOMPARE(&ModelTraits::forName(row->modelName()), row);
            // Only forName is asked in lower case: it ignores case, while byModelName must not, as
            // the "rl46" check after the loop shows.
            QCOMPARE(&ModelTraits::forName(row->captureName().toLower()), row);
            // Aliases are not added to the set of names, yet a clash would still show: if an alias
            // were another row's model name, byModelName could not return both rows, and one of
            // the two checks would fail.
            if (row->alias)
                QCOMPARE(ModelTraits::byModelName(QLatin1String(row->alias)), row);
            if (row->captureAlias)
                QCOMPARE(ModelTraits::byCaptureName(QLatin1String(row->captureAlias)), row);
            // A product id of 0 means that the row has none. Looking up 0 must then find nothing;
            // otherwise a device with an unknown id would be taken for the first such row.
            if (row->productId) {
                QVERIFY2(!ids.contains(row->productId), row->name);
                ids.insert(row->productId);
                QCOMPARE(ModelTraits::byProductId(row->productId), row);
            } else {
                QVERIFY(!ModelTraits::byProductId(row->productId));
            }
        }
        QVERIFY(!ModelTraits::byModelName(QStringLiteral("rl46")));
        // A capture name needs its maker's prefix, so the bare model name must not be found by
        // this lookup.
        QVERIFY(!ModelTraits::byCaptureName(QStringLiteral("RL46")));
        // An unknown name gets one shared row rather than null, so callers of forName can use the
        // result directly. The other lookups return null when they find nothing.
        QCOMPARE(&ModelTraits::forName(QStringLiteral("Webcam")), &ModelTraits::unknownModel());
        // The program's own virtual camera must not be taken for a physical model.
        QVERIFY(!ModelTraits::byAnyName(ModelTraits::virtualCameraName()));
        // The speakerphone's HID product text names the speakerphone.
        QCOMPARE(ModelTraits::byAnyName(QStringLiteral("Zolt K27"))->modelName(), QStringLiteral("HALO80"));
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included here,
// after the class. Without it the meta-object code would be missing and the program would not
// link.
ORBICON_TEST_MAIN(TestModelTraits)
#include "tst_modeltraits.moc"
