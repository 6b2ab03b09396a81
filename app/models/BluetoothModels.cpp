/*
 * Sorts devices into Bluetooth behaviours by searching their names for model words, and supplies
 * the fixed texts that go with some models. The rules keep no state and do not call one another.
 * Where one model word contains another, the order of the tests decides the result.
 */
#include "BluetoothModels.h"

#include "ModelTraits.h"

namespace {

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

namespace BluetoothModels {

SupportRule supportRule(const QString &name)
{
    // Matches anywhere in the name, so the later tests only see names holding TX or HALO.
    if (!holdsAny(name, {"TX", "HALO"}))
        return SupportRule::None;
    if (holdsAny(name, {"TX35+", "TX35 Pro", "HALO63", "TX38"}))
        return SupportRule::ReadModule;
    // Must stay after the ReadModule test: "TX35+" and "TX35 Pro" also contain "TX35" and would
    // end here as NoModule.
    if (holds(name, "TX35"))
        return SupportRule::NoModule;
    // "HALO80" gets here: it passes the first test and matches no later word.
    return SupportRule::Option;
}

Dialog dialogFor(const QString &name)
{
    if (holds(name, "TX35+"))
        return Dialog::Plus;
    if (holds(name, "TX38"))
        return Dialog::ThirtyEight;
    // Also the answer for "TX35 Pro", which lacks the plus sign, and for an empty name.
    return Dialog::Rl21;
}

bool ptzReadsSupport(const QString &name)
{
    return holds(name, "TX35+");
}

bool infoReadsHid(const QString &name)
{
    return holdsAny(name, {"TX35+", "HALO63"});
}

bool infoThirtyEightReadsHid(const QString &name)
{
    return holds(name, "TX38");
}

bool isDongle(const QString &name)
{
    return name.contains(ModelTraits::linkDongle().modelName(), Qt::CaseInsensitive);
}

const char *rl21PairingText()
{
    return "Ready for pairing, if you have a NFC mobile device, turn on NFC and touch\nRL21 NFC icon to pair. Or click "
           "\"Manual pairing\" button, set you mobile device\nBluetooth to pairing and select RL21 to pair. Pairing will "
           "be attempted for 60\nseconds.";
}

const char *plusStepOneText()
{
    return "Click the Manual Pairing button below, the TX35+";
}

const char *plusStepTwoText()
{
    return "Set your mobile device Bluetooth to Pair and select the TX35+.\nPairing will be attempted for 2 minutes.";
}

const char *thirtyEightPromptText()
{
    return "Bluetooth pairing is turned on, Set you mobile\ndevice bluetooth to pair and select the TX38.";
}

const char *thirtyEightTooltipImage()
{
    return ":/images/bin/images/tooltipInfoTX38.png";
}

const char *donglePairingPlaceholder()
{
    return "Halo63";
}

} // namespace BluetoothModels
