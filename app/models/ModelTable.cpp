/*
 * Holds the constant traits of the known models and hands them out as pointer ranges: exact models
 * first, then the product lines for newer names, then one answer for everything else. Callers do
 * the searching over these ranges themselves. The functions after the accessors do not read the
 * tables; they derive drawing positions, PTZ groups, chain words and log names from the model name
 * by their own word lists. A new model may therefore need a row here and also a look at those
 * lists.
 */
#include "ModelTraits.h"

#include <initializer_list>
#include <iterator>

// The maker's products. Speakerphones and the link dongle follow the cameras;
// the last rows have no product id of their own: RL46+ reports RL46's id and
// is told apart by its capture name, TX38E and OPTGS8 reach the program only
// as record names (the device combo lists them).
//
// Columns: name, product id, kind, line, flags,
//          capabilities {video, audio, network, ai, preset level, diagnostic image, ai level},
//          factory reset code, update proportion, IP address source,
//          then alias, capture alias, combo text, combo group, agent key, variant of.
namespace {

using K = ModelTraits::Kind;
using L = ModelTraits::Line;
using Ip = ModelTraits::IpSource;
// Stands in the audio capability column of OPT31 and OPT31+, where the other rows have a plain
// number.
constexpr int AudioByProbe = ModelTraits::AudioByProbe;
// Each row, the line and unknown ones included, takes either this or ResetAll as its factory reset
// code.
constexpr int ResetKeepsNetwork = ModelTraits::ResetKeepsNetwork;
constexpr int ResetAll = ModelTraits::ResetAll;
// Flags are joined with | in a row's fifth column; this stands there when a row has none. The
// columns are positional, so a value must stay in its place, but trailing ones may be left off, as
// in the RL46 row.
constexpr auto NoFlags = ModelTraits::NoFlags;
constexpr auto AudioHid = ModelTraits::AudioHid;
constexpr auto MapsHomePosition = ModelTraits::MapsHomePosition;
// Set for OPT49 alone, beside MapsHomePosition; OPT49HI maps only the home position.
constexpr auto MapsSleepPosition = ModelTraits::MapsSleepPosition;
constexpr auto PresetPictures = ModelTraits::PresetPictures;
constexpr auto WideView = ModelTraits::WideView;
constexpr auto TalkerCoordinates = ModelTraits::TalkerCoordinates;
constexpr auto SlowVideoUsedPoll = ModelTraits::SlowVideoUsedPoll;
// Not inherited by related models: TX35 and OPT49 have it, TX35+ and OPT49HI do not.
constexpr auto UnitsFromZero = ModelTraits::UnitsFromZero;
constexpr auto CameraSelect = ModelTraits::CameraSelect;
constexpr auto PlayThroughAudio = ModelTraits::PlayThroughAudio;
constexpr auto SpeakerphoneStream = ModelTraits::SpeakerphoneStream;
constexpr auto PacedHidReplies = ModelTraits::PacedHidReplies;
// The rows with this flag also have PacedHidReplies, but not the other way round: OPT14 paces its
// replies without the long wait.
constexpr auto LongHidStatusWait = ModelTraits::LongHidStatusWait;
// Carried by HALO63 and Expansion HALO, not by HALO61 or HALO80, so it cannot be taken as a rule
// for the whole line.
constexpr auto SilentTag13 = ModelTraits::SilentTag13;
constexpr auto AudioClassHid = ModelTraits::AudioClassHid;
// Used only together with AudioClassHid in these rows, but it does not require AudioHid: RL46 Pro
// has the first two without the third.
constexpr auto AudioClassOnAudioHid = ModelTraits::AudioClassOnAudioHid;
// Sets RL46+ apart from RL46, whose capabilities and reset code it otherwise repeats.
constexpr auto HidExtensionSelector3Only = ModelTraits::HidExtensionSelector3Only;
// Only TX35 Pro has it, on top of PresetPictures; the other models with preset pictures go
// without.
constexpr auto PresetPicturesOnVideoHid = ModelTraits::PresetPicturesOnVideoHid;
constexpr auto WebVideo720 = ModelTraits::WebVideo720;
constexpr auto KeepsPreviewOnWebStart = ModelTraits::KeepsPreviewOnWebStart;
// Each row with this flag has 2 in the network column. The reverse does not hold: HALO80 has 2
// there without the flag.
constexpr auto EdgeLinkOptions = ModelTraits::EdgeLinkOptions;

// clang-format off
const ModelTraits kRows[] = {
    {"RL46", 0x0101, K::Camera, L::Standard, CameraSelect, {1, 1, 0, 0, 1, 1, 0}, ResetKeepsNetwork, nullptr, Ip::OptionText},
    {"OPT47", 0x0102, K::Camera, L::Standard, CameraSelect, {1, 0, 0, 0, 1, 0, 0}, ResetKeepsNetwork, nullptr, Ip::CameraCall},
    {"RL21", 0x0103, K::Camera, L::Standard, NoFlags, {1, 1, 0, 0, 0, 1, 0}, ResetAll, nullptr, Ip::OptionText},
    {"OPT48", 0x0104, K::Camera, L::Standard, CameraSelect, {1, 0, 0, 0, 1, 0, 0}, ResetAll, nullptr, Ip::CameraCall},
    {"OPT31", 0x0105, K::Camera, L::Standard, SlowVideoUsedPoll | UnitsFromZero, {1, AudioByProbe, 0, 0, 1, 0, 0}, ResetKeepsNetwork, ",10,90,0", Ip::CameraCall},
    {"RL23", 0x0106, K::Camera, L::Standard, UnitsFromZero | AudioClassHid, {1, 1, 0, 0, 1, 1, 0}, ResetAll, nullptr, Ip::OptionText},
    {"TX35", 0x0107, K::Camera, L::Standard, AudioHid | MapsHomePosition | UnitsFromZero | AudioClassHid, {1, 1, 0, 0, 1, 1, 0}, ResetKeepsNetwork, nullptr, Ip::OptionText},
    {"OPT49", 0x0108, K::Camera, L::Standard, MapsHomePosition | MapsSleepPosition | UnitsFromZero, {1, 0, 0, 1, 1, 0, 0}, ResetKeepsNetwork, ",10,90,0", Ip::CameraCall},
    {"OPT31+", 0x0109, K::Camera, L::Standard, SlowVideoUsedPoll | UnitsFromZero, {1, AudioByProbe, 0, 0, 1, 0, 0}, ResetKeepsNetwork, ",10,90,0", Ip::CameraCall},
    {"TX35+", 0x010a, K::Camera, L::Standard, AudioHid | MapsHomePosition | AudioClassHid | AudioClassOnAudioHid, {1, 1, 0, 1, 1, 1, 0}, ResetKeepsNetwork, ",30,30,40", Ip::OptionText},
    {"OPT49HI", 0x010b, K::Camera, L::Standard, MapsHomePosition, {1, 0, 0, 1, 1, 0, 0}, ResetKeepsNetwork, ",30,30,40", Ip::CameraCall, nullptr, nullptr, "OPT49", "OPT49"},
    {"OPT47 Pro", 0x010c, K::Camera, L::Pro, MapsHomePosition | EdgeLinkOptions, {1, 0, 2, 1, 1, 0, 0}, ResetAll, nullptr, Ip::OptionText},
    {"RL46 Pro", 0x010d, K::Camera, L::Pro, MapsHomePosition | AudioClassHid | AudioClassOnAudioHid | EdgeLinkOptions, {1, 1, 2, 1, 1, 1, 0}, ResetAll, nullptr, Ip::OptionText},
    {"TX38", 0x010e, K::Camera, L::Standard, MapsHomePosition | PresetPictures | AudioClassHid | EdgeLinkOptions, {1, 1, 2, 1, 1, 1, 2}, ResetAll, nullptr, Ip::OptionText},
    {"TX12", 0x010f, K::Camera, L::Standard, AudioHid | MapsHomePosition | AudioClassHid | AudioClassOnAudioHid | EdgeLinkOptions, {1, 1, 2, 1, 1, 1, 0}, ResetAll, nullptr, Ip::OptionText},
    {"OPT14", 0x0110, K::Camera, L::Standard, MapsHomePosition | PacedHidReplies, {1, 3, 0, 1, 1, 0, 0}, ResetKeepsNetwork, nullptr, Ip::CameraCall},
    {"OPT47 Pro2", 0x0111, K::Camera, L::Pro2, MapsHomePosition | EdgeLinkOptions, {1, 0, 2, 1, 1, 0, 3}, ResetAll, nullptr, Ip::OptionText},
    {"RL46 Pro2", 0x0112, K::Camera, L::Pro2, AudioHid | MapsHomePosition | AudioClassHid | AudioClassOnAudioHid | EdgeLinkOptions, {1, 1, 2, 1, 1, 1, 3}, ResetAll, nullptr, Ip::OptionText},
    {"OPT14 Content Camera", 0x0113, K::Camera, L::Standard, MapsHomePosition | PacedHidReplies | WebVideo720, {1, 3, 0, 1, 1, 0, 1}, ResetKeepsNetwork, nullptr, Ip::CameraCall, "OPT14 Content", nullptr, nullptr, nullptr, "OPT14CT"},
    {"OPT51", 0x0114, K::Camera, L::Standard, MapsHomePosition | PresetPictures | WideView | PacedHidReplies | KeepsPreviewOnWebStart | EdgeLinkOptions, {1, 0, 2, 1, 1, 0, 2}, ResetAll, ",30,30,40", Ip::CameraCall},
    {"OPT53", 0x0115, K::Camera, L::Standard, MapsHomePosition | PresetPictures | WideView | PlayThroughAudio | PacedHidReplies | EdgeLinkOptions, {1, 3, 2, 1, 1, 0, 2}, ResetAll, nullptr, Ip::CameraCall},
    {"TX35 Pro", 0x0116, K::Camera, L::Pro, AudioHid | MapsHomePosition | PresetPictures | PacedHidReplies | LongHidStatusWait | AudioClassHid | AudioClassOnAudioHid | PresetPicturesOnVideoHid | EdgeLinkOptions, {1, 1, 2, 1, 1, 1, 2}, ResetAll, nullptr, Ip::OptionText},
    {"OPT47 Pro3", 0x0117, K::Camera, L::Pro3, MapsHomePosition | PresetPictures | PacedHidReplies | LongHidStatusWait | EdgeLinkOptions, {1, 0, 2, 1, 1, 0, 2}, ResetAll, nullptr, Ip::OptionText},
    {"RL46 Pro3", 0x0118, K::Camera, L::Pro3, MapsHomePosition | PresetPictures | PacedHidReplies | LongHidStatusWait | AudioClassHid | AudioClassOnAudioHid | EdgeLinkOptions, {1, 1, 2, 1, 1, 1, 2}, ResetAll, nullptr, Ip::OptionText},
    {"HALO63", 0x0201, K::Speakerphone, L::Accessory, AudioHid | SilentTag13 | AudioClassHid, {0, 1, 1, 0, 0, 1, 0}, ResetKeepsNetwork, nullptr, Ip::SpeakerphonePage},
    {"Expansion HALO", 0x0202, K::SpeakerphoneExpansion, L::Accessory, AudioHid | SilentTag13 | AudioClassHid, {0, 0, 0, 0, 1, 0, 0}, ResetAll, nullptr, Ip::SpeakerphonePage},
    {"HALO61", 0x0203, K::Speakerphone, L::Accessory, AudioHid | AudioClassHid | ModelTraits::NoRemoteOffer, {0, 0, 0, 0, 0, 1, 0}, ResetAll, nullptr, Ip::SpeakerphonePage},
    {"HALO80", 0x0204, K::Speakerphone, L::Accessory, AudioHid | TalkerCoordinates | SpeakerphoneStream | PacedHidReplies | LongHidStatusWait | AudioClassHid, {2, 1, 2, 0, 1, 0, 0}, ResetAll, nullptr, Ip::SpeakerphonePage, nullptr, "Zolt K27"},
    {"Zoltlink", 0x0205, K::LinkDongle, L::Accessory, NoFlags, {1, 0, 0, 0, 1, 1, 0}, ResetAll, nullptr, Ip::OptionText},
    {"RL46+", 0x0000, K::Camera, L::Standard, CameraSelect | HidExtensionSelector3Only, {1, 1, 0, 0, 1, 1, 0}, ResetKeepsNetwork, nullptr, Ip::OptionText, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0101},
    {"TX38E", 0x0000, K::Camera, L::Standard, MapsHomePosition | AudioClassHid | EdgeLinkOptions, {1, 1, 2, 1, 1, 1, 2}, ResetAll, nullptr, Ip::OptionText},
    {"OPTGS8", 0x0000, K::Camera, L::Standard, ModelTraits::NoRemoteBackground, {1, 0, 0, 0, 1, 0, 0}, ResetAll, nullptr, Ip::CameraCall},
};
// clang-format on

// A name outside the table that holds a line's word (a model newer than the
// table) answers as that line; checked in this order.
const ModelTraits kLines[] = {
    {"HALO", 0x0000, K::Speakerphone, L::Accessory, AudioHid | AudioClassHid, {0, 0, 0, 0, 1, 1, 0}, ResetAll, nullptr, Ip::SpeakerphonePage},
    {"TX", 0x0000, K::Camera, L::Standard, AudioHid, {1, 1, 0, 0, 1, 1, 0}, ResetAll, nullptr, Ip::OptionText},
    {"RL", 0x0000, K::Camera, L::Standard, NoFlags, {1, 1, 0, 0, 1, 1, 0}, ResetAll, nullptr, Ip::OptionText},
    {"OPT", 0x0000, K::Camera, L::Standard, NoFlags, {1, 0, 0, 0, 1, 0, 0}, ResetAll, nullptr, Ip::CameraCall},
};

// Type-1 products and other makers' cameras: the answers for any other name.
const ModelTraits kUnknown = {"", 0x0000, K::Unknown, L::Standard, NoFlags, {1, 0, 0, 0, 1, 1, 0}, ResetAll, nullptr, Ip::OptionText};

} // namespace

