/*
 * Holds the category's single definition; users reach it through the header.
 */
#include "AssistantLog.h"

Q_LOGGING_CATEGORY(lcAssistant, "orbicon.assistant")
