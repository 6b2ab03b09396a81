/*
 * Turns an extension-unit kind into a unit number on the bus by adding a fixed offset to the
 * model's base, 0 or 1; kind 10 is unit 8 whatever the base.
 */
#include "ExtensionUnitMap.h"

#include "ModelTraits.h"

namespace {

constexpr int kReadFallbackUnit = 8;

int unitOf(int kind, int base)
{
    switch (kind) {
    case 1: return base + 4;
    case 2: return base + 5;
    case 3:
    case 6:
    case 7: return base + 6;
    case 4: return base + 7;
    case 5:
    case 8: return base + 8;
    case 9: return base + 11;
    case 10: return 8;
    default: return -1;
    }
}

} // namespace

int ExtensionUnitMap::unitBaseForModel(const QString &name)
{
    return ModelTraits::forName(name).has(ModelTraits::UnitsFromZero) ? 0 : 1;
}

int ExtensionUnitMap::unitForRead(int kind, const QString &modelName)
{
    // Kind 3 gives unit 7 with base 1.
    const int unit = unitOf(kind, unitBaseForModel(modelName));
    return unit < 0 ? kReadFallbackUnit : unit;
}

int ExtensionUnitMap::unitForWrite(int kind, const QString &modelName)
{
    return unitOf(kind, unitBaseForModel(modelName));
}
