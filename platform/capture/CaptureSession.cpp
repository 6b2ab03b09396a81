#include "CaptureSession.h"
