#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>

// A private home for one test executable: HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into a fresh temporary folder for the whole run.
class TestEnv
{
public:
    // Called by the test main before the application object exists.
    static void setUp();
    // Runs the test object as QTest::qExec does. Debug and info lines of
    // threads other than the test's go to standard error directly: the test
    // framework's handler reads the current test's name without a lock and
    // crashed on such a line while the test moved to its next row.
    static int exec(QObject *testObject, int argc, char **argv);

    static QString home();
    static QString documents();
    // Folder of the project's programs (for tests that start them).
    static QString binDir();
    // Path of one of the project's programs in binDir().
    static QString program(const QString &name);
    // The devices file ORBICON_SIM_DEVICES names; empty when unset or unreadable.
    static QByteArray simDevicesJson();
    // Whether this test runs in a network namespace of its own, where no
    // other program holds its ports (tests/common/netns).
    static bool ownNetwork();

private:
    static QTemporaryDir *s_home;
};
