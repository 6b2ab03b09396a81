/*
 * Runs extensions as ordinary processes and keeps an INI record of the version and program for
 * each identifier. Both submit calls return at once; their work runs from a zero-delay timer in
 * the application object's thread, where the delegate gets its answers. The bundle is copied into
 * that work, but the delegate and the manager are held as plain pointers and must outlive it.
 * Processes launched here are also noted in m_started, which is what the shutdown call goes by.
 */
#include "LinuxSystemExtensionManager.h"

#include "LinuxLaunchAgents.h"
#include "LinuxProcessServices.h"
#include "system/Paths.h"
#include "system/ProcessServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace {
const QString kVersionKey = QStringLiteral("version");
const QString kProgramKey = QStringLiteral("program");

// Identifiers become INI groups; keep them to safe characters.
QString groupOf(const QString &identifier)
{
    // QSettings takes a slash as a group separator, so one inside an identifier would nest the
    // keys: "a/b c" becomes "a_b_c".
    QString group;
    for (const QChar c : identifier)
        group += (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return group;
}

void later(std::function<void()> work)
{
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}
} // namespace

QString LinuxSystemExtensionManager::recordPath()
{
    return Paths::sharedPreferencesDir() + QStringLiteral("/SystemExtensions.ini");
}

QString LinuxSystemExtensionManager::installedVersion(const QString &identifier)
{
    QSettings record(recordPath(), QSettings::IniFormat);
    return record.value(groupOf(identifier) + QLatin1Char('/') + kVersionKey).toString();
}

void LinuxSystemExtensionManager::stopRunning(const QString &program)
{
    // This also ends processes that were not started here. For those the remove below finds no key
    // and does nothing.
    for (qint64 pid : LinuxLaunchAgents::processesRunning(m_processes, program)) {
        m_processes->terminate(pid, LinuxProcessServices::executableOf(pid));
        m_started.remove(pid);
    }
}

void LinuxSystemExtensionManager::submitActivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate)
{
    later([this, bundle, delegate] {
        // Tested before anything is changed, so a missing program leaves the record and a running
        // older version as they were.
        if (!QFileInfo(bundle.executablePath).isExecutable()) {
            delegate->requestDidFailWithError(QStringLiteral("no extension program at %1").arg(bundle.executablePath));
            return;
        }
        QSettings record(recordPath(), QSettings::IniFormat);
        const QString group = groupOf(bundle.identifier);
        const QString installed = record.value(group + QLatin1Char('/') + kVersionKey).toString();
        const QString oldProgram = record.value(group + QLatin1Char('/') + kProgramKey).toString();
        // With "1.0" recorded and "1.1" in the bundle, the delegate is asked. An empty record or
        // an equal version goes straight on to the start.
        if (!installed.isEmpty() && installed != bundle.version) {
            if (!delegate->requestActionForReplacing(installed, bundle.version)) {
                delegate->requestDidFailWithError(QStringLiteral("replacement refused"));
                return;
            }
            // The old version may have run from another path, so both paths are stopped. A process
            // left at the bundle's path would make the check below skip the start and keep the old
            // version running.
            if (!oldProgram.isEmpty())
                stopRunning(oldProgram);
            stopRunning(bundle.executablePath);
        }
        record.setValue(group + QLatin1Char('/') + kVersionKey, bundle.version);
        record.setValue(group + QLatin1Char('/') + kProgramKey, bundle.executablePath);
        record.sync();
        // A process that is running already is kept and not entered in m_started, so
        // applicationWillTerminate does not end it.
        if (LinuxLaunchAgents::processesRunning(m_processes, bundle.executablePath).isEmpty()) {
            const qint64 pid = m_processes->startDetached(bundle.executablePath, {});
            if (pid <= 0) {
                delegate->requestDidFailWithError(QStringLiteral("cannot start %1").arg(bundle.executablePath));
                return;
            }
            m_started.insert(pid, bundle.executablePath);
        }
        delegate->requestDidFinishWithResult(ExtensionRequestResult::Completed);
    });
}

// The INI record stays, so the next run still knows which version is installed.
void LinuxSystemExtensionManager::applicationWillTerminate()
{
    // Checked by program, so a process id used again by another program is spared.
    for (auto it = m_started.cbegin(); it != m_started.cend(); ++it)
        m_processes->terminate(it.key(), it.value());
    m_started.clear();
}

void LinuxSystemExtensionManager::submitDeactivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate)
{
    later([this, bundle, delegate] {
        stopRunning(bundle.executablePath);
        QSettings record(recordPath(), QSettings::IniFormat);
        // Removing the group drops version and program together; installedVersion then returns an
        // empty string.
        record.remove(groupOf(bundle.identifier));
        record.sync();
        delegate->requestDidFinishWithResult(ExtensionRequestResult::Completed);
    });
}
