/*
 * Defines the logging category lcFwUpdater under the filter name "fwupdater".
 */
#include "FwUpdaterLog.h"

Q_LOGGING_CATEGORY(lcFwUpdater, "fwupdater")
