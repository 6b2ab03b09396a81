#pragma once

#include <QString>
#include <QStringList>

// A private network namespace for one test executable: the process moves
// into a fresh namespace (inside a user namespace of its own when it is not
// root) where only the loopback interface exists, up, with multicast on and
// 224.0.0.0/4 routed through it. So a test may use the well-known ports
// below 1024 and multicast over loopback, and sees nothing of the host.
namespace NetNamespace {

// Call first in main, before any thread starts. Empty when the process is in
// its namespace now, else why not (the test skips with it).
QString enter();
// The reason enter() gave, for the tests to skip with.
QString skipReason();
// Runs a program inside the namespace (an argument list, no shell); false
// when it cannot start or fails.
bool run(const QStringList &argv, QString *error = nullptr);

} // namespace NetNamespace

// A test main whose run takes place inside a private network namespace.
#define ORBICON_NETNS_TEST_MAIN(TestObject)                                            \
    int main(int argc, char **argv)                                                    \
    {                                                                                  \
        NetNamespace::enter();                                                         \
        TestEnv::setUp();                                                              \
        QCoreApplication app(argc, argv);                                              \
        TestObject tc;                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                     \
        return TestEnv::exec(&tc, argc, argv);                                          \
    }
