/*
 * Finds the table row for a product id, a model name, a capture text or a free device name, and
 * derives the answers that depend on it. The lookups walk begin() to end() in table order and
 * return pointers or references into constant data, so callers own nothing. The exact lookups
 * report a miss as null, while forName() and linkDongle() fall back to unknownModel().
 * comboVariant() builds on forName(); modelKeyOf() and streamsAsSpeakerphone() need an exact name
 * or alias.
 */
#include "ModelTraits.h"

namespace {

// "OPT31+" gives "OPT31PLUS", "RL46 Pro2" gives "RL46PRO2".
QString keyFromName(QString key)
{
    key.replace(QLatin1Char('+'), QLatin1String("PLUS"));
    key.remove(QLatin1Char(' '));
    return key.toUpper();
}

} // namespace

QString ModelTraits::captureName() const
{
    return makerPrefix() + QLatin1String(name);
}

QString ModelTraits::modelKey() const
{
    return agentKey ? QString::fromLatin1(agentKey) : keyFromName(modelName());
}

const ModelTraits *ModelTraits::byProductId(quint16 productId)
{
    // Rows that another row's product id reports carry 0 themselves, so without this test an id of
    // 0 would return the first of them.
    if (productId == 0)
        return nullptr;
    for (const ModelTraits *row = begin(); row != end(); ++row) {
        if (row->productId == productId)
            return row;
    }
    return nullptr;
}

const ModelTraits *ModelTraits::byModelName(const QString &modelName)
{
    for (const ModelTraits *row = begin(); row != end(); ++row) {
        if (modelName == QLatin1String(row->name) || (row->alias && modelName == QLatin1String(row->alias)))
            return row;
    }
    return nullptr;
}

const ModelTraits *ModelTraits::byCaptureName(const QString &captureName)
{
    const QString prefix = makerPrefix();
    const bool prefixed = captureName.startsWith(prefix);
    // Used only when the prefix is really there; cutting by length alone would let a text with a
    // different start match.
    const QStringRef rest = captureName.midRef(prefix.size());
    for (const ModelTraits *row = begin(); row != end(); ++row) {
        if ((prefixed && rest == QLatin1String(row->name))
            || (row->captureAlias && captureName == QLatin1String(row->captureAlias)))
            return row;
    }
    return nullptr;
}

const ModelTraits *ModelTraits::byAnyName(const QString &text)
{
    if (const ModelTraits *row = byModelName(text))
        return row;
    return byCaptureName(text);
}

const ModelTraits &ModelTraits::forName(const QString &text)
{
    const ModelTraits *best = nullptr;
    int bestLength = 0;
    auto consider = [&](const ModelTraits *row, const char *candidate) {
        const QLatin1String word(candidate);
        // Only a longer name replaces the best one: a text with "OPT49HI" also holds "OPT49", and
        // 7 characters beat 5 in either row order. On equal length the earlier row stays, and an
        // empty name cannot win because its size is not above 0.
        if (word.size() > bestLength && text.contains(word, Qt::CaseInsensitive)) {
            best = row;
            bestLength = word.size();
        }
    };
    for (const ModelTraits *row = begin(); row != end(); ++row) {
        consider(row, row->name);
        if (row->alias)
            consider(row, row->alias);
    }
    if (best)
        return *best;
    for (const ModelTraits *line = linesBegin(); line != linesEnd(); ++line) {
        if (text.contains(QLatin1String(line->name), Qt::CaseInsensitive))
            return *line;
    }
    return unknownModel();
}

const ModelTraits &ModelTraits::linkDongle()
{
    for (const ModelTraits *row = begin(); row != end(); ++row) {
        if (row->isLinkDongle())
            return *row;
    }
    return unknownModel();
}

QString ModelTraits::modelKeyOf(const QString &modelName)
{
    const ModelTraits *row = byModelName(modelName);
    // A name found by its alias gets the key of the row, built from the main name or taken from
    // agentKey, not one built from the alias.
    return row ? row->modelKey() : keyFromName(modelName);
}

QString ModelTraits::comboVariant(const QString &name, const QString &uniqueId)
{
    const ModelTraits &row = forName(name);
    // A row without comboGroup lends its own name as the group. The loop passes over that row, so
    // its own product id ends in the unchanged name.
    const char *group = row.comboGroup ? row.comboGroup : row.name;
    for (const ModelTraits *other = begin(); other != end(); ++other) {
        if (!other->comboGroup || qstrcmp(other->comboGroup, group) != 0 || other->productId == 0)
            continue;
        // Four hex digits with leading zeros: id 0x1A2 is searched for as "01a2", in either letter
        // case.
        const QString idText = QStringLiteral("%1").arg(other->productId, 4, 16, QLatin1Char('0'));
        if (uniqueId.contains(idText, Qt::CaseInsensitive))
            return other->modelName();
    }
    return name;
}

bool ModelTraits::holdsSpeakerphoneAudioName(const QString &uniqueId)
{
    for (const ModelTraits *row = begin(); row != end(); ++row) {
        if (row->kind == Kind::Speakerphone && row->captureAlias && uniqueId.contains(QLatin1String(row->captureAlias)))
            return true;
    }
    return false;
}

bool ModelTraits::streamsAsSpeakerphone(const QString &modelName)
{
    const ModelTraits *row = byModelName(modelName);
    return row && row->has(SpeakerphoneStream);
}

int ModelTraits::videoSupport(int deviceType) const
{
    return deviceType == Type1Device ? Type1Video : caps.video;
}

int ModelTraits::networkSupport(int deviceType) const
{
    // Type-1 devices always have a network; the ones with the full network set keep it.
    return deviceType == Type1Device ? qMax(caps.network, 1) : caps.network;
}

int ModelTraits::diagImageSupport(int deviceType) const
{
    return deviceType == Type1Device ? 0 : caps.diagImage;
}

int ModelTraits::indexOf(const ModelTraits &row)
{
    // Pointer subtraction, so the row must be an element of the table itself and not a copy.
    return int(&row - begin());
}
