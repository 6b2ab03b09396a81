#pragma once

#include "system/SystemExtensionManager.h"

#include <QMap>

class ProcessServices;

// An activated extension is its program running, with the installed
// version recorded in the shared preferences folder. Activating another
// version asks the delegate, stops the running one and starts the bundled
// one; deactivating stops it and drops the record. There is no system
// process that keeps extensions: one this manager started ends when the
// application does (one that ran already is left alone). Answers come on
// the GUI thread.
class LinuxSystemExtensionManager : public SystemExtensionManager
{
public:
    explicit LinuxSystemExtensionManager(ProcessServices *processes) : m_processes(processes) {}
    void submitActivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate) override;
    void submitDeactivation(const ExtensionBundle &bundle, ExtensionRequestDelegate *delegate) override;
    void applicationWillTerminate() override;

    // "<shared preferences>/SystemExtensions.ini"
    static QString recordPath();
    // The recorded version of an identifier; empty when none is installed.
    static QString installedVersion(const QString &identifier);

private:
    void stopRunning(const QString &program);
    ProcessServices *m_processes;
    QMap<qint64, QString> m_started; // process id -> program, GUI thread
};
