/*
 * Answers yes-or-no and picture questions about a speakerphone or camera from its device name
 * alone, without any state. Most tests look for a word inside the name, so a short word also takes
 * in longer variants, and a rule that must leave a variant out either compares the whole name or
 * excludes it explicitly. The rules are independent: one name can satisfy several of them.
 */
#include "PhoneModels.h"

#include <QStringList>

namespace {

bool containsAny(const QString &name, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (name.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

struct PictureRow
{
    const char *word;
    const char *picture;
};

// First match wins; the HALO63 shares the RL46 Pro's picture.
const PictureRow kTestPictures[] = {
    {"RL21", "testRL21.png"},
    {"HALO61", "testHalo61.png"},
    {"RL46+", "testRL46Plus.png"},
    {"RL23", "testRL23.png"},
    {"TX35", "testTX35.png"},
    {"TX38", "testTX38.png"},
    {"RL46 Pro", "testRL46Pro.png"},
    {"HALO63", "testRL46Pro.png"},
    {"Zoltlink", "testZoltlink.png"},
};

} // namespace

bool PhoneModels::countsExpansionUnits(const QString &name)
{
    // "TX35 Pro" is spelled out because plain "TX35" and "TX35+" must not match here.
    return containsAny(name, {"RL46 Pro", "HALO63", "HALO80", "TX38", "TX35 Pro"});
}

bool PhoneModels::countsMainUnit(const QString &name)
{
    // HALO61 must be the whole name, while "TX35" also takes in "TX35 Pro", which therefore
    // satisfies countsExpansionUnits() as well.
    return name == QLatin1String("HALO61") || containsAny(name, {"TX35", "TX12"});
}

bool PhoneModels::resetsElsewhere(const QString &name)
{
    return name.contains(QLatin1String("OPT"));
}

bool PhoneModels::takesFirstFactoryReport(const QString &name)
{
    // The second list takes back what the first lets in by substring: "RL46 Pro2" holds "RL46 Pro"
    // but is refused, while "TX35+" stays accepted.
    return containsAny(name, {"TX35", "RL23", "HALO63", "RL46 Pro"})
           && !containsAny(name, {"RL46 Pro2", "RL46 Pro3", "TX35 Pro"});
}

bool PhoneModels::countsThroughStatus(const QString &name)
{
    return containsAny(name, {"HALO", "TX", "RL46 Pro"}) || name == QLatin1String("RL23");
}

bool PhoneModels::offersAudioDump(const QString &name)
{
    return containsAny(name, {"RL46", "HALO61", "RL23", "TX35", "TX38"});
}

QString PhoneModels::testPicture(const QString &name)
{
    for (const PictureRow &row : kTestPictures) {
        // Variants share a picture through the substring test: "TX35 Pro" gives testTX35.png and
        // "RL46 Pro2" gives testRL46Pro.png. Plain "RL46" matches no row and ends in the empty
        // string.
        if (name.contains(QLatin1String(row.word)))
            return QLatin1String(row.picture);
    }
    return QString();
}

bool PhoneModels::hasWidePicture(const QString &name)
{
    return containsAny(name, {"TX35", "TX38"});
}

bool PhoneModels::recordsWhenConnected(const QString &name)
{
    return containsAny(name, {"RL46 Pro", "HALO63", "Zoltlink"});
}

bool PhoneModels::loadsHaloSettings(const QString &name)
{
    return name.contains(QLatin1String("HALO61"), Qt::CaseInsensitive) || name.contains(QLatin1String("HALO63"), Qt::CaseInsensitive);
}

bool PhoneModels::hasHalo61Rows(const QString &name)
{
    return name.contains(QLatin1String("HALO61"), Qt::CaseInsensitive);
}

PhoneModels::DiagnosticKind PhoneModels::diagnosticKind(const QString &name)
{
    if (name.contains(QLatin1String("HALO61"), Qt::CaseInsensitive))
        return DiagnosticKind::Halo61;
    if (name.contains(QLatin1String("HALO63"), Qt::CaseInsensitive))
        return DiagnosticKind::Halo63;
    // Comes after the two model tests, so "Expansion HALO63" is reported as Halo63 and only the
    // other expansion names arrive here.
    if (isExpansionHalo(name))
        return DiagnosticKind::ExpansionHalo;
    return DiagnosticKind::None;
}

bool PhoneModels::isExpansionHalo(const QString &name)
{
    return name.contains(QLatin1String("Expansion HALO"), Qt::CaseInsensitive);
}

QString PhoneModels::firstDiagnosticName()
{
    return QStringLiteral("HALO61");
}
