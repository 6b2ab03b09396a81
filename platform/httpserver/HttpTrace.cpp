/*
 * Defines the logging category, which filter rules can switch by its name.
 */
#include "HttpTrace.h"

Q_LOGGING_CATEGORY(lcHttpTrace, "orbicon.http.trace")
