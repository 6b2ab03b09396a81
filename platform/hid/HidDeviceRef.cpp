/*
 * Defines the virtual destructor of the abstract HID device interface.
 */
#include "HidDeviceRef.h"

HidDeviceRef::~HidDeviceRef() = default;