// Start of a half-open range in table order. Product id 0 is shared by RL46+, TX38E and OPTGS8, so
// it cannot identify a row; those must be found by name.
const ModelTraits *ModelTraits::begin()
{
    return std::begin(kRows);
}

// One past the last row; must not be dereferenced.
const ModelTraits *ModelTraits::end()
{
    return std::end(kRows);
}

// The fallback lines, a range apart from the models. Their order counts, because their names are
// short words to be searched for inside a longer name.
const ModelTraits *ModelTraits::linesBegin()
{
    return std::begin(kLines);
}

const ModelTraits *ModelTraits::linesEnd()
{
    return std::end(kLines);
}

// Refers to a single constant object with an empty name and Kind Unknown, which stays valid for
// the whole run, so the reference may be kept.
const ModelTraits &ModelTraits::unknownModel()
{
    return kUnknown;
}

// The trailing space belongs to the prefix; cutting it off a name by length leaves no blank in
// front of the model.
QString ModelTraits::makerPrefix()
{
    return QStringLiteral("Zolt ");
}

// The diagnostics code searches for this word inside device names, so it has to stay the part
// common to the speakerphone models, "Expansion HALO" included. It is also the name of the first
// fallback line.
QString ModelTraits::speakerphoneLineName()
{
    return QStringLiteral("HALO");
}

