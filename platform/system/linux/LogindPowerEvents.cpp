#include "LogindPowerEvents.h"

#include <QDebug>

LogindPowerEvents::LogindPowerEvents(const QDBusConnection &bus, QObject *parent)
    : PowerEvents(parent)
    , m_bus(bus)
{
}

bool LogindPowerEvents::start()
{
    if (m_started)
        return true;
    if (!m_bus.isConnected()) {
        qDebug("[system] no system bus: sleep and wake are not reported");
        return false;
    }
    // With the service name the bus delivers only what the name's current
    // owner sends; another client cannot fake a sleep.
    m_started = m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                              this, SLOT(onPrepareForSleep(bool)));
    return m_started;
}

void LogindPowerEvents::onPrepareForSleep(bool sleeping)
{
    if (sleeping)
        emit willSleep();
    else
        emit didWake();
}
