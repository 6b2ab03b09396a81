#pragma once

#include <functional>

// Owns every thread the connection layer starts (writers, readers, accept
// loops, the serial main queue): none is detached. A thread that has ended
// is joined by the next start; joinAll() wakes the others through their stop
// functions and joins them. The process's owner of start-up and shutdown
// calls joinAll() last; the registry does it too when it is destroyed.
namespace XpcThreads {

// Runs body on a new thread. stop must make body return soon (shut a
// socket, wake a wait); it may run on any thread, also after body ended.
void start(std::function<void()> body, std::function<void()> stop);

// Stops and joins every thread started so far, also those they start while
// this runs. Not to be called from one of these threads.
void joinAll();

// True while joinAll() runs: the layer then calls no handler any more,
// their targets may be going too.
bool isStopping();

// Threads started and not yet joined (for tests).
int running();

} // namespace XpcThreads