// Starts with the text of makerPrefix(), so a test for that prefix matches the virtual camera too.
QString ModelTraits::virtualCameraName()
{
    return QStringLiteral("Zolt USB VZir");
}

QString ModelTraits::virtualCameraModelId()
{
    return QStringLiteral("Zolt Model");
}

QString ModelTraits::virtualCameraUniqueId()
{
    return QStringLiteral("Zolt Device");
}

// Computes each value from words in the model name. "RL46" gives icon 193, speaker 468, no square
// microphones and a speaker line; "TX35 Pro" gives 468, 743, no square microphones and a line;
// "HALO63" gives -1, 468, no square microphones and no line.
ModelTraits::StatusPicture ModelTraits::statusPictureFor(const QString &model)
{
    // Letter case counts here, unlike in holdsAny below.
    const auto has = [&model](const char *word) { return model.contains(QLatin1String(word)); };
    StatusPicture picture;
    // The || tests bind before ?:, so OPT or RL gives 193, then TX gives 468, and a name with none
    // of them gives -1.
    picture.deviceIconX = has("OPT") || has("RL") ? 193 : has("TX") ? 468 : -1;
    const bool sideSpeaker = has("TX35 Pro") || has("TX38");
    picture.firstSpeakerX = sideSpeaker ? 743 : 468;
    // "TX35" is also part of "TX35 Pro", which must be taken out again; "TX35+" stays in.
    picture.squareMics = has("TX12") || (has("TX35") && !has("TX35 Pro"));
    picture.firstSpeakerLine = !((has("TX") || has("HALO")) && !has("TX35 Pro"));
    return picture;
}

