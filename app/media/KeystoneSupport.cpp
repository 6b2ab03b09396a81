/*
 * Answers both graphics probes with a constant false, querying no hardware.
 */
#include "KeystoneSupport.h"

namespace KeystoneSupport {
bool checkGpuDriver() { return false; }
bool checkCudaDevice() { return false; }
} // namespace KeystoneSupport
