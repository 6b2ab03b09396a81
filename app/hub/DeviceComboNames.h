#pragma once

#include "UVCZirDeviceInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

// The entry texts of the hub's device combo: each known model name has its
// own counter per rebuild, the first device of a model shows the plain text,
// the n-th one "<text> (n)". A name outside the table gets no entry (an
// empty text).
class DeviceComboNames
{
public:
    // One text per record, in list order; empty where the record gets no entry.
    // With suffixExists the Zoltlink entries read "<text>/<suffix>".
    static QStringList entryTexts(const QList<UVCZirDeviceInfo> &records, bool suffixExists = false,
                                  const QString &suffix = QString());

    // The plain entry text of a record name (exact, case-sensitive); empty when unknown.
    static QString plainText(const QString &recordName);
};
