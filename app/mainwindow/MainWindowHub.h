#pragma once

// The class the main window builds as its camera hub.
#include "UiCamera.h"
using MainWindowHub = UiCamera;
