#pragma once

#include <QString>

#include <functional>

// The per-model capability values of the camera-list reply, from the row of
// the model table that the device name belongs to (ModelTraits::forName:
// letter case and a maker prefix do not matter; a newer model answers as its
// line).
class CameraCapabilities
{
public:
    // OPT31 models tell at run time whether their USB audio is on: the probe
    // answers 3 when the camera reports working USB audio, else 2. Without
    // a probe such a model answers 2.
    using UsbAudioProbe = std::function<int()>;

    static int videoSupport(const QString &name, int deviceType);
    static int audioSupport(const QString &name, const UsbAudioProbe &probe = UsbAudioProbe());
    static int networkSupport(const QString &name, int deviceType);
    static int aiSupport(const QString &name);
    static int presetLevel(const QString &name);
    static int diagImageSupport(const QString &name, int deviceType);
    static int aiLevel(const QString &name);
};
