#pragma once

// The class the main window builds as its camera hub.
#include "CameraHubStandIn.h"
using MainWindowHub = CameraHubStandIn;
