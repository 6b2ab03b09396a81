/*
 * Turns device records into combo texts by looking each name up in the model table and numbering
 * repeats. The counters live for one call, so each rebuild starts again at 1.
 */
#include "DeviceComboNames.h"

#include "ModelTraits.h"

#include <QHash>

namespace {

// The row whose counter a model's entries count on.
int counterOf(const ModelTraits &row)
{
    // Rows with the same comboGroup share the group row's counter; a group name that is not in the
    // table falls back to the row itself.
    const ModelTraits *group = row.comboGroup ? ModelTraits::byModelName(QLatin1String(row.comboGroup)) : nullptr;
    return ModelTraits::indexOf(group ? *group : row);
}

} // namespace

QString DeviceComboNames::plainText(const QString &recordName)
{
    const ModelTraits *row = ModelTraits::byModelName(recordName);
    return row ? row->entryText() : QString();
}

QStringList DeviceComboNames::entryTexts(const QList<UVCZirDeviceInfo> &records, bool suffixExists,
                                         const QString &suffix)
{
    QHash<int, int> seen;
    QStringList texts;
    for (const UVCZirDeviceInfo &record : records) {
        const ModelTraits *row = ModelTraits::byModelName(record.name);
        if (!row) {
            // An empty text keeps the result index equal to the record index.
            texts << QString();
            continue;
        }
        const int n = ++seen[counterOf(*row)];
        QString text = row->entryText();
        if (n >= 2)
            text = QStringLiteral("%1 (%2)").arg(text).arg(n);
        if (suffixExists && row->kind == ModelTraits::Kind::LinkDongle)
            text += QLatin1Char('/') + suffix;
        texts << text;
    }
    return texts;
}
