#include "ProcessLifetime.h"

ProcessLifetime::~ProcessLifetime()
{
    end();
}

void ProcessLifetime::atEnd(std::function<void()> step)
{
    if (step)
        m_steps.push_back(std::move(step));
}

void ProcessLifetime::end()
{
    // A step may add another (an object that registers its own ending).
    while (!m_steps.empty()) {
        std::function<void()> step = std::move(m_steps.back());
        m_steps.pop_back();
        step();
    }
}
