#pragma once

#include <functional>
#include <memory>
#include <vector>

// The one owner of a process's start-up and shutdown, made in main right
// after the application object. It holds the process-wide objects handed to
// it and the steps that end the others, and ends them in the reverse order
// of arrival: what was set up last goes first. Lives on the main thread.
class ProcessLifetime
{
public:
    ProcessLifetime() = default;
    ~ProcessLifetime();
    ProcessLifetime(const ProcessLifetime &) = delete;
    ProcessLifetime &operator=(const ProcessLifetime &) = delete;

    // Takes the object; it is destroyed at its turn. Null stays null.
    template <typename T>
    T *adopt(std::unique_ptr<T> object)
    {
        T *raw = object.get();
        if (raw) {
            std::shared_ptr<T> held(std::move(object));
            atEnd([held]() mutable { held.reset(); });
        }
        return raw;
    }

    // A step that ends something the process does not hand over (a thread
    // pool, a connection layer, a last message).
    void atEnd(std::function<void()> step);

    // Runs every step now, latest first, each once; later calls do nothing
    // more than run steps added since. The destructor calls it.
    void end();

private:
    std::vector<std::function<void()>> m_steps;
};
