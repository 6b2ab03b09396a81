/*
 * Maps each Word to its spelling and tests whether a device name contains it. Every test goes
 * through text(), so a spelling is changed in one place. A name can match several words at once:
 * "OPT49HI" matches both Opt49 and Opt49Hi, so a caller that tells them apart has to ask for the
 * longer one first.
 */
#include "SettingPageModels.h"

namespace SettingPageModels {

QString text(Word word)
{
    switch (word) {
    case Opt31: return QStringLiteral("OPT31");
    case Opt31Plus: return QStringLiteral("OPT31+");
    case Opt47: return QStringLiteral("OPT47");
    case Opt47Pro: return QStringLiteral("OPT47 Pro");
    case Opt48: return QStringLiteral("OPT48");
    case Opt49: return QStringLiteral("OPT49");
    case Opt49Hi: return QStringLiteral("OPT49HI");
    case OptGs8: return QStringLiteral("OPTGS8");
    case Rl21: return QStringLiteral("RL21");
    case Rl23: return QStringLiteral("RL23");
    case Rl46: return QStringLiteral("RL46");
    case Rl46Plus: return QStringLiteral("RL46+");
    case Rl46Pro: return QStringLiteral("RL46 Pro");
    case Tx35: return QStringLiteral("TX35");
    case Tx35Plus: return QStringLiteral("TX35+");
    case Tx35Pro: return QStringLiteral("TX35 Pro");
    case Tx38: return QStringLiteral("TX38");
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn about a
    // new Word that has no case.
    return QString();
}

bool matches(const QString &name, Word word)
{
    return name.contains(text(word), Qt::CaseInsensitive);
}

bool matchesAny(const QString &name, std::initializer_list<Word> words)
{
    for (Word w : words) {
        if (matches(name, w))
            return true;
    }
    return false;
}

bool matchesExactly(const QString &name, Word word)
{
    // Exact in letter case only, still a substring test: "TX35 Pro" matches Tx35, "tx35" does not.
    return name.contains(text(word), Qt::CaseSensitive);
}

QString noHotKeyModel()
{
    // This text contains "OPT31", so matches() with Opt31 accepts it; comparing whole names does
    // not.
    return QStringLiteral("NOTOPT31");
}

} // namespace SettingPageModels
