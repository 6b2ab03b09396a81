#pragma once

#include <QObject>

// System sleep and wake, on the GUI thread.
class PowerEvents : public QObject
{
    Q_OBJECT
public:
    using Factory = PowerEvents *(*)();
    explicit PowerEvents(QObject *parent = nullptr) : QObject(parent) {}
    ~PowerEvents() override;

    static PowerEvents *shared();
    static void install(Factory factory);
    static void setOverride(PowerEvents *backend);

    // Starts listening (idempotent); false when the system cannot be heard.
    virtual bool start() = 0;

signals:
    void willSleep();
    void didWake();
};
