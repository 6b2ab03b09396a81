/*
 * Answers per-model questions by looking a device name up in ModelTraits: flags, stored position
 * values, a reset code and a poll interval. holds asks the row that forName picks, while
 * namedHolds needs a row found by byModelName and otherwise answers false. The ToDevice and
 * FromDevice methods must stay inverses for the known indexes, so a changed constant or order has
 * to suit both. The class keeps no state of its own.
 */
#include "CameraModelRules.h"

#include "ModelTraits.h"

namespace {

// Stored values of the home position (kind 2, selector 25) on the models that map it.
constexpr int kHomeStoredFirst = 11;
constexpr int kHomeStoredSecond = 10;
constexpr int kHomeStoredThird = 0;
// Stored values of the sleep position (kind 2, selector 27) on the models that map it.
constexpr int kSleepStoredFirst = 10;
// The value 10 also stands for the second home position, so a stored value means something only
// together with its selector.
constexpr int kSleepStoredSecond = 9;
// Stored for an index the device does not know.
constexpr int kStoredNone = 0xFF;

constexpr int kVideoUsedPollMs = 2000;
constexpr int kSlowVideoUsedPollMs = 8000;

bool holds(const QString &name, ModelTraits::Flag flag)
{
    return ModelTraits::forName(name).has(flag);
}

// The rules that compare the whole name ask the row of that exact name.
bool namedHolds(const QString &name, ModelTraits::Flag flag)
{
    // Null when no row has this name; the caller then gets the default, such as the 2000 ms poll.
    const ModelTraits *row = ModelTraits::byModelName(name);
    return row && row->has(flag);
}

} // namespace

bool CameraModelRules::usesAudioHid(const QString &name)
{
    return holds(name, ModelTraits::AudioHid);
}

bool CameraModelRules::mapsHomePosition(const QString &name)
{
    return holds(name, ModelTraits::MapsHomePosition);
}

// On a mapping model index 0 gives 11, 1 gives 10 and 2 gives 0, while -1 or 3 gives 255. Other
// models get the index back with no range check.
int CameraModelRules::homePositionToDevice(const QString &name, int index)
{
    if (!mapsHomePosition(name))
        return index;
    const int stored[] = {kHomeStoredFirst, kHomeStoredSecond, kHomeStoredThird};
    return index >= 0 && index < 3 ? stored[index] : kStoredNone;
}

// Everything except 0 and 10 reads as index 0, so an index of 3 stored as 255 comes back as 0.
int CameraModelRules::homePositionFromDevice(const QString &name, int stored)
{
    if (!mapsHomePosition(name))
        return stored;
    if (stored == kHomeStoredThird)
        return 2;
    return stored == kHomeStoredSecond ? 1 : 0;
}

// On a mapping model 0 gives 10, 1 gives 9 and anything else 255.
int CameraModelRules::sleepPositionToDevice(const QString &name, int value)
{
    if (!holds(name, ModelTraits::MapsSleepPosition))
        return value;
    const int stored[] = {kSleepStoredFirst, kSleepStoredSecond};
    return value >= 0 && value < 2 ? stored[value] : kStoredNone;
}

// Only 9 reads as 1; 10, 255 and other values read as 0.
int CameraModelRules::sleepPositionFromDevice(const QString &name, int stored)
{
    if (!holds(name, ModelTraits::MapsSleepPosition))
        return stored;
    return stored == kSleepStoredSecond ? 1 : 0;
}

int CameraModelRules::factoryResetCode(const QString &name, int deviceType)
{
    // The device type decides first; for this type the name is not looked up at all.
    if (deviceType == ModelTraits::Type1Device)
        return ModelTraits::ResetKeepsNetwork;
    return ModelTraits::forName(name).factoryResetCode;
}

bool CameraModelRules::sendsPresetPictures(const QString &name)
{
    return namedHolds(name, ModelTraits::PresetPictures);
}

bool CameraModelRules::sendsWideView(const QString &name)
{
    return namedHolds(name, ModelTraits::WideView);
}

int CameraModelRules::videoUsedPollMs(const QString &name)
{
    return namedHolds(name, ModelTraits::SlowVideoUsedPoll) ? kSlowVideoUsedPollMs : kVideoUsedPollMs;
}

bool CameraModelRules::reportsTalkerCoordinates(const QString &name)
{
    return holds(name, ModelTraits::TalkerCoordinates);
}

bool CameraModelRules::isSpeakerphone(const QString &name)
{
    return ModelTraits::forName(name).isSpeakerphoneFamily();
}

bool CameraModelRules::isLinkDongle(const QString &name)
{
    return ModelTraits::forName(name).isLinkDongle();
}

bool CameraModelRules::pacesHidReplies(const QString &name)
{
    return holds(name, ModelTraits::PacedHidReplies);
}

bool CameraModelRules::waitsLongForHidStatus(const QString &name)
{
    return holds(name, ModelTraits::LongHidStatusWait);
}

bool CameraModelRules::skipsTag13Status(const QString &name)
{
    return holds(name, ModelTraits::SilentTag13);
}

bool CameraModelRules::takesAudioClassHid(const QString &name)
{
    return holds(name, ModelTraits::AudioClassHid);
}

// Read from a flag of its own: nothing here ties it to takesAudioClassHid, so one answer does not
// imply the other.
bool CameraModelRules::needsAudioHidForAudioClass(const QString &name)
{
    return holds(name, ModelTraits::AudioClassOnAudioHid);
}

bool CameraModelRules::readsExtensionOverHidOnlySelector3(const QString &name)
{
    return namedHolds(name, ModelTraits::HidExtensionSelector3Only);
}

// Also a separate flag from the one behind sendsPresetPictures, though both need the exact name.
bool CameraModelRules::sendsPresetPicturesOnVideoHid(const QString &name)
{
    return namedHolds(name, ModelTraits::PresetPicturesOnVideoHid);
}
