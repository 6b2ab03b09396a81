#pragma once

#include "system/RunningApplications.h"

#include <QStringList>

class ProcessServices;
class QTimer;

// The user's running programs from /proc, polled every 2 s: one application
// per executable name (identifier and name alike), in process-id order.
class ProcRunningApplications : public RunningApplications
{
    Q_OBJECT
public:
    explicit ProcRunningApplications(ProcessServices *processes, QObject *parent = nullptr);
    void start() override;
    QList<RunningApplication> applications() override;

    static constexpr int kPollMs = 2000;

public slots:
    // One look at the process table; applicationsChanged when it differs.
    void poll();

private:
    QStringList scan() const;

    ProcessServices *m_processes;
    QTimer *m_timer = nullptr;
    QStringList m_names;
};
