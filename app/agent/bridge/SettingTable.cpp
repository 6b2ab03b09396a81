/*
 * Reads rows without failing: a missing key, a wrong type or a fraction becomes 0, save that a
 * selector string is passed on as written.
 */
#include "SettingTable.h"

namespace SettingTable {

const char *const kFiles[3] = {"SettingsList.json", "SystemList.json", "AudioList.json"};

int supportValue(const QJsonObject &row, const QString &model)
{
    const QJsonValue v = row.value(QStringLiteral("SupportDevice")).toObject().value(model);
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return v.toInt(0);
}

QString selectorText(const QJsonValue &selector)
{
    return selector.isString() ? selector.toString() : QString::number(selector.toInt(0));
}

} // namespace SettingTable
