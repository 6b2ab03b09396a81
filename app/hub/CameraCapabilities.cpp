#include "CameraCapabilities.h"

#include <initializer_list>

namespace {

bool holdsAny(const QString &name, std::initializer_list<const char *> parts)
{
    for (const char *p : parts) {
        if (name.contains(QLatin1String(p), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

int CameraCapabilities::videoSupport(const QString &name, int deviceType)
{
    if (deviceType == 1)
        return 3;
    if (holdsAny(name, {"HALO80"}))
        return 2;
    if (holdsAny(name, {"HALO"}))
        return 0;
    return 1;
}

int CameraCapabilities::audioSupport(const QString &name, const UsbAudioProbe &probe)
{
    if (holdsAny(name, {"RL", "TX", "HALO63", "HALO80"}))
        return 1;
    if (holdsAny(name, {"OPT14", "OPT53"}))
        return 3;
    if (holdsAny(name, {"OPT31"}))
        return probe ? probe() : 2;
    return 0;
}

int CameraCapabilities::networkSupport(const QString &name, int deviceType)
{
    if (holdsAny(name, {"OPT47 Pro", "RL46 Pro", "OPT51", "OPT53", "TX38", "TX12", "TX35 Pro", "HALO80"}))
        return 2;
    if (deviceType == 1 || holdsAny(name, {"HALO63"}))
        return 1;
    return 0;
}

int CameraCapabilities::aiSupport(const QString &name)
{
    return holdsAny(name, {"OPT47 Pro", "RL46 Pro", "TX35+", "TX35 Pro", "TX12", "OPT14", "TX38", "OPT51",
                           "OPT53", "OPT49", "OPT49HI"})
               ? 1
               : 0;
}

int CameraCapabilities::presetLevel(const QString &name)
{
    return holdsAny(name, {"RL21", "HALO61", "HALO63"}) ? 0 : 1;
}

int CameraCapabilities::diagImageSupport(const QString &name, int deviceType)
{
    if (deviceType == 1)
        return 0;
    if (holdsAny(name, {"OPT", "Expansion HALO", "HALO80"}))
        return 0;
    return 1;
}

int CameraCapabilities::aiLevel(const QString &name)
{
    int level = 0;
    if (holdsAny(name, {"OPT14 Content", "OPT47 Pro2", "RL46 Pro2"}))
        level |= 1;
    if (holdsAny(name, {"OPT51", "OPT47 Pro2", "TX35 Pro", "RL46 Pro2", "OPT53", "TX38", "OPT47 Pro3",
                        "RL46 Pro3"}))
        level |= 2;
    return level;
}
