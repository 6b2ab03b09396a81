#include "ExtensionUnitMap.h"

namespace {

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
    if (name.contains(QLatin1String("OPT31")) || name.contains(QLatin1String("RL23")))
        return 0;
    if (name.contains(QLatin1String("TX35")) && !name.contains(QLatin1String("TX35+"))
        && !name.contains(QLatin1String("TX35 Pro")))
        return 0;
    if (name.contains(QLatin1String("OPT49")) && !name.contains(QLatin1String("OPT49HI"))
        && !name.contains(QLatin1String("OPT51")) && !name.contains(QLatin1String("OPT53")))
        return 0;
    return 1;
}

int ExtensionUnitMap::unitForRead(int kind, const QString &modelName)
{
    const int unit = unitOf(kind, unitBaseForModel(modelName));
    return unit < 0 ? 8 : unit;
}

int ExtensionUnitMap::unitForWrite(int kind, const QString &modelName)
{
    return unitOf(kind, unitBaseForModel(modelName));
}
