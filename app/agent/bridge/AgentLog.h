#pragma once

#include <QString>

// Writes one line of the agent log: the message handler files every line
// tagged "[agent]" there. Any thread.
void agentLog(const QString &text);
