#pragma once

// The graphics probes of the keystone-correction process. This platform has
// no graphics-driver or CUDA device probe the process can use: both answer
// false, so the keystone-support query answers "KSCVGANotSupport".
namespace KeystoneSupport {
bool checkGpuDriver();
bool checkCudaDevice();
} // namespace KeystoneSupport
