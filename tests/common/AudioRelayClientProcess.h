/*
 * Starts a test client through TestClientProcess, passing its name as --name and an environment
 * whose library path is the build's binary directory.
 */
#pragma once

#include "TestClientProcess.h"

// One AudioRelayTestClient process; every line it prints is kept.
class AudioRelayClientProcess : public TestClientProcess
{
public:
    explicit AudioRelayClientProcess(const QString &name,
                                     const QString &program = TestEnv::program(QStringLiteral("AudioRelayTestClient")),
                                     const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment())
        : TestClientProcess(name, program, {QStringLiteral("--name"), name}, withLibraryPath(base))
    {
    }

private:
    static QProcessEnvironment withLibraryPath(QProcessEnvironment env)
    {
        // Replaces any library path inherited from base; it does not add to it.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), TestEnv::binDir());
        return env;
    }
};
