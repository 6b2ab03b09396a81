#pragma once

#include "UsbTypes.h"

// One interface of a USB device (for cameras: the VideoControl interface
// that takes the UVC class requests). A request needs the interface open;
// opening an open interface answers UsbResults::ExclusiveAccess.
class UsbInterface
{
public:
    virtual ~UsbInterface();

    virtual int interfaceClass() const = 0;
    virtual int interfaceSubClass() const = 0;
    virtual int interfaceNumber() const = 0;

    virtual UsbResult open() = 0;
    virtual UsbResult close() = 0;
    // A control request on the default pipe (pipe 0).
    virtual UsbResult controlRequest(int pipe, UsbControlRequest &request) = 0;
};
