#pragma once

#include <QString>
#include <QTemporaryDir>

// A private home for one test executable: HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into a fresh temporary folder for the whole run.
class TestEnv
{
public:
    // Called by the test main before the application object exists.
    static void setUp();

    static QString home();
    static QString documents();
    // Folder of the project's programs (for tests that start them).
    static QString binDir();
    // Path of one of the project's programs in binDir().
    static QString program(const QString &name);
    // The devices file ORBICON_SIM_DEVICES names; empty when unset or unreadable.
    static QByteArray simDevicesJson();

private:
    static QTemporaryDir *s_home;
};
