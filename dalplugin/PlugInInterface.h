#pragma once

#include "cmio/CMIOHardwarePlugIn.h"

// The plug-in reference: the address of the pointer to the one table.
CMIOHardwarePlugInRef ZoltPlugInRef();

extern "C" void *ZoltPlugInMain(void *allocator, CmioUUIDBytes requestedTypeUUID);
