#include "DeviceComboNames.h"

#include <QHash>

namespace {

struct NameRow
{
    const char *recordName;
    const char *entryText;
    int counter; // rows that share a counter name the same slot
};

// Row order is the order in which names are compared.
const NameRow kRows[] = {
    {"RL46", "RL46", 0},
    {"RL46+", "RL46+", 1},
    {"OPT47", "OPT47", 2},
    {"OPT47 Pro", "OPT47 Pro", 3},
    {"OPT47 Pro2", "OPT47 Pro2", 4},
    {"OPT47 Pro3", "OPT47 Pro3", 5},
    {"RL46 Pro", "RL46 Pro", 6},
    {"RL46 Pro2", "RL46 Pro2", 7},
    {"RL46 Pro3", "RL46 Pro3", 8},
    {"RL21", "RL21", 9},
    {"OPT48", "OPT48", 10},
    {"HALO61", "HALO61", 11},
    {"HALO63", "HALO63", 12},
    {"HALO80", "HALO80", 13},
    {"Expansion HALO", "Expansion HALO", 14},
    {"Zoltlink", "Zoltlink", 15},
    {"OPT31", "OPT31", 16},
    {"OPT14", "OPT14", 17},
    {"OPT14 Content", "OPT14 Content Camera", 18},
    {"OPT31+", "OPT31+", 19},
    {"RL23", "RL23", 20},
    {"TX35", "TX35", 21},
    {"TX35+", "TX35+", 22},
    {"TX35 Pro", "TX35 Pro", 23},
    {"TX38", "TX38", 24},
    {"TX38E", "TX38E", 25},
    {"TX12", "TX12", 26},
    {"OPT49", "OPT49", 27},
    {"OPT49HI", "OPT49", 27}, // one counter with OPT49
    {"OPT51", "OPT51", 28},
    {"OPT53", "OPT53", 29},
    {"OPTGS8", "OPTGS8", 30},
};

const NameRow *rowOf(const QString &recordName)
{
    for (const NameRow &row : kRows) {
        if (recordName == QLatin1String(row.recordName))
            return &row;
    }
    return nullptr;
}

} // namespace

QString DeviceComboNames::plainText(const QString &recordName)
{
    const NameRow *row = rowOf(recordName);
    return row ? QString::fromLatin1(row->entryText) : QString();
}

QStringList DeviceComboNames::entryTexts(const QList<UVCZirDeviceInfo> &records, bool suffixExists,
                                         const QString &suffix)
{
    QHash<int, int> seen;
    QStringList texts;
    for (const UVCZirDeviceInfo &record : records) {
        const NameRow *row = rowOf(record.name);
        if (!row) {
            texts << QString();
            continue;
        }
        const int n = ++seen[row->counter];
        QString text = QString::fromLatin1(row->entryText);
        if (n >= 2)
            text = QStringLiteral("%1 (%2)").arg(text).arg(n);
        if (suffixExists && record.name == QLatin1String("Zoltlink"))
            text += QLatin1Char('/') + suffix;
        texts << text;
    }
    return texts;
}
