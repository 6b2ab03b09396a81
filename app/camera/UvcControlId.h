#pragma once

// The standard UVC controls by the ids the camera interface passes to a
// back end (UVCZir::getProperty and its kin).
namespace UvcControl {
enum Id : int {
    kContrast = 0,
    kBrightness = 1,
    kSharpness = 2,
    kSaturation = 3,
    kBackLightCompensation = 4,
    kWhiteBalance = 5,
    kAutoWhiteBalance = 6,
    kPan = 7,
    kTilt = 8,
    kZoom = 9,
    kFocus = 10,
    kAutoFocus = 11,
    kExposure = 12,
    kPowerLineFrequency = 13,
    kLowLightCompensation = 14,
};
} // namespace UvcControl
