#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The rows of the docroot's setting tables ("SettingsList.json",
// "SystemList.json", "AudioList.json"), read the same way by every owner.
namespace SettingTable {

// The files, in the order they are read.
extern const char *const kFiles[3];

// The row's "SupportDevice" value for a model key: a bool gives 1 or 0, a
// whole number itself, anything else 0. 0 or less: not supported; 255: every
// "Cmd" entry; n: entry n counted from 1.
int supportValue(const QJsonObject &row, const QString &model);

// A selector as command text: a string as it stands, else the whole number
// (0 for null, missing or a fraction).
QString selectorText(const QJsonValue &selector);

} // namespace SettingTable
