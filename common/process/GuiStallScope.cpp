/*
 * Puts entries on the active meter's scope stack for as long as a scope object lives. Each
 * constructor looks up the meter, leaves at once on another thread or without one, and otherwise
 * pushes a frame and keeps the pointer; the destructor pops only if that pointer is set, so pushes
 * and pops pair up even when the meter stops in between. Request is separate: it holds a
 * per-thread label and saves the outer one for nested requests.
 */
#include "GuiStallScope.h"

#include "GuiStallMeter.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>

namespace {

thread_local QByteArray t_request;

} // namespace

GuiStallScope::GuiStallScope(const char *kind, const char *what, Allowance allowance)
{
    GuiStallMeter *active = GuiStallMeter::s_active.load(std::memory_order_acquire);
    if (!active || !active->onGuiThread())
        return;
    active->push({kind, what, nullptr, -1, QByteArray(), allowance == Allowed});
    meter = active;
}

GuiStallScope::GuiStallScope(const char *kind, const QByteArray &detail, Allowance allowance)
{
    GuiStallMeter *active = GuiStallMeter::s_active.load(std::memory_order_acquire);
    if (!active || !active->onGuiThread())
        return;
    active->push({kind, nullptr, nullptr, -1, detail, allowance == Allowed});
    meter = active;
}

GuiStallScope::GuiStallScope(const QObject *receiver, const QEvent *event)
{
    GuiStallMeter *active = GuiStallMeter::s_active.load(std::memory_order_acquire);
    if (!active || !receiver || !active->onGuiThread())
        return;
    const QObject *owner = receiver->parent();
    active->push({"event", receiver->metaObject()->className(), owner ? owner->metaObject()->className() : nullptr,
                  int(event->type()), QByteArray(), false});
    meter = active;
}

GuiStallScope::~GuiStallScope()
{
    if (meter)
        meter->pop();
}

bool GuiStallScope::metering()
{
    // Relaxed is enough: the pointer is compared with null, never followed.
    return GuiStallMeter::s_active.load(std::memory_order_relaxed) != nullptr;
}

GuiStallScope::Request::Request(const QByteArray &label)
{
    if (!metering())
        return;
    outer = t_request;
    t_request = label;
}

GuiStallScope::Request::~Request()
{
    if (!t_request.isEmpty() || !outer.isEmpty())
        t_request = outer;
}

QByteArray GuiStallScope::Request::ofThisThread()
{
    return t_request;
}
