/*
 * Decides from a model name how the key bridge, the binding dialog and the hot-key dialog treat
 * it. The rules keep no state and differ in strictness: isOneOf() wants the whole name with its
 * letter case, holdsAny() accepts a word inside the name with the case rule its caller passes.
 */
#include "RemoteModels.h"

#include <initializer_list>

namespace {

bool holdsAny(const QString &name, std::initializer_list<const char *> words, Qt::CaseSensitivity cs)
{
    for (const char *w : words) {
        if (name.contains(QLatin1String(w), cs))
            return true;
    }
    return false;
}

bool isOneOf(const QString &name, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (name == QLatin1String(w))
            return true;
    }
    return false;
}

} // namespace

namespace RemoteModels {

bool bridgePollsCamera(const QString &deviceName)
{
    return deviceName.contains(QLatin1String("OPT"), Qt::CaseSensitive);
}

bool startsKeyBridge(const QString &deviceName)
{
    return deviceName.contains(QLatin1String("HALO63"), Qt::CaseInsensitive);
}

bool bindingAlwaysAllowed(const QString &model)
{
    // The first group is exact to keep variants out: "OPT49" passes but "OPT49HI" does not. The
    // second takes variants in any case, such as "tx35+".
    return isOneOf(model, {"OPT31", "OPT31+", "RL23", "OPT49"})
           || holdsAny(model, {"RL21", "TX35", "TX38", "OPT47 Pro", "RL46 Pro"}, Qt::CaseInsensitive);
}

bool bindingReachesSpeakerphone(const QString &model)
{
    return holdsAny(model, {"TX35", "RL46 Pro", "TX38"}, Qt::CaseInsensitive);
}

bool resetRepeatsSpeakerphoneBinding(const QString &model)
{
    // Narrower than bindingReachesSpeakerphone(): "TX35 Pro" gets the speakerphone binding but not
    // the repeat.
    return isOneOf(model, {"TX35", "TX35+"});
}

const char *attentionPromptText()
{
    return "Reset this <b>OPT47</b> binding to<br><b>camera 1</b>";
}

bool hotKeysUseWdr(const QString &model)
{
    return isOneOf(model, {"TX35+", "OPT47 Pro", "RL46 Pro"});
}

bool hotKeysShowSmartFraming(const QString &model)
{
    // Includes the WDR models, so a name added to hotKeysUseWdr() gains this row too.
    return model == QLatin1String("OPT49") || hotKeysUseWdr(model);
}

QString presentCameraName()
{
    return QStringLiteral("RL21");
}

} // namespace RemoteModels
