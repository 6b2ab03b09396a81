/*
 * Boils the process table down to distinct executable names and signals when that list changes.
 * start() takes a first list and sets up the timer, and each poll compares a new scan with the
 * stored list. applications() serves the stored list once the timer exists and scans for itself
 * before that.
 */
#include "ProcRunningApplications.h"

#include "system/ProcessServices.h"

#include <QFileInfo>
#include <QTimer>

ProcRunningApplications::ProcRunningApplications(ProcessServices *processes, QObject *parent)
    : RunningApplications(parent)
    , m_processes(processes)
{
}

QStringList ProcRunningApplications::scan() const
{
    QStringList names;
    const QString deleted = QStringLiteral(" (deleted)");
    for (const ProcessEntry &entry : m_processes->processes()) {
        QString path = entry.executablePath;
        // Linux adds this suffix to the exe link when the file was removed or replaced, so
        // "/usr/bin/foo (deleted)" still counts as "foo".
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        const QString name = QFileInfo(path).fileName();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

void ProcRunningApplications::start()
{
    if (m_timer)
        return;
    m_names = scan();
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &ProcRunningApplications::poll);
    m_timer->start();
}

void ProcRunningApplications::poll()
{
    const QStringList names = scan();
    if (names == m_names)
        return;
    // Stored before the signal, so a listener that calls applications() gets the new list.
    m_names = names;
    emit applicationsChanged();
}

QList<RunningApplication> ProcRunningApplications::applications()
{
    if (!m_timer)
        m_names = scan();
    QList<RunningApplication> out;
    for (const QString &name : qAsConst(m_names))
        out << RunningApplication {name, name};
    return out;
}
