#pragma once

// A bundle folder for the agent whose web server listens on 127.0.0.1, on a
// port of the system's choosing, serving etc/docroot.
#include "TestFiles.h"

#include <QString>
#include <QTemporaryDir>

struct AgentBundle
{
    QTemporaryDir dir;
    QString etc = dir.path() + "/etc";
    AgentBundle() { TestFiles::writeLoopbackServerSettings(etc); }
};
