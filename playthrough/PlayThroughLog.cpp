/*
 * Defines the logging category that switches the play-through's debug output.
 */
#include "PlayThroughLog.h"

Q_LOGGING_CATEGORY(lcPlayThrough, "orbicon.playthrough")
