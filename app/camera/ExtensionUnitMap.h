#pragma once

#include <QString>

// Where an extension-unit kind (1..10) sits on the bus for a model: the
// maker's older models number their extension units from 0, the others from 1.
class ExtensionUnitMap
{
public:
    static int unitBaseForModel(const QString &modelName);

    // The unit of a kind for reads; kinds outside 1..10 read unit 8.
    static int unitForRead(int kind, const QString &modelName);
    // The unit of a kind for writes, or -1 for a kind outside 1..10.
    static int unitForWrite(int kind, const QString &modelName);
};