namespace {
// True as soon as one word is found anywhere in the name, in any letter case; an empty list gives
// false.
bool holdsAny(const QString &name, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (name.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace

// The tests are independent, not a chain, so a name collects a bit from every list that matches.
// "TX35+" gets framing, fixed binding, bar, abort-high and Bluetooth, while "TX35" gets only fixed
// binding and abort-high. A name found in no list returns 0.
quint32 ModelTraits::ptzGroups(const QString &n)
{
    quint32 g = 0;
    if (holdsAny(n, {"OPT49", "TX35+", "TX38", "OPT47 Pro", "RL46 Pro"}))
        g |= PtzFraming;
    // The short words cover their Pro models too: "RL46 Pro" gets this bit through "RL46".
    if (holdsAny(n, {"RL46", "OPT47", "OPT47 Pro", "OPT48", "OPT49"}))
        g |= PtzRemoteType;
    if (holdsAny(n, {"OPT49", "OPT47 Pro", "RL46 Pro"}))
        g |= PtzCentredBinding;
    if (holdsAny(n, {"OPT31", "RL23", "RL21", "TX35", "TX38", "OPT49", "OPT47 Pro", "RL46 Pro"}))
        g |= PtzFixedBinding;
    if (holdsAny(n, {"TX35+", "TX38", "OPT47 Pro", "RL46 Pro"}))
        g |= PtzBar;
    if (holdsAny(n, {"RL21", "TX35", "TX38"}))
        g |= PtzAbortHigh;
    if (holdsAny(n, {"OPT31+"}))
        g |= PtzSmartFrameProbe;
    if (holdsAny(n, {"TX35+"}))
        g |= PtzBluetooth;
    return g;
}

// Reduces a model name to the first word of the chosen list that it holds, in the list's spelling:
// "OPT47 Pro2" becomes "OPT47 Pro" and "OPT49HI" becomes "OPT49". The longer words stand before
// the shorter ones they contain; swapped, "RL46 Pro" would come back as "RL46".
QString ModelTraits::ptzChainWord(const QString &name, PtzChain chain)
{
    static const char *const page[] = {"RL46 Pro", "RL46", "OPT47 Pro", "OPT47", "OPT48", "OPT31+", "OPT31", "OPT49"};
    static const char *const attention[] = {"RL46 Pro", "RL46", "OPT47 Pro", "OPT47", "OPT48",
                                            "OPT31+", "OPT31", "RL23", "OPT49"};
    // Has no RL46, OPT47 or OPT48 words, so for this chain those names come back unchanged.
    static const char *const select[] = {"OPT31+", "OPT31", "RL23", "OPT49"};
    // Takes a pointer pair because the three lists differ in length. Without a match it returns
    // the name as it was given.
    const auto first = [&name](const char *const *b, const char *const *e) {
        for (; b != e; ++b) {
            if (name.contains(QLatin1String(*b), Qt::CaseInsensitive))
                return QString::fromLatin1(*b);
        }
        return name;
    };
    switch (chain) {
    case PtzChain::Page: return first(std::begin(page), std::end(page));
    case PtzChain::Attention: return first(std::begin(attention), std::end(attention));
    case PtzChain::CameraSelect: return first(std::begin(select), std::end(select));
    }
    // Reached only if chain is outside the enum.
    return name;
}

// Matches the whole name with letter case, so "HALO63" becomes "Halo63", while "Expansion HALO"
// and the cameras are logged under their own names.
QString ModelTraits::selectionLogName(const QString &model)
{
    static const struct
    {
        const char *model;
        const char *logName;
    } kLogNames[] = {
        {"HALO63", "Halo63"},
        {"Zoltlink", "Zolt Link"},
        {"HALO61", "Halo61"},
        {"HALO80", "Halo80"},
    };
    for (const auto &row : kLogNames)
        if (model == QLatin1String(row.model))
            return QLatin1String(row.logName);
    return model;
}
