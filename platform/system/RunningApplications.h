#pragma once

#include "SystemTypes.h"

#include <QList>
#include <QObject>

// The applications running in the user's session; applicationsChanged is
// emitted on the GUI thread whenever the list changes.
class RunningApplications : public QObject
{
    Q_OBJECT
public:
    using Factory = RunningApplications *(*)();
    explicit RunningApplications(QObject *parent = nullptr) : QObject(parent) {}
    ~RunningApplications() override;

    static RunningApplications *shared();
    static void install(Factory factory);
    static void setOverride(RunningApplications *backend);

    // Starts watching (idempotent).
    virtual void start() = 0;
    virtual QList<RunningApplication> applications() = 0;

signals:
    void applicationsChanged();
};
