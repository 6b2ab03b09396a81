#include "CameraModelRules.h"

#include <QStringList>

namespace {

bool containsAny(const QString &name, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (name.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool equalsAny(const QString &name, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (name == QLatin1String(w))
            return true;
    }
    return false;
}

} // namespace

bool CameraModelRules::usesAudioHid(const QString &name)
{
    if (name.contains(QLatin1String("HALO"), Qt::CaseInsensitive))
        return true;
    if (name.contains(QLatin1String("TX"), Qt::CaseInsensitive) && !name.contains(QLatin1String("TX38"), Qt::CaseInsensitive))
        return true;
    return name.contains(QLatin1String("RL46 Pro2"), Qt::CaseInsensitive);
}

bool CameraModelRules::mapsHomePosition(const QString &name)
{
    return containsAny(name, {"OPT49", "TX35", "OPT47 Pro", "OPT14", "OPT51", "OPT53", "TX12", "RL46 Pro", "TX38"});
}

int CameraModelRules::homePositionToDevice(const QString &name, int index)
{
    if (!mapsHomePosition(name))
        return index;
    switch (index) {
    case 0: return 11;
    case 1: return 10;
    case 2: return 0;
    default: return 0xFF;
    }
}

int CameraModelRules::homePositionFromDevice(const QString &name, int stored)
{
    if (!mapsHomePosition(name))
        return stored;
    switch (stored) {
    case 0: return 2;
    case 10: return 1;
    default: return 0;
    }
}

int CameraModelRules::sleepPositionToDevice(const QString &name, int value)
{
    if (name.contains(QLatin1String("OPT49HI"), Qt::CaseInsensitive) || !name.contains(QLatin1String("OPT49"), Qt::CaseInsensitive))
        return value;
    switch (value) {
    case 0: return 10;
    case 1: return 9;
    default: return 0xFF;
    }
}

int CameraModelRules::sleepPositionFromDevice(const QString &name, int stored)
{
    if (name.contains(QLatin1String("OPT49HI"), Qt::CaseInsensitive) || !name.contains(QLatin1String("OPT49"), Qt::CaseInsensitive))
        return stored;
    return stored == 9 ? 1 : 0;
}

int CameraModelRules::factoryResetCode(const QString &name, int deviceType)
{
    if (deviceType == 1)
        return 0x5A;
    if (name.contains(QLatin1String("Pro"), Qt::CaseInsensitive))
        return 0x5B;
    if (containsAny(name, {"HALO63", "OPT14", "OPT31", "OPT47", "TX35", "RL46", "OPT49"}))
        return 0x5A;
    return 0x5B;
}

bool CameraModelRules::sendsPresetPictures(const QString &name)
{
    return equalsAny(name, {"OPT51", "OPT53", "TX35 Pro", "OPT47 Pro3", "TX38", "RL46 Pro3"});
}

bool CameraModelRules::sendsWideView(const QString &name)
{
    return equalsAny(name, {"OPT51", "OPT53"});
}

int CameraModelRules::videoUsedPollMs(const QString &name)
{
    return equalsAny(name, {"OPT31", "OPT31+"}) ? 8000 : 2000;
}

bool CameraModelRules::reportsTalkerCoordinates(const QString &name)
{
    return name.contains(QLatin1String("HALO80"), Qt::CaseInsensitive);
}
