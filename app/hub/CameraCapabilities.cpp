/*
 * Answers each capability question by looking up the model's row in ModelTraits on every call,
 * with nothing cached here. Video, network and diagnostic image support also depend on the device
 * type, while the AI values and the preset level are read straight from the row. Audio alone may
 * need a run-time answer.
 */
#include "CameraCapabilities.h"

#include "ModelTraits.h"

namespace {

// An OPT31 model without a probe: no working USB audio.
constexpr int kAudioWithoutUsb = 2;

} // namespace

int CameraCapabilities::videoSupport(const QString &name, int deviceType)
{
    return ModelTraits::forName(name).videoSupport(deviceType);
}

int CameraCapabilities::audioSupport(const QString &name, const UsbAudioProbe &probe)
{
    const int audio = ModelTraits::forName(name).caps.audio;
    // A fixed table value wins, and the probe is not run for it.
    if (audio != ModelTraits::AudioByProbe)
        return audio;
    // Calling an empty std::function would throw, hence the test.
    return probe ? probe() : kAudioWithoutUsb;
}

int CameraCapabilities::networkSupport(const QString &name, int deviceType)
{
    return ModelTraits::forName(name).networkSupport(deviceType);
}

int CameraCapabilities::aiSupport(const QString &name)
{
    return ModelTraits::forName(name).caps.ai;
}

int CameraCapabilities::presetLevel(const QString &name)
{
    return ModelTraits::forName(name).caps.presetLevel;
}

int CameraCapabilities::diagImageSupport(const QString &name, int deviceType)
{
    return ModelTraits::forName(name).diagImageSupport(deviceType);
}

int CameraCapabilities::aiLevel(const QString &name)
{
    return ModelTraits::forName(name).caps.aiLevel;
}
