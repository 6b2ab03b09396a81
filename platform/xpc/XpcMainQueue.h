#pragma once

#include <functional>

// The process's main queue: the Qt main thread when the process has a Qt
// application object, otherwise one private serial thread (a plug-in inside
// a host that runs no Qt event loop).
namespace XpcMainQueue {

void dispatchAfter(int msecs, std::function<void()> work);

} // namespace XpcMainQueue
