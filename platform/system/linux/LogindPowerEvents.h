#pragma once

#include "system/PowerEvents.h"

#include <QDBusConnection>

// Sleep and wake from logind's PrepareForSleep(bool) signal, taken only
// from the bus name's owner "org.freedesktop.login1".
class LogindPowerEvents : public PowerEvents
{
    Q_OBJECT
public:
    explicit LogindPowerEvents(const QDBusConnection &bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    bool start() override;

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    bool m_started = false;
};
